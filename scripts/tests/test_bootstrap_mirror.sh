#!/usr/bin/env bash
# The bootstrap's Debian mirror, read through apt from sources laid out as installers lay them out, and
# the bootstrap stopping with its own sentence, having written nothing, where apt has none.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../lib/apt-mirror.sh"
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

# An apt configuration of its own for each case: its sources.list and sources.list.d, nothing else.
apt_folder() { # name -> prints the folder
  local dir="$scratch/$1"
  mkdir -p "$dir/etc/sources.list.d" "$dir/lists"
  cat >"$dir/apt.conf" <<EOF
Dir::Etc::sourcelist "$dir/etc/sources.list";
Dir::Etc::sourceparts "$dir/etc/sources.list.d";
Dir::State::Lists "$dir/lists";
EOF
  echo "$dir"
}

deb822() { # uri suites...
  local uri=$1; shift
  printf 'Types: deb\nURIs: %s\nSuites: %s\nComponents: main\nSigned-By: /usr/share/keyrings/debian-archive-keyring.gpg\n\n' "$uri" "$*"
}

# Another vendor's repository and the security archive stand first in every case: neither is the mirror.
others() { # folder
  printf 'Types: deb\nURIs: http://vendor.invalid/node_20.x\nSuites: nodistro\nComponents: main\n' \
    >"$1/etc/sources.list.d/000vendor.sources"
}

expect_mirror() { # case folder expected
  local got
  got=$(APT_CONFIG="$2/apt.conf" debian_mirror 2>&1) || got="(failed: $got)"
  [ "$got" = "$3" ] || fail "$1: expected $3, got $got"
}

dir=$(apt_folder list); others "$dir"
printf 'deb http://security.invalid/debian-security bookworm-security main\ndeb [arch=amd64] http://one.invalid/debian/ bookworm main contrib\n' \
  >"$dir/etc/sources.list"
expect_mirror "only sources.list" "$dir" http://one.invalid/debian

dir=$(apt_folder debian-sources); others "$dir"
{ deb822 http://security.invalid/debian-security bookworm-security; deb822 http://two.invalid/debian bookworm bookworm-updates; } \
  >"$dir/etc/sources.list.d/debian.sources"
expect_mirror "only debian.sources" "$dir" http://two.invalid/debian

dir=$(apt_folder bare-installer); others "$dir"
deb822 http://three.invalid/debian bookworm >"$dir/etc/sources.list.d/0000debian.sources"
expect_mirror "only 0000debian.sources" "$dir" http://three.invalid/debian

dir=$(apt_folder list-part); others "$dir"
printf '# by hand\ndeb http://four.invalid/debian stable main\n' >"$dir/etc/sources.list.d/bookworm.list"
expect_mirror "a .list under sources.list.d" "$dir" http://four.invalid/debian

dir=$(apt_folder none); others "$dir"
message=$(APT_CONFIG="$dir/apt.conf" debian_mirror 2>&1) && fail "no sources: a mirror was found: $message"
[[ "$message" == *"no Debian mirror for bookworm main"* ]] || fail "no sources: the sentence is: $message"

# The bootstrap itself, with no sources and an empty cache: it stops at once with that sentence and
# writes nothing, neither a private sources list with an empty address nor a half-made cache.
home="$scratch/home"
mkdir -p "$home"
status=0
output=$(env -i PATH="$PATH" HOME="$home" XDG_CACHE_HOME="$home/cache" XDG_CONFIG_HOME="$home/config" \
  APT_CONFIG="$dir/apt.conf" bash "$here/../bootstrap" 2>&1) || status=$?
[ "$status" -ne 0 ] || fail "the bootstrap went on without a mirror: $output"
[[ "$output" == *"bootstrap: no Debian mirror for bookworm main"* ]] || fail "the bootstrap's own sentence is missing: $output"
[[ "$output" != *"Malformed"* && "$output" != *"private apt update"* ]] || fail "apt's words reached the user: $output"
written=$(find "$home" -mindepth 1)
[ -z "$written" ] || fail "the bootstrap wrote: $written"

[ "$failures" -eq 0 ] || exit 1
echo "the mirror comes from apt's own sources"
