#!/usr/bin/env bash
# Usage: package_test.sh BUILD-DIR VERSION HAS-CLI(0|1), on a display.
# Builds the packages from BUILD-DIR with CPack and checks them: control
# data, file lists, the plain install, lintian, hardening-check on every
# binary, the man pages, the metainfo and desktop entry, and the tool
# started from the unpacked packages. Needs no root: nothing is installed
# on the machine.
set -uo pipefail
build=$(cd "$1" && pwd)
version=$2
has_cli=$3
arch=$(dpkg --print-architecture)
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }
expect_eq() {  # what, expected, actual
  if [ "$2" != "$3" ]; then
    fail "$1"
    diff <(echo "$2") <(echo "$3") >&2
  fi
}

work=$(mktemp -d)
pid=""
cleanup() {
  [ -n "$pid" ] && kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

# --- the packages ----------------------------------------------------------
if ! (cd "$build" && cpack --config CPackConfig.cmake -G DEB -B "$work/out" >"$work/cpack.log" 2>&1); then
  cat "$work/cpack.log" >&2
  echo "FAIL: cpack" >&2
  exit 1
fi
main=$work/out/veltrane_${version}_${arch}.deb
sims=$work/out/veltrane-simulators_${version}_${arch}.deb
for deb in "$main" "$sims"; do
  [ -f "$deb" ] || { echo "FAIL: no $(basename "$deb")" >&2; ls "$work/out" >&2; exit 1; }
done

field() { dpkg-deb -f "$1" "$2"; }
expect_eq "main package name" veltrane "$(field "$main" Package)"
expect_eq "main package version" "$version" "$(field "$main" Version)"
expect_eq "main package architecture" "$arch" "$(field "$main" Architecture)"
expect_eq "simulators package name" veltrane-simulators "$(field "$sims" Package)"
depends=$(field "$main" Depends)
# A CJK font first (without one every label is empty boxes), then what the
# binaries link, as dpkg-shlibdeps found it.
case "$depends" in
  "fonts-wqy-microhei | fonts-wqy-zenhei | fonts-noto-cjk, "*) ;;
  *) fail "Depends lacks the CJK font: $depends" ;;
esac
for lib in libc6 libstdc++6 libwxgtk3.2-1 libwxbase3.2-1; do
  tr ',' '\n' <<<"$depends" | sed 's/^ *//; s/ .*//' | grep -qxF "$lib" || fail "Depends lacks $lib: $depends"
done
[ -n "$(field "$main" Maintainer)" ] || fail "no Maintainer"
[ -n "$(field "$main" Description)" ] || fail "no Description"
grep -q veltrane <<<"$(field "$main" Depends)" && fail "the tool depends on its simulators"
# The simulators' own dependencies, found in their binaries.
sims_depends=$(field "$sims" Depends)
for lib in libc6 libstdc++6; do
  tr ',' '\n' <<<"$sims_depends" | sed 's/^ *//; s/ .*//' | grep -qxF "$lib" || fail "simulators' Depends lacks $lib: $sims_depends"
done
expect_eq "simulators' maintainer" "$(field "$main" Maintainer)" "$(field "$sims" Maintainer)"
case "$(field "$main" Maintainer)" in
  *@localhost*|*@localdomain*) fail "maintainer address $(field "$main" Maintainer)" ;;
esac
# No maintainer scripts: dpkg undoes everything by itself, and the stand-in
# library lies where the loader never looks, so ldconfig has nothing to do.
ctrl_files() { dpkg-deb --ctrl-tarfile "$1" | tar -t | sed 's|^\./||' | grep -v '^$' | sort; }
expect_eq "control files of the tool's package" "$(printf 'control\nmd5sums')" "$(ctrl_files "$main")"
expect_eq "control files of the simulators' package" "$(printf 'control\nmd5sums')" "$(ctrl_files "$sims")"

