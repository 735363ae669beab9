#!/usr/bin/env bash
# Compiler launcher for clang, which has no code page 932 execution charset:
# the source is preprocessed as UTF-8, the preprocessed text converted to
# code page 932 (the comments are gone by then, only code and literals stay),
# and that text compiled (the include and define options, used up by then,
# are let pass), so the literals hold the same bytes as in the gcc
# builds. Used as CMAKE_CXX_COMPILER_LAUNCHER by the fuzz tree.
set -euo pipefail
compiler=$1
shift
args=()     # every argument but -c <source>, -o <object> and the charset
depargs=()  # the dependency-file arguments, given to the preprocessing only
source=
object=
while [ $# -gt 0 ]; do
  case $1 in
    -c) source=$2; shift 2 ;;
    -o) object=$2; shift 2 ;;
    -fexec-charset=*) shift ;;
    -MD|-MMD) depargs+=("$1"); shift ;;
    -MT|-MF|-MQ) depargs+=("$1" "$2"); shift 2 ;;
    *) args+=("$1"); shift ;;
  esac
done
if [ -z "$source" ] || [ -z "$object" ]; then
  exec "$compiler" "${args[@]}" ${source:+-c "$source"} ${object:+-o "$object"} "${depargs[@]}"
fi
"$compiler" "${args[@]}" "${depargs[@]}" -E "$source" -o "$object.utf8.ii"
iconv -f UTF-8 -t CP932 "$object.utf8.ii" > "$object.ii"
rm -f "$object.utf8.ii"
exec "$compiler" "${args[@]}" -Wno-invalid-source-encoding -Wno-unused-command-line-argument \
  -x c++-cpp-output -c "$object.ii" -o "$object"
