#!/usr/bin/env bash
# Runs the writer benchmark against two writers in one run, in turns: the writer of a base
# commit (by default 5f3bb52, before the output file went through a temporary file) and the
# writer of the working tree. Both are built from the same bench_writer.cpp with the same
# compiler and flags (those of the RelWithDebInfo build).
#
#   bench/compare_writer.sh [BASE [CELLS...]]      ROUNDS=5 by default
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
base=${1:-5f3bb52}
shift || true
sizes=("$@")
[ ${#sizes[@]} -gt 0 ] || sizes=(10000 1000000)
rounds=${ROUNDS:-5}

work=$(mktemp -d /tmp/cartavo-compare-XXXXXX)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/base"
git -C "$root" archive "$base" xls | tar -x -C "$work/base"

flags=(-std=c++17 -O2 -g -DNDEBUG)
g++ "${flags[@]}" -I"$work/base/xls" "$root/bench/bench_writer.cpp" "$work/base/xls/"*.cpp \
  -o "$work/bench_base"
g++ "${flags[@]}" -I"$root/xls" "$root/bench/bench_writer.cpp" "$root/xls/"*.cpp -lexpat \
  -o "$work/bench_tree"

echo "Writer benchmark, ${rounds} rounds in turns; sizes in cells: ${sizes[*]}"
for round in $(seq "$rounds"); do
  for which in base tree; do
    label=$([ "$which" = base ] && echo "base-$base" || echo "working-tree")
    "$work/bench_$which" "${sizes[@]}" | tail -n +2 | sed "s/^/round $round  $(printf '%-14s' "$label")  /"
  done
done | tee "$work/figures"

# The machine is shared: the best and the median round of each writer and size.
echo
echo "Summary (cells per second, millions): best and median of ${rounds} rounds"
awk '{ key = $3 " " $5; rate[key] = rate[key] " " $9 }
     END {
       for (key in rate) {
         n = split(substr(rate[key], 2), r, " ")
         for (i = 1; i <= n; ++i) for (j = i + 1; j <= n; ++j) if (r[j] > r[i]) { t = r[i]; r[i] = r[j]; r[j] = t }
         split(key, k, " ")
         printf "%-20s cells %9s  best %6.2f  median %6.2f\n", k[1], k[2], r[1], r[int((n + 1) / 2)]
       }
     }' "$work/figures" | sort -k3,3n -k1,1
