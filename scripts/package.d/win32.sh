# The Windows release (sourced by scripts/package):
#   veltrane-<version>-win32.zip: veltrane.exe, veltrane-cli.exe, a short
#     Chinese read-me and the icon -- never a PublishAPI.dll: the installer
#     adds the vendor's;
#   veltrane-simulators-<version>-win32.zip: the stand-in PublishAPI.dll and
#     veltrane-card-sim.exe, for trying the tool without hardware;
#   veltrane-<version>-setup.exe: the setup program (NSIS,
#     packaging/windows/veltrane.nsi) with the zip's files.
# The files lie at the top of each zip: Explorer's "全部解压缩" extracts into
# a folder named after the zip already, so a folder inside would be doubled.

# Windows text: UTF-8 with a byte-order mark (so Notepad reads it right on a
# Chinese system too) and CRLF line ends.
win32_text() {  # win32_text VERSION SOURCE TARGET
  { printf '\xEF\xBB\xBF'; sed -e "s/@VERSION@/$1/g" -e 's/$/\r/' "$2"; } >"$3"
}

# package_win32 OUTPUT-DIR
package_win32() {
  local out=$1 root=$PWD version bin stage tool sims
  version=$(sed -n 's/^project(veltrane VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
  [ -n "$version" ] || { echo "no version in CMakeLists.txt" >&2; return 1; }
  scripts/build win32 veltrane veltrane-cli PublishAPI veltrane-card-sim
  bin=$root/build/win32/bin
  stage=$(mktemp -d)

  tool=$stage/veltrane-$version-win32
  mkdir -p "$tool"
  i686-w64-mingw32-strip -o "$tool/veltrane.exe" "$bin/veltrane.exe"
  i686-w64-mingw32-strip -o "$tool/veltrane-cli.exe" "$bin/veltrane-cli.exe"
  cp app/icons/veltrane.ico "$tool/"
  win32_text "$version" app/windows/README.txt "$tool/README.txt"

  sims=$stage/veltrane-simulators-$version-win32
  mkdir -p "$sims"
  i686-w64-mingw32-strip -o "$sims/PublishAPI.dll" "$bin/PublishAPI.dll"
  i686-w64-mingw32-strip -o "$sims/veltrane-card-sim.exe" "$bin/veltrane-card-sim.exe"
  win32_text "$version" app/windows/README-simulators.txt "$sims/README.txt"

  local setup=$out/veltrane-$version-setup.exe
  # The licence page's text, with Windows' line ends.
  sed -e 's/$/\r/' LICENSE >"$stage/LICENSE.txt"
  makensis -V2 -INPUTCHARSET UTF8 -DVERSION="$version" -DSTAGE="$tool" -DLICENSE="$stage/LICENSE.txt" \
    -DOUTFILE="$setup" packaging/windows/veltrane.nsi >/dev/null
  echo "$setup"

  local name
  for name in "veltrane-$version-win32" "veltrane-simulators-$version-win32"; do
    rm -f "$out/$name.zip"
    (cd "$stage/$name" && zip -q -X -r "$out/$name.zip" .)
    echo "$out/$name.zip"
    unzip -l "$out/$name.zip" | sed -n '4,$p' | head -n -2
  done
  rm -rf "$stage"
}
