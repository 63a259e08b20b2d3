# A one-node Slurm cluster in a private directory, for tests: sourced by a
# test script, which calls start_slurm DIR and, on every exit, stop_slurm.
# munge and Slurm run as the current user (root in CI) with every key,
# socket, state and log file under DIR; cgroups stay out, as containers
# often lack them.

# Seconds to wait for the node to come up.
SLURM_START_SECONDS=30

start_slurm() {
  local dir=$1
  SLURM_DIR=$dir
  mkdir -p "$dir/munge" "$dir/state" "$dir/spool" "$dir/log"
  # munged wants every directory above its socket searchable by others.
  chmod 0755 "$dir" "$dir/munge"
  mungekey -c -k "$dir/munge/key" >/dev/null 2>&1 || mungekey -c -f -k "$dir/munge/key" || return 1
  chmod 0400 "$dir/munge/key"
  munged -F --key-file="$dir/munge/key" --socket="$dir/munge/socket" \
    --pid-file="$dir/munge/pid" --seed-file="$dir/munge/seed" \
    --log-file="$dir/log/munged.log" --force >"$dir/log/munged.out" 2>&1 &
  MUNGED_PID=$!
  local i
  for i in $(seq 1 100); do
    [ -S "$dir/munge/socket" ] && break
    sleep 0.05
  done
  munge -S "$dir/munge/socket" -n | unmunge -S "$dir/munge/socket" >/dev/null || return 1

  # The scheduler's main loop runs every second rather than every minute, so
  # that a job waiting for another starts at once.
  local host cpus user
  host=$(hostname -s)
  cpus=$(nproc)
  user=$(id -un)
  cat > "$dir/slurm.conf" <<CONF
ClusterName=test
SlurmctldHost=$host(127.0.0.1)
SlurmUser=$user
SlurmdUser=$user
AuthType=auth/munge
AuthInfo=socket=$dir/munge/socket
CredType=cred/munge
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
JobAcctGatherType=jobacct_gather/none
AccountingStorageType=accounting_storage/none
SelectType=select/cons_tres
SelectTypeParameters=CR_Core
MpiDefault=none
ReturnToService=2
MailProg=/bin/true
SchedulerParameters=sched_interval=1
StateSaveLocation=$dir/state
SlurmdSpoolDir=$dir/spool
SlurmctldPidFile=$dir/slurmctld.pid
SlurmdPidFile=$dir/slurmd.pid
SlurmctldLogFile=$dir/log/slurmctld.log
SlurmdLogFile=$dir/log/slurmd.log
SlurmctldPort=$((20000 + RANDOM % 20000))
SlurmdPort=$((40000 + RANDOM % 20000))
NodeName=$host NodeAddr=127.0.0.1 CPUs=$cpus State=UNKNOWN
PartitionName=test Nodes=$host Default=YES MaxTime=INFINITE State=UP
CONF
  export SLURM_CONF=$dir/slurm.conf
  slurmctld -D >"$dir/log/slurmctld.out" 2>&1 &
  SLURMCTLD_PID=$!
  slurmd -D -N "$host" >"$dir/log/slurmd.out" 2>&1 &
  SLURMD_PID=$!
  for i in $(seq 1 $((SLURM_START_SECONDS * 10))); do
    if sinfo -h -o %T 2>/dev/null | grep -q '^idle'; then return 0; fi
    sleep 0.1
  done
  echo "the one-node Slurm did not come up; its logs:" >&2
  tail -n 20 "$dir"/log/* >&2
  return 1
}

stop_slurm() {
  local pid
  for pid in ${SLURMD_PID:-} ${SLURMCTLD_PID:-} ${MUNGED_PID:-}; do
    kill "$pid" 2>/dev/null
  done
  for pid in ${SLURMD_PID:-} ${SLURMCTLD_PID:-} ${MUNGED_PID:-}; do
    wait "$pid" 2>/dev/null
  done
  SLURMD_PID= SLURMCTLD_PID= MUNGED_PID=
}
