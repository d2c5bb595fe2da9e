#!/usr/bin/env bash
# The batch example's Slurm jobs (examples/batch/slurm.sh) on a single-node Slurm cluster started
# on this machine for the check, against the same batch run locally with GNU parallel: the two
# comparisons (compare.json, compare.csv) must be the same byte for byte
# (examples/batch/check_batch.py --slurm). Opt-in: not part of `make test`.
#
#   tools/slurm_check.sh [BUILD_DIR]      (default: build)
#
# Needs root (slurmd starts each job as its user) and the `slurm` group of tools/dependencies.sh,
# which it ensures. Everything it starts (munged, slurmctld, slurmd) keeps its key, configuration,
# state, logs and sockets in a scratch folder under /tmp, listens on ports 16817 and 16818 rather
# than Slurm's own, and is stopped at the end; the scratch folder is removed when the check passes
# and kept (with the daemons' logs) when it fails. Exit status 0 when the check passes.
set -euo pipefail
cd "$(dirname "$0")/.."
[ "$(id -u)" = 0 ] || { echo "slurm_check.sh: run it as root (slurmd starts the jobs)" >&2; exit 2; }
build=$(cd "${1:-build}" && pwd)
for program in quelvar quelvar-import quelvar-report; do
  [ -x "$build/$program" ] || { echo "slurm_check.sh: no $build/$program: build first" >&2; exit 2; }
done
tools/dependencies.sh ensure build slurm

scratch=$(mktemp -d /tmp/quelvar-slurm-XXXXXX)
chmod 711 "$scratch"  # munged's socket is reached through it
started=()
passed=0
stop() {
  # Only the daemons started here, by their process ids, last started first.
  for ((i = ${#started[@]} - 1; i >= 0; i--)); do
    kill "${started[i]}" 2>/dev/null || true
    wait "${started[i]}" 2>/dev/null || true
  done
  if [ "$passed" = 1 ]; then
    rm -rf "$scratch"
  else
    echo "slurm_check.sh: the scratch folder with the daemons' logs is kept: $scratch" >&2
  fi
}
trap stop EXIT

node=$(hostname -s)
mkdir -p "$scratch/state" "$scratch/spool"
head -c 1024 /dev/urandom > "$scratch/munge.key"
chmod 400 "$scratch/munge.key"
: > "$scratch/plugstack.conf"
cat > "$scratch/slurm.conf" <<CONF
ClusterName=quelvar-check
SlurmctldHost=$node
SlurmctldPort=16817
SlurmdPort=16818
SlurmUser=root
SlurmdUser=root
AuthType=auth/munge
CredType=cred/munge
AuthInfo=socket=$scratch/munge.socket
PlugStackConfig=$scratch/plugstack.conf
StateSaveLocation=$scratch/state
SlurmdSpoolDir=$scratch/spool
SlurmctldPidFile=$scratch/slurmctld.pid
SlurmdPidFile=$scratch/slurmd.pid
SlurmctldLogFile=$scratch/slurmctld.log
SlurmdLogFile=$scratch/slurmd.log
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
JobAcctGatherType=jobacct_gather/none
AccountingStorageType=accounting_storage/none
JobCompType=jobcomp/none
MpiDefault=none
SchedulerType=sched/backfill
SelectType=select/cons_tres
SelectTypeParameters=CR_Core
ReturnToService=2
NodeName=$node CPUs=$(nproc) State=UNKNOWN
PartitionName=check Nodes=$node Default=YES MaxTime=INFINITE State=UP
CONF
export SLURM_CONF="$scratch/slurm.conf"

munged --foreground --force --socket="$scratch/munge.socket" --key-file="$scratch/munge.key" \
  --pid-file="$scratch/munged.pid" --log-file="$scratch/munged.log" \
  --seed-file="$scratch/munged.seed" > "$scratch/munged.out" 2>&1 &
started+=($!)
slurmctld -D -i -f "$SLURM_CONF" > "$scratch/slurmctld.out" 2>&1 &
started+=($!)
slurmd -D -f "$SLURM_CONF" > "$scratch/slurmd.out" 2>&1 &
started+=($!)

# The node takes a moment to register with the controller.
for _ in $(seq 60); do
  state=$(sinfo -h -n "$node" -o %t 2>/dev/null || true)
  [ "$state" = idle ] && break
  sleep 0.5
done
[ "$state" = idle ] || { echo "slurm_check.sh: the node is not idle but '$state'" >&2; exit 1; }
echo "Slurm $(sinfo -V | cut -d' ' -f2) on $node: $(nproc) CPUs, node $state"

check_started=$(date +%s.%N)
python3 examples/batch/check_batch.py "$build" --slurm
echo "the whole check: $(echo "$(date +%s.%N) - $check_started" | bc) s"
passed=1
