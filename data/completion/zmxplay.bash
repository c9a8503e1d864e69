# bash completion for zmxplay

_zmxplay() {
    local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD-1]} f i
    # the player's long options; its /switches take no completion
    local options="--help --version --window --fullscreen --scale --smooth --geometry --ontop --title
        --volume --mute --no-audio --speed --start --end --length --ab-loop-a --ab-loop-b --no-loop
        --loop-playlist --keep-open --playlist --shuffle --no-resume --screenshot-directory
        --screenshot-template --input-ipc-server --no-config --"
    COMPREPLY=()
    local names_only=0
    for ((i = 1; i < COMP_CWORD; i++)); do
        [[ ${COMP_WORDS[i]} == -- ]] && names_only=1
    done
    if [[ $names_only -eq 0 ]]; then
        case $prev in
            --scale) COMPREPLY=($(compgen -W "1 2 3 4" -- "$cur")); return ;;
            --volume|--start|--end|--length|--ab-loop-a|--ab-loop-b|--geometry|--title|--screenshot-template) return ;;
            --speed) COMPREPLY=($(compgen -W "0.25 0.5 0.75 1 1.25 1.5 2 3 4" -- "$cur")); return ;;
            --screenshot-directory)
                compopt -o filenames 2>/dev/null
                COMPREPLY=($(compgen -d -- "$cur"))
                return ;;
            --playlist|--input-ipc-server)
                compopt -o filenames 2>/dev/null
                COMPREPLY=($(compgen -f -- "$cur"))
                return ;;
        esac
        if [[ $cur == -* ]]; then
            COMPREPLY=($(compgen -W "$options" -- "$cur"))
            return
        fi
    fi
    local IFS=$'\n'
    compopt -o filenames 2>/dev/null
    for f in $(compgen -f -- "$cur"); do
        [[ -d $f || ${f,,} == *.zmx || ${f,,} == *.m3u || ${f,,} == *.m3u8 || ${f,,} == *.pls ]] && COMPREPLY+=("$f")
    done
}
complete -F _zmxplay zmxplay
