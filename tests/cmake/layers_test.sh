#!/usr/bin/env bash
# The wall between the program and the machine, as the build sees it
# (cmake/walls.cmake).
# Usage: layers_test.sh BUILD_DIR PROBE PROGRAM_FOLDER...
#  1. A probe source of the gs library (PROBE, in a gs/ folder beside a
#     link to the machine's folder, so that a path out of its folder
#     reaches the machine) compiles with
#     each include line of the table below that it may have, and fails for
#     the reason the table gives with each other one: the include roots
#     (no such file), or the dependency check (the wall names the file).
#  2. Every object of every program library compiles through that check.
#  3. Of what the program's libraries leave for the executable to resolve,
#     everything the machine provides is a kernel/ entry point: no program
#     object calls into the machine by any other name.
set -uo pipefail
build=$1
probe=$2
shift 2
program_folders=("$@")
src=$(cd "$(dirname "$0")/../.." && pwd)
fail=0

# include line | what the build answers (a pattern of its output; none: it compiles)
probes=(
  '"gs/gs_draw.h"|'
  '"kernel/kernel.h"|'
  '"kernel/vu0.h"|'
  '<cstdint>|'
  '<cstdio>|'
  '"machine/machine.h"|machine/machine\.h: No such file'
  '"../machine/hex.h"|wall: .*/probe\.cpp depends on machine/hex\.h'
  '"kernel/../machine/hex.h"|wall: .*/probe\.cpp depends on machine/hex\.h'
  '<thread>|wall: .*/probe\.cpp depends on /[^ ]*/thread '
  '<vector>|wall: .*/probe\.cpp depends on /[^ ]*/vector '
)
for row in "${probes[@]}"; do
  line=${row%%|*} expected=${row#*|}
  printf '#include %s\n' "$line" >"$probe"
  out=$(cmake --build "$build" --target layers_probe 2>&1)
  status=$?
  if [ -z "$expected" ]; then
    [ $status -eq 0 ] || { echo "FAIL: a program source including $line does not compile:"; echo "$out"; fail=1; }
  elif [ $status -eq 0 ]; then
    echo "FAIL: a program source including $line compiles"; fail=1
  elif ! grep -qE -- "$expected" <<<"$out"; then
    echo "FAIL: a program source including $line failed, but not with /$expected/:"; echo "$out"; fail=1
  fi
done
printf '#include %s\n' '"gs/gs_draw.h"' >"$probe"

# The compile commands of the program libraries' objects, as Ninja runs them.
if [ -f "$build/build.ninja" ]; then
  for lib in "${program_folders[@]}"; do
    commands=$(ninja -C "$build" -t commands "$lib" | grep -F -- " -o program/$lib/CMakeFiles/$lib.dir/")
    if [ -z "$commands" ]; then
      echo "FAIL: no compile commands found for the $lib library"; fail=1
    elif unchecked=$(grep -m1 -v '^[^ ]*/wall_check\.sh ' <<<"$commands"); then
      echo "FAIL: the $lib objects compile without the wall's dependency check, as: $unchecked"; fail=1
    fi
  done
fi

program_libs=()
for lib in "${program_folders[@]}"; do
  program_libs+=("$build/program/$lib/lib$lib.a")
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
[ $fail -eq 0 ] && echo "the wall holds: ${#probes[@]} include lines answered as they must, every program object checked, and the program reaches the machine only through $count kernel/ entry points"
exit $fail
