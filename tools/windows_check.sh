#!/usr/bin/env bash
# The Windows build against the Linux build: cross-builds the programs and the unit tests with
# mingw-w64, runs the unit tests under Wine, then runs every fixture of the compiler matrix, the
# golden runs and a set of stopped runs (reports, prompts, devices) with `quelvar` and with
# `wine quelvar.exe`. Standard output, standard error, exit status and every file left in the
# directory must be identical byte for byte. Prints one line per run, then the verdict.
#
# Usage: tools/windows_check.sh  (LINUX_BUILD and WINDOWS_BUILD name the build folders)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
linux_build=${LINUX_BUILD:-$root/build}
windows_build=${WINDOWS_BUILD:-$root/build-windows}
work=$windows_build/check
export WINEDEBUG=-all
export WINEPREFIX=${WINEPREFIX:-$windows_build/wine-prefix}
jobs=${JOBS:-2}
started=$(date +%s)

for tool in x86_64-w64-mingw32-g++-posix wine; do
  command -v "$tool" >/dev/null || {
    echo "windows_check: $tool is missing (packages g++-mingw-w64-x86-64, wine64)"
    exit 2
  }
done

echo "== Linux build: quelvar =="
[ -f "$linux_build/CMakeCache.txt" ] ||
  cmake -S "$root" -B "$linux_build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$linux_build" --target quelvar quelvar-import quelvar-report -j "$jobs" >/dev/null

echo "== Windows build: the programs and the unit tests (mingw-w64, static) =="
make -C "$root" --no-print-directory windows WINDOWS_BUILD_DIR="$windows_build" >/dev/null
test_programs=(quelvar_tests)
[ -d "$root/tests/companion" ] && test_programs+=(quelvar_companion_tests)
[ -d "$root/tests/import" ] && test_programs+=(quelvar_import_tests)
[ -d "$root/tests/report" ] && test_programs+=(quelvar_report_tests)
cmake --build "$windows_build" --target "${test_programs[@]}" -j "$jobs" >/dev/null

built=$(date +%s)
echo "   built in $((built - started)) s"
echo "== Wine prefix =="
# A new prefix starts Wine's own services, which run on for a while after wineboot and share the
# first programs' standard error: the checks start once they have settled.
[ -d "$WINEPREFIX" ] || wineboot -i >/dev/null 2>&1 || true
wineserver -w

echo "== Unit tests under Wine =="
for test_program in "${test_programs[@]}"; do
  executable=$(find "$windows_build" -path "$WINEPREFIX" -prune -o -name "$test_program.exe" \
    -print | head -1)
  echo "  $test_program:"
  # The test program writes its lines through the C library in text mode: CR LF on Windows.
  log=$windows_build/$test_program.log
  (cd "$(dirname "$executable")" && wine "./$test_program.exe" --gtest_brief=1) 2>&1 |
    tr -d '\r' >"$log" || true
  grep -q "^\[  PASSED  \]" "$log" && ! grep -q "^\[  FAILED  \]" "$log" || {
    grep -E "FAILED|Failure" "$log" | head -40
    echo "unit tests under Wine: FAILED (log: $log)"
    exit 1
  }
  grep -E "^\[  (PASSED|SKIPPED) " "$log" | sed 's/^/    /'
  grep -A1 "Skipped$" "$log" | grep -v -- "--\|Skipped$" | sed 's/^/    skipped: /' || true
  grep "^\[ skipped case \]" "$log" | sed 's/^/    /' || true
done

tested=$(date +%s)
echo "   unit tests (and the Wine prefix) in $((tested - built)) s"
rm -rf "$work" && mkdir -p "$work/fixtures"

# Fixture directories: those of tools/compiler_matrix.sh, the golden runs, and stopped runs made
# here. A fixture may hold `arguments` (one per line) and `standard_input`, which are not copied.
fixtures=("$root/examples/ferromagnet" "$root/examples/worked_run"
  "$root/tests/e2e/golden/check_block" "$root/tests/e2e/golden/worked_run")
