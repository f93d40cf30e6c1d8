#!/bin/sh
# check-imports.sh [--console] <exe>: the installer must be a PE32 GUI
# program (--console: a console one) that statically imports only DLLs
# Windows always loads from the system directory. Every other DLL is loaded
# at run time from System32 only.
set -eu
subsystem=GUI
if [ "$1" = --console ]; then subsystem=console; shift; fi
exe=$1
# ntdll is mapped into every process by the system before any other DLL.
ALLOWED="ntdll kernel32 user32 gdi32 advapi32 shell32 ole32 oleaut32 comdlg32 shlwapi ws2_32
msvcrt comctl32 imm32 rpcrt4 setupapi psapi normaliz nsi sechost combase"

file -b "$exe" | grep -q "^PE32 executable ($subsystem) Intel 80386" || {
  echo "FAIL: $exe is not a PE32 $subsystem executable: $(file -b "$exe")"; exit 1; }

status=0
for dll in $(i686-w64-mingw32-objdump -p "$exe" | sed -n 's/^\tDLL Name: //p'); do
  base=$(printf '%s' "$dll" | tr 'A-Z' 'a-z' | sed 's/\.dll$//')
  if printf '%s\n' $ALLOWED | grep -qx "$base"; then
    echo "ok      $dll"
  else
    echo "FAIL    $dll is imported statically but is not a known system DLL"
    status=1
  fi
done
exit $status
