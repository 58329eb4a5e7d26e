# The Debian mirror this machine's apt uses. Sourced by scripts/bootstrap and by its test.
#
# apt itself says what it reads: every .list and .sources file, in either format, wherever it keeps
# them (APT_CONFIG and Dir::Etc are honoured as apt honours them). Asking it, rather than reading one or
# two file names, finds the sources of a system laid out by another installer (0000debian.sources,
# a hand-written bookworm.list).

# Prints the address of the archive that serves this release's main component (not the security
# archive, not another vendor's repository). Fails with a sentence of its own when there is none.
debian_mirror() {
  local codename=bookworm targets uri
  if [ -r /etc/os-release ]; then
    codename=$(. /etc/os-release && echo "${VERSION_CODENAME:-bookworm}")
  fi
  # --no-release-info: the sources as written, whether or not apt-get update has fetched them yet
  if ! targets=$(apt-get indextargets --no-release-info --format '$(REPO_URI) $(RELEASE) $(COMPONENT)' 2>&1); then
    echo "apt could not read this machine's sources: $targets" >&2
    return 1
  fi
  uri=$(awk -v suite="$codename" '($2 == suite || $2 == "stable") && $3 == "main" && $1 !~ /^cdrom:/ {print $1; exit}' <<<"$targets")
  if [ -z "$uri" ]; then
    echo "no Debian mirror for $codename main among apt's sources (sources.list and every .list and .sources file in sources.list.d)" >&2
    return 1
  fi
  echo "${uri%/}"
}
