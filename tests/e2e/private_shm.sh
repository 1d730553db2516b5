#!/usr/bin/env bash
# Sourced first by each JACK suite: JACK keeps its registry and sockets in /dev/shm, where a
# server killed (here, or by anyone on the machine) leaves them behind for the next one to
# trip over. The suite runs again in a /dev/shm of its own where the system lets it make
# one (a mount namespace); "$0" and "$@" are the suite's own.
if [ -z "${SGRENUM_JACK_PRIVATE_SHM:-}" ] && unshare -m true 2>/dev/null; then
  # shellcheck disable=SC2016  # expanded by the inner shell, from its own arguments
  exec env SGRENUM_JACK_PRIVATE_SHM=1 unshare -m bash -c \
    'mount -t tmpfs -o size=256m,mode=1777 sgrenum-shm /dev/shm && exec bash "$0" "$@"' "$0" "$@"
fi
if [ -z "${SGRENUM_JACK_PRIVATE_SHM:-}" ]; then
  echo "note: no mount namespace here; the JACK server shares /dev/shm with the machine's"
fi
