#!/usr/bin/env bash
# One sample of a batch: the export imported into its own run folder, quelvar run there, and the
# run reported alone.
#
#   sample.sh EXPORT RUN [quelvar-report options...]
#
# quelvar-import, quelvar and quelvar-report are taken from PATH. RUN gets the run (Quelvar.inp,
# the curve files, Quelvar.dat), import.txt (what the import did), log.txt (the engine's log),
# report.json, report.csv and the plots report-entropy.png and so on (with --samples N, their
# error bars). A run folder left by an earlier batch is kept while its export is unchanged (so is
# its kept spread), and imported again (--force) when the export changed. sample.done, written
# last, holds the export's SHA-256: compare.sh compares the sample only while it is there and
# matches the export.
set -euo pipefail
[ $# -ge 2 ] || { sed -n '2,13p' "$0" | sed 's/^# \{0,1\}//' >&2; exit 2; }
export_file=$1
run=$2
shift 2
mkdir -p "$run"
# Until this sample ends well, it is a failed one.
rm -f "$run/sample.done"
digest=$(sha256sum < "$export_file" | cut -d' ' -f1)
if [ ! -f "$run/Quelvar.inp" ] || [ "$(cat "$run/export.sha256" 2> /dev/null)" != "$digest" ]; then
  rm -f "$run/export.sha256"
  account=$(quelvar-import --force "$export_file" -o "$run")
  printf '%s\n' "$account" > "$run/import.txt"
  printf '%s\n' "$digest" > "$run/export.sha256"
fi
(cd "$run" && quelvar > log.txt)
quelvar-report "$run/Quelvar.dat" --json "$run/report.json" --csv "$run/report.csv" \
  --plot "$run/report" "$@"
printf '%s\n' "$digest" > "$run/sample.done"
