#!/usr/bin/env bash
# Every test in the suite has a short, readable name (no printed parameter
# values such as byte dumps of a struct, no bare index for a parameterised
# case) and exactly one of the labels that CI and the test presets run the
# suite by (tests/CMakeLists.txt says what each means), so that none is
# left out of every run.
# Usage: test_names.sh BUILD_DIR
set -uo pipefail
labels=(fast e2e cross web)
# The names of the tests ctest lists with these arguments.
names() { ctest --test-dir "$build" -N "$@" | sed -n 's/^ *Test *#[0-9]*: //p'; }
build=$1
all=$(names)
[ -n "$all" ] || { echo "FAIL: no tests listed"; exit 1; }
fail=0
bad=$(grep -E '#|GetParam|byte object|/[0-9]+$|.{121}' <<<"$all")
[ -z "$bad" ] || { echo "FAIL: unreadable test names:"; echo "$bad"; fail=1; }
any="^($(IFS='|'; echo "${labels[*]}"))\$"
unlabelled=$(names -LE "$any")
[ -z "$unlabelled" ] || { echo "FAIL: tests without a label of ${labels[*]}:"; echo "$unlabelled"; fail=1; }
twice=$(for label in "${labels[@]}"; do names -L "^$label\$"; done | sort | uniq -d)
[ -z "$twice" ] || { echo "FAIL: tests with more than one of the labels:"; echo "$twice"; fail=1; }
[ $fail -eq 0 ] || exit 1
counts=$(for label in "${labels[@]}"; do printf '%s %s, ' "$(names -L "^$label\$" | wc -l)" "$label"; done)
echo "$(wc -l <<<"$all") test names, all readable, each with one label (${counts%, })"
