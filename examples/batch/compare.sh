#!/usr/bin/env bash
# The comparison of a batch: every sample of OUT/exports.txt (one export per line, in order), each
# run folder OUT/<export's name without its extension>, compared by one quelvar-report --compare.
#
#   compare.sh OUT [quelvar-report options...]
#
# Writes OUT/compare.json, OUT/compare.csv and the plots OUT/batch-compare-peak.png and so on
# (the options given after OUT are added, such as --samples 100 or --format png). The tables are
# named relative to OUT, so the outputs are the same wherever OUT is. A sample whose run failed is
# named in every output and on standard error, the others compared, and the exit status is 1.
set -euo pipefail
[ $# -ge 1 ] || { sed -n '2,11p' "$0" | sed 's/^# \{0,1\}//' >&2; exit 2; }
out=$1
shift
tables=()
while IFS= read -r export_file; do
  name=$(basename "$export_file")
  tables+=("${name%.*}/Quelvar.dat")
done < "$out/exports.txt"
cd "$out"
quelvar-report --compare "${tables[@]}" --json compare.json --csv compare.csv --plot batch "$@"
