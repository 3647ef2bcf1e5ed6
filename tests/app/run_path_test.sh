#!/usr/bin/env bash
# Every executable and shared library of the build tree: its run path holds
# only absolute directories and $ORIGIN-based ones. The loader reads an
# empty entry, "." or any other relative one against the current directory,
# so a library planted where the tool is started would be loaded.
# Usage: run_path_test.sh BUILD_DIR
set -uo pipefail
build=$1
checked=0
bad=0
while IFS= read -r -d '' file; do
  [ "$(head -c 4 "$file" 2>/dev/null | od -An -c | tr -d ' ')" = '177ELF' ] || continue
  ((checked++))
  while IFS= read -r path; do
    IFS=: read -r -a entries <<<"$path"
    # A trailing ":" leaves no element behind in the array: count separators.
    colons=${path//[^:]/}
    if [ "${#entries[@]}" -ne $(( ${#colons} + 1 )) ] || [ -z "$path" ]; then
      echo "empty run path entry in $file: [$path]"; bad=1; continue
    fi
    for e in "${entries[@]}"; do
      case "$e" in
        '') echo "empty run path entry in $file: [$path]"; bad=1 ;;
        /*|'$ORIGIN'|'$ORIGIN/'*|'${ORIGIN}'|'${ORIGIN}/'*) ;;
        *) echo "relative run path entry '$e' in $file: [$path]"; bad=1 ;;
      esac
    done
  done < <(readelf -d "$file" 2>/dev/null | sed -n 's/.*(R\(UN\)\{0,1\}PATH).*\[\(.*\)\]$/\2/p')
done < <(
  # Other build trees nested inside this one (build/asan...) check their own.
  prune=()
  while IFS= read -r cache; do prune+=(-path "$(dirname "$cache")" -prune -o); done < <(
    find "$build" -mindepth 2 -name CMakeCache.txt)
  find "$build" "${prune[@]}" -type f \( -perm -u+x -o -name '*.so' -o -name '*.so.*' \) \
    -not -path '*/CMakeFiles/*' -not -name '*.o' -not -name '*.a' -print0)
echo "checked $checked ELF files"
[ "$checked" -gt 0 ] || { echo "no ELF files found under $build"; exit 1; }
exit $bad
