#!/bin/bash
# Checks a Windows zip as an administrator gets it: it unpacks into one folder holding the programs, the
# letter-case module, a README for Windows users (CR LF, naming this build's bitness and driver), the copyright
# and the documentation; and the unpacked programs run under Wine: the version, a pair of sample databases, and
# the listing of an account.
#   test-windows-zip.sh ZIP PREFIX win64|win32     (PREFIX: the build's Wine prefix, as for wine-run.sh)
# Exit status 0 when every check passes, 1 when one fails, 2 when it cannot run.
set -u

if [[ $# -ne 3 || ! -f $1 ]]; then
    echo "usage: $0 ZIP PREFIX win64|win32" >&2
    exit 2
fi
zip=$(realpath "$1")
prefix=$(realpath -m "$2")
arch=$3
here=$(dirname "$(realpath "$0")")
wine_run=$here/../../scripts/wine-run.sh
case "$arch" in
    win64) bits=64 ;;
    win32) bits=32 ;;
    *) echo "$0: unknown architecture $arch" >&2; exit 2 ;;
esac
work=$(mktemp -d) || exit 2
trap 'rm -rf "$work"' EXIT
unzip -q "$zip" -d "$work/unpacked" || exit 2

# shellcheck source=checks.sh
source "$here/checks.sh"

name=$(basename "$zip" .zip)
folder=$work/unpacked/$name
[[ $(ls "$work/unpacked") == "$name" ]] && pass "the zip unpacks into one folder, $name" ||
    fail "the zip does not unpack into one folder $name: $(ls "$work/unpacked")"
for file in complaint-import.exe complaint-sample.exe cimport_case.dll README.txt COPYRIGHT.txt \
    docs/command-line.md docs/odbc.md docs/settings.md; do
    [[ -f $folder/$file ]] && pass "$file is there" || fail "$file is missing"
done
# Every line of the README ends in CR LF, for Notepad.
if [[ -f $folder/README.txt ]]; then
    lf_only=$(grep -c $'[^\r]$\|^$' "$folder/README.txt")
    [[ $lf_only -eq 0 ]] && pass "README.txt has CR LF line ends" || fail "README.txt has $lf_only lines ending in LF only"
    grep -q "for Windows, $bits-bit" "$folder/README.txt" && grep -q "Microsoft Access Driver" "$folder/README.txt" &&
        pass "README.txt names the $bits-bit build and its driver" || fail "README.txt does not name the $bits-bit build"
fi
version=$(sed -n 's/^Complaint Import \([^ ]*\) for Windows.*/\1/p' "$folder/README.txt" | tr -d '\r')
[[ $name == complaint-import-$version-windows-* ]] && pass "the README's version is the zip's" ||
    fail "the README says version '$version', the zip is $name"

# The unpacked programs, under Wine.
check_output "complaint-import.exe --version says $version" "$version" \
    bash "$wine_run" "$prefix" "$arch" "$folder/complaint-import.exe" --version
check "complaint-sample.exe writes the sample databases" \
    bash "$wine_run" "$prefix" "$arch" "$folder/complaint-sample.exe" --out "$work/demo"
check_output "the unpacked programs list a sample database's accounts" "O'Brien's Bakery" \
    bash "$wine_run" "$prefix" "$arch" "$folder/complaint-import.exe" --list-accounts "$work/demo/source/complain.mdb"

finish_checks
