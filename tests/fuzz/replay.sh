#!/usr/bin/env bash
# Runs a fuzz target once over each of its inputs, without exploring: the regression run that
# CTest makes of every target. Fails when an input makes the target fail.
#   tests/fuzz/replay.sh PROGRAM NAME
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
source "$root/tests/fuzz/inputs.sh"

program=${1:?usage: replay.sh PROGRAM NAME}
name=${2:?usage: replay.sh PROGRAM NAME}
fuzz_is_target "$name" || { echo "unknown fuzz target: $name" >&2; exit 2; }

mapfile -t inputs < <(fuzz_inputs "$name")
# Without inputs libFuzzer would start exploring; every target has seeds.
if [ ${#inputs[@]} -eq 0 ]; then
  echo "no inputs for the fuzz target $name" >&2
  exit 1
fi
echo "replaying ${#inputs[@]} inputs of $name"
exec "$program" -timeout=30 "${inputs[@]}"
