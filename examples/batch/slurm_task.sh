#!/usr/bin/env bash
# One task of slurm.sh's array job: the SLURM_ARRAY_TASK_ID-th export of OUT/exports.txt,
# through sample.sh into its run folder in OUT.
#
#   slurm_task.sh OUT [quelvar-report options...]
set -euo pipefail
out=$1
shift
# The names end in NUL and may hold any byte (a line end too), which $(...) would cut.
index=0
while IFS= read -r -d '' export_file; do
  index=$((index + 1))
  [ "$index" -eq "$SLURM_ARRAY_TASK_ID" ] && break
done < "$out/exports.txt"
name=${export_file##*/}
exec "$(dirname "$0")/sample.sh" "$export_file" "$out/${name%.*}" "$@"
