# Bash completion for hdrmend: the commands, each command's options and their values, and
# file names: dBASE III tables (.dbf in any letter case) for the tables and templates, undo
# files (.undo) for undo, any file for --undo, nothing for the text of --fields.
#
# Self-contained: it needs none of the bash-completion package's helpers, only bash 4.2 or
# later. The words are read from the line itself (COMP_LINE up to COMP_POINT), not from
# COMP_WORDS, because bash splits COMP_WORDS at '=' and ':' and keeps the quotes as typed:
# read here, `--like=old.dbf` is one word and `"my tab` is the start of the name `my tab...`.
# What is offered is each whole word less the part bash does not replace (up to the word's
# last unquoted COMP_WORDBREAKS character, or its open quote), and file names are offered
# with `compopt -o filenames`, so that bash quotes spaces and special characters itself.

# The options of each command, as command_line.cpp reads them: those that take a value, then
# those that do not.
_hdrmend_valued_options() {
    case $1 in
        check) _hdrmend_list=(--template --jobs -j) ;;
        repair) _hdrmend_list=(--codepage --count --undo --output) ;;
        template) _hdrmend_list=(--fields --like --from-records) ;;
        *) _hdrmend_list=() ;;
    esac
}

_hdrmend_flag_options() {
    case $1 in
        check) _hdrmend_list=(--json --brief --recursive -r --help) ;;
        repair) _hdrmend_list=(--clear-index-flag --dry-run --force --json --mend-flags --each --recursive -r --help) ;;
        undo) _hdrmend_list=(--force --keep --json --help) ;;
        template) _hdrmend_list=(--dry-run --json --help) ;;
        *) _hdrmend_list=() ;;
    esac
}

