#!/usr/bin/env bash
# Runs inside scripts/test-session: PipeWire with the test devices, the secret service and the X server
# answer, and everything they keep lives in the session's own folders.
set -euo pipefail
fail() { echo "FAIL: $*" >&2; exit 1; }
[ "${MIRAVO_TEST_SESSION:-}" = 1 ] || fail "not inside scripts/test-session"
for var in XDG_DATA_HOME XDG_CONFIG_HOME XDG_STATE_HOME XDG_CACHE_HOME; do
  case "${!var:-}" in
    "$XDG_RUNTIME_DIR"/*) ;;
    *) fail "$var=${!var:-} is not inside the session's runtime folder $XDG_RUNTIME_DIR" ;;
  esac
done
pw-cli ls Node | grep 'node.name = "miravo-test-sink"' >/dev/null || fail "no test sink"
pw-cli ls Node | grep 'node.name = "miravo-test-source"' >/dev/null || fail "no test source"
value="v-$$-$RANDOM"
printf '%s' "$value" | secret-tool store --label="session test" service miravo.session.test account "a$$" || fail "store"
[ "$(secret-tool lookup service miravo.session.test account "a$$")" = "$value" ] || fail "lookup"
# The keyring that holds it is the session's own.
ls "$XDG_DATA_HOME"/keyrings/*.keyring >/dev/null 2>&1 || fail "no keyring under $XDG_DATA_HOME/keyrings"
secret-tool clear service miravo.session.test account "a$$" || fail "clear"
xdpyinfo >/dev/null || fail "no X server on $DISPLAY"
xprop -root _NET_SUPPORTING_WM_CHECK | grep -q "window id" || fail "no window manager on $DISPLAY"
echo "session services answer"
