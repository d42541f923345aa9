#!/usr/bin/env bash
# The bash completion, driven as bash drives it: a bash started with no start-up files sources
# completion/hdrmend.bash, `complete -p hdrmend` must name its function, and the function is
# called with COMP_LINE, COMP_POINT, COMP_WORDS and COMP_CWORD set for each line of a table,
# its COMPREPLY compared with the words expected (sorted, since bash sorts what it offers).
#   completion_test.sh COMPLETION_FILE
# The file names come from a scratch folder, removed at the end.
set -euo pipefail

fail() {
  printf 'FAIL: %s\n' "$*" >&2
  exit 1
}

if [ "${1-}" != --inside ]; then
  completion=$(realpath "$1")
  this=$(realpath "${BASH_SOURCE[0]}")
  scratch=$(mktemp -d)
  trap 'rm -rf "$scratch"' EXIT
  # Tables in both letter cases, a name with a space, one with ':' (a word break of bash's),
  # one that starts with '-', a hidden one, a folder with a table in it, an undo file and a
  # file of neither kind.
  (cd "$scratch" && touch a.dbf B.DBF 'my table.dbf' 'c:d.dbf' -- -old.dbf .hidden.dbf \
    notes.txt x.undo && mkdir folder && touch folder/inner.dbf)
  cd "$scratch"
  # The scratch folder is the home folder too, for the names that start with '~/'.
  HOME=$scratch bash --norc --noprofile "$this" --inside "$completion"
  exit
fi

# From here on, inside the bash started above, in the scratch folder.
# shellcheck source=/dev/null
source "$2" || fail "sourcing $2 failed"
[ "$(complete -p hdrmend)" = "complete -F _hdrmend hdrmend" ] ||
  fail "complete -p hdrmend says: $(complete -p hdrmend 2>&1)"

# compopt works only while bash itself runs a completion; this stand-in records what the
# function asks of it.
compopt() { compopt_asked+="$*;"; }

default_breaks=$COMP_WORDBREAKS
failures=0
cases=0

