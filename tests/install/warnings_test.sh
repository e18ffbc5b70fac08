#!/usr/bin/env bash
# The programs' sources compile without a warning as the package builds them: a Release build
# (-O3) with the compiler options Debian builds its own packages with, all hardening included
# (scripts/package.sh), and -Werror. Each source of the programs (not of the tests or the
# benchmarks) is compiled once more from its command in BUILD/compile_commands.json, with the
# test build's own options (sanitizers, -O2 -g) replaced by the package's.
#   warnings_test.sh BUILD SOURCE
set -euo pipefail
build=$1
source_dir=$2
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
flags="$(dpkg-buildflags --get CPPFLAGS) $(dpkg-buildflags --get CXXFLAGS) -O3 -DNDEBUG -Werror"
work=$(mktemp -d /tmp/cartavo-warnings.XXXXXX)
trap 'rm -rf "$work"' EXIT

/usr/bin/python3 - "$build/compile_commands.json" "$source_dir" "$flags" "$work" <<'PY'
import json, os, shlex, sys
commands, source, flags, work = sys.argv[1:5]
programs = ("app", "cli", "db", "results", "xls", "xlsx")
dropped = ("-fsanitize", "-fno-sanitize", "-fno-omit-frame-pointer", "-O", "-g", "-DNDEBUG")
n = 0
for entry in json.load(open(commands)):
    relative = os.path.relpath(entry["file"], source)
    if relative.split(os.sep)[0] not in programs:
        continue
    words = shlex.split(entry["command"])
    if os.path.basename(words[0]) == "ccache":
        words = words[1:]
    kept, skip = [words[0]], False
    for word in words[1:]:
        if skip:
            skip = False
        elif word in ("-o", "-MF", "-MT"):
            skip = True
        elif word != "-MD" and not word.startswith(dropped):
            kept.append(word)
    n += 1
    with open(os.path.join(work, "source%03d.sh" % n), "w") as script:
        script.write("# %s\ncd %s && %s %s -o /dev/null\n" % (
            relative, shlex.quote(entry["directory"]), " ".join(shlex.quote(w) for w in kept),
            flags))
print("%d sources of the programs" % n)
PY
ls "$work"/source*.sh > "$work/scripts" 2> /dev/null ||
  { echo "FAIL: no source of the programs in compile_commands.json" >&2; exit 1; }

# Each source on its own, its compiler's output kept beside its script.
xargs -P "$(nproc)" -n 1 sh -c 'sh "$0" > "$0.log" 2>&1 || echo "$0" >> "$0.failed"' \
  < "$work/scripts"
bad=0
for script in $(cat "$work/scripts"); do
  if [ -e "$script.failed" ] || grep -q 'warning:' "$script.log"; then
    echo "FAIL: $(head -n 1 "$script" | cut -c 3-)" >&2
    head -n 40 "$script.log" >&2
    bad=$((bad + 1))
  fi
done
if [ "$bad" -ne 0 ]; then
  echo "FAIL: $bad source(s) of the programs do not compile warning-free with: $flags" >&2
  exit 1
fi
echo "all $(wc -l < "$work/scripts") sources compile without warnings with: $flags"
