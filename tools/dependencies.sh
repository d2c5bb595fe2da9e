#!/bin/sh
# The one list of what the project needs from the system, and the one way it is installed.
#
#   tools/dependencies.sh ensure GROUP...   install what the groups need and the machine lacks
#   tools/dependencies.sh missing GROUP...  print the missing packages, one per line (exit 0)
#   tools/dependencies.sh list GROUP...     print every package of the groups, one per line
#
# Groups:
#   build    what `make demo`, `make test`, `make install` and `make package` need
#   windows  the cross-build and its checks under Wine (`make windows`, `make windows-check`)
#   ci       what `.ci/run` adds: the layout check, the compiler matrix, the fresh-system check,
#            Chromium for the HTML pages' check in a real browser, nbconvert and a Python kernel
#            for the notebook example, and the Windows group
#   slurm    a single-node Slurm cluster for the opt-in check of the batch example's Slurm jobs
#            (tools/slurm_check.sh); not needed for anything else
#
# Packages are Debian's (Debian 12 and Ubuntu 22.04 or later have them under the same names).
# `ensure` costs one dpkg-query when nothing is missing. Otherwise it installs as root with apt-get,
# else through sudo when there is one, else stops with exit status 1 and the apt-get line to run.
# On a system without dpkg it says what to install and lets the build find out.
set -eu

build_packages="
make
cmake
g++
pkg-config
python3
python3-pytest
libgtest-dev
libbenchmark-dev
libcli11-dev
libfmt-dev
nlohmann-json3-dev
libcairo2-dev
libfontconfig-dev
libeigen3-dev
fonts-dejavu-core
mandoc
groff-base
file
dpkg-dev
parallel
"
windows_packages="
g++-mingw-w64-x86-64
googletest
wine64
wine
"
slurm_packages="
slurm-wlm
munge
"
ci_packages="
chromium
jupyter-nbconvert
python3-ipykernel
clang
clang-format
debootstrap
git
"

packages_of() {
  for group in "$@"; do
    case $group in
      build) printf '%s\n' $build_packages ;;
      windows) printf '%s\n' $windows_packages ;;
      ci) printf '%s\n' $ci_packages $windows_packages ;;
      slurm) printf '%s\n' $slurm_packages ;;
    esac
  done | awk 'NF && !seen[$0]++'
}

# The packages of the groups that dpkg does not know as installed.
missing_of() {
  wanted=$(packages_of "$@")
  # One query for all; a package dpkg has never heard of is not listed and so counts as missing.
  installed=$(dpkg-query -W -f='${Package} ${db:Status-Abbrev}\n' $wanted 2>/dev/null |
    awk '$2 == "ii" { print $1 }' || true)
  for package in $wanted; do
    case " $(echo $installed) " in
      *" $package "*) ;;
      *) echo "$package" ;;
    esac
  done
}

command=${1:-}
[ $# -ge 2 ] || { sed -n '2,19p' "$0" | sed 's/^# \{0,1\}//' >&2; exit 2; }
shift
for group in "$@"; do
  case $group in
    build | windows | ci | slurm) ;;
    *) echo "dependencies.sh: no group '$group' (build, windows, ci, slurm)" >&2; exit 2 ;;
  esac
done

case $command in
  list) packages_of "$@"; exit 0 ;;
  missing | ensure) ;;
  *) echo "dependencies.sh: no command '$command' (ensure, missing, list)" >&2; exit 2 ;;
esac

if ! command -v dpkg-query >/dev/null 2>&1; then
  echo "dependencies.sh: this is not a Debian-like system; make sure the equivalents of these are" \
    "installed: $(packages_of "$@" | tr '\n' ' ')" >&2
  exit 0
fi

missing=$(missing_of "$@")
if [ "$command" = missing ]; then
  [ -z "$missing" ] || printf '%s\n' $missing
  exit 0
fi
[ -n "$missing" ] || exit 0

line="apt-get install -y --no-install-recommends $(echo $missing)"
echo "== installing what this machine lacks: $(echo $missing)"
if [ "$(id -u)" -eq 0 ]; then
  run=""
elif command -v sudo >/dev/null 2>&1; then
  run="sudo"
else
  echo "dependencies.sh: these packages are missing and neither root nor sudo can install them;" \
    "as root, run:" >&2
  echo "  apt-get update && $line" >&2
  exit 1
fi
export DEBIAN_FRONTEND=noninteractive
$run apt-get update -qq
$run apt-get install -y -qq --no-install-recommends $missing || {
  echo "dependencies.sh: the installation failed; as root, run: apt-get update && $line" >&2
  exit 1
}
