#!/usr/bin/env bash
# Installs a build into a scratch prefix and runs the installed programs there, as a user would:
# `quelvar` on the bundled example in a temporary directory and, when installed, `quelvar-report` on
# its table, with PATH holding only the prefix's bin and the system folders (/usr/bin:/bin) and no
# other environment. Checks that every installed program has its manual page, that each program
# answers --help and --version (quelvar without touching a file), and that nothing installed names
# the source or build folder.
#     tools/check_install.sh [BUILD_DIR]        (default: build; the build must be complete)
set -euo pipefail
source_dir=$(cd "$(dirname "$0")/.." && pwd)
build_dir=$(cd "${1:-build}" && pwd)
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build_dir/CMakeCache.txt")
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
prefix=$scratch/prefix

fail() { echo "check_install: $*" >&2; exit 1; }

cmake --install "$build_dir" --prefix "$prefix" >/dev/null
echo "installed into a scratch prefix:"
(cd "$prefix" && find . -type f | sort | sed 's/^/  /')

[ -x "$prefix/bin/quelvar" ] || fail "bin/quelvar is not installed"
for program in "$prefix"/bin/*; do
  name=$(basename "$program")
  gzip -t "$prefix/share/man/man1/$name.1.gz" 2>/dev/null || fail "no manual page for $name"
done
[ -f "$prefix/share/doc/quelvar/README.md" ] || fail "the README is not installed"
[ -f "$prefix/share/doc/quelvar/examples/ferromagnet/Quelvar.inp" ] || fail "examples not installed"
if grep -rlF "$source_dir" "$prefix"; then
  fail "the files above name the source or build folder"
fi

# The installed programs, with nothing of this shell's environment: a fresh user's PATH.
installed() { env -i HOME="$scratch" LC_ALL=C PATH="$prefix/bin:/usr/bin:/bin" "$@"; }

run=$scratch/run
cp -r "$prefix/share/doc/quelvar/examples/ferromagnet" "$run"
status=0
(cd "$run" && installed quelvar >log.txt 2>errors.txt) || status=$?
[ "$status" -eq 0 ] || fail "installed quelvar exited with $status: $(cat "$run/errors.txt")"
[ ! -s "$run/errors.txt" ] || fail "installed quelvar wrote to standard error"
# The same run with the build's own program must give the same table and log, byte for byte.
reference=$scratch/reference
cp -r "$source_dir/examples/ferromagnet" "$reference"
(cd "$reference" && "$build_dir/quelvar" >log.txt 2>/dev/null)
cmp "$run/Quelvar.dat" "$reference/Quelvar.dat" ||
  fail "the installed table differs from the build's"
cmp "$run/log.txt" "$reference/log.txt" || fail "the installed log differs from the build's"
echo "installed quelvar on examples/ferromagnet: exit 0, $(wc -l <"$run/Quelvar.dat") table lines"

# In an empty folder, which must stay empty: quelvar answers these two without a run.
answers=$scratch/answers
mkdir "$answers"
for program in quelvar quelvar-import quelvar-report; do
  [ -x "$prefix/bin/$program" ] || continue
  (cd "$answers" && installed "$program" --help >"$scratch/help.txt") || fail "$program --help failed"
  said=$(cd "$answers" && installed "$program" --version) || fail "$program --version failed"
  [ "$said" = "$program $version" ] || fail "$program --version says '$said'"
done
[ -z "$(ls -A "$answers")" ] || fail "--help or --version left files: $(ls -A "$answers")"

if [ -x "$prefix/bin/quelvar-report" ]; then
  (cd "$run" && installed quelvar-report Quelvar.dat >report.txt &&
    installed quelvar-report --json report.json --csv report.csv --plot ferromagnet \
      --format png --html report.html Quelvar.dat >/dev/null) || fail "installed quelvar-report failed"
  [ -s "$run/report.txt" ] || fail "quelvar-report printed no summary"
  python3 -m json.tool "$run/report.json" >/dev/null || fail "quelvar-report wrote invalid JSON"
  for plot in entropy entropy-map exponent peak cooling-power; do
    [ -s "$run/ferromagnet-$plot.png" ] || fail "quelvar-report drew no ferromagnet-$plot.png"
  done
  grep -q '<svg ' "$run/report.html" || fail "quelvar-report's page holds no figure"
  echo "installed quelvar-report on its table: summary, JSON, CSV, five plots and the page"
  # The Python package, from the prefix's Python folder, runs the prefix's programs.
  python_dirs=$(ls -d "$prefix"/lib/python3*/dist-packages 2>/dev/null || true)
  [ -n "$python_dirs" ] || fail "the Python package is not installed"
  interpreter=$(python3 -c 'import sys; print(sys.executable)')  # not a wrapper that needs PATH
  found=$(cd "$run" && PATH=/nonexistent PYTHONPATH="$python_dirs" "$interpreter" -c \
    "import quelvar; print(quelvar.program_path('quelvar-report'))") ||
    fail "the installed Python package cannot be imported"
  [ "$found" = "$prefix/bin/quelvar-report" ] ||
    fail "the installed Python package runs $found, not $prefix/bin/quelvar-report"
  echo "installed Python package: runs $found"
  sed 's/^/  /' "$run/report.txt"
fi
echo "check_install: passed"
