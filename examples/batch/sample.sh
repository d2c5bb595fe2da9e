#!/usr/bin/env bash
# One sample of a batch: the export imported into its own run folder, quelvar run there, and the
# run reported alone.
#
#   sample.sh EXPORT RUN [quelvar-report options...]
#
# quelvar-import, quelvar and quelvar-report are taken from PATH. RUN gets the run (Quelvar.inp,
# the curve files, Quelvar.dat), import.txt (what the import did), log.txt (the engine's log),
# report.json, report.csv and the plots report-entropy.png and so on (with --samples N, their
# error bars). A run folder left by an earlier batch is replaced.
set -euo pipefail
[ $# -ge 2 ] || { sed -n '2,11p' "$0" | sed 's/^# \{0,1\}//' >&2; exit 2; }
export_file=$1
run=$2
shift 2
account=$(quelvar-import "$export_file" -o "$run")
printf '%s\n' "$account" > "$run/import.txt"
(cd "$run" && quelvar > log.txt)
quelvar-report "$run/Quelvar.dat" --json "$run/report.json" --csv "$run/report.csv" \
  --plot "$run/report" "$@"
