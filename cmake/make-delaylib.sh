#!/usr/bin/env bash
# make-delaylib.sh <nm> <dlltool> <import library> <dll name> <output library>
# Writes a delay-load import library with every function the import library
# names, so a program linked against it loads the DLL at its first call. The
# toolchain's own nm and dlltool come from CMake; a failing nm or an empty export
# list stops the build here instead of giving an empty library and a confusing
# link error later.
set -euo pipefail
nm="$1"; dlltool="$2"; lib="$3"; dll="$4"; out="$5"
def="$out.def"
symbols="$("$nm" -g --defined-only "$lib" | awk '$2 == "T" && $3 !~ /^__/ { print $3 }' | sort -u)"
if [ -z "$symbols" ]; then
  echo "make-delaylib: no exported function found in $lib" >&2
  exit 1
fi
printf 'LIBRARY %s\nEXPORTS\n%s\n' "$dll" "$symbols" >"$def"
"$dlltool" --output-delaylib "$out" --def "$def" --dllname "$dll"
