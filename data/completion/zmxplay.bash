# bash completion for zmxplay

_zmxplay() {
    local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD-1]} f i
    # the player's long options; its /switches take no completion
    local options="--help --version --window --fullscreen --scale --smooth --volume --mute --start --no-loop --"
    COMPREPLY=()
    local names_only=0
    for ((i = 1; i < COMP_CWORD; i++)); do
        [[ ${COMP_WORDS[i]} == -- ]] && names_only=1
    done
    if [[ $names_only -eq 0 ]]; then
        case $prev in
            --scale) COMPREPLY=($(compgen -W "1 2 3 4" -- "$cur")); return ;;
            --volume|--start) return ;;
        esac
        if [[ $cur == -* ]]; then
            COMPREPLY=($(compgen -W "$options" -- "$cur"))
            return
        fi
    fi
    local IFS=$'\n'
    compopt -o filenames 2>/dev/null
    for f in $(compgen -f -- "$cur"); do
        [[ -d $f || ${f,,} == *.zmx ]] && COMPREPLY+=("$f")
    done
}
complete -F _zmxplay zmxplay
