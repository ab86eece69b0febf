#!/bin/bash
# Checks the Debian package as an administrator gets it: unpacked into a folder of its own (dpkg -x), its
# programs run from there, its desktop files, manual pages and completion work, its versions agree, and lintian
# finds no error or warning in it.
#   test-package.sh DEB
# Exit status 0 when every check passes, 1 when one fails, 2 when it cannot run.
set -u

if [[ $# -ne 1 || ! -f $1 ]]; then
    echo "usage: $0 DEB" >&2
    exit 2
fi
deb=$(realpath "$1")
here=$(dirname "$(realpath "$0")")
work=$(mktemp -d) || exit 2
trap 'rm -rf "$work"' EXIT
root=$work/root
dpkg -x "$deb" "$root" || exit 2
version=$(dpkg-deb --field "$deb" Version) || exit 2
import_bin=$root/usr/bin/complaint-import
sample_bin=$root/usr/bin/complaint-sample

# shellcheck source=checks.sh
source "$here/checks.sh"

# The programs, the version they report, and a whole import of the sample account from the unpacked folder.
check_output "complaint-import --version says $version" "$version" "$import_bin" --version
check "complaint-sample writes the sample databases" "$sample_bin" --out "$work/demo"
src=$work/demo/source/complain.mdb
tgt=$work/demo/target/complain.mdb
check "the demo import runs" "$import_bin" --source "$src" --target "$tgt" --from "O'Brien's Bakery" \
    --to "O'Brien's Bakery" --user ADMIN --yes
[[ -f $tgt.001 && -s $work/demo/source/Import.Aud ]] && pass "the import left the backup and the audit file" ||
    fail "no backup $tgt.001 or no audit file beside the source"
check_output "the target lists the imported account" "O'Brien's Bakery" "$import_bin" --list-accounts "$tgt"
# The letter-case module is found in the package's library folder, relative to the program.
odbc_driver=/usr/lib/x86_64-linux-gnu/odbc/libsqlite3odbc.so
if [[ -f $odbc_driver ]]; then
    check_output "a listing through the SQLite ODBC driver finds the installed letter-case module" \
        "O'Brien's Bakery" "$import_bin" --odbc-driver "$odbc_driver" --list-accounts "$src"
fi

# The desktop's own validators, on what was installed.
check "desktop-file-validate passes" desktop-file-validate "$root/usr/share/applications/complaint-import.desktop"
check "appstreamcli validate passes" appstreamcli validate --no-net \
    "$root"/usr/share/metainfo/org.complaintimport.ComplaintImport.metainfo.xml

# Both manual pages render, with no complaint from man, and name their program.
for program in complaint-import complaint-sample; do
    page=$root/usr/share/man/man1/$program.1.gz
    if [[ ! -f $page ]]; then fail "no manual page $page"; continue; fi
    text=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$page" 2>"$work/man.err")
    if [[ -s $work/man.err ]]; then fail "man -l $program.1.gz warns:"; cat "$work/man.err"; continue; fi
    [[ $text == *NAME*SYNOPSIS*"SEE ALSO"* ]] && pass "man -l renders $program(1)" ||
        fail "$program(1) lacks its NAME, SYNOPSIS or SEE ALSO"
    # The line whatis and apropos show, as man-db reads it from the page.
    [[ $(lexgrog "$page") == *": \"$program - "* ]] && pass "$program(1) has a whatis line" ||
        fail "$program(1) has no whatis line: $(lexgrog "$page" 2>&1)"
done

# The completion, loaded from where the package put it, for both programs' names.
completions=$root/usr/share/bash-completion/completions
[[ $(readlink "$completions/complaint-sample") == complaint-import ]] &&
    pass "complaint-sample's completion is complaint-import's" || fail "no completion link for complaint-sample"
check "the installed completion loads and completes (--so to --source and more)" \
    bash "$here/../../packaging/linux/test-completion.sh" "$import_bin" "$sample_bin" "$completions/complaint-import"

# The installed README's links reach the installed documentation.
doc=$root/usr/share/doc/complaint-import
broken=()
while read -r link; do
    [[ -e $doc/$link ]] || broken+=("$link")
done < <(grep -o '](docs/[^)#]*' "$doc/README.md" | cut -c3-)
[[ ${#broken[@]} -eq 0 && -f $doc/docs/command-line.md ]] && pass "the installed README's links reach the docs" ||
    fail "the installed README links to what is not installed: ${broken[*]}"

# One version everywhere: the package, its changelog, the metainfo's newest release.
changelog_version=$(zcat "$root/usr/share/doc/complaint-import/changelog.gz" | sed -n '1s/^[^(]*(\([^)]*\)).*/\1/p')
[[ $changelog_version == "$version" ]] && pass "the changelog's version is the package's" ||
    fail "the changelog says $changelog_version, the package $version"
release=$(grep -o '<release version="[^"]*"' "$root"/usr/share/metainfo/*.xml | head -n 1 | cut -d'"' -f2)
[[ $release == "$version" ]] && pass "the metainfo's newest release is the package's version" ||
    fail "the metainfo's newest release is $release, the package $version"

# lintian: no error and no warning; what it only notes is shown.
if command -v lintian >/dev/null; then
    if lintian --fail-on error,warning --display-info "$deb" >"$work/lintian" 2>&1; then
        pass "lintian finds no error or warning"
    else
        fail "lintian:"
    fi
    grep -v '^N:' "$work/lintian" | grep -v 'running with root' || true
else
    fail "lintian is not installed"
fi

finish_checks
