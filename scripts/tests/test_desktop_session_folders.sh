#!/usr/bin/env bash
# scripts/desktop-session from a checkout inside a folder that only its owner may enter (as mktemp -d and a home
# of mode 0700 make it), in a path with a space: the desktop's program runs as the desktop's user (you; as root,
# its own user), and the folders opened to that user are closed again afterwards. A desktop that cannot start,
# and a program its user may not run, fail at once, naming why.
#   test_desktop_session_folders.sh KEYBOARD_HOLDER
set -euo pipefail
fail() { echo "FAIL: $*" >&2; exit 1; }
holder=${1:?usage: test_desktop_session_folders.sh KEYBOARD_HOLDER}
root=$(cd "$(dirname "$0")/../.." && pwd)
scratch=$(mktemp -d "${TMPDIR:-/tmp}/miravo-closed.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
checkout="$scratch/a checkout"
mkdir -p "$checkout/scripts/lib" "$checkout/build"
cp "$root/scripts/desktop-session" "$checkout/scripts/"
cp "$root/scripts/lib/desktop-keyboard.py" "$checkout/scripts/lib/"
cp "$root/scripts/lib/process-start.sh" "$checkout/scripts/lib/"
cp "$holder" "$checkout/build/keyboard_holder"
printf '#!/bin/sh\necho "$(id -un) in $MIRAVO_DESKTOP"\n' >"$checkout/build/who"
chmod 755 "$checkout/build/who"
[ "$(stat -c %a "$scratch")" = 700 ] || fail "mktemp -d made a folder of mode $(stat -c %a "$scratch")"
if [ "$(id -u)" = 0 ]; then user=miravo-desk; else user=$(id -un); fi
session() { MIRAVO_KEYBOARD_HOLDER=$1 "$checkout/scripts/desktop-session" test sway "${@:2}"; }

out=$(session "$checkout/build/keyboard_holder" "$checkout/build/who" 2>"$scratch/err") ||
  fail "the desktop's program did not run from the closed folder: $(cat "$scratch/err")"
[ "$out" = "$user in sway" ] || fail "the program said '$out', not '$user in sway'"
# ls marks a folder with an access list by a + after its mode.
[ "$(ls -ld "$scratch" | cut -c1-11)" = "drwx------ " ] || fail "the folder was left open: $(ls -ld "$scratch")"

began=$SECONDS
if session /nonexistent/keyboard_holder "$checkout/build/who" >/dev/null 2>"$scratch/err"; then
  fail "a desktop whose keyboard cannot start ran the program"
fi
[ $((SECONDS - began)) -lt 60 ] || fail "the failed start took $((SECONDS - began)) s"
grep -q "sway did not start: the seat's keyboard (/nonexistent/keyboard_holder) ended (status 127).*No such file" \
  "$scratch/err" || fail "the failed start did not name its cause: $(head -5 "$scratch/err")"

if [ "$(id -u)" = 0 ]; then
  chmod 700 "$checkout/build/who"
  if session "$checkout/build/keyboard_holder" "$checkout/build/who" >/dev/null 2>"$scratch/err"; then
    fail "$user ran a program only root may read"
  fi
  grep -q "$user may not run $checkout/build/who (mode 700, owner root)" "$scratch/err" ||
    fail "the refusal did not name the program: $(head -5 "$scratch/err")"
fi
echo "ran as $user from a closed folder, closed it again, and failed naming the cause"
