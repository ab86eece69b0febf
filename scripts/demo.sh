#!/usr/bin/env bash
# Installs what is missing, builds, makes a pair of sample complaint databases in a scratch folder and imports
# one account from the source into the target with the command line, then shows the audit file. With a display,
# it then opens the window, its file dialogs starting in the scratch folder.
# Usage: scripts/demo.sh [scratch-folder]   (default: ./scratch/demo, made afresh)
set -euo pipefail
cd "$(dirname "$0")/.."
root="$(pwd)"
scratch="${1:-$root/scratch/demo}"

bash scripts/install-deps.sh
bash scripts/build.sh default
bin="$root/build/default"

rm -rf "$scratch"
"$bin/tools/sample/complaint-sample" --out "$scratch"
source_db="$scratch/source/complain.mdb"
target_db="$scratch/target/complain.mdb"

echo
echo "== Accounts of the source:"
"$bin/src/app/complaint-import" --list-accounts "$source_db"
echo "== Users of the target:"
"$bin/src/app/complaint-import" --list-users "$target_db"

echo
echo "== Importing \"O'Brien's Bakery\" into a new target account \"O'Brien's Bakery (imported)\":"
status=0
"$bin/src/app/complaint-import" --source "$source_db" --target "$target_db" \
  --from "O'Brien's Bakery" --to "O'Brien's Bakery (imported)" --user IMPORTER --yes || status=$?
echo "(exit status $status)"

echo
echo "== Target backups:"
ls -1 "$scratch/target" | grep -E '\.[0-9]{3}$' || true
echo
echo "== The audit file $scratch/source/Import.Aud (first and last lines):"
tr -d '\r' < "$scratch/source/Import.Aud" | grep -v '^$' | head -n 12
echo "..."
tr -d '\r' < "$scratch/source/Import.Aud" | grep -v '^$' | tail -n 8

if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
  echo
  echo "== The window, its dialogs starting in $scratch (the sample databases are in source/ and target/):"
  "$bin/src/app/complaint-import" --start-folder "$scratch" || true
fi
exit "$status"