# Reads LINE as the shell will split it. Sets _hdrmend_words (each word with its quotes taken
# out; the last is the word being completed, empty after a blank), _hdrmend_redirected (set
# when that last word follows a redirection such as `>`) and _hdrmend_kept (how many leading
# characters of the last word, quotes taken out, bash keeps rather than replaces). The target
# of any other redirection is left out of the words.
_hdrmend_read_line() {
    local line=$1 breaks=${COMP_WORDBREAKS-}
    local word='' quote='' started='' target='' c
    local -i i
    _hdrmend_words=()
    _hdrmend_redirected=''
    _hdrmend_kept=0
    for ((i = 0; i < ${#line}; i++)); do
        c=${line:i:1}
        if [[ $quote == "'" ]]; then
            if [[ $c == "'" ]]; then quote=''; else word+=$c; fi
            continue
        fi
        if [[ $quote == '"' ]]; then
            if [[ $c == '"' ]]; then
                quote=''
            elif [[ $c == "\\" && ${line:i+1:1} == [\$\`\"\\] ]]; then
                word+=${line:i+1:1}
                i+=1
            else
                word+=$c
            fi
            continue
        fi
        case $c in
            ' ' | $'\t' | $'\n')
                [[ -n $started ]] && _hdrmend_end_word
                ;;
            '<' | '>')
                # A number just before it names a descriptor, not an argument.
                if [[ -n $started && ! $word =~ ^[0-9]+$ ]]; then _hdrmend_end_word; fi
                word='' started='' _hdrmend_kept=0
                while [[ ${line:i+1:1} == [\<\>\&\|] ]]; do i+=1; done
                target=1
                ;;
            "\\")
                started=1
                if ((i + 1 < ${#line})); then
                    word+=${line:i+1:1}
                    i+=1
                fi
                ;;
            "'" | '"')
                started=1 quote=$c _hdrmend_kept=${#word}
                ;;
            *)
                started=1
                word+=$c
                [[ $breaks == *"$c"* ]] && _hdrmend_kept=${#word}
                ;;
        esac
    done
    [[ -n $target ]] && _hdrmend_redirected=1
    _hdrmend_words+=("$word")
}

# Ends the word being read (the caller's locals): kept, or left out as a redirection's target.
_hdrmend_end_word() {
    if [[ -n $target ]]; then
        target=''
    else
        _hdrmend_words+=("$word")
    fi
    word='' started='' _hdrmend_kept=0
}

# Offers each whole word given, less the part of the current word bash keeps.
_hdrmend_reply() {
    local candidate
    for candidate; do
        COMPREPLY+=("${candidate:_hdrmend_kept}")
    done
}

# Offers the words of the list that start with PREFIX.
_hdrmend_reply_matching() {
    local prefix=$1 candidate
    shift
    for candidate; do
        if [[ $candidate == "$prefix"* ]]; then _hdrmend_reply "$candidate"; fi
    done
}

# Offers the files that start with WORD, each behind LEAD (an option's `--name=`), by KIND:
# dbf, the tables and the folders that can hold them, or every file when no table matches;
# undo, the same for undo files; any, every file. A name that starts with '.' is offered
# only when WORD's last part starts with '.' too, as ls lists them.
_hdrmend_reply_files() {
    local kind=$1 word=$2 lead=$3 name
    local -a names=() chosen=()
    local -A seen=()
    case $kind in
        dbf) mapfile -t names < <(compgen -f -X '!*.[Dd][Bb][Ff]' -- "$word") ;;
        undo) mapfile -t names < <(compgen -f -X '!*.undo' -- "$word") ;;
    esac
    local -i tables=0
    for name in "${names[@]}"; do
        [[ -d $name ]] || tables+=1
    done
    if ((tables > 0)); then
        mapfile -t -O ${#names[@]} names < <(compgen -d -- "$word")
    else
        mapfile -t names < <(compgen -f -- "$word")
    fi
    local hidden=''
    [[ ${word##*/} == .* ]] && hidden=1
    for name in "${names[@]}"; do
        [[ -z $hidden && ${name##*/} == .* ]] && continue
        # A folder named like a table comes from both lists; it is offered once.
        [[ -n ${seen[$name]-} ]] && continue
        seen[$name]=1
        chosen+=("$name")
    done
    ((${#chosen[@]} > 0)) || return 0
    compopt -o filenames 2>/dev/null
    for name in "${chosen[@]}"; do
        _hdrmend_reply "$lead$name"
    done
}

# Offers the value of OPTION that starts with WORD, each behind LEAD.
_hdrmend_reply_value() {
    local option=$1 word=$2 lead=$3
    case $option in
        --template | --like | --from-records | --output) _hdrmend_reply_files dbf "$word" "$lead" ;;
        --undo) _hdrmend_reply_files any "$word" "$lead" ;;
        --count)
            local value
            for value in auto shapes; do
                if [[ $value == "$word"* ]]; then _hdrmend_reply "$lead$value"; fi
            done
            ;;
        # --jobs and -j take a number of threads, which no file name can start.
        # The code pages byte 29 names most often; any name a .cpg holds is taken.
        --codepage)
            local value
            for value in 437 850 852 866 1250 1251 1252 ISO-8859-1; do
                if [[ $value == "$word"* ]]; then _hdrmend_reply "$lead$value"; fi
            done
            ;;
        # --fields takes a list of fields, which no file name can start.
    esac
}

_hdrmend() {
    COMPREPLY=()
    local -a _hdrmend_words=() _hdrmend_list=()
    local _hdrmend_redirected='' _hdrmend_kept=0
    _hdrmend_read_line "${COMP_LINE:0:COMP_POINT}"
    local -i count=${#_hdrmend_words[@]}
    local current=${_hdrmend_words[count - 1]}
    if [[ -n $_hdrmend_redirected ]]; then
        _hdrmend_reply_files any "$current" ''
        return 0
    fi
    ((count >= 2)) || return 0
    if ((count == 2)); then
        _hdrmend_reply_matching "$current" check repair undo template --help --version
        return 0
    fi

    local command=${_hdrmend_words[1]}
    _hdrmend_valued_options "$command"
    local -a valued=("${_hdrmend_list[@]}")
    _hdrmend_flag_options "$command"
    local -a flags=("${_hdrmend_list[@]}")
    ((${#valued[@]} + ${#flags[@]} > 0)) || return 0

    # What the words before the current one leave it: an option's value, or an operand.
    local word pending='' ended='' each=''
    local -i at operands=0
    for ((at = 2; at < count - 1; at++)); do
        word=${_hdrmend_words[at]}
        if [[ -n $pending ]]; then
            pending=''
        elif [[ -z $ended && $word == -?* ]]; then
            if [[ $word == -- ]]; then
                ended=1
            elif [[ $word != *=* && " ${valued[*]} " == *" $word "* ]]; then
                pending=$word
            elif [[ $word == --each || $word == --recursive || $word == -r ]]; then
                each=1  # repair --each (or -r) takes any number of tables and folders
            fi
        else
            operands+=1
        fi
    done

    if [[ -n $pending ]]; then
        _hdrmend_reply_value "$pending" "$current" ''
        return 0
    fi
    if [[ -z $ended && $current == -* ]]; then
        if [[ $current == --*=* ]]; then
            local option=${current%%=*}
            if [[ " ${valued[*]} " == *" $option "* ]]; then
                _hdrmend_reply_value "$option" "${current#*=}" "$option="
            fi
        else
            _hdrmend_reply_matching "$current" "${valued[@]}" "${flags[@]}"
        fi
        return 0
    fi

    # The operands: check's tables, repair's table and template, undo's undo file and the
    # table template makes; once all are there, only the options are left.
    local kind=''
    case $command in
        check) kind=dbf ;;
        repair) ((operands < 2)) || [[ -n $each ]] && kind=dbf ;;
        undo) ((operands < 1)) && kind=undo ;;
        template) ((operands < 1)) && kind=dbf ;;
    esac
    if [[ -n $kind ]]; then
        _hdrmend_reply_files "$kind" "$current" ''
    elif [[ -z $ended && -z $current ]]; then
        _hdrmend_reply_matching '' "${valued[@]}" "${flags[@]}"
    fi
    return 0
}

complete -F _hdrmend hdrmend
