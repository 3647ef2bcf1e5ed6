#!/usr/bin/env bash
# Starts the tool (a copy with no card library beside it, so it has to
# search) in a directory holding libraries whose initialisers leave a
# marker: a libPublishAPI.so and toolkit libraries under their real names.
# None of them may ever be loaded.
# Usage: planted_library_test.sh VELTRANE TRAP_LIBRARY
set -euo pipefail
veltrane=$1
trap_lib=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/bin" "$work/cwd"
cp "$veltrane" "$work/bin/veltrane"
# The toolkit's libraries: a planted C or C++ runtime would break the
# planted library itself before its initialiser could run.
names=(libPublishAPI.so)
while read -r lib; do names+=("$lib"); done < <(
  readelf -d "$veltrane" | sed -n 's/.*(NEEDED).*\[\(libwx_.*\)\]$/\1/p')
for name in "${names[@]}"; do cp "$trap_lib" "$work/cwd/$name"; done
cd "$work/cwd"
# No display: the tool says it found no card library on stderr and ends.
status=0
env -u DISPLAY -u WAYLAND_DISPLAY -u LD_LIBRARY_PATH -u LD_PRELOAD \
  VELTRANE_TRAP_MARKER="$work/cwd/marker" "$work/bin/veltrane" >"$work/out" 2>&1 || status=$?
cat "$work/out"
if [ -e "$work/cwd/marker" ]; then
  echo "a library from the working directory was loaded: $(cat "$work/cwd/marker")"
  exit 1
fi
grep -q '找不到"libPublishAPI.so"动态链接库' "$work/out" ||
  { echo "the tool did not end as expected: a planted library may have been loaded"; exit 1; }
[ "$status" -eq 0 ] || { echo "exit status $status"; exit 1; }
echo "planted libraries (${names[*]}) were never loaded"
