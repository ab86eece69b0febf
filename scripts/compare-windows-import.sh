#!/usr/bin/env bash
# Imports the sample account once with the Linux build and once with the Windows build under Wine, from two
# identical pairs of sample databases, and compares what each left: the target's rows, every file beside the
# two databases, and the audit file line by line (its dates aside, each in its host's format), which must end
# its lines with CR LF on both. Exits non-zero on the first difference.
# Usage: scripts/compare-windows-import.sh [scratch-folder]   (default: ./scratch/windows-compare, made afresh)
# Needs both builds: scripts/build.sh default and scripts/build.sh windows-x64.
set -euo pipefail
cd "$(dirname "$0")/.."
root="$(pwd)"
scratch="${1:-$root/scratch/windows-compare}"
linux="$root/build/default"
windows="$root/build/windows-x64"
prefix="$windows/wineprefix"
for program in "$linux/src/app/complaint-import" "$windows/src/app/complaint-import.exe"; do
  [ -x "$program" ] || { echo "compare-windows-import.sh: $program is not built" >&2; exit 2; }
done

rm -rf "$scratch"
mkdir -p "$scratch"
# One sample, copied: both runs start from the same bytes.
"$linux/tools/sample/complaint-sample" --out "$scratch/linux" >/dev/null
cp -a "$scratch/linux" "$scratch/windows"

import_args=(--from "O'Brien's Bakery" --to "O'Brien's Bakery (imported)" --user IMPORTER --yes)
"$linux/src/app/complaint-import" --source "$scratch/linux/source/complain.mdb" \
  --target "$scratch/linux/target/complain.mdb" "${import_args[@]}" >"$scratch/linux.out" 2>&1
# The Windows program is given Windows paths (Z: is the host's root under Wine).
winpath() { echo "Z:${1//\//\\}"; }
bash scripts/wine-run.sh "$prefix" win64 "$windows/src/app/complaint-import.exe" \
  --source "$(winpath "$scratch/windows/source/complain.mdb")" \
  --target "$(winpath "$scratch/windows/target/complain.mdb")" "${import_args[@]}" >"$scratch/windows.out" 2>&1

status=0
differ() {
  echo "DIFFERENT: $1" >&2
  status=1
}

for side in linux windows; do
  sqlite3 "$scratch/$side/target/complain.mdb" .dump >"$scratch/$side.dump"
  # Every file but the databases and their backups, which differ in the SQLite version they name.
  (cd "$scratch/$side" && find . -type f ! -name 'complain.mdb*' ! -name Import.Aud | sort | xargs sha256sum) \
    >"$scratch/$side.files"
  (cd "$scratch/$side" && find . | sort) >"$scratch/$side.names"
  if [ "$(grep -c $'\r$' "$scratch/$side/source/Import.Aud")" != "$(wc -l <"$scratch/$side/source/Import.Aud")" ]; then
    differ "$side: not every audit line ends in CR LF"
  fi
  # The dates are the host's short date and time: 12/22/26 14:07:31 here, 12/22/2026 2:07:31 PM there.
  sed -E 's#[0-9]{1,2}/[0-9]{1,2}/[0-9]{2,4} [0-9]{1,2}:[0-9]{2}:[0-9]{2}( [AP]M)?#<date>#g' \
    "$scratch/$side/source/Import.Aud" >"$scratch/$side.audit"
done
cmp -s "$scratch/linux.dump" "$scratch/windows.dump" || differ "the target's rows ($scratch/*.dump)"
cmp -s "$scratch/linux.files" "$scratch/windows.files" || differ "the copied and kept files ($scratch/*.files)"
cmp -s "$scratch/linux.names" "$scratch/windows.names" || differ "the names beside the databases ($scratch/*.names)"
# The audit names files by the paths each program was given, with its own separators.
sed -e "s#Z:${scratch//\//\\\\}\\\\windows#ROOT#g" -e 's#\\#/#g' "$scratch/windows.audit" >"$scratch/windows.audit.cmp"
sed -e "s#$scratch/linux#ROOT#g" "$scratch/linux.audit" >"$scratch/linux.audit.cmp"
cmp -s "$scratch/linux.audit.cmp" "$scratch/windows.audit.cmp" || differ "the audit lines ($scratch/*.audit.cmp)"

if [ "$status" = 0 ]; then
  echo "Same target rows ($(wc -l <"$scratch/linux.dump") lines of dump), files ($(wc -l <"$scratch/linux.files")),"\
    "names ($(wc -l <"$scratch/linux.names")) and audit lines ($(wc -l <"$scratch/linux.audit"), CR LF) on both."
fi
exit "$status"
