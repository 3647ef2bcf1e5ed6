#!/usr/bin/env bash
# scripts/run as a newcomer meets it: with the simulated reader started, the
# tool finds the reader's port already chosen in run/config.ini, made by the
# tool's own code when missing; a port chosen before stays chosen, and
# without the simulator nothing is written.
# The script runs from a copy of itself in a scratch project root, with the
# real simulated reader and first-run helper and a stand-in for the window
# that only records the config.ini it was started with.
# Usage: run_script_test.sh SOURCE-DIR BIN-DIR
set -uo pipefail
source_dir=$1
bin_dir=$2
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/bin" "$work/home" "$work/runtime"
chmod 700 "$work/runtime"
for program in veltrane-reader-sim veltrane-run-config; do
  ln -s "$bin_dir/$program" "$work/bin/$program"
done
# The window's stand-in: what config.ini held when the tool started, and
# where it started.
cat >"$work/bin/veltrane" <<'STUB'
#!/usr/bin/env bash
pwd >"$RECORD.cwd"
if [ -e config.ini ]; then cp config.ini "$RECORD.ini"; fi
STUB
chmod +x "$work/bin/veltrane"

defaults() {  # the 14 keys as the tool writes them at its first start, with Comm=$1
  printf '[CONFIG]\nComm=%s\n[RADIO]\nRadioAddr=47867\nPassword=57203\n[ACCESS]\nChannel1=1\nChannel2=0\nChannel3=0\nTriggerMode=1\nWorkMode=0\nKeepAlive=0\nCardSync=0\n[SENSITIVITY]\nSensitivity=0\n[OTHER]\nWeigand=0\nDelay=5\nRemote=1\n' "$1"
}
# config.ini a user left: a port not yet chosen, a setting and a comment of
# their own.
edited() {  # Comm=$1
  printf '; my reader\r\n[CONFIG]\r\nComm=%s\r\n[RADIO]\r\nPassword=4321\r\n[MINE]\r\nkey=value\r\n' "$1"
}

# name | sim option | config.ini before ("-" for none) | expected after ("PORT" for the simulator's number)
cases=(
  "no config.ini: the defaults with the simulator's port|--sim|-|defaults PORT"
  "no port remembered: only Comm changes|--sim|edited 0|edited PORT"
  "a port chosen before stays chosen|--sim|edited 7|edited 7"
  "without the simulator nothing is written|--no-sim|-|-"
)
i=0
for case in "${cases[@]}"; do
  IFS='|' read -r name sim before after <<<"$case"
  i=$((i + 1))
  root=$work/root$i
  mkdir -p "$root/scripts"
  cp "$source_dir/scripts/run" "$root/scripts/run"
  if [ "$before" != - ]; then
    mkdir -p "$root/run"
    $before >"$root/run/config.ini"
  fi
  out=$(cd "$work" && env -u WAYLAND_DISPLAY DISPLAY=:none HOME="$work/home" XDG_RUNTIME_DIR="$work/runtime" \
    XDG_CONFIG_HOME="$work/home/.config" RECORD="$work/record$i" \
    timeout 120 "$root/scripts/run" "$sim" --bin "$work/bin" 2>&1)
  status=$?
  [ "$status" -eq 0 ] || { fail "$name: exit status $status: $out"; continue; }
  [ "$(cat "$work/record$i.cwd" 2>/dev/null)" = "$root/run" ] || fail "$name: the tool did not start in run/"
  port=$(sed -n 's/^Simulated reader: COM\([0-9]*\) .*/\1/p' <<<"$out")
  if [ "$sim" = --sim ] && [ -z "$port" ]; then
    fail "$name: no simulated reader in: $out"
    continue
  fi
  if [ "$after" = - ]; then
    [ -e "$work/record$i.ini" ] && fail "$name: config.ini was written: $(cat "$work/record$i.ini")"
    continue
  fi
  expected=$(${after/PORT/$port} | od -c)
  actual=$(od -c <"$work/record$i.ini" 2>/dev/null)
  if [ "$expected" != "$actual" ]; then
    fail "$name: config.ini at the tool's start"
    diff <(echo "$expected") <(echo "$actual") >&2
  fi
  # What the newcomer is told matches what was done.
  if [ "$after" = "edited 7" ]; then
    grep -q "Choose \"COM$port\" in 选择串口" <<<"$out" || fail "$name: not told to choose the port: $out"
  else
    grep -q "COM$port .*already chosen in 选择串口: press 打开串口" <<<"$out" ||
      fail "$name: not told the port is chosen: $out"
  fi
done

if [ "$failures" -ne 0 ]; then
  echo "$failures check(s) failed" >&2
  exit 1
fi
echo "run script test passed"
