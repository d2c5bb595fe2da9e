#!/usr/bin/env bash
# Checks that every C++ source and header in git is as clang-format (.clang-format: Google base,
# 100 columns) lays it out. Prints the files that are not and exits 1; changes nothing.
set -euo pipefail
cd "$(dirname "$0")/.."
command -v clang-format >/dev/null || { echo "check_format: clang-format is missing"; exit 2; }
mapfile -t sources < <(git ls-files '*.cpp' '*.h')
unformatted=()
for source in "${sources[@]}"; do
  clang-format --style=file "$source" | cmp -s - "$source" || unformatted+=("$source")
done
if [ ${#unformatted[@]} -gt 0 ]; then
  printf 'not clang-formatted (run clang-format -i on them):\n'
  printf '  %s\n' "${unformatted[@]}"
  exit 1
fi
echo "clang-format: ${#sources[@]} files as laid out"