# Files (directories left out), without the leading "./".
# A symbolic link shows as "path -> target".
files() {
  dpkg-deb -c "$1" | awk '$1 ~ /^l/ {print $(NF-2), $(NF-1), $NF} $1 ~ /^-/ {print $NF}' | sed 's|^\./||' | sort
}
expected_main=$(
  {
    echo usr/bin/veltrane
    [ "$has_cli" = 1 ] && echo usr/bin/veltrane-cli
    echo usr/share/applications/veltrane.desktop
    for size in 16 24 32 48 256; do echo "usr/share/icons/hicolor/${size}x${size}/apps/veltrane.png"; done
    echo usr/share/icons/hicolor/scalable/apps/veltrane.svg
    echo usr/share/metainfo/org.veltrane.veltrane.metainfo.xml
    echo usr/share/doc/veltrane/copyright
    echo usr/share/doc/veltrane/changelog.gz
  } | sort
)
# Man pages are whatever the tools bring, under man1, compressed.
main_files=$(files "$main")
expect_eq "files of the tool's package" "$expected_main" "$(grep -v '^usr/share/man/man1/veltrane[^/]*\.1\.gz$' <<<"$main_files")"
if [ "$has_cli" = 1 ]; then
  for page in veltrane veltrane-cli; do
    grep -qx "usr/share/man/man1/$page.1.gz" <<<"$main_files" || fail "no man page $page.1.gz"
  done
fi
# The simulators in a directory of their own, the programs linked from the
# search path, their man pages with them.
expect_eq "files of the simulators' package" \
  "$(printf '%s\n' usr/lib/veltrane-simulators/veltrane-card-sim usr/lib/veltrane-simulators/veltrane-reader-sim \
       usr/lib/veltrane-simulators/libPublishAPI.so \
       'usr/bin/veltrane-card-sim -> ../lib/veltrane-simulators/veltrane-card-sim' \
       'usr/bin/veltrane-reader-sim -> ../lib/veltrane-simulators/veltrane-reader-sim' \
       usr/share/man/man1/veltrane-card-sim.1.gz usr/share/man/man1/veltrane-reader-sim.1.gz \
       usr/share/doc/veltrane-simulators/copyright usr/share/doc/veltrane-simulators/changelog.gz | sort)" \
  "$(files "$sims")"

# A plain `cmake --install` installs what the tool's package holds, nothing
# of the simulators.
cmake --install "$build" --prefix "$work/plain" >/dev/null || fail "cmake --install"
expect_eq "files of a plain install" "$(sed 's|^usr/||' <<<"$main_files")" \
  "$(cd "$work/plain" && find . -type f | sed 's|^\./||' | sort)"

# --- as Debian expects them -------------------------------------------------
# lintian: no error and no warning (info and pedantic tags are shown only).
lintian --fail-on error,warning --no-tag-display-limit "$main" "$sims" >"$work/lintian.log" 2>&1 ||
  { cat "$work/lintian.log" >&2; fail "lintian"; }
root=$work/root
dpkg-deb -x "$main" "$root"
dpkg-deb -x "$sims" "$root"
# Every ELF file installed, programs and library alike, carries the
# distribution's hardening. Not the control-flow marks: Debian 12's own C
# start files (crt1.o, crti.o) carry none, so no program linked there can
# have them, whatever it was compiled with.
elf_files=()
while IFS= read -r -d '' f; do
  [ "$(head -c 4 "$f" | od -An -c | tr -d ' ')" = 177ELF ] && elf_files+=("$f")
done < <(find "$root" -type f -print0)
[ "${#elf_files[@]}" -ge 4 ] || fail "only ${#elf_files[@]} ELF files in the packages"
for f in "${elf_files[@]}"; do
  hardening-check --nocfprotection "$f" >"$work/hardening.log" 2>&1 || { cat "$work/hardening.log" >&2; fail "hardening of ${f#"$root"}"; }
