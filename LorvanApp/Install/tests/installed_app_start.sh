#!/usr/bin/env bash
# The start half of installed_app.sh, inside its mount namespace: hides the given folders, then starts
# the installed binary as a new user.  installed_app_start.sh PREFIX WORK HIDDEN_DIR...
set -euo pipefail
fail() { echo "FAIL: $*" >&2; exit 1; }
prefix=$1 work=$2
shift 2
# A folder inside one hidden before is gone already.
for folder in "$@"; do [ ! -d "$folder" ] || mount -t tmpfs -o size=1m tmpfs "$folder"; done
cd "$work"

export PIPEWIRE_RUNTIME_DIR=${PIPEWIRE_RUNTIME_DIR:-$XDG_RUNTIME_DIR}
export HOME=$work/home
export XDG_CONFIG_HOME=$HOME/.config XDG_DATA_HOME=$HOME/.local/share XDG_STATE_HOME=$HOME/.local/state
export XDG_CACHE_HOME=$HOME/.cache XDG_RUNTIME_DIR=$work/run
mkdir -p "$HOME" && mkdir -m 700 "$XDG_RUNTIME_DIR"
app=$prefix/bin/Miravo

"$app" --help >"$work/help.txt" || fail "--help ended with $?"
grep -q -- '--transcribe' "$work/help.txt" || fail "--help did not list the switches"

# The models folder beside the prefix is the one it looks in.
models=$(dirname "$prefix")/Models
mkdir -p "$models"
printf 'RIFF' >"$work/none.wav"
if "$app" --transcribe "$work/none.wav" >/dev/null 2>"$work/transcribe.txt"; then fail "--transcribe without a model succeeded"; fi
grep -qF "Models folder: $models" "$work/transcribe.txt" || fail "--transcribe did not look in $models: $(cat "$work/transcribe.txt")"

window_of() { xdotool search --onlyvisible --pid "$1" 2>/dev/null | head -n 1 || true; }
"$app" >"$work/app.out" 2>"$work/app.err" &
pid=$!
# Its start time tells it from a later process: one that ended is reaped at once, and its number goes on.
start_time() { { sed 's/^.*) //' "/proc/$1/stat" 2>/dev/null || true; } | cut -d' ' -f20; }
began=$(start_time "$pid")
# One search can miss a window that exists while others come and go, so the first one found counts.
window=
for _ in $(seq 600); do
  window=$(window_of "$pid")
  [ -z "$window" ] || break
  kill -0 "$pid" 2>/dev/null || fail "it ended at once: $(cat "$work/app.err")"
  sleep 0.1
done
[ -n "$window" ] || fail "no window within a minute: $(cat "$work/app.err")"
# The launcher entry groups the window under the application by its class.
wm_class=$(xprop -id "$window" WM_CLASS)
wanted=$(sed -n 's/^StartupWMClass=//p' "$prefix/share/applications/miravo.desktop")
[[ "$wm_class" == *"\"$wanted\""* ]] || fail "the window's $wm_class does not name the entry's class $wanted"
# A QML module it could not find would have left its trace here even if a window showed.
if grep -E 'is not installed|module "[^"]*" (plugin )?not found|\.qml:[0-9]+' "$work/app.err"; then
  fail "QML problems at the start"
fi

# A link opened the desktop's way: xdg-open looks up the handler in the installed entry, which starts
# `Miravo` from the PATH; that copy hands the link to the running one and ends.
PATH=$prefix/bin:$PATH XDG_DATA_DIRS=$prefix/share:${XDG_DATA_DIRS:-/usr/local/share:/usr/share} \
  xdg-open 'miravo://main' || fail "xdg-open miravo://main ended with $?"
log=$XDG_STATE_HOME/Miravo/Miravo.log
reached='a link from another copy shows the main window'
for _ in $(seq 300); do
  grep -qF "$reached" "$log" 2>/dev/null && break
  sleep 0.1
done
grep -qF "$reached" "$log" 2>/dev/null || fail "the running copy never got the link: $(cat "$log" 2>/dev/null)"

[ -n "$began" ] && [ "$(start_time "$pid")" = "$began" ] || fail "it ended before the SIGTERM: $(cat "$work/app.err")"
kill -TERM "$pid"
wait "$pid" || fail "it ended with status $? on SIGTERM"
