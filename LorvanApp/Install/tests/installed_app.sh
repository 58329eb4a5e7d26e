#!/usr/bin/env bash
# Miravo as a user gets it: installed with `cmake --install` into a fresh prefix (`tree`), or packed as
# the Debian package, checked and unpacked (`package`). The tree's desktop files must pass the desktop's
# validators, and the installed binary must start for a new user (empty home and XDG folders) with the
# build folder and the dependency cache out of sight: its window shows, `--help` answers, it finds the
# models folder beside its prefix, and a miravo: link opened through xdg-open reaches the running copy.
#   installed_app.sh tree|package BUILD_DIR VERSION HIDDEN_DIR...
set -euo pipefail
fail() { echo "FAIL: $*" >&2; exit 1; }
mode=$1 build=$2 version=$3
shift 3
hidden=("$build" "$@")
[ "${MIRAVO_TEST_SESSION:-}" = 1 ] || fail "not inside scripts/test-session"
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/miravo-installed.XXXXXX")
trap 'rm -rf "$work"' EXIT

case $mode in
  tree)
    cmake --install "$build" --prefix "$work/prefix" >"$work/install.log" 2>&1 \
      || { cat "$work/install.log"; fail "cmake --install failed"; }
    prefix=$work/prefix
    # Installing straight into a prefix registers the link handler as the package manager would.
    grep -q '^x-scheme-handler/miravo=miravo.desktop;' "$prefix/share/applications/mimeinfo.cache" \
      || fail "cmake --install left no link handler in mimeinfo.cache"
    ;;
  package)
    cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/pack" >"$work/cpack.log" 2>&1 \
      || { cat "$work/cpack.log"; fail "cpack failed"; }
    deb=$(find "$work/pack" -maxdepth 1 -name "miravo_${version}_*.deb")
    [ -n "$deb" ] || fail "no miravo_${version}_*.deb among: $(ls "$work/pack")"
    dpkg-deb -I "$deb" >"$work/control"
    for field in "Package: miravo" "Version: $version"; do
      grep -q "^ $field\$" "$work/control" || fail "control file lacks '$field': $(cat "$work/control")"
    done
    depends=$(sed -n 's/^ Depends: //p' "$work/control")
    # Found in the binary by dpkg-shlibdeps, and the ones only loaded at run time.
    for package in libc6 libqt6quick6 libpipewire-0.3-0 libsecret-1-0 qt6-qpa-plugins qml6-module-qtquick \
      qml6-module-qtquick-controls libavformat libopenblas0 pipewire ca-certificates; do
      [[ ", $depends" == *", $package"* ]] || fail "Depends lacks $package: $depends"
    done
    [[ "$depends" != *onnxruntime* ]] || fail "Depends names the library the package brings: $depends"
    dpkg-deb -c "$deb" >"$work/contents"
    grep -q ' ./usr/lib/miravo/libonnxruntime.so.1$' "$work/contents" || fail "ONNX Runtime is not in the package"
    # Errors fail; the warnings that remain are listed in the test's output. Lintian leaves its scratch
    # files (mldbm-elf-*) in the temporary folder, so it gets one of its own that goes with the rest.
    # The spelling check of the binaries reads every string of the sanitizer build's binary, half of
    # lintian's time, for its one tag, spelling-error-in-binary: an info tag, neither shown nor failing.
    mkdir "$work/lintian-tmp"
    TMPDIR="$work/lintian-tmp" lintian --fail-on error --tag-display-limit 0 --dont-check-part binaries/spelling \
      "$deb" | tee "$work/lintian.log" || fail "lintian reports errors"
    dpkg-deb -x "$deb" "$work/root"
    prefix=$work/root/usr
    ;;
  *) fail "unknown mode $mode" ;;
esac

for file in bin/Miravo lib/miravo/libonnxruntime.so.1 share/applications/miravo.desktop \
  share/metainfo/app.miravo.Miravo.metainfo.xml share/icons/hicolor/scalable/apps/miravo.svg \
  share/icons/hicolor/symbolic/apps/miravo-symbolic.svg share/icons/hicolor/48x48/apps/miravo.png \
  share/icons/hicolor/256x256/apps/miravo.png share/man/man1/Miravo.1.gz share/doc/miravo/copyright \
  share/gnome-shell/extensions/push-to-talk@miravo.app/metadata.json \
  share/gnome-shell/extensions/push-to-talk@miravo.app/extension.js; do
  [ -f "$prefix/$file" ] || fail "$file is not installed"
done
# GNOME Shell finds an extension only in the folder named after its uuid, and runs it only on a GNOME it names.
extension=$prefix/share/gnome-shell/extensions/push-to-talk@miravo.app
python3 -c 'import json, sys; m = json.load(open(sys.argv[1])); sys.exit(0 if m["uuid"] == "push-to-talk@miravo.app" and "43" in m["shell-version"] else 1)' \
  "$extension/metadata.json" || fail "the GNOME Shell extension's metadata does not name its folder or GNOME 43"
runpath=$(readelf -d "$prefix/bin/Miravo" | sed -n 's/.*(RUNPATH).*\[\(.*\)\]/\1/p')
[ "$runpath" = '$ORIGIN/../lib/miravo' ] || fail "the binary's run path is '$runpath', not its own library folder"
# ONNX Runtime is opened from that folder at the first model, not at every start.
if readelf -d "$prefix/bin/Miravo" | grep -q 'NEEDED.*libonnxruntime'; then fail "the binary links ONNX Runtime"; fi
desktop-file-validate "$prefix/share/applications/miravo.desktop" || fail "desktop-file-validate"
appstreamcli validate --no-net "$prefix/share/metainfo/app.miravo.Miravo.metainfo.xml" || fail "appstreamcli validate"
grep -q "<release version=\"$version\"" "$prefix/share/metainfo/app.miravo.Miravo.metainfo.xml" \
  || fail "the metadata's releases do not list this version, $version"
zcat "$prefix/share/man/man1/Miravo.1.gz" | grep -q -- 'transcribe' || fail "the manual page lacks the command line"
# The application's texts send an installed user to the manual page's models section.
zcat "$prefix/share/man/man1/Miravo.1.gz" | grep -q '^\.SH MODELS' || fail "the manual page lacks its MODELS section"

# The start, as a new user, with the build and the cache hidden behind empty folders in a mount
# namespace of its own (as root in CI; otherwise in a user namespace).
unshare_flags=(-m)
[ "$(id -u)" -eq 0 ] || unshare_flags=(-r -m)
unshare "${unshare_flags[@]}" bash "$here/installed_app_start.sh" "$prefix" "$work" "${hidden[@]}" \
  || fail "the installed application did not start as it should"
echo "installed app ($mode) starts"
