#!/usr/bin/env bash
# scripts/apt-get.sh against a stand-in apt-get: it waits while the lock is
# held (saying so once) and then runs, passes another failure on at once
# with apt-get's status and message, and gives up after CORVANE_APT_WAIT.
# Usage: apt_get_test.sh SOURCE_DIR
set -uo pipefail
wrapper=$1/scripts/apt-get.sh
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

# The stand-in: fails with apt's lock message while $work/locks counts
# down, then does what $work/then says.
cat >"$work/apt-get" <<'STAND_IN'
#!/bin/sh
dir=$(dirname "$0")
echo "$*" >>"$dir/calls"
n=$(cat "$dir/locks")
if [ "$n" -gt 0 ]; then
  echo $((n - 1)) >"$dir/locks"
  echo "E: Could not get lock /var/lib/apt/lists/lock. It is held by process 4242 (apt-get)" >&2
  exit 100
fi
case $(cat "$dir/then") in
  ok) echo "installed" ;;
  broken) echo "E: Unable to locate package no-such-package" >&2; exit 100 ;;
esac
STAND_IN
chmod +x "$work/apt-get"
export PATH=$work:$PATH CORVANE_APT_RETRY=0.1

echo 3 >"$work/locks"; echo ok >"$work/then"
out=$("$wrapper" install -y x 2>"$work/err") || fail "did not wait for the lock: $(cat "$work/err")"
[ "$out" = installed ] || fail "the command's output is lost: $out"
[ "$(wc -l <"$work/calls")" = 4 ] || fail "tried $(wc -l <"$work/calls") times, not 4"
grep -q 'DPkg::Lock::Timeout=600 install -y x' "$work/calls" || fail "dpkg's own lock is not waited for: $(head -1 "$work/calls")"
[ "$(grep -c 'waiting for it' "$work/err")" = 1 ] && grep -q 'held by process 4242 (apt-get)' "$work/err" ||
  fail "not one word of the wait: $(cat "$work/err")"

rm "$work/calls"; echo 0 >"$work/locks"; echo broken >"$work/then"
"$wrapper" install no-such-package 2>"$work/err"
status=$?
[ "$status" = 100 ] || fail "another failure gave status $status, not apt-get's 100"
[ "$(wc -l <"$work/calls")" = 1 ] && grep -q 'Unable to locate package' "$work/err" || fail "another failure was not passed on at once"

rm "$work/calls"; echo 1000 >"$work/locks"
CORVANE_APT_WAIT=1 "$wrapper" update 2>"$work/err" && fail "a lock held for good was waited for forever"
grep -q 'still holds its lock after 1 s' "$work/err" || fail "no word of giving up: $(cat "$work/err")"
echo "apt-get.sh: waited for the lock, passed other failures on, gave up in time"
