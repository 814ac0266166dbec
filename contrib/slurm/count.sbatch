#!/usr/bin/env bash
# A panelpick count as a Slurm job array: N shards side by side, then their
# merge into the report that one process gives.
#
# On the submit host:
#   contrib/slurm/count.sbatch DATAFILE N FOLDER      submits shards 1..N as array tasks 0..N-1,
#                                                      and the merge once all of them succeeded
#   contrib/slurm/count.sbatch --resubmit DATAFILE N FOLDER
#                                                      submits again only the shards whose files
#                                                      are not in FOLDER, and the merge after them
# FOLDER gets the shard files, each task's log, and the merge's output.txt and result.json.
# The environment: PANELPICK (the program; default: panelpick on the PATH), CPUS (processors per
# task, default 4), and sbatch's own input variables (SBATCH_PARTITION, SBATCH_TIMELIMIT, ...).
#
# Slurm runs this same file for every array task (SLURM_ARRAY_TASK_ID) and for the merge.
#SBATCH --job-name=panelpick
#SBATCH --cpus-per-task=4
set -euo pipefail

shardFile() { # K N
  printf '%s/shard-%0*d-of-%d' "$folder" "${#2}" "$1" "$2"
}

if [ "${1:-}" = --merge ] || [ -n "${SLURM_ARRAY_TASK_ID:-}" ]; then
  # Inside a job: the merge, or a shard.
  mode=shard
  if [ "$1" = --merge ]; then mode=merge; shift; fi
  data=$1 shards=$2 folder=$3
  threads=${SLURM_CPUS_PER_TASK:-1}
  if [ "$mode" = shard ]; then
    k=$((SLURM_ARRAY_TASK_ID + 1))
    exec "$PANELPICK" --quiet --threads "$threads" --shard "$k/$shards" --out "$(shardFile "$k" "$shards")" "$data"
  fi
  files=()
  for k in $(seq 1 "$shards"); do files+=("$(shardFile "$k" "$shards")"); done
  exec "$PANELPICK" --quiet --threads "$threads" --merge "${files[@]}" \
    --report "$folder/output.txt" --json "$folder/result.json" "$data"
fi

resubmit=false
if [ "${1:-}" = --resubmit ]; then resubmit=true; shift; fi
if [ $# -ne 3 ] || ! [[ "$2" =~ ^[1-9][0-9]*$ ]]; then
  echo "usage: $0 [--resubmit] DATAFILE N FOLDER" >&2
  exit 2
fi
data=$(realpath "$1") shards=$2
mkdir -p "$3"
folder=$(realpath "$3")
PANELPICK=$(realpath "$(command -v "${PANELPICK:-panelpick}")")
export PANELPICK
script=$(realpath "$0")
cpus=${CPUS:-4}

# The array tasks still to run: all of them, or those whose shard file is missing.
tasks=()
for k in $(seq 1 "$shards"); do
  if ! $resubmit || [ ! -e "$(shardFile "$k" "$shards")" ]; then tasks+=($((k - 1))); fi
done
if $resubmit && [ -e "$folder/merge.job" ]; then
  # The merge waiting on the failed shard can never start: it goes.
  scancel "$(cat "$folder/merge.job")" 2>/dev/null || true
fi
dependency=()
if [ ${#tasks[@]} -gt 0 ]; then
  list=$(IFS=,; echo "${tasks[*]}")
  array=$(sbatch --parsable --array="$list" --cpus-per-task="$cpus" --job-name=panelpick-shard \
    --output="$folder/shard-%a.log" "$script" "$data" "$shards" "$folder")
  echo "$array" >"$folder/shards.job"
  echo "shards: job $array, array tasks $list"
  dependency=(--dependency="afterok:$array")
fi
merge=$(sbatch --parsable "${dependency[@]}" --cpus-per-task="$cpus" --job-name=panelpick-merge \
  --output="$folder/merge.log" "$script" --merge "$data" "$shards" "$folder")
echo "$merge" >"$folder/merge.job"
echo "merge: job $merge"
