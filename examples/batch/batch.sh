#!/usr/bin/env bash
# A batch on one machine: every export of a folder imported, run and reported in its own run
# folder, as many at once as GNU parallel finds processors, then one comparison of them all.
#
#   batch.sh EXPORTS OUT [quelvar-report options...]
#
# EXPORTS holds the exports (every regular file in it, one sample each); OUT gets exports.txt,
# a run folder per export named after it without its extension (sample.sh), and the comparison
# (compare.sh). The options go to each sample's report and to the comparison. A sample that fails
# does not stop the others; the comparison names it and the exit status is 1.
set -euo pipefail
[ $# -ge 2 ] || { sed -n '2,11p' "$0" | sed 's/^# \{0,1\}//' >&2; exit 2; }
here=$(cd "$(dirname "$0")" && pwd)
exports=$1
out=$2
shift 2
mkdir -p "$out"
find "$exports" -maxdepth 1 -type f | LC_ALL=C sort > "$out/exports.txt"
[ -s "$out/exports.txt" ] || { echo "batch.sh: no export in $exports" >&2; exit 1; }
# Run folders are named after the exports: two exports of one name would share one.
duplicates=$(sed 's|.*/||; s|\.[^.]*$||' "$out/exports.txt" | sort | uniq -d)
[ -z "$duplicates" ] || { echo "batch.sh: exports of the same name: $duplicates" >&2; exit 1; }
status=0
parallel -q --halt never "$here/sample.sh" {} "$out/{/.}" "$@" < "$out/exports.txt" || status=1
"$here/compare.sh" "$out" "$@" || status=1
exit $status
