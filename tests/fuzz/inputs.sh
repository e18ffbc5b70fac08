# The inputs of each fuzz target, for the replay under CTest and for scripts/fuzz.sh. Sourced
# by both; expects $root, the top of the tree.
#   tests/fuzz/NAME/seeds     small inputs made by hand (for the merge, a workbook saved by
#                             LibreOffice), reviewed like test fixtures
#   tests/fuzz/NAME/corpus    inputs that scripts/fuzz.sh kept because they reach new code
#   tests/fuzz/NAME/failures  every input that once made the target fail
# The merge starts from the test fixtures' workbooks too.

# tests/fuzz/targets.txt: one target a line, its name (tests/fuzz/NAME_fuzz.cpp) and the
# largest input libFuzzer makes when exploring it.
mapfile -t fuzz_targets < <(cut -d' ' -f1 "$root/tests/fuzz/targets.txt")

fuzz_max_len() {
  awk -v name="$1" '$1 == name { print $2 }' "$root/tests/fuzz/targets.txt"
}

fuzz_is_target() {
  local name
  for name in "${fuzz_targets[@]}"; do
    [ "$name" = "$1" ] && return 0
  done
  return 1
}

# The input files of NAME, one a line.
fuzz_inputs() {
  local name=$1 dir
  for dir in seeds corpus failures; do
    dir=$root/tests/fuzz/$name/$dir
    if [ -d "$dir" ]; then
      find "$dir" -maxdepth 1 -type f ! -name '.*' | sort
    fi
  done
  if [ "$name" = merge ]; then
    find "$root/tests/fixtures/xls" -type f -name '*.xml' | sort
  fi
}
