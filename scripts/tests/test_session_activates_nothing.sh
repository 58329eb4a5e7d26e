#!/usr/bin/env bash
# A machine with a desktop installed has activatable portals, keyrings and file-manager daemons in its
# service folders. Inside scripts/test-session none of them may start: a call to a name that only a service
# file provides fails at once as unknown, the service's program never runs, and nothing of it is left when
# the session ends. The fixture's portal would hang every call it took.
set -euo pipefail
fail() { echo "FAIL: $*" >&2; exit 1; }
root=$(cd "$(dirname "$0")/../.." && pwd)
scratch=$(mktemp -d "${TMPDIR:-/tmp}/miravo-activation.XXXXXX")
trap 'pkill -f "$scratch/hanging-portal" 2>/dev/null || true; rm -rf "$scratch"' EXIT

cat >"$scratch/hanging-portal" <<HANG
#!/bin/sh
touch "$scratch/started"
exec sleep 600
HANG
chmod +x "$scratch/hanging-portal"
# In the system's data folders and in the user's own, as a desktop installs them.
for services in "$scratch/share/dbus-1/services" "$scratch/home/.local/share/dbus-1/services"; do
  mkdir -p "$services"
  printf '[D-BUS Service]\nName=org.freedesktop.portal.Desktop\nExec=%s\n' "$scratch/hanging-portal" \
    >"$services/org.freedesktop.portal.Desktop.service"
done

cat >"$scratch/ask.sh" <<'ASK'
set -u
gdbus call --session --timeout 20 --dest org.freedesktop.portal.Desktop --object-path /org/freedesktop/portal/desktop \
  --method org.freedesktop.DBus.Properties.Get org.freedesktop.portal.FileChooser version 2>&1 || true
dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
  org.freedesktop.DBus.ListActivatableNames
ASK
# Into a file, not a pipe: a service the bus started would hold a pipe open long after the session.
env -u XDG_DATA_HOME -u XDG_CONFIG_HOME -u XDG_STATE_HOME -u XDG_CACHE_HOME -u XDG_RUNTIME_DIR \
  -u MIRAVO_TEST_SESSION_BUS HOME="$scratch/home" XDG_DATA_DIRS="$scratch/share:/usr/local/share:/usr/share" \
  "$root/scripts/test-session" bash "$scratch/ask.sh" >"$scratch/out" 2>&1 || fail "the session failed: $(cat "$scratch/out")"
out=$(cat "$scratch/out")

grep -q "org.freedesktop.DBus.Error.ServiceUnknown" <<<"$out" \
  || fail "asking for the portal did not fail as an unknown name, so its service file was read: $out"
[ ! -e "$scratch/started" ] || fail "the session's bus started the portal's program from its service file"
names=$(grep -o 'string "[^"]*"' <<<"$out" | sort -u | tr '\n' ' ')
[ "$names" = 'string "org.freedesktop.DBus" ' ] || fail "the session's bus can activate: $names"
if pgrep -f "$scratch/hanging-portal" >/dev/null; then fail "a process of the fixture's service outlived the session"; fi
echo "the session's bus activates nothing"
