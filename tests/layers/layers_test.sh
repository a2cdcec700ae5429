#!/usr/bin/env bash
# The wall between the program and the machine, as the build sees it.
# Usage: layers_test.sh BUILD_DIR
#  1. A program source that includes the machine does not compile, and one
#     that includes kernel/ does (so the failure is the wall's).
#  2. Of what the program's libraries leave for the executable to resolve,
#     everything the machine provides is a kernel/ entry point: no program
#     object calls into the machine by any other name.
set -uo pipefail
build=$1
src=$(cd "$(dirname "$0")/../.." && pwd)
fail=0

out=$(cmake --build "$build" --target layers_reaches_kernel 2>&1) ||
  { echo "FAIL: the kernel probe does not compile:"; echo "$out"; fail=1; }
out=$(cmake --build "$build" --target layers_reaches_machine 2>&1)
if [ $? -eq 0 ]; then
  echo "FAIL: a program source including machine/machine.h compiles"; fail=1
elif ! grep -q 'machine/machine.h: No such file' <<<"$out"; then
  echo "FAIL: the machine probe failed for another reason:"; echo "$out"; fail=1
fi

program_libs=()
for lib in demo vu0math gs texture sif iop assets; do
  program_libs+=("$build/$lib/lib$lib.a")
done
machine_lib=$build/machine/libmachine.a
for f in "${program_libs[@]}" "$machine_lib"; do
  [ -f "$f" ] || { echo "FAIL: $f not built"; exit 1; }
done
# Symbols the machine defines, and those the program needs from outside
# its own libraries.
defined=$(nm --defined-only -C "$machine_lib" 2>/dev/null | sed -n 's/^[0-9a-f]* [TDRBW] //p' | sort -u)
needed=$(nm --undefined-only -C "${program_libs[@]}" 2>/dev/null | sed -n 's/^ *U //p' | sort -u)
program_defined=$(nm --defined-only -C "${program_libs[@]}" 2>/dev/null | sed -n 's/^[0-9a-f]* [TDRBWV] //p' | sort -u)
from_machine=$(comm -12 <(comm -23 <(echo "$needed") <(echo "$program_defined")) <(echo "$defined"))
[ -n "$from_machine" ] || { echo "FAIL: the program takes nothing from the machine (the check sees nothing)"; fail=1; }
kernel_names=$(cat "$src"/kernel/*.h)
count=0
while IFS= read -r symbol; do
  [ -n "$symbol" ] || continue
  name=${symbol%%(*}
  if ! grep -qw -- "$name" <<<"$kernel_names"; then
    echo "FAIL: the program calls the machine's $symbol, which kernel/ does not declare"; fail=1
  fi
  count=$((count + 1))
done <<<"$from_machine"
[ $fail -eq 0 ] && echo "the wall holds: the program reaches the machine only through $count kernel/ entry points"
exit $fail
