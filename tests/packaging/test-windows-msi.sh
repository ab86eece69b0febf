#!/bin/bash
# Checks a Windows installer as an administrator uses it, under Wine's msiexec in a Wine prefix of its own made
# for the check: the installer names the product, its maker, version and bitness; installed quietly, it puts the
# programs in Program Files (the same files as the zip beside it, when there is one) and they run, their README
# names the folders they are in, the installer's and the zip's, and gives PowerShell's form, the Start
# menu has the product's entry opening an installed program, and Windows lists it for removal (the uninstall
# key); removed quietly, it leaves none of these behind.
#   test-windows-msi.sh MSI win64|win32
# Exit status 0 when every check passes, 1 when one fails, 2 when it cannot run.
set -u

if [[ $# -ne 2 || ! -f $1 ]]; then
    echo "usage: $0 MSI win64|win32" >&2
    exit 2
fi
msi=$(realpath "$1")
arch=$2
here=$(dirname "$(realpath "$0")")
wine_run=$here/../../scripts/wine-run.sh
case "$arch" in
    win64) template=x64 ;;
    win32) template=Intel ;;
    *) echo "$0: unknown architecture $arch" >&2; exit 2 ;;
esac
if [[ -x /usr/lib/wine/wineserver64 ]]; then wineserver=/usr/lib/wine/wineserver64; else wineserver=/usr/lib/wine/wineserver32; fi
product="Complaint Account Data Import Utility"
# The 32-bit installer's Start-menu entry says so, since both may be installed side by side.
entry=$product
[[ $arch == win32 ]] && entry="$product (32-bit)"
work=$(mktemp -d) || exit 2
prefix=$work/wineprefix
# The prefix's Wine server goes before the prefix does.
trap 'WINEPREFIX=$prefix "$wineserver" -k 2>/dev/null; WINEPREFIX=$prefix "$wineserver" -w 2>/dev/null; rm -rf "$work"' EXIT

# shellcheck source=checks.sh
source "$here/checks.sh"

