#!/usr/bin/env bash
# The window program given options it does not take: one warning line each
# on standard error, naming the option, before anything else it says; and
# the window still opens, in the directory it was started in.
# Usage: window_options_program_test.sh VELTRANE CARD_LIBRARY, on a display.
set -uo pipefail
veltrane=$1
library=$2
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

work=$(mktemp -d)
pid=""
cleanup() {
  if [ -n "$pid" ]; then kill "$pid" 2>/dev/null; wait "$pid" 2>/dev/null; fi
  rm -rf "$work"
}
trap cleanup EXIT
mkdir -p "$work/nolib" "$work/bin" "$work/cwd" "$work/home"
cp "$veltrane" "$work/nolib/veltrane"
cp "$veltrane" "$work/bin/veltrane"
cp "$library" "$work/bin/libPublishAPI.so"

args=(stray --bogus -v --help=1 --user-config=foo -- --after)
expected_warnings="veltrane：未知选项 --bogus，已忽略（用法见 veltrane --help）
veltrane：未知选项 -v，已忽略（用法见 veltrane --help）
veltrane：--help 不带值，已忽略 --help=1（用法见 veltrane --help）
veltrane：--user-config 不带值，已忽略 --user-config=foo（用法见 veltrane --help）"

# Without a card library the program ends before any window: the warnings
# come first, then the missing library, and the status stays 0.
status=0
(cd "$work/cwd" && env -u DISPLAY -u WAYLAND_DISPLAY -u LD_LIBRARY_PATH HOME="$work/home" \
  "$work/nolib/veltrane" "${args[@]}" >"$work/nolib.out" 2>"$work/nolib.err") || status=$?
[ "$status" -eq 0 ] || fail "exit status $status without a card library"
[ -s "$work/nolib.out" ] && fail "standard output is not empty: $(cat "$work/nolib.out")"
if [ "$(head -n 4 "$work/nolib.err")" != "$expected_warnings" ]; then
  fail "the warnings on standard error"
  diff <(echo "$expected_warnings") <(head -n 4 "$work/nolib.err") >&2
fi
grep -q '找不到"libPublishAPI.so"动态链接库' "$work/nolib.err" || fail "no library message: $(cat "$work/nolib.err")"

# After "--" not even --help and --version are options: no help, no version,
# the program goes on to look for its library.
status=0
(cd "$work/cwd" && env -u DISPLAY -u WAYLAND_DISPLAY -u LD_LIBRARY_PATH HOME="$work/home" \
  "$work/nolib/veltrane" -- --help --version --user-config >"$work/dashdash.out" 2>"$work/dashdash.err") || status=$?
[ "$status" -eq 0 ] || fail "exit status $status with options after --"
[ -s "$work/dashdash.out" ] && fail "options after -- were taken: $(cat "$work/dashdash.out")"
grep -q '找不到"libPublishAPI.so"动态链接库' "$work/dashdash.err" || fail "after --: $(cat "$work/dashdash.err")"
[ -e "$work/home/.config/veltrane" ] && fail "--user-config after -- made the configuration directory"

# With the card library the window opens all the same, working where it was
# started: config.ini in the working directory, no "foo" made anywhere.
(cd "$work/cwd" && exec env -u LD_LIBRARY_PATH -u XDG_CONFIG_HOME HOME="$work/home" \
  "$work/bin/veltrane" "${args[@]}" >"$work/gui.out" 2>"$work/gui.err") &
pid=$!
window=$(timeout 120 xdotool search --sync --onlyvisible --class Veltrane 2>/dev/null | head -n 1)
if [ -z "$window" ]; then
  fail "the window never appeared: $(cat "$work/gui.err")"
else
  LC_ALL=C.UTF-8 xwininfo -id "$window" | grep -q '"免掏卡工具软件"' || fail "the window is not the main window"
fi
kill -0 "$pid" 2>/dev/null || fail "the program ended by itself"
kill "$pid" 2>/dev/null
wait "$pid" 2>/dev/null
pid=""
if [ "$(head -n 4 "$work/gui.err")" != "$expected_warnings" ]; then
  fail "the warnings on standard error with the window"
  diff <(echo "$expected_warnings") <(head -n 4 "$work/gui.err") >&2
fi
[ -f "$work/cwd/config.ini" ] || fail "config.ini is not in the working directory"
[ -n "$(find "$work" -name foo)" ] && fail "a directory foo was made: $(find "$work" -name foo)"

# --user-config where the configuration directory cannot be made (a file
# stands in its place): the reason is told (in a box where there is a
# display; here only on standard error), nothing is written, neither there
# nor in the directory the program was started in, and the status is 1.
mkdir -p "$work/blocked/.config"
echo "not a directory" >"$work/blocked/.config/veltrane"
status=0
mkdir -p "$work/cwd2"
(cd "$work/cwd2" &&
  env -u DISPLAY -u WAYLAND_DISPLAY -u LD_LIBRARY_PATH -u XDG_CONFIG_HOME HOME="$work/blocked" \
    "$work/bin/veltrane" --user-config >"$work/blocked.out" 2>"$work/blocked.err") || status=$?
[ "$status" -eq 1 ] || fail "exit status $status with an unusable configuration directory"
grep -q "无法使用配置目录（$work/blocked/.config/veltrane：该位置已有同名的文件" "$work/blocked.err" ||
  fail "the unusable configuration directory was not told: $(cat "$work/blocked.err")"
[ -z "$(ls -A "$work/cwd2")" ] || fail "written where the program was started: $(ls -A "$work/cwd2")"
[ "$(cat "$work/blocked/.config/veltrane")" = "not a directory" ] || fail "the file in the way was changed"

if [ "$failures" -ne 0 ]; then
  echo "$failures check(s) failed" >&2
  exit 1
fi
echo "window options test passed"
