#!/usr/bin/env bash
# Runs inside scripts/test-session: PipeWire with the test devices, the secret service and the X server answer.
set -euo pipefail
fail() { echo "FAIL: $*" >&2; exit 1; }
[ "${MIRAVO_TEST_SESSION:-}" = 1 ] || fail "not inside scripts/test-session"
pw-cli ls Node | grep 'node.name = "miravo-test-sink"' >/dev/null || fail "no test sink"
pw-cli ls Node | grep 'node.name = "miravo-test-source"' >/dev/null || fail "no test source"
value="v-$$-$RANDOM"
printf '%s' "$value" | secret-tool store --label="session test" service miravo.session.test account "a$$" || fail "store"
[ "$(secret-tool lookup service miravo.session.test account "a$$")" = "$value" ] || fail "lookup"
secret-tool clear service miravo.session.test account "a$$" || fail "clear"
xdpyinfo >/dev/null || fail "no X server on $DISPLAY"
echo "session services answer"
