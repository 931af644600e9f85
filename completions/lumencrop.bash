# bash completion for lumencrop
#
# Works with or without the bash-completion package: it needs nothing but
# compgen and compopt.

_lumencrop() {
    local cur prev i word mode_given=
    local modes='region window output active-window active-output all-outputs'
    local options='-c --clipboard-only -s --silent -z --freeze --cursor -d --delay
                   -o --output-dir -f --filename --config --raw -p --print-path
                   -e --edit -w --window-only -m --monitor --menu
                   -g --geometry --last-region --ocr --qr -t --type --png-encoder
                   --capture --record --audio --stop
                   --check-config -h --help -V --version'

    COMPREPLY=()
    cur=${COMP_WORDS[COMP_CWORD]}
    prev=
    ((COMP_CWORD > 0)) && prev=${COMP_WORDS[COMP_CWORD - 1]}

    # "=" is a word break by default, so "--config=FILE" arrives as three
    # words: "--config", "=" and the value being typed.
    if [[ $cur == = ]]; then
        cur=
    elif [[ $prev == = ]] && ((COMP_CWORD > 1)); then
        prev=${COMP_WORDS[COMP_CWORD - 2]}
    fi

    case $prev in
        -o | --output-dir)
            compopt -o filenames 2>/dev/null
            local IFS=$'\n'
            COMPREPLY=($(compgen -d -- "$cur"))
            return 0
            ;;
        --config)
            compopt -o filenames 2>/dev/null
            local IFS=$'\n'
            COMPREPLY=($(compgen -f -- "$cur"))
            return 0
            ;;
        -m | --monitor)
            # The running compositor's monitors: the "name" keys at the top
            # level of each monitor object (nested objects are indented deeper).
            local IFS=$'\n'
            COMPREPLY=($(compgen -W "$(hyprctl -j monitors 2>/dev/null |
                sed -n 's/^    "name": "\([^"]*\)",*$/\1/p')" -- "$cur"))
            return 0
            ;;
        -t | --type)
            COMPREPLY=($(compgen -W 'png jpeg ppm' -- "$cur"))
            return 0
            ;;
        --png-encoder | --capture)
            COMPREPLY=($(compgen -W 'grim lumencrop' -- "$cur"))
            return 0
            ;;
        -f | --filename | -d | --delay | -g | --geometry)
            # Any name, number or rectangle the user likes: nothing to offer.
            return 0
            ;;
    esac

    # Is the mode already on the line? Skip option values while looking.
    for ((i = 1; i < COMP_CWORD; i++)); do
        word=${COMP_WORDS[i]}
        case $word in
            -o | --output-dir | -f | --filename | -d | --delay | --config | -m | --monitor | \
                -g | --geometry | -t | --type | --png-encoder | --capture)
                if [[ ${COMP_WORDS[i + 1]} == = ]]; then
                    ((i += 2))
                else
                    ((i++))
                fi
                ;;
            = | -*) ;;
            *) mode_given=1 ;;
        esac
    done

    if [[ $cur == -* ]]; then
        COMPREPLY=($(compgen -W "$options" -- "$cur"))
    elif [[ -z $mode_given ]]; then
        COMPREPLY=($(compgen -W "$modes" -- "$cur"))
    fi
    return 0
}

complete -F _lumencrop lumencrop
