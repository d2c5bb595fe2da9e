#!/usr/bin/env bash
# The batch of batch.sh as Slurm jobs: an array job of one task per export (sample.sh on a node of
# the cluster) and a comparison job (compare.sh) that starts when every task has ended.
#
#   slurm.sh EXPORTS OUT [quelvar-report options...]
#
# OUT must be on a file system that every node sees, and the three programs on every node's PATH.
# Prints the two job ids; each task's output goes to OUT/slurm-<job>_<task>.out, the comparison's
# to OUT/slurm-compare-<job>.out. sbatch's own options (a partition, --cpus-per-task for the
# samples of each report, a time limit) go in SBATCH_* variables, such as
# SBATCH_PARTITION=short.
set -euo pipefail
[ $# -ge 2 ] || { sed -n '2,12p' "$0" | sed 's/^# \{0,1\}//' >&2; exit 2; }
here=$(cd "$(dirname "$0")" && pwd)
exports=$(cd "$1" && pwd)
mkdir -p "$2"
out=$(cd "$2" && pwd)
shift 2
# One name after another, each ended by a NUL: a name may hold any byte, a line end too.
find "$exports" -maxdepth 1 -type f -print0 | LC_ALL=C sort -z > "$out/exports.txt"
count=$(tr -cd '\0' < "$out/exports.txt" | wc -c)
[ "$count" -gt 0 ] || { echo "slurm.sh: no export in $exports" >&2; exit 1; }
duplicates=$(sed -z 's|.*/||; s|\.[^.]*$||' "$out/exports.txt" | sort -z | uniq -zd | tr '\0' ' ')
[ -z "$duplicates" ] || { echo "slurm.sh: exports of the same name: $duplicates" >&2; exit 1; }
# One task per export: task i takes the i-th name of exports.txt.
samples=$(sbatch --parsable --job-name=quelvar-sample --array="1-$count" \
  --output="$out/slurm-%A_%a.out" --wrap="$(printf '%q ' "$here/slurm_task.sh" "$out" "$@")")
# afterany: a task that failed is named by the comparison, as in batch.sh.
compare=$(sbatch --parsable --job-name=quelvar-compare --dependency="afterany:$samples" \
  --output="$out/slurm-compare-%j.out" --wrap="$(printf '%q ' "$here/compare.sh" "$out" "$@")")
echo "$samples $compare"
