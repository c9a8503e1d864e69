# bash completion for zmx

# ZMX files (any letter case) and folders that start with $1
_zmx_video_files() {
    local IFS=$'\n' f
    compopt -o filenames 2>/dev/null
    for f in $(compgen -f -- "$1"); do
        [[ -d $f || ${f,,} == *.zmx ]] && COMPREPLY+=("$f")
    done
}

# any file or folder that starts with $1
_zmx_any_files() {
    local IFS=$'\n'
    compopt -o filenames 2>/dev/null
    COMPREPLY+=($(compgen -f -- "$1"))
}

_zmx() {
    local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD-1]}
    local commands="help info export encode setup bench thumbnail"
    COMPREPLY=()
    if [[ $COMP_CWORD -eq 1 ]]; then
        COMPREPLY=($(compgen -W "$commands --help" -- "$cur"))
        return
    fi

    local command=${COMP_WORDS[1]} options="" positional=0 i
    # positional words before the cursor, the values of options left out
    for ((i = 2; i < COMP_CWORD; i++)); do
        case ${COMP_WORDS[i]} in
            --depth|--frames-raw|--png-dir|--y4m|--wav|--rate-shift|-o|--output|--fps|--interval|--tone|--rate|\
            --quality|--palette|--size|-s|--time|--page-flip|--output-mode|--sample-width|--reverse-stereo|--mili) ((i++)) ;;
            -*) ;;
            *) ((positional++)) ;;
        esac
    done

    case $command in
        info)
            [[ $positional -eq 0 ]] && _zmx_video_files "$cur"
            return ;;
        export)
            options="--depth --frames-raw --png-dir --y4m --y4m-420 --wav --mono8 --rate-shift"
            case $prev in
                --depth) COMPREPLY=($(compgen -W "32 24 16 15 8" -- "$cur")); return ;;
                --rate-shift) COMPREPLY=($(compgen -W "0 1 2 3 4" -- "$cur")); return ;;
                --frames-raw|--y4m|--wav) _zmx_any_files "$cur"; return ;;
                --png-dir) compopt -o filenames 2>/dev/null; COMPREPLY=($(compgen -d -- "$cur")); return ;;
            esac ;;
        encode)
            options="-o --output --depth --fps --interval --wav --tone --stereo --rate --quality --palette --dither --append --json"
            case $prev in
                -o|--output) _zmx_video_files "$cur"; return ;;
                --depth) COMPREPLY=($(compgen -W "8 24" -- "$cur")); return ;;
                --rate) COMPREPLY=($(compgen -W "44100 22050 11025" -- "$cur")); return ;;
                --palette) COMPREPLY=($(compgen -W "scene file" -- "$cur")); return ;;
                --wav) _zmx_any_files "$cur"; return ;;
                --fps|--interval|--tone|--quality) return ;;
            esac
            if [[ $cur != -* && $positional -eq 0 ]]; then
                _zmx_any_files "$cur"
                if [[ -z $cur || pattern: == "$cur"* ]]; then
                    COMPREPLY+=("pattern:")
                    [[ ${#COMPREPLY[@]} -eq 1 ]] && compopt -o nospace 2>/dev/null
                fi
                return
            fi ;;
        thumbnail)
            options="--size -s --time --help"
            case $prev in
                --size|-s) COMPREPLY=($(compgen -W "64 128 256 512 1024" -- "$cur")); return ;;
                --time) return ;;
            esac
            if [[ $cur != -* ]]; then
                if [[ $positional -eq 0 ]]; then _zmx_video_files "$cur"; else _zmx_any_files "$cur"; fi
                return
            fi ;;
        setup)
            if [[ $COMP_CWORD -eq 2 ]]; then
                COMPREPLY=($(compgen -W "write show scramble descramble" -- "$cur"))
                return
            fi
            case ${COMP_WORDS[2]} in
                write)
                    options="--page-flip --output-mode --rate-shift --sample-width --reverse-stereo --mili --scramble"
                    case $prev in
                        --page-flip|--sample-width|--reverse-stereo) COMPREPLY=($(compgen -W "0 1" -- "$cur")); return ;;
                        --output-mode) COMPREPLY=($(compgen -W "0 1 2" -- "$cur")); return ;;
                        --rate-shift) COMPREPLY=($(compgen -W "0 1 2" -- "$cur")); return ;;
                        --mili) return ;;
                    esac ;;
            esac
            [[ $cur != -* ]] && _zmx_any_files "$cur"
            [[ -n $options ]] && COMPREPLY+=($(compgen -W "$options" -- "$cur"))
            return ;;
        bench)
            options="--json --time"
            [[ $prev == --time ]] && return ;;
        *)
            return ;;
    esac
    if [[ $cur == -* ]]; then
        COMPREPLY=($(compgen -W "$options" -- "$cur"))
    elif [[ $positional -eq 0 ]]; then
        _zmx_video_files "$cur"
    fi
}
complete -F _zmx zmx
