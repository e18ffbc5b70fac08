#!/bin/sh
# The workbook writer's names in the executable's dynamic symbol table must be exactly those of
# the expected list: the operations exported for other modules, and nothing else of the writer.
#   simboli_esportati.sh EXECUTABLE EXPECTED_LIST
set -eu
executable=$1
expected=$2

actual=$(nm -D --defined-only "$executable" | c++filt | cut -d' ' -f3- |
  grep -E 'xls|^AsciiToUtf8\(|^Replace\(|^itos' | LC_ALL=C sort || true)

if [ "$actual" = "$(LC_ALL=C sort "$expected")" ]; then
  echo "the writer's exported names are the expected $(wc -l < "$expected")"
  exit 0
fi
echo "the writer's names exported by $executable differ from $expected:"
printf '%s\n' "$actual" | diff "$expected" - || true
exit 1
