#!/usr/bin/env bash
# Every test in the suite has a short, readable name: no printed parameter
# values (byte dumps of a struct), no bare index for a parameterised case.
# Usage: test_names.sh BUILD_DIR
set -uo pipefail
names=$(ctest --test-dir "$1" -N | sed -n 's/^ *Test *#[0-9]*: //p')
[ -n "$names" ] || { echo "FAIL: no tests listed"; exit 1; }
bad=$(grep -E '#|GetParam|byte object|/[0-9]+$|.{121}' <<<"$names")
[ -z "$bad" ] || { echo "FAIL: unreadable test names:"; echo "$bad"; exit 1; }
echo "$(wc -l <<<"$names") test names, all readable"
