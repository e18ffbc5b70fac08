#!/usr/bin/env bash
# The window program answers --help and --version without a display and without starting the
# toolkit: the usage or the version on standard output, nothing on standard error, status 0.
# The manual names every option the usage names.
#   help_without_display.sh PROGRAM VERSION MANUAL
set -uo pipefail
program=$1
version=$2
manual=$3
failed=0
check() {  # ARGUMENT EXPECTED-START-OF-OUTPUT
  local out err status
  err=$(mktemp)
  out=$(env -u DISPLAY -u WAYLAND_DISPLAY "$program" "$1" 2> "$err")
  status=$?
  if [ "$status" -ne 0 ] || [ "${out#"$2"}" = "$out" ] || [ -s "$err" ]; then
    echo "FAIL: cartavo $1: status $status, stdout '$out', stderr '$(cat "$err")'" >&2
    failed=1
  else
    echo "ok: cartavo $1: $(echo "$out" | head -n 1)"
  fi
  rm -f "$err"
}
check --help "Uso: cartavo"
check -h "Uso: cartavo"
check --version "cartavo $version"

usage=$(env -u DISPLAY "$program" --help 2> /dev/null)
for option in $(echo "$usage" | grep -o -- '--[a-z-]*' | sort -u); do
  if ! sed 's/\\-/-/g' "$manual" | grep -q -- "$option"; then
    echo "FAIL: the manual $manual does not name $option" >&2
    failed=1
  fi
done
exit "$failed"