[ -d "$root/bench/full_capacity" ] && fixtures+=("$root/bench/full_capacity")

worked="$root/examples/worked_run"
# fixture NAME: a new empty fixture folder, left in $d.
fixture() {
  d="$work/fixtures/$1"
  mkdir -p "$d"
}
# curve_fixture NAME FIRST SECOND: the worked run's curve files, and its control file with FIRST
# and SECOND as the two curve names.
curve_fixture() {
  fixture "$1"
  cp "$worked/a.txt" "$worked/b.txt" "$d"
  printf '2.0\r\n300.5 1.0 302.5\r\n1.0 1.0\r\n%s\r\n2.0 1.0\r\n%s\r\n' "$2" "$3" >"$d/Quelvar.inp"
}

fixture no_control_file
fixture malformed_divisor && printf 'abc\r\n' >"$d/Quelvar.inp"
fixture divisor_only && printf '2.0\r\n' >"$d/Quelvar.inp"
curve_fixture zero_divisor a.txt b.txt && sed -i '1s/2.0/0.0/' "$d/Quelvar.inp"
curve_fixture missing_curve_file a.txt field_0p5.txt
curve_fixture missing_directory a.txt nodir/b.txt
curve_fixture control_file_as_curve a.txt Quelvar.inp
curve_fixture printer_name a.txt prn
curve_fixture serial_name a.txt aux.txt
curve_fixture null_device_curve a.txt nul.txt
curve_fixture console_curve a.txt CON.txt && cp "$worked/b.txt" "$d/standard_input"
curve_fixture blank_names_from_arguments "" "  " && printf 'a.txt\nb.txt\n' >"$d/arguments"
curve_fixture blank_name_prompted a.txt "" && printf '\r\n   \r\n b.txt \r\n' >"$d/standard_input"
curve_fixture prompt_meets_end_of_input a.txt ""
curve_fixture old_longer_table_replaced a.txt b.txt &&
  head -c 5000 /dev/zero | tr '\0' 'x' >"$d/Quelvar.dat"
curve_fixture lf_and_lone_cr_records a.txt b.txt && tr -d '\r' <"$worked/a.txt" >"$d/a.txt" &&
  tr -d '\n' <"$worked/b.txt" >"$d/b.txt"
# A name in UTF-8 finds the same file on both systems (a name in a Windows code page is read in
# that code page on Windows, and as bytes on Linux: not compared).
utf8_name=$(printf 'b\xc3\xb3.txt')
curve_fixture utf8_name a.txt "$utf8_name" && mv "$d/b.txt" "$d/$utf8_name"
curve_fixture byte_0xF3_in_a_curve_header a.txt b.txt && printf 'header \xf3\r\n' >"$d/b.txt" &&
  tail -n +2 "$worked/b.txt" >>"$d/b.txt"

