#!/usr/bin/env bash
# Three scripts/test-session runs at once, with a scratch home as the user's and started from a Wayland
# desktop: each gets its own X display, which no variable of that desktop points past, and its own
# keyring (a secret stored in one is not found in another), and none leaves anything in the user's
# folders.
set -euo pipefail
fail() { echo "FAIL: $*" >&2; exit 1; }
root=$(cd "$(dirname "$0")/../.." && pwd)
scratch=$(mktemp -d "${TMPDIR:-/tmp}/miravo-side-by-side.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
home="$scratch/home"
mkdir -p "$home"

# Each run stores a secret of its own, reports its display, waits until all three have stored theirs,
# then looks for the others' secrets: none may be visible.
cat >"$scratch/run.sh" <<'RUN'
set -euo pipefail
n=$1 scratch=$2
printf 'secret-%s' "$n" | secret-tool store --label=side service miravo.side.by.side account "run$n"
[ -z "${WAYLAND_DISPLAY:-}${QT_QPA_PLATFORM:-}${XDG_SESSION_TYPE:-}" ] || { echo "the desktop's display variables reach the session" >&2; exit 1; }
echo "$DISPLAY" >"$scratch/display-$n"
for _ in $(seq 600); do [ "$(ls "$scratch"/display-* | wc -l)" -eq 3 ] && break; sleep 0.1; done
[ "$(secret-tool lookup service miravo.side.by.side account "run$n")" = "secret-$n" ] || { echo "own secret lost" >&2; exit 1; }
for other in 1 2 3; do
  [ "$other" = "$n" ] && continue
  if secret-tool lookup service miravo.side.by.side account "run$other" >/dev/null 2>&1; then
    echo "run $n sees the secret of run $other" >&2; exit 1
  fi
done
xdpyinfo >/dev/null
RUN

pids=()
for n in 1 2 3; do
  env -u XDG_DATA_HOME -u XDG_CONFIG_HOME -u XDG_STATE_HOME -u XDG_CACHE_HOME -u XDG_RUNTIME_DIR \
    -u MIRAVO_TEST_SESSION_BUS DISPLAY=:0 WAYLAND_DISPLAY=wayland-0 QT_QPA_PLATFORM=wayland XDG_SESSION_TYPE=wayland \
    HOME="$home" \
    "$root/scripts/test-session" bash "$scratch/run.sh" "$n" "$scratch" >"$scratch/log-$n" 2>&1 &
  pids+=($!)
done
status=0
for i in 0 1 2; do wait "${pids[$i]}" || { status=1; echo "run $((i + 1)) failed:" >&2; cat "$scratch/log-$((i + 1))" >&2; }; done
[ "$status" -eq 0 ] || fail "a run failed"

displays=$(cat "$scratch"/display-* | sort -u | wc -l)
[ "$displays" -eq 3 ] || fail "the runs shared an X display: $(cat "$scratch"/display-* | tr '\n' ' ')"
left=$(find "$home" -mindepth 1 | head -20)
[ -z "$left" ] || fail "the runs left files in the user's home: $left"
echo "three runs side by side, each with its own display and keyring"
