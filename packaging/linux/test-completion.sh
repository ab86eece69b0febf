#!/bin/bash
# Checks the bash completion of complaint-import and complaint-sample against a sample database.
#   test-completion.sh COMPLAINT_IMPORT COMPLAINT_SAMPLE [COMPLETION_FILE]
# Exit status 0 when every check passes, 1 when one fails, 2 when it cannot run.
set -u

if [[ $# -lt 2 ]]; then
    echo "usage: $0 COMPLAINT_IMPORT COMPLAINT_SAMPLE [COMPLETION_FILE]" >&2
    exit 2
fi
import_bin=$(realpath "$1") || exit 2
sample_bin=$(realpath "$2") || exit 2
completion=${3:-$(dirname "$0")/complaint-import.bash-completion}
library=${BASH_COMPLETION_LIBRARY:-/usr/share/bash-completion/bash_completion}

if [[ ! -r $library ]]; then
    echo "$0: $library not found (install bash-completion)" >&2
    exit 2
fi
# shellcheck source=/dev/null
source "$library" || exit 2
# shellcheck source=/dev/null
source "$completion" || exit 2

work=$(mktemp -d) || exit 2
trap 'rm -rf "$work"' EXIT
"$sample_bin" --out "$work" >/dev/null || { echo "$0: complaint-sample failed" >&2; exit 2; }
src=$work/source/complain.mdb
tgt=$work/target/complain.mdb

failures=0

# Runs the completion function $1 for the words that follow (the last one being completed, the cursor at its
# end), leaving the candidates in COMPREPLY.
complete_words()
{
    local function=$1
    shift
    COMP_WORDS=("$@")
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    # Readline splits "--opt=value" into three words with no blanks between them.
    local i
    COMP_LINE=${COMP_WORDS[0]}
    for ((i = 1; i < ${#COMP_WORDS[@]}; i++)); do
        if [[ ${COMP_WORDS[i]} == "=" || ${COMP_WORDS[i - 1]} == "=" ]]; then
            COMP_LINE+=${COMP_WORDS[i]}
        else
            COMP_LINE+=" ${COMP_WORDS[i]}"
        fi
    done
    COMP_POINT=${#COMP_LINE}
    COMPREPLY=()
    "$function" "${COMP_WORDS[0]}" "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
}

# Passes when the candidates are exactly the expected ones, in any order.
expect_exactly()
{
    local what=$1
    shift
    local got want
    got=$(printf '%s\n' "${COMPREPLY[@]}" | sort)
    want=$(printf '%s\n' "$@" | sort)
    if [[ $got == "$want" ]]; then
        echo "ok: $what"
    else
        echo "FAIL: $what"
        echo "  expected: $(printf '[%s] ' "$@")"
        echo "  got:      $(printf '[%s] ' "${COMPREPLY[@]}")"
        failures=$((failures + 1))
    fi
}

# Passes when the candidates include the expected one.
expect_includes()
{
    local what=$1 want=$2 c
    for c in "${COMPREPLY[@]}"; do
        if [[ $c == "$want" ]]; then
            echo "ok: $what"
            return
        fi
    done
    echo "FAIL: $what"
    echo "  expected among: $(printf '[%s] ' "${COMPREPLY[@]}")"
    echo "  missing:        [$want]"
    failures=$((failures + 1))
}

complete_words _complaint_import "$import_bin" --so
expect_exactly "--so completes to --source" --source

complete_words _complaint_import "$import_bin" --list-a
expect_exactly "--list-a completes to --list-accounts" --list-accounts

complete_words _complaint_import "$import_bin" --source "$src" --from ""
expect_includes "--from lists O'Brien's Bakery" "O'Brien's Bakery"

mapfile -t accounts < <("$import_bin" --list-accounts "$src")
expect_exactly "--from lists every account of --list-accounts" "${accounts[@]}"

complete_words _complaint_import "$import_bin" --source "$src" --from O
expect_exactly "--from O completes to O'Brien's Bakery" "O'Brien's Bakery"

complete_words _complaint_import "$import_bin" --source "$src" --from "O\\'B"
expect_exactly "--from O\\'B (backslash-quoted) completes to O'Brien's Bakery" "O'Brien's Bakery"

complete_words _complaint_import "$import_bin" --source "$src" --from "\"O'Brien's B"
expect_exactly "--from \"O'Brien's B (open double quote) completes to O'Brien's Bakery" "O'Brien's Bakery"

complete_words _complaint_import "$import_bin" --source "$src" --from "'Harbour F"
expect_exactly "--from 'Harbour F (open single quote) completes to Harbour Fish Co" "Harbour Fish Co"

complete_words _complaint_import "$import_bin" --source "$src" --from Acme
expect_exactly "--from Acme is case-sensitive" "Acme Gardens"

complete_words _complaint_import "$import_bin" --source = "$src" --from = O
expect_exactly "--source=SRC --from=O completes to O'Brien's Bakery" "O'Brien's Bakery"

complete_words _complaint_import "$import_bin" --from ""
expect_exactly "--from without --source offers nothing"

mapfile -t target_accounts < <("$import_bin" --list-accounts "$tgt")
complete_words _complaint_import "$import_bin" --source "$src" --target "$tgt" --to ""
expect_exactly "--to lists the target's accounts" "${target_accounts[@]}"

mapfile -t target_users < <("$import_bin" --list-users "$tgt")
complete_words _complaint_import "$import_bin" --target "$tgt" --user ""
expect_exactly "--user lists the target's users" "${target_users[@]}"

complete_words _complaint_import "$import_bin" --source "$work/sou"
expect_exactly "--source completes file names" "$work/source"

complete_words _complaint_import "$import_bin" --list-accounts "$work/source/comp"
expect_exactly "--list-accounts completes file names" "$src"

touch "$tgt.001" "$tgt.002" "$tgt.001.manifest"
complete_words _complaint_import "$import_bin" --undo "$tgt."
expect_exactly "--undo completes backups only" "$tgt.001" "$tgt.002"

complete_words _complaint_sample "$sample_bin" --pl
expect_exactly "complaint-sample --pl completes to --plain-text" --plain-text

complete_words _complaint_sample "$sample_bin" --out "$work/tar"
expect_exactly "complaint-sample --out completes folders" "$work/target"

if ((failures > 0)); then
    echo "$failures check(s) failed"
    exit 1
fi
echo "all checks passed"
