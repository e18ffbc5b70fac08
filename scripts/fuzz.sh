#!/usr/bin/env bash
# Explores one fuzz target for a bounded time on every core, and adds what it finds to the tree:
#   scripts/fuzz.sh TARGET SECONDS
# TARGET is a name of tests/fuzz/targets.txt (texts, writer, merge, export_names, refresh). The targets
# are built with clang into build-fuzz/. The exploration starts from the target's inputs
# (tests/fuzz/inputs.sh); inputs that reach code none of them reached go to
# tests/fuzz/TARGET/corpus/, and an input that makes the target fail goes to
# tests/fuzz/TARGET/failures/ and ends the exploration with a non-zero status. The last status
# line of libFuzzer (coverage "cov:", executions per second "exec/s") closes the output.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
source "$root/tests/fuzz/inputs.sh"

usage="usage: $0 TARGET SECONDS (TARGET: ${fuzz_targets[*]})"
target=${1:?$usage}
seconds=${2:?$usage}
fuzz_is_target "$target" || { echo "$usage" >&2; exit 2; }
[[ $seconds =~ ^[1-9][0-9]*$ ]] || { echo "$usage" >&2; exit 2; }

"$root/scripts/install-deps.sh"
build=$root/build-fuzz
cmake -S "$root/tests/fuzz" -B "$build" -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo > /dev/null
cmake --build "$build" -j "$(nproc)" --target "fuzz_$target"
program=$build/fuzz_$target

work=$(mktemp -d /tmp/cartavo-fuzz-run.XXXXXX)
trap 'rm -rf "$work"' EXIT
failures=$root/tests/fuzz/$target/failures
corpus=$root/tests/fuzz/$target/corpus
mkdir -p "$failures" "$corpus" "$work/explored" "$work/known" "$work/tmp"
# The targets' work folders: the processes that libFuzzer stops, or that fail, leave theirs
# behind, and they go with this folder.
export TMPDIR=$work/tmp

# Every known input, named by its content, so that each is there once.
while IFS= read -r input; do
  name=$(sha1sum < "$input" | cut -c1-40)
  cp "$input" "$work/explored/$name"
  cp "$input" "$work/known/$name"
done < <(fuzz_inputs "$target")
before=$(ls "$work/known" | sort)

# Fork mode: one fuzzing process per core, their findings merged into the first folder.
# Timeouts and running out of memory count as failures (a hang is a fault too).
set +e
"$program" -fork="$(nproc)" -ignore_crashes=0 -ignore_timeouts=0 -ignore_ooms=0 \
  -max_total_time="$seconds" -timeout=10 -max_len="$(fuzz_max_len "$target")" \
  -artifact_prefix="$failures/" "$work/explored" 2>&1 | tee "$work/log"
status=${PIPESTATUS[0]}
set -e

# Of what the exploration kept, the inputs that add coverage to the known ones join the corpus.
"$program" -merge=1 "$work/known" "$work/explored" > "$work/merge.log" 2>&1 ||
  { cat "$work/merge.log" >&2; echo "merging the findings failed" >&2; exit 1; }
added=0
while IFS= read -r name; do
  cp "$work/known/$name" "$corpus/$name"
  added=$((added + 1))
done < <(comm -13 <(echo "$before") <(ls "$work/known" | sort))

echo
echo "fuzz target $target, $seconds seconds on $(nproc) cores: $added inputs added to" \
  "tests/fuzz/$target/corpus"
grep -E 'cov: [0-9]+' "$work/log" | tail -n 1 || true
if [ "$status" -ne 0 ]; then
  echo "the target failed (status $status): the input is in tests/fuzz/$target/failures/" >&2
fi
exit "$status"
