#!/usr/bin/env bash
# The choice of the ONNX Runtime headers package, without the network: which version is taken from a
# list the newer release might offer, and which headers are accepted for the runtime library.
set -euo pipefail
. "$(dirname "$0")/../lib/onnx-headers.sh"
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

expect_choice() { # major.minor expected versions...
  local want=$1 expected=$2; shift 2
  local got
  got=$(printf '%s\n' "$@" | select_headers_version "$want" 2>/dev/null) || got="(none)"
  [ "$got" = "$expected" ] || fail "from [$*] for $want: expected $expected, got $got"
}
expect_choice 1.21 1.21.0+dfsg-1 1.21.0+dfsg-1
expect_choice 1.21 1.21.0+dfsg-2 1.21.0+dfsg-1 1.21.0+dfsg-2
expect_choice 1.21 1.21.1+dfsg-1 1.21.0+dfsg-3 1.21.1+dfsg-1 1.21.0+dfsg-10
expect_choice 1.21 1.21.0+dfsg-10 1.21.0+dfsg-9 1.21.0+dfsg-10
expect_choice 1.21 1:1.21.0-1 1:1.21.0-1 1.22.0+dfsg-1
expect_choice 1.21 1.21.0+dfsg-1 1.22.0+dfsg-1 1.21.0+dfsg-1 1.2.1-1 1.210.0-1
expect_choice 1.21 "(none)" 1.22.0+dfsg-1 1.20.9+dfsg-1
expect_choice 1.21 "(none)"

message=$(printf '1.22.0+dfsg-1\n' | select_headers_version 1.21 2>&1 >/dev/null) || true
[[ "$message" == *"no libonnxruntime-dev 1.21.x"*"1.22.0+dfsg-1"* ]] || fail "the message names what was offered: $message"

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
header() { printf '#pragma once\n#define ORT_API_VERSION %s\n' "$1" >"$scratch/h"; echo "$scratch/h"; }
check_headers_match "$(header 21)" 1.21 1.31.1 2>/dev/null || fail "API 21 headers with a 1.31 runtime"
check_headers_match "$(header 21)" 1.21 1.21.0 2>/dev/null || fail "API 21 headers with a 1.21 runtime"
if check_headers_match "$(header 21)" 1.21 1.20.1 2>/dev/null; then fail "API 21 headers accepted for a 1.20 runtime"; fi
if check_headers_match "$(header 22)" 1.21 1.31.1 2>/dev/null; then fail "API 22 headers accepted as 1.21"; fi
printf '#pragma once\n' >"$scratch/h"
if check_headers_match "$scratch/h" 1.21 1.31.1 2>/dev/null; then fail "headers without ORT_API_VERSION accepted"; fi
message=$(check_headers_match "$(header 21)" 1.21 1.20.1 2>&1) || true
[[ "$message" == *"C API version 21"*"1.20.1"* ]] || fail "the mismatch message is precise: $message"

[ "$failures" -eq 0 ] || exit 1
echo "headers version choice holds"
