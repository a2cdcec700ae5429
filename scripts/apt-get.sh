#!/usr/bin/env bash
# apt-get with its arguments, as root (through sudo when needed), waiting
# while another apt or dpkg holds its lock (an update or an unattended
# upgrade running beside us) instead of failing at once: up to
# CORVANE_APT_WAIT seconds (default 600), trying again every
# CORVANE_APT_RETRY seconds (default 3). Other failures end it at once with
# apt-get's own status and message.
set -uo pipefail
sudo=()
[ "$(id -u)" -ne 0 ] && sudo=(sudo)
wait_for=${CORVANE_APT_WAIT:-600}
retry=${CORVANE_APT_RETRY:-3}
start=$(date +%s)
errors=$(mktemp)
trap 'rm -f "$errors"' EXIT
said=
while :; do
  # dpkg's own lock is waited for by apt itself; the lists lock of an
  # update is not, hence the loop.
  "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout="$wait_for" "$@" 2>"$errors"
  status=$?
  if [ "$status" -eq 0 ] || ! grep -qE 'Could not get lock|Unable to lock|Unable to acquire' "$errors"; then
    cat "$errors" >&2
    exit "$status"
  fi
  if [ $(($(date +%s) - start)) -ge "$wait_for" ]; then
    cat "$errors" >&2
    echo "apt-get.sh: another apt still holds its lock after ${wait_for} s" >&2
    exit "$status"
  fi
  if [ -z "$said" ]; then
    echo "apt-get.sh: another apt is running ($(grep -m1 -oE 'held by process [0-9]+( \([^)]*\))?' "$errors" || echo 'its lock is taken')); waiting for it" >&2
    said=1
  fi
  sleep "$retry"
done
