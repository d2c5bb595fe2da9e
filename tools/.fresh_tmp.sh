#!/usr/bin/env bash
# The README's path on a machine that has nothing: a minimal Debian system of this machine's release
# (debootstrap --variant=minbase, from the archive this machine already uses) gets only git and
# make, the committed project is cloned into /root (mode 700, as on a fresh system), and there, as
# root, `make demo`, `make demo` again (it must install nothing) and `make test` must pass.
#
#   tools/fresh_system_check.sh            needs root, debootstrap and the network
#   QUELVAR_FRESH_SYSTEM=FILE.tar.gz ...   starts from that copy of the minimal system instead,
#                                          and writes it there first when it does not exist
#
# It prints the time of each command and what the two commands downloaded.
set -euo pipefail
top=$(git rev-parse --show-toplevel)
cd "$top"

[ "$(id -u)" -eq 0 ] || { echo "fresh_system_check.sh: must run as root (chroot, mount)" >&2; exit 1; }
suite=$(. /etc/os-release && echo "${VERSION_CODENAME:-bookworm}")
# The first Debian archive this machine's apt reads (deb822 or one-line sources).
mirror=$(cat /etc/apt/sources.list.d/*.sources 2>/dev/null |
  awk '/^URIs:/ && $2 ~ /debian\/?$/ { print $2; exit }')
[ -n "$mirror" ] || mirror=$(awk '$1 == "deb" && $3 == "'"$suite"'" { print $2; exit }' \
  /etc/apt/sources.list 2>/dev/null || true)
mirror=${mirror:-http://deb.debian.org/debian}

work=$(mktemp -d /var/tmp/quelvar-fresh.XXXXXX)
root=$work/root
cleanup() {
  for mount_point in "$root/dev" "$root/proc"; do
    mountpoint -q "$mount_point" 2>/dev/null && umount -R "$mount_point" 2>/dev/null || true
  done
  # Only when nothing is mounted inside any more: never remove through a bind mount.
  if ! grep -q " $root/" /proc/mounts; then rm -rf "$work"; fi
}
trap cleanup EXIT

started=$(date +%s)
mkdir -p "$root"
cache=${QUELVAR_FRESH_SYSTEM:-}
if [ -n "$cache" ] && [ -f "$cache" ]; then
  tar -C "$root" -xzf "$cache"
  echo "minimal $suite system: unpacked from $cache"
else
  debootstrap --variant=minbase "$suite" "$root" "$mirror" >"$work/debootstrap.log" 2>&1 ||
    { tail -n 20 "$work/debootstrap.log"; exit 1; }
  [ -z "$cache" ] || tar -C "$root" -czf "$cache" .
  echo "minimal $suite system from $mirror: $(($(date +%s) - started)) s"
fi

mount -t proc proc "$root/proc"
mount --rbind /dev "$root/dev"
cp /etc/resolv.conf "$root/etc/resolv.conf" 2>/dev/null || true
git bundle create "$root/tmp/quelvar.bundle" HEAD 2>/dev/null

in_root() {
  chroot "$root" /usr/bin/env -i HOME=/root PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
    LANG=C.UTF-8 TERM=dumb /bin/sh -c "$1"
}
timed() {  # NAME COMMAND: runs it in the fresh system, keeps its output, prints its time
  local name=$1 begin status
  begin=$(date +%s)
  set +e
  in_root "$2" >"$work/$name.log" 2>&1
  status=$?
  set -e
  echo "$name: $(($(date +%s) - begin)) s, exit status $status"
  if [ $status -ne 0 ]; then
    tail -n 40 "$work/$name.log"
    exit 1
  fi
}
downloaded() { in_root 'du -sm /var/cache/apt/archives | cut -f1'; }

# make itself is the one thing a user installs by hand: it cannot install itself.
timed git-and-make 'apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq \
  --no-install-recommends git make ca-certificates'
before=$(downloaded)
timed clone 'git clone -q /tmp/quelvar.bundle /root/quelvar && ls -ld /root'
timed make-demo 'cd /root/quelvar && make demo'
echo "make demo downloaded $(($(downloaded) - before)) MB of packages:" \
  "$(grep -m1 '^== installing' "$work/make-demo.log" | cut -d: -f2- | wc -w) packages asked for"
# What a user sees: the import's summary, the end of the log and the figures with RCP per field.
grep -E '^== |RCP|^ +[0-9.]+ +[0-9]' "$work/make-demo.log" | head -n 30
for expected in 'quelvar-import' 'exit status 0' 'RCP' 'in build/demo/figures: '; do
  grep -q -- "$expected" "$work/make-demo.log" ||
    { echo "make demo did not show '$expected'" >&2; tail -n 40 "$work/make-demo.log"; exit 1; }
done

timed make-demo-again 'cd /root/quelvar && make demo'
if grep -q '^== installing' "$work/make-demo-again.log"; then
  echo "the second make demo installed packages" >&2
  exit 1
fi

timed make-test 'cd /root/quelvar && make test'
tail -n 3 "$work/make-test.log"
echo "fresh-system check passed in $(($(date +%s) - started)) s"