wine() { bash "$wine_run" "$prefix" "$arch" "$@"; }
# The Windows form of a host path, through Wine's drive Z:.
windows_path() { local p=${1//\//\\}; echo "Z:$p"; }

# What the installer says of itself.
properties=$(msiinfo export "$msi" Property) || exit 2
property() { awk -F'\t' -v name="$1" '$1 == name { sub(/\r$/, "", $2); print $2 }' <<<"$properties"; }
version=$(property ProductVersion)
code=$(property ProductCode)
[[ $(property ProductName) == "$product" ]] && pass "the installer's product is $product" ||
    fail "the installer's product is '$(property ProductName)'"
[[ -n $(property Manufacturer) ]] && pass "the installer names its maker, $(property Manufacturer)" ||
    fail "the installer names no maker"
[[ $(basename "$msi") == complaint-import-$version-windows-*.msi ]] && pass "the installer's version is its name's, $version" ||
    fail "the installer says version '$version', its name is $(basename "$msi")"
[[ $code =~ ^\{[0-9A-F-]{36}\}$ && $(property UpgradeCode) =~ ^\{[0-9A-Fa-f-]{36}\}$ ]] &&
    pass "the installer has a product code and an upgrade code" || fail "the installer's codes: '$code', '$(property UpgradeCode)'"
check_output "the installer is for $template Windows" "$template;" msiinfo suminfo "$msi"

# A new prefix, as a Windows machine the program was never on.
wine cmd /c exit 0 >/dev/null 2>&1 || { echo "$0: cannot make a Wine prefix" >&2; exit 2; }
folder="$prefix/drive_c/Program Files/complaint-import"
# An installation for all users puts the entry in the Start menu of all users; Wine 8's msi puts it in the
# user's own (its ProgramMenuFolder is the user's whatever ALLUSERS says), so either counts here.
all_users_shortcut="$prefix/drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs/$entry.lnk"
users_shortcut=$(printf '%s\n' "$prefix"/drive_c/users/*/AppData/Roaming/Microsoft/Windows/Start\ Menu/Programs |
    head -n1)/$entry.lnk
uninstall_key="HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\$code"

check "msiexec /i installs it quietly" wine msiexec /i "$(windows_path "$msi")" /qn
for file in complaint-import.exe complaint-sample.exe cimport_case.dll README.txt COPYRIGHT.txt docs/command-line.md; do
    [[ -f $folder/$file ]] && pass "Program Files\\complaint-import\\$file is there" || fail "$file is not installed"
done
zip=${msi%.msi}.zip
if [[ -f $zip ]]; then
    # The zip's files below its one folder, against the installed ones.
    in_zip=$(unzip -Z1 "$zip" | grep -v '/$' | sed 's|^[^/]*/||' | LC_ALL=C sort)
    installed=$(cd "$folder" 2>/dev/null && find . -type f | sed 's|^\./||' | LC_ALL=C sort)
    [[ $in_zip == "$installed" ]] && pass "it installs the zip's $(wc -l <<<"$in_zip") files" ||
        { fail "the installed files are not the zip's"; diff <(echo "$in_zip") <(echo "$installed"); }
fi
# The README (the zip's too) names the folder the programs are in, for each way, and PowerShell's form.
if [[ -f $folder/README.txt ]]; then
    readme=$(tr -d '\r' <"$folder/README.txt")
    [[ $readme == *'C:\Program Files\complaint-import'* ]] && pass "README.txt names the folder it is installed in" ||
        fail "README.txt does not name C:\Program Files\complaint-import"
    [[ $readme == *"$(basename "$msi" .msi)"* ]] && pass "README.txt names the folder the zip makes" ||
        fail "README.txt does not name the zip's folder $(basename "$msi" .msi)"
    [[ $readme == *'.\complaint-import.exe --help'* ]] && pass "README.txt gives the commands for PowerShell" ||
        fail "README.txt gives no command in PowerShell's form, .\complaint-import.exe"
fi
check_output "the installed complaint-import.exe says $version" "$version" \
    wine "C:\\Program Files\\complaint-import\\complaint-import.exe" --version
shortcut=$all_users_shortcut
[[ -f $shortcut ]] || shortcut=$users_shortcut
if [[ -f $shortcut ]]; then
    pass "the Start menu has \"$entry\""
    # A shortcut holds its target's path; the program it names is one installed.
    target=$(strings -a -e l "$shortcut" | grep -io 'complaint-import\\[^\\]*\.exe' | head -n1)
    [[ -z $target ]] && target=$(strings -a "$shortcut" | grep -io 'complaint-import\\[^\\]*\.exe' | head -n1)
    [[ -n $target && -f $folder/${target#*\\} ]] && pass "the Start-menu entry opens the installed ${target#*\\}" ||
        { fail "the Start-menu entry names no installed program: '$target'"; strings -a "$shortcut"; }
else
    fail "the Start menu has no \"$entry\": $(cd "$prefix/drive_c" && find . -iname '*.lnk')"
fi
entry=$(wine reg query "$uninstall_key" 2>&1)
value() { sed -n "s/^ *$1 *REG_SZ *\(.*\)\r\$/\1/p" <<<"$entry"; }
[[ $(value DisplayName) == "$product" && $(value Publisher) == "$(property Manufacturer)" &&
    $(value DisplayVersion) == "$version" ]] &&
    pass "Windows lists it for removal with its name, maker and version" ||
    { fail "no uninstall entry $uninstall_key with its name, maker and version"; echo "$entry"; }

check "msiexec /x removes it quietly" wine msiexec /x "$(windows_path "$msi")" /qn
[[ ! -e $folder ]] && pass "the program folder is gone" || fail "left in Program Files: $(cd "$folder" && find . | head)"
[[ ! -e $all_users_shortcut && ! -e $users_shortcut ]] && pass "the Start-menu entry is gone" ||
    fail "the Start-menu entry is left"
wine reg query "$uninstall_key" >/dev/null 2>&1 && fail "the uninstall entry is left" || pass "the uninstall entry is gone"
wine reg query 'HKLM\Software\complaint-import' >/dev/null 2>&1 && fail "HKLM\\Software\\complaint-import is left" ||
    pass "no registry key of the product is left"

finish_checks
