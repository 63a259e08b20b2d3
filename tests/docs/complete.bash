# Asks a bash completion what it offers:
#   bash complete.bash FILE NAME WORD...
# sources FILE, runs the function registered for NAME as bash would for the
# command line "NAME WORD..." with the cursor at the end of the last word,
# and prints the offers one a line, sorted.  A WORD of '' stands for an
# empty word.
source "$1" || exit 3
name=$2
shift 2
registered=$(complete -p "$name") || exit 4
function=${registered#*-F }
function=${function%% *}
COMP_WORDS=("$name")
for word; do
    [[ $word == "''" ]] && word=
    COMP_WORDS+=("$word")
done
COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
COMP_LINE="${COMP_WORDS[*]}"
COMP_POINT=${#COMP_LINE}
COMPREPLY=()
"$function" "$name" "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD-1]}" 2>/dev/null
[[ ${#COMPREPLY[@]} -eq 0 ]] || printf '%s\n' "${COMPREPLY[@]}" | LC_ALL=C sort -u
