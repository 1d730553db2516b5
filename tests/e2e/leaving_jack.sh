#!/usr/bin/env bash
# How an RtMidi client leaves a JACK server (midi::takeOutOfJack), checked on a server of
# its own against the RtMidi this build links: out of the server's cycles first, its port
# left to go with the client (jack_leave_check says what it checks).
#
# Environment, beyond lib.sh's: JACK_LEAVE_CHECK (the checker's binary).

# shellcheck source=tests/e2e/private_shm.sh
source "$(dirname "$0")/private_shm.sh"

# shellcheck source=tests/e2e/lib.sh
source "$(dirname "$0")/lib.sh"
: "${JACK_LEAVE_CHECK:?}"
# shellcheck source=tests/e2e/jack.sh
source "$(dirname "$0")/jack.sh"
start_jack

new_case "an RtMidi output and input leave the server out of its cycles, their ports with them"
got=$(timeout -s KILL 30 "$JACK_LEAVE_CHECK")
status=$?
[ "$status" = 0 ] || fail "status $status"
[ "$got" = ok ] || fail "the check said: $got"

finish
