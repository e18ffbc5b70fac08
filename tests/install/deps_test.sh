#!/usr/bin/env bash
# The package lists of scripts/install-deps.sh, and what the package build asks for:
#   deps_test.sh SOURCE
# The build list holds no tool of the tests (no database server, office suite, compiler of the
# fuzzers, virtual display or package checker); the three lists together are what test.sh
# installs; and scripts/package.sh asks for the build list alone. For the last, package.sh runs
# with a dpkg-query that reports every package installed and notes each one asked for, and a
# cmake that stops the run before anything is built.
set -euo pipefail
source_dir=$1
work=$(mktemp -d /tmp/cartavo-deps.XXXXXX)
trap 'rm -rf "$work"' EXIT
failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

deps=$source_dir/scripts/install-deps.sh
"$deps" --print build | sort > "$work/build"
"$deps" --print run | sort > "$work/run"
"$deps" --print test | sort > "$work/test"
"$deps" --print | sort > "$work/all"
[ -s "$work/build" ] && [ -s "$work/run" ] && [ -s "$work/test" ] || fail "an empty list"
for package in postgresql libreoffice-calc-nogui clang xvfb python3-uno lintian libgtest-dev; do
  grep -qx "$package" "$work/build" && fail "the build list holds $package"
  grep -qx "$package" "$work/test" || fail "the test list lacks $package"
done
for package in cmake g++ libwxgtk3.2-dev unixodbc-dev libzip-dev libminizip-dev zlib1g-dev dpkg-dev; do
  grep -qx "$package" "$work/build" || fail "the build list lacks $package"
done
if ! diff <(sort -u "$work/build" "$work/run" "$work/test") <(sort -u "$work/all") > /dev/null; then
  fail "the three lists together are not what install-deps.sh installs without a list"
fi

# A copy of the scripts, so that the run leaves nothing in the source tree.
mkdir -p "$work/tree/scripts" "$work/bin"
cp "$source_dir/scripts/package.sh" "$source_dir/scripts/install-deps.sh" "$work/tree/scripts/"
cat > "$work/bin/dpkg-query" <<STUB
#!/bin/sh
for a in "\$@"; do last=\$a; done
echo "\$last" >> "$work/asked"
printf 'install ok installed'
STUB
printf '#!/bin/sh\nexit 3\n' > "$work/bin/cmake"
chmod +x "$work/bin/dpkg-query" "$work/bin/cmake"
: > "$work/asked"
if PATH=$work/bin:$PATH "$work/tree/scripts/package.sh" > "$work/package.log" 2>&1; then
  fail "package.sh went on past a cmake that failed"
fi
if ! diff -u "$work/build" <(sort "$work/asked") > "$work/diff"; then
  cat "$work/diff" >&2
  fail "package.sh asked for other packages than the build list (- build list, + asked)"
fi

if [ "$failures" -ne 0 ]; then
  echo "$failures check(s) failed" >&2
  exit 1
fi
echo "all checks passed: the package build asks for $(wc -l < "$work/build") packages"