done
for program in veltrane-reader-sim veltrane-card-sim; do
  "$root/usr/bin/$program" --help >/dev/null || fail "$program does not start from its link"
done
gzip -t "$root"/usr/share/man/man1/*.gz "$root"/usr/share/doc/*/changelog.gz || fail "a compressed file is broken"
# A release without its changelog entry is caught here.
for package in veltrane veltrane-simulators; do
  expect_eq "latest changelog entry of $package" "veltrane ($version) unstable; urgency=medium" \
    "$(zcat "$root/usr/share/doc/$package/changelog.gz" | head -n 1)"
done
for page in "$root"/usr/share/man/man1/*.gz; do
  LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null | grep . && fail "man page warnings: ${page##*/}"
done

# --- what the desktop reads -------------------------------------------------
appstreamcli validate --no-net "$root/usr/share/metainfo/org.veltrane.veltrane.metainfo.xml" >"$work/as.log" 2>&1 ||
  { cat "$work/as.log" >&2; fail "metainfo does not validate"; }
desktop-file-validate "$root/usr/share/applications/veltrane.desktop" || fail "desktop entry does not validate"
exec_line=$(sed -n 's/^Exec=//p' "$root/usr/share/applications/veltrane.desktop")
expect_eq "desktop entry's command" "veltrane --user-config" "$exec_line"
runpath=$(readelf -d "$root/usr/bin/veltrane" | sed -n 's/.*R\(UN\)\?PATH.*\[\(.*\)\]/\2/p')
expect_eq "run path of the installed tool" '$ORIGIN:$ORIGIN/../lib' "$runpath"

# --- the installed tool ------------------------------------------------------
home=$work/home
mkdir -p "$home" "$work/cwd"
# Without a card library (the stand-in is not where the tool looks): the
# tool says so and ends. No display here, so the message goes to stderr.
(cd "$work/cwd" && env -u DISPLAY -u LD_LIBRARY_PATH HOME="$home" "$root/usr/bin/veltrane" >"$work/nolib.out" 2>&1)
status=$?
expect_eq "exit status without a card library" 0 "$status"
grep -q '找不到"libPublishAPI.so"动态链接库' "$work/nolib.out" || { cat "$work/nolib.out" >&2; fail "no library message"; }

# Started as the desktop entry starts it (from the home directory), with the
# stand-in library named explicitly: the window opens and config.ini is
# made in ~/.config/veltrane, nowhere else.
read -r -a command <<<"$exec_line"
(cd "$home" && exec env -u XDG_CONFIG_HOME HOME="$home" PATH="$root/usr/bin:$PATH" \
  LD_LIBRARY_PATH="$root/usr/lib/veltrane-simulators" NO_AT_BRIDGE=1 "${command[@]}" >"$work/tool.out" 2>&1) &
pid=$!
# (xdotool matches names as Latin-1: find the window by its class, then read
# its caption.)
window=$(timeout 120 xdotool search --sync --onlyvisible --class Veltrane 2>/dev/null | head -n 1)
if [ -z "$window" ]; then
  cat "$work/tool.out" >&2
  fail "the window never appeared"
else
  # (xwininfo prints a name it cannot show in the locale as escapes.)
  LC_ALL=C.UTF-8 xwininfo -id "$window" | grep -q '"免掏卡工具软件"' || fail "the window is not the tool's main window"
fi
kill -0 "$pid" 2>/dev/null || fail "the tool ended by itself"
config=$home/.config/veltrane/config.ini
[ -f "$config" ] || fail "no $config"
grep -q '^RadioAddr=47867' "$config" 2>/dev/null || fail "config.ini lacks the defaults"
expect_eq "files besides ~/.config" "" "$(cd "$home" && find . -type f ! -path './.config/*')"
kill "$pid" 2>/dev/null
wait "$pid" 2>/dev/null
pid=""

if [ "$failures" -ne 0 ]; then
  echo "$failures check(s) failed" >&2
  exit 1
fi
echo "package test passed"