# One case: the line (the cursor at "^^", else at its end), the word breaks (default, or
# "no=" for bash's set without '='), whether file names are offered (with -o filenames), and
# the words offered, '|' between them.
check_case() {
  local line=$1 breaks=$2 filenames=$3 expected=$4
  local point=${#line}
  if [[ $line == *^^* ]]; then
    local before=${line%%^^*}
    point=${#before}
    line=${before}${line#*^^}
  fi
  COMP_WORDBREAKS=$default_breaks
  [ "$breaks" = no= ] && COMP_WORDBREAKS=${default_breaks//=/}
  COMP_LINE=$line
  COMP_POINT=$point
  # The words as blanks split the line up to the cursor; the function reads the line itself.
  read -ra COMP_WORDS <<<"${line:0:point}"
  [[ ${line:0:point} == *' ' ]] && COMP_WORDS+=('')
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
  local previous=''
  ((COMP_CWORD > 0)) && previous=${COMP_WORDS[COMP_CWORD - 1]}
  compopt_asked=''
  COMPREPLY=(left over)
  _hdrmend hdrmend "${COMP_WORDS[COMP_CWORD]}" "$previous"
  local got asked=no
  got=$(printf '%s\n' "${COMPREPLY[@]}" | LC_ALL=C sort | paste -sd '|')
  expected=$(tr '|' '\n' <<<"$expected" | LC_ALL=C sort | paste -sd '|')
  [[ $compopt_asked == *'-o filenames;'* ]] && asked=yes
  cases=$((cases + 1))
  if [ "$got" != "$expected" ] || [ "$asked" != "$filenames" ]; then
    printf 'FAIL: [%s] (cursor at %s, breaks %s): offered [%s], filenames %s; expected [%s], filenames %s\n' \
      "$line" "$point" "$breaks" "$got" "$asked" "$expected" "$filenames" >&2
    failures=$((failures + 1))
  fi
}

tables='-old.dbf|B.DBF|a.dbf|c:d.dbf|folder|my table.dbf'
every_file='-old.dbf|B.DBF|a.dbf|c:d.dbf|folder|my table.dbf|notes.txt|x.undo'
while IFS=$'\t' read -r line breaks filenames expected; do
  [[ -z $line || $line == '#'* ]] && continue
  expected=${expected//TABLES/$tables}
  expected=${expected//EVERY_FILE/$every_file}
  [ "$expected" = - ] && expected=''
  check_case "$line" "$breaks" "$filenames" "$expected"
done <<'CASES'
# The first word: the commands and the two options.
hdrmend 	default	no	--help|--version|check|repair|template|undo
hdrmend re	default	no	repair
hdrmend --	default	no	--help|--version
hdrmend ch^^ a.dbf	default	no	check
hdrmend --help 	default	no	-
hdrmend frob 	default	no	-
# Each command's options, those that take a value among them.
hdrmend check -	default	no	--brief|--help|--jobs|--json|--recursive|--template|-j|-r
hdrmend repair a.dbf --	default	no	--clear-index-flag|--codepage|--count|--dry-run|--each|--force|--help|--json|--mend-flags|--output|--recursive|--undo
hdrmend undo x.undo --	default	no	--force|--help|--json|--keep
hdrmend template new.dbf --	default	no	--dry-run|--fields|--from-records|--help|--json|--like
hdrmend repair a.dbf --d	default	no	--dry-run
hdrmend check --count	default	no	-
# With every operand given, an empty word offers the options.
hdrmend undo x.undo 	default	no	--force|--help|--json|--keep
hdrmend repair a.dbf B.DBF 	default	no	--clear-index-flag|--codepage|--count|--dry-run|--each|--force|--help|--json|--mend-flags|--output|--recursive|--undo|-r
hdrmend repair --count 5 a.dbf B.DBF 	default	no	--clear-index-flag|--codepage|--count|--dry-run|--each|--force|--help|--json|--mend-flags|--output|--recursive|--undo|-r
hdrmend template new.dbf --fields 'NAME C(20)' 	default	no	--dry-run|--fields|--from-records|--help|--json|--like
# --count takes a number, auto or shapes; --codepage a code page's name.
hdrmend repair a.dbf --count 	default	no	auto|shapes
hdrmend repair a.dbf --count a	default	no	auto
hdrmend repair a.dbf --count s	default	no	shapes
hdrmend repair a.dbf --codepage 12	default	no	1250|1251|1252
hdrmend repair a.dbf --codepage=I	default	no	ISO-8859-1
hdrmend repair a.dbf --count 1	default	no	-
hdrmend repair a.dbf --count=	default	no	auto|shapes
hdrmend repair a.dbf --count=au	default	no	auto
hdrmend repair a.dbf --count=au	no=	no	--count=auto
# Tables for check's and repair's operands and template's new table; folders beside them.
hdrmend check 	default	yes	TABLES
hdrmend check a.dbf 	default	yes	TABLES
hdrmend repair a.dbf 	default	yes	TABLES
hdrmend repair --count 5 a.dbf 	default	yes	TABLES
hdrmend repair a.dbf --json B	default	yes	B.DBF
# Many tables: repair --each (or -r) takes any number; -j and --jobs take a number, no file.
hdrmend repair --each a.dbf B.DBF 	default	yes	TABLES
hdrmend repair -r folder a.dbf 	default	yes	TABLES
hdrmend check -r --jobs 	default	no	-
hdrmend check -j 4 a.dbf 	default	yes	TABLES
hdrmend check -r --b	default	no	--brief
hdrmend template 	default	yes	TABLES
hdrmend check b	default	no	-
hdrmend check fo	default	yes	folder
hdrmend check folder/	default	yes	folder/inner.dbf
hdrmend check .	default	yes	.|..|.hidden.dbf
hdrmend check -- -	default	yes	-old.dbf
# Names quoted as typed, and the part bash keeps after a word break.
hdrmend check m	default	yes	my table.dbf
hdrmend check "my t	default	yes	my table.dbf
hdrmend check 'my t	default	yes	my table.dbf
hdrmend check my\ t	default	yes	my table.dbf
hdrmend check c:	default	yes	d.dbf
hdrmend check c:	no=	yes	d.dbf
hdrmend check ~/m	default	yes	~/my table.dbf
hdrmend check ~/fo	default	yes	~/folder
# No table matches: every file.
hdrmend check n	default	yes	notes.txt
# Undo files for undo.
hdrmend undo 	default	yes	folder|x.undo
hdrmend undo x	default	yes	x.undo
hdrmend undo a	default	yes	a.dbf
# Tables for --template, --like and --from-records, either form.
hdrmend check --template 	default	yes	TABLES
hdrmend check --template=m	default	yes	my table.dbf
hdrmend check --template=m	no=	yes	--template=my table.dbf
hdrmend template new.dbf --like 	default	yes	TABLES
hdrmend template new.dbf --from-records B	default	yes	B.DBF
hdrmend template new.dbf --like="my	default	yes	my table.dbf
# Any file for --undo, and for a redirection.
hdrmend repair a.dbf --undo 	default	yes	EVERY_FILE
hdrmend repair a.dbf --undo=n	default	yes	notes.txt
hdrmend check a.dbf >n	default	yes	notes.txt
hdrmend check a.dbf 2>x	default	yes	x.undo
# Nothing for --fields, a list of fields rather than a file.
hdrmend template new.dbf --fields 	default	no	-
hdrmend template new.dbf --fields=	default	no	-
hdrmend template new.dbf --fields 'NA	default	no	-
CASES

[ "$cases" -gt 50 ] || fail "only $cases cases were read from the table"
[ "$failures" -eq 0 ] || fail "$failures of $cases cases"
printf '%s cases passed\n' "$cases"
