#!/usr/bin/env bash
# The comparison of a batch: every sample of OUT/exports.txt (each path ended by a NUL), each
# run folder OUT/<export's name without its extension>, compared by one quelvar-report --compare.
#
#   compare.sh OUT [quelvar-report options...]
#
# Writes OUT/compare.json, OUT/compare.csv and the plots OUT/batch-compare-peak.png and so on
# (the options given after OUT are added, such as --samples 100 or --format png). The tables are
# named relative to OUT, so the outputs are the same wherever OUT is. A sample whose run failed
# (no sample.done, or one of another export: its last sample.sh failed, or never ran on the
# export as it is) is named on standard error and left out, as is a table that cannot be reported
# (named in every output); the others are compared, and the exit status is 1.
set -euo pipefail
[ $# -ge 1 ] || { sed -n '2,12p' "$0" | sed 's/^# \{0,1\}//' >&2; exit 2; }
out=$1
shift
tables=()
status=0
while IFS= read -r -d '' export_file; do
  name=${export_file##*/}
  run="$out/${name%.*}"
  digest=$(sha256sum < "$export_file" | cut -d' ' -f1)
  if [ "$(cat "$run/sample.done" 2> /dev/null)" != "$digest" ]; then
    echo "compare.sh: ${name%.*}: its sample failed (no complete run of $export_file as it is: see the output of sample.sh); left out" >&2
    status=1
    continue
  fi
  tables+=("${name%.*}/Quelvar.dat")
done < "$out/exports.txt"
[ ${#tables[@]} -gt 0 ] || { echo "compare.sh: no sample to compare" >&2; exit 1; }
cd "$out"
quelvar-report --compare "${tables[@]}" --json compare.json --csv compare.csv --plot batch "$@" ||
  status=1
exit $status
