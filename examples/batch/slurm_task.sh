#!/usr/bin/env bash
# One task of slurm.sh's array job: the export on line SLURM_ARRAY_TASK_ID of OUT/exports.txt,
# through sample.sh into its run folder in OUT.
#
#   slurm_task.sh OUT [quelvar-report options...]
set -euo pipefail
out=$1
shift
export_file=$(sed -n "${SLURM_ARRAY_TASK_ID}p" "$out/exports.txt")
name=$(basename "$export_file")
exec "$(dirname "$0")/sample.sh" "$export_file" "$out/${name%.*}" "$@"
