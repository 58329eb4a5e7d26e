#!/usr/bin/env bash
# The simulated echo calls of one voice set in four rooms (see make_echo_call.py for the layout):
#   make_echo_calls.sh flite|espeak OUT_DIR
# A plain room; 180 ms of latency with RT60 0.4 s; a small clipping loudspeaker with more noise; a quiet
# local talker (-10.5 dB).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
set_name=$1; out=$2
mkdir -p "$out"
"$here/make_echo_call_voices.sh" "$set_name" "$out/voices" >/dev/null
cd "$out"
export VOICES=voices
py=${PY:-/usr/bin/python3}
"$py" "$here/make_echo_call.py" A 60 0.15 0.5 0.001
"$py" "$here/make_echo_call.py" B 180 0.40 0.5 0.001
"$py" "$here/make_echo_call.py" C 120 0.25 0.6 0.003 2
"$py" "$here/make_echo_call.py" D 60 0.15 0.5 0.001 0 0.3
