# bash completion for zmxplay

_zmxplay() {
    local cur=${COMP_WORDS[COMP_CWORD]} f
    local IFS=$'\n'
    # the player's options; its switches (/W12) take no completion
    local options=""
    COMPREPLY=()
    if [[ $cur == -* ]]; then
        IFS=$' \t\n'
        COMPREPLY=($(compgen -W "$options" -- "$cur"))
        return
    fi
    compopt -o filenames 2>/dev/null
    for f in $(compgen -f -- "$cur"); do
        [[ -d $f || ${f,,} == *.zmx ]] && COMPREPLY+=("$f")
    done
}
complete -F _zmxplay zmxplay
