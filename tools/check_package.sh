#!/usr/bin/env bash
# Builds the Debian package of a build (cpack -G DEB) and checks it: its name
# quelvar_VERSION_ARCH.deb, its control fields (a Depends line from dpkg-shlibdeps), and that it
# holds every program the build installs, each with its manual page, and no test, benchmark or
# fuzz target. Prints the package's size and its Depends line.
#     tools/check_package.sh [BUILD_DIR]        (default: build; the build must be complete)
set -euo pipefail
build_dir=$(cd "${1:-build}" && pwd)
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build_dir/CMakeCache.txt")
package=$build_dir/quelvar_${version}_$(dpkg --print-architecture).deb
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

fail() { echo "check_package: $*" >&2; exit 1; }

rm -f "$package"
if ! (cd "$build_dir" && cpack -G DEB >"$scratch/cpack.log" 2>&1); then
  cat "$scratch/cpack.log"
  fail "cpack failed"
fi
[ -f "$package" ] || fail "cpack did not write $(basename "$package")"

dpkg-deb -I "$package"
dpkg-deb -c "$package" | tee "$scratch/listing"
awk '{print $6}' "$scratch/listing" >"$scratch/paths"

for field in Package Version Architecture Maintainer Section Depends Description; do
  [ -n "$(dpkg-deb -f "$package" "$field")" ] || fail "the control file has no $field"
done
dpkg-deb -f "$package" Depends | grep -q 'libc6' || fail "Depends does not name libc6"

# The programs the build installs are those the package must hold.
cmake --install "$build_dir" --prefix "$scratch/prefix" >/dev/null
[ -x "$scratch/prefix/bin/quelvar" ] || fail "the build installs no quelvar"
for program in "$scratch"/prefix/bin/*; do
  name=$(basename "$program")
  grep -qx "./usr/bin/$name" "$scratch/paths" || fail "the package lacks usr/bin/$name"
  grep -qx "./usr/share/man/man1/$name.1.gz" "$scratch/paths" ||
    fail "the package lacks the manual page of $name"
done
grep -qx './usr/share/doc/quelvar/README.md' "$scratch/paths" || fail "the package lacks the README"
# The Python package, where Debian's python3 finds the packages of /usr, and the way to /usr/bin.
for file in __init__.py _installed.py; do
  grep -qx "./usr/lib/python3/dist-packages/quelvar/$file" "$scratch/paths" ||
    fail "the package lacks usr/lib/python3/dist-packages/quelvar/$file"
done
if grep -E '_tests|_bench|_fuzz|quelvar_floor|\.a$|/include/' "$scratch/paths"; then
  fail "the package holds build-only files (above)"
fi

echo "package: $(basename "$package"), $(stat -c %s "$package") bytes," \
  "installed size $(dpkg-deb -f "$package" Installed-Size) KiB"
echo "Depends: $(dpkg-deb -f "$package" Depends)"
echo "check_package: passed"
