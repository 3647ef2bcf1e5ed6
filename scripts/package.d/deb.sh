# The Debian packages, made by CPack from the plain build (sourced by
# scripts/package).

# package_deb OUTPUT-DIR
package_deb() {
  local out=$1
  scripts/deps
  # Only what the packages hold is built: the tools, the simulators, the
  # stand-in library and the compressed documentation (the command-line tool
  # where the tree has one).
  scripts/build plain veltrane  # configures the tree, so its targets can be listed
  local targets=(veltrane veltrane-reader-sim veltrane-card-sim PublishAPI veltrane_docs)
  if ninja -C build -t targets all 2>/dev/null | grep -q '^veltrane-cli:'; then
    targets+=(veltrane-cli)
  fi
  scripts/build plain "${targets[@]}"
  rm -f "$out"/veltrane_*.deb "$out"/veltrane-simulators_*.deb
  (cd build && cpack --config CPackConfig.cmake -G DEB -B "$out")
  rm -rf "$out/_CPack_Packages"
  echo
  echo "Packages in $out:"
  ls -1 "$out"/veltrane_*.deb "$out"/veltrane-simulators_*.deb
  echo "Install with: apt install $out/veltrane_*.deb"
}