for d in "$work"/fixtures/*; do fixtures+=("$d"); done

# run_one PROGRAM... : runs in the current directory, leaving stdout, stderr and exit_status.
# Two run folders alike, file for file. The import records where its exports are, and Windows
# spells an absolute path its own way (Z:\work\... under Wine for /work/...), so import.json is
# compared with that spelling undone. Further arguments are diff's (-x NAME to leave a file out).
same_folders() {
  local linux=$1 windows=$2
  shift 2
  diff -r -x import.json "$@" "$linux" "$windows" >/dev/null || return 1
  local record
  while IFS= read -r record; do
    [ -f "$windows/${record#"$linux"/}" ] || return 1
    sed '/"absolute_path": "Z:/{s/Z:\\\\/\//;s/\\\\/\//g}' "$windows/${record#"$linux"/}" |
      cmp -s "$record" - || return 1
  done < <(find "$linux" -name import.json)
}

run_one() {
  local -a arguments=()
  [ -f arguments ] && mapfile -t arguments <arguments && rm arguments
  local input=/dev/null
  [ -f standard_input ] && mv standard_input ../standard_input.$$ && input=../standard_input.$$
  set +e
  "$@" "${arguments[@]}" >../stdout.$$ 2>../stderr.$$ <"$input"
  echo $? >../exit_status.$$
  set -e
  rm -f ../standard_input.$$
  mv ../stdout.$$ stdout && mv ../stderr.$$ stderr && mv ../exit_status.$$ exit_status
}

status=0
compared=0
for fixture in "${fixtures[@]}"; do
  name=$(basename "$fixture")
  [ -f "$fixture/Quelvar.inp" ] || [ "$name" = no_control_file ] || continue
  case "$fixture" in "$root"/tests/e2e/golden/*) name="golden_$name" ;; esac
  for side in linux windows; do
    run="$work/runs/$side/$name"
    rm -rf "$run" && mkdir -p "$run"
    cp -r "$fixture"/. "$run"/
    rm -f "$run"/expected_*
    if [ $side = linux ]; then
      (cd "$run" && run_one "$linux_build/quelvar")
    else
      (cd "$run" && run_one wine "$windows_build/quelvar.exe")
    fi
  done
  compared=$((compared + 1))
  if diff -r "$work/runs/linux/$name" "$work/runs/windows/$name" >/dev/null; then
    echo "same      $name (exit $(cat "$work/runs/linux/$name/exit_status"))"
  else
    echo "DIFFERENT $name:"
    diff -r "$work/runs/linux/$name" "$work/runs/windows/$name" | head -20 | sed 's/^/    /' || true
    status=1
  fi
done

# The golden runs must also be the expected bytes, not merely the same on both systems.
for golden in worked_run check_block; do
  run="$work/runs/windows/golden_$golden"
  expected_output="$root/tests/e2e/golden/$golden/expected_output"
  if [ -f "$expected_output" ] && ! cmp -s "$run/stdout" "$expected_output"; then
    echo "WRONG: golden $golden: standard output differs from the expected bytes"
    status=1
  fi
  if ! cmp -s "$run/Quelvar.dat" "$root/tests/e2e/golden/$golden/expected_Quelvar.dat"; then
    echo "WRONG: golden $golden: Quelvar.dat differs from the expected bytes"
    status=1
  fi
done

# A reader that goes away (quelvar | head -c 10): no broken-pipe signal on either side, the run
# completes and writes its table.
for side in linux windows; do
  run="$work/runs/$side/closed_pipe"
  rm -rf "$run" && mkdir -p "$run" && cp "$worked"/* "$run"/
  program=("$linux_build/quelvar")
  [ $side = windows ] && program=(wine "$windows_build/quelvar.exe")
  (cd "$run" && { "${program[@]}" 2>stderr </dev/null; echo $? >exit_status; } |
    head -c 10 >head_of_output)
done
if diff -r "$work/runs/linux/closed_pipe" "$work/runs/windows/closed_pipe" >/dev/null &&
  cmp -s "$work/runs/windows/closed_pipe/Quelvar.dat" \
    "$root/tests/e2e/golden/worked_run/expected_Quelvar.dat"; then
  echo "same      closed_pipe (exit $(cat "$work/runs/linux/closed_pipe/exit_status"))"
else
  echo "DIFFERENT closed_pipe"
  status=1
fi
compared=$((compared + 1))

# quelvar-import on the bundled export: the same run folder and summary, then quelvar run in each
# folder, compared as above.
export_file="$root/examples/export/ferromagnet_sweeps.dat"
for side in linux windows; do
  run="$work/runs/$side/import"
  rm -rf "$run" && mkdir -p "$run"
  program=("$linux_build/quelvar-import")
  [ $side = windows ] && program=(wine "$windows_build/quelvar-import.exe")
  (cd "$run" && {
    "${program[@]}" -o run "$export_file" 2>stderr </dev/null
    echo $? >exit_status
  } >summary)
  quelvar=("$linux_build/quelvar")
  [ $side = windows ] && quelvar=(wine "$windows_build/quelvar.exe")
  (cd "$run/run" && run_one "${quelvar[@]}")
done
if same_folders "$work/runs/linux/import" "$work/runs/windows/import"; then
  echo "same      import of examples/export, and the run on it" \
    "(exit $(cat "$work/runs/linux/import/run/exit_status"))"
else
  echo "DIFFERENT import of examples/export:"
  diff -r "$work/runs/linux/import" "$work/runs/windows/import" | head -20 | sed 's/^/    /' || true
  status=1
fi
compared=$((compared + 1))

# quelvar-report on the tables of the runs above: the same summary and CSV byte for byte, and the
# same JSON but for the last bits of its full-precision numbers (the C math libraries of Linux and
# Windows may round a logarithm differently in the last place); --plot is not in the Windows
# build: it must say so and exit with 2.
same_json() {
  python3 - "$1" "$2" <<'PYTHON'
import json, math, sys
def same(a, b):
    if isinstance(a, float) or isinstance(b, float):
        return math.isclose(a, b, rel_tol=1e-13, abs_tol=1e-300)
    if isinstance(a, dict):
        return a.keys() == b.keys() and all(same(a[k], b[k]) for k in a)
    if isinstance(a, list):
        return len(a) == len(b) and all(same(x, y) for x, y in zip(a, b))
    return a == b
sys.exit(0 if same(*(json.load(open(p)) for p in sys.argv[1:])) else 1)
PYTHON
}
# The same for CSV: cells that are numbers to 13 significant digits, the others byte for byte.
same_csv() {
  python3 - "$1" "$2" <<'PYTHON'
import csv, math, sys
def number(cell):
    try:
        return float(cell)
    except ValueError:
        return None
def same(a, b):
    x, y = number(a), number(b)
    if x is None or y is None:
        return a == b
    return math.isclose(x, y, rel_tol=1e-13, abs_tol=1e-300)
rows = [list(csv.reader(open(p, newline=""))) for p in sys.argv[1:]]
ok = len(rows[0]) == len(rows[1]) and all(
    len(r) == len(s) and all(same(a, b) for a, b in zip(r, s)) for r, s in zip(*rows))
sys.exit(0 if ok else 1)
PYTHON
}
for table in ferromagnet golden_check_block import/run; do
  for side in linux windows; do
    run="$work/runs/$side/report/$table"
    rm -rf "$run" && mkdir -p "$run"
    cp "$work/runs/$side/$table/Quelvar.dat" "$run/"
    program=("$linux_build/quelvar-report")
    [ $side = windows ] && program=(wine "$windows_build/quelvar-report.exe")
    set +e
    (cd "$run" && {
      "${program[@]}" >summary 2>stderr </dev/null
      echo $? >exit_status
      "${program[@]}" --json figures.json --csv figures.csv >>summary 2>>stderr </dev/null
      echo $? >>exit_status
    })
    set -e
  done
  compared=$((compared + 1))
  linux_json="$work/runs/linux/report/$table/figures.json"
  windows_json="$work/runs/windows/report/$table/figures.json"
  if diff -r -x figures.json "$work/runs/linux/report/$table" "$work/runs/windows/report/$table" \
    >/dev/null && { [ ! -f "$linux_json" ] || same_json "$linux_json" "$windows_json"; }; then
    note=""
    [ -f "$linux_json" ] && ! cmp -s "$linux_json" "$windows_json" && note="; JSON to 13 digits"
    echo "same      quelvar-report on $table (exit $(tr '\n' ' ' <"$run/exit_status")$note)"
  else
    echo "DIFFERENT quelvar-report on $table:"
    diff -r "$work/runs/linux/report/$table" "$work/runs/windows/report/$table" | head -20 |
      sed 's/^/    /' || true
    status=1
  fi
done
# quelvar-report --samples on the imported run: quelvar-report.exe starts quelvar.exe
# (CreateProcessW), given by a path relative to the caller's folder, 20 times, and must give the
# uncertainty Linux gives (JSON and CSV to 13 significant digits: a logarithm of the draws may
# round differently in its last place, and a sum of squares with it).
for side in linux windows; do
  run="$work/runs/$side/report/samples"
  rm -rf "$run" && mkdir -p "$run"
  cp -r "$work/runs/$side/import/run" "$run/run"
  program=("$linux_build/quelvar-report")
  engine=$(realpath --relative-to="$run" "$linux_build/quelvar")
  if [ $side = windows ]; then
    program=(wine "$windows_build/quelvar-report.exe")
    engine=$(realpath --relative-to="$run" "$windows_build/quelvar.exe")
  fi
  set +e
  (cd "$run" && {
    "${program[@]}" run/Quelvar.dat --samples 20 --seed 3 --engine "$engine" --json s.json \
      --csv s.csv >stdout 2>stderr </dev/null
    echo $? >exit_status
  })
  set -e
done
compared=$((compared + 1))
linux_run="$work/runs/linux/report/samples"
windows_run="$work/runs/windows/report/samples"
if [ "$(cat "$linux_run/exit_status")" = 0 ] &&
  same_folders "$linux_run" "$windows_run" -x s.json -x s.csv &&
  same_json "$linux_run/s.json" "$windows_run/s.json" &&
  same_csv "$linux_run/s.csv" "$windows_run/s.csv"; then
  note=""
  cmp -s "$linux_run/s.json" "$windows_run/s.json" || note="; JSON and CSV to 13 digits"
  echo "same      quelvar-report --samples 20 on import/run (exit 0$note)"
else
  echo "DIFFERENT quelvar-report --samples 20 on import/run:"
  diff -r "$linux_run" "$windows_run" | head -20 | sed 's/^/    /' || true
  status=1
fi
# An engine that exits with status 0 and writes no table is named for what it did.
run="$work/runs/windows/report/no_table"
rm -rf "$run" && mkdir -p "$run" && cp -r "$work/runs/windows/import/run" "$run/run"
printf 'int main() { return 0; }\n' >"$run/nothing.cpp"
x86_64-w64-mingw32-g++-posix -static -o "$run/nothing.exe" "$run/nothing.cpp"
set +e
(cd "$run" && wine "$windows_build/quelvar-report.exe" run/Quelvar.dat --samples 5 \
  --engine nothing >stdout 2>stderr </dev/null)
no_table_status=$?
set -e
if [ $no_table_status -eq 1 ] && grep -q "ended with exit status 0 but wrote no table" "$run/stderr" &&
  ! ls "$run"/run | grep -q '^run-'; then
  echo "refused   quelvar-report.exe --engine nothing: $(tr -d '\r' <"$run/stderr" | cut -c1-60)..."
else
  echo "WRONG: quelvar-report.exe --engine nothing (exit $no_table_status): $(cat "$run/stderr")"
  status=1
fi

run="$work/runs/windows/report/plot"
mkdir -p "$run" && cp "$work/runs/windows/ferromagnet/Quelvar.dat" "$run/"
set +e
(cd "$run" && wine "$windows_build/quelvar-report.exe" --plot p >stdout 2>stderr)
plot_status=$?
set -e
if [ $plot_status -eq 2 ] && grep -q "not available in the Windows build" "$run/stderr" &&
  [ "$(ls "$run")" = "$(printf 'Quelvar.dat\nstderr\nstdout')" ]; then
  echo "refused   quelvar-report.exe --plot: $(tr -d '\r' <"$run/stderr" | cut -c1-60)..."
else
  echo "WRONG: quelvar-report.exe --plot (exit $plot_status): $(cat "$run/stderr")"
  status=1
fi

now=$(date +%s)
echo "windows_check: $compared runs compared in $((now - tested)) s; $((now - started)) s in all"
[ $status -eq 0 ] && echo "Linux and Windows identical" || echo "Linux and Windows differ"
exit $status
