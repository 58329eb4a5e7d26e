# Choosing the ONNX Runtime C API headers package of the newer Debian release. Sourced by
# scripts/bootstrap and by its test; no network here.
#
# That release updates its package now and then (a new Debian revision, a patch release), so any
# version of the pinned upstream major.minor serves, as long as its headers ask no more of the C API
# than the runtime library offers: the API is versioned and append-only, and ORT_API_VERSION equals
# the upstream minor version.

# Reads candidate versions, one a line; prints the newest whose upstream version is MAJOR.MINOR
# (or MAJOR.MINOR.x). Fails with a message naming what was found.
select_headers_version() { # major.minor
  local want=$1 best="" v upstream seen=()
  while IFS= read -r v; do
    [ -n "$v" ] || continue
    seen+=("$v")
    upstream=${v#*:}          # no epoch
    upstream=${upstream%-*}   # no Debian revision
    upstream=${upstream%%+*}  # no repack suffix
    case "$upstream" in
      "$want" | "$want".*) ;;
      *) continue ;;
    esac
    if [ -z "$best" ] || dpkg --compare-versions "$v" gt "$best"; then best=$v; fi
  done
  if [ -z "$best" ]; then
    echo "no libonnxruntime-dev $want.x in the newer Debian release (it offers: ${seen[*]:-nothing})" >&2
    return 1
  fi
  echo "$best"
}

# Checks an unpacked header against the runtime library's version: the header's ORT_API_VERSION must
# be the header package's own minor version and no newer than the library's.
check_headers_match() { # path/to/onnxruntime_c_api.h headers-major.minor library-version
  local header=$1 want=$2 library=$3 api library_api
  api=$(sed -n 's/^#define ORT_API_VERSION \([0-9][0-9]*\).*/\1/p' "$header" 2>/dev/null | head -1)
  if [ -z "$api" ]; then
    echo "no ORT_API_VERSION in $header" >&2
    return 1
  fi
  if [ "$api" != "${want#*.}" ]; then
    echo "the headers declare ORT_API_VERSION $api, not ${want#*.} as onnxruntime $want does" >&2
    return 1
  fi
  library_api=$(echo "$library" | cut -d. -f2)
  if [ "$api" -gt "$library_api" ]; then
    echo "the headers need C API version $api, newer than the runtime library $library offers ($library_api)" >&2
    return 1
  fi
}
