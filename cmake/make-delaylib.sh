#!/bin/sh
# make-delaylib.sh <import library> <dll name> <output library>
# Writes a delay-load import library with every function the import library
# names, so a program linked against it loads the DLL at its first call.
set -eu
lib="$1"; dll="$2"; out="$3"
def="$out.def"
{
  echo "LIBRARY $dll"
  echo "EXPORTS"
  x86_64-w64-mingw32-nm -g --defined-only "$lib" 2>/dev/null | awk '$2 == "T" && $3 !~ /^__/ { print $3 }' | sort -u
} >"$def"
x86_64-w64-mingw32-dlltool --output-delaylib "$out" --def "$def" --dllname "$dll"
