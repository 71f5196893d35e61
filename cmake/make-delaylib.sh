#!/usr/bin/env bash
# make-delaylib.sh <nm> <dlltool> <import library> <dll name> <output library> [x86]
# Writes a delay-load import library with every function the import library
# names, so a program linked against it loads the DLL at its first call. The
# toolchain's own nm and dlltool come from CMake; a failing nm or an empty export
# list stops the build here instead of giving an empty library and a confusing
# link error later.
#
# x86: symbols carry the C prefix "_" and, for __stdcall, the "@<bytes>" suffix
# (_VarBstrFromDate@20). The .def file names them without the prefix, and dlltool
# -k imports them by their plain names, as the DLL exports them.
set -euo pipefail
nm="$1"; dlltool="$2"; lib="$3"; dll="$4"; out="$5"; arch="${6:-x64}"
def="$out.def"
prefix=""
kill_at=()
if [ "$arch" = x86 ]; then
  prefix="_"
  kill_at=(-k)
fi
symbols="$("$nm" -g --defined-only "$lib" |
  awk -v prefix="$prefix" '$2 == "T" { name = $3; if (prefix != "" && substr(name, 1, 1) != prefix) next;
    name = substr(name, length(prefix) + 1); if (name !~ /^__/) print name }' | sort -u)"
if [ -z "$symbols" ]; then
  echo "make-delaylib: no exported function found in $lib" >&2
  exit 1
fi
printf 'LIBRARY %s\nEXPORTS\n%s\n' "$dll" "$symbols" >"$def"
"$dlltool" "${kill_at[@]}" --output-delaylib "$out" --def "$def" --dllname "$dll"
