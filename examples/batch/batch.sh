#!/usr/bin/env bash
# A batch on one machine: every export of a folder imported, run and reported in its own run
# folder, as many at once as GNU parallel finds processors, then one comparison of them all.
#
#   batch.sh EXPORTS OUT [quelvar-report options...]
#
# EXPORTS holds the exports (every regular file in it, one sample each, its name of any bytes);
# OUT gets exports.txt (their paths, each ended by a NUL),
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
# One name after another, each ended by a NUL: a name may hold any byte, a line end too.
find "$exports" -maxdepth 1 -type f -print0 | LC_ALL=C sort -z > "$out/exports.txt"
[ -s "$out/exports.txt" ] || { echo "batch.sh: no export in $exports" >&2; exit 1; }
# Run folders are named after the exports: two exports of one name would share one.
duplicates=$(sed -z 's|.*/||; s|\.[^.]*$||' "$out/exports.txt" | sort -z | uniq -zd | tr '\0' ' ')
[ -z "$duplicates" ] || { echo "batch.sh: exports of the same name: $duplicates" >&2; exit 1; }
status=0
parallel -0 -q --halt never "$here/sample.sh" {} "$out/{/.}" "$@" < "$out/exports.txt" ||
  status=1
"$here/compare.sh" "$out" "$@" || status=1
exit $status
