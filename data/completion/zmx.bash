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
    local commands="help info export convert encode setup bench thumbnail"
    COMPREPLY=()
    if [[ $COMP_CWORD -eq 1 ]]; then
        COMPREPLY=($(compgen -W "$commands --help --version" -- "$cur"))
        return
    fi

    local command=${COMP_WORDS[1]} options="" positional=0 i
    # positional words before the cursor, the values of options left out
    for ((i = 2; i < COMP_CWORD; i++)); do
        case ${COMP_WORDS[i]} in
            --depth|--frames-raw|--png-dir|--y4m|--wav|--rate-shift|-o|--output|--fps|--interval|--tone|--rate|\
            --quality|--palette|--size|-s|--time|--page-flip|--output-mode|--sample-width|--reverse-stereo|--mili|\
            --matrix|--y4m-chroma|--bitrate|--scale|--to|--jobs|--video-codec|--audio-codec|--crf|--preset|\
            --audio-bitrate) ((i++)) ;;
            -*) ;;
            *) ((positional++)) ;;
        esac
    done

    case $command in
        help)
            [[ $COMP_CWORD -eq 2 ]] && COMPREPLY=($(compgen -W "$commands" -- "$cur"))
            return ;;
        info)
            options="--chunks --json" ;;
        export)
            options="--depth --frames-raw --png-dir --y4m --y4m-420 --y4m-chroma --y4m-full --matrix --wav --mono8 --rate-shift --quiet"
            case $prev in
                --y4m-chroma) COMPREPLY=($(compgen -W "420jpeg 420mpeg2 420paldv 422 444 mono" -- "$cur")); return ;;
                --matrix) COMPREPLY=($(compgen -W "601 709" -- "$cur")); return ;;
                --depth) COMPREPLY=($(compgen -W "32 24 16 15 8" -- "$cur")); return ;;
                --rate-shift) COMPREPLY=($(compgen -W "0 1 2 3 4" -- "$cur")); return ;;
                --frames-raw|--y4m|--wav) _zmx_any_files "$cur"; return ;;
                --png-dir) compopt -o filenames 2>/dev/null; COMPREPLY=($(compgen -d -- "$cur")); return ;;
            esac ;;
        encode)
            options="-o --output --depth --fps --interval --wav --tone --stereo --rate --quality --size --bitrate --palette --dither --matrix --scale --fit --append --json --quiet"
            case $prev in
                --matrix) COMPREPLY=($(compgen -W "601 709" -- "$cur")); return ;;
                -o|--output) _zmx_video_files "$cur"; return ;;
                --depth) COMPREPLY=($(compgen -W "8 24" -- "$cur")); return ;;
                --rate) COMPREPLY=($(compgen -W "44100 22050 11025" -- "$cur")); return ;;
                --palette) COMPREPLY=($(compgen -W "scene file" -- "$cur")); return ;;
                --wav) _zmx_any_files "$cur"; return ;;
                --fps|--interval|--tone|--quality|--size|--bitrate|--scale) return ;;
            esac
            if [[ $cur != -* && $positional -eq 0 ]]; then
                _zmx_any_files "$cur"
                local generated
                for generated in pattern: demo:; do
                    [[ -z $cur || $generated == "$cur"* ]] && COMPREPLY+=("$generated")
                done
                [[ ${#COMPREPLY[@]} -eq 1 && ${COMPREPLY[0]} == *: ]] && compopt -o nospace 2>/dev/null
                return
            fi ;;
        convert)
            options="--to -o --jobs --video-codec --crf --preset --audio-codec --audio-bitrate --scale --smooth --split --quiet"
            case $prev in
                --to) COMPREPLY=($(compgen -W "mp4 mov m4v webm mkv gif png" -- "$cur")); return ;;
                -o) compopt -o filenames 2>/dev/null; COMPREPLY=($(compgen -d -- "$cur")); return ;;
                --video-codec) COMPREPLY=($(compgen -W "libx264 libx265 libvpx-vp9 libvpx libaom-av1 libsvtav1 ffv1 gif" -- "$cur")); return ;;
                --audio-codec) COMPREPLY=($(compgen -W "aac libopus libvorbis flac libmp3lame none" -- "$cur")); return ;;
                --preset) COMPREPLY=($(compgen -W "ultrafast superfast veryfast faster fast medium slow slower veryslow" -- "$cur")); return ;;
                --scale) COMPREPLY=($(compgen -W "1 2 3 4" -- "$cur")); return ;;
                --jobs|--crf|--audio-bitrate) return ;;
            esac
            if [[ $cur != -* ]]; then
                # with --to every name is an input; otherwise the second is the output
                local to=0
                for ((i = 2; i < COMP_CWORD; i++)); do [[ ${COMP_WORDS[i]} == --to ]] && to=1; done
                if [[ $to -eq 1 || $positional -eq 0 ]]; then _zmx_video_files "$cur"; else _zmx_any_files "$cur"; fi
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
            options="--json --time --quiet"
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
