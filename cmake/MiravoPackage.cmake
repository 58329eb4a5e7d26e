# The Debian package: `cpack -G DEB` in a build folder packs what `cmake --install` puts into /usr.
# dpkg-shlibdeps finds the libraries the binary links; the rest below are loaded at run time.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME miravo)
set(CPACK_PACKAGE_VENDOR "The Miravo developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "speech to text for dictation and meetings")
set(CPACK_PACKAGE_CONTACT "The Miravo developers <developers@miravo.app>")
# Where the libraries that are not Debian packages go, beside the binary's prefix (LorvanApp/Install).
set(MIRAVO_PRIVATE_LIBDIR lib/miravo)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
# Installing and packing take what is built and build nothing, so the package of a built tree takes seconds.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
  OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# CPack puts the summary above it as the synopsis and indents it as Debian's control file wants.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "Miravo turns speech into text on this computer. Hold a key, speak and
release: the words are recognised locally and pasted into the focused
application, optionally polished by a language model first.

In meetings it records the microphone and the call's audio as two tracks,
transcribes them live, tells the speakers apart and files a summary into
a searchable library.")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# ONNX Runtime comes with the package, so no other package has to provide it.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS "usr/${MIRAVO_PRIVATE_LIBDIR}")

# FFmpeg is opened by soname when a file needs it; Debian names its packages after those sonames.
set(_ffmpeg_packages)
foreach(library avcodec avformat avutil)
  string(REGEX MATCH "^[0-9]+" _major "${FFMPEG_lib${library}_VERSION}")
  list(APPEND _ffmpeg_packages "lib${library}${_major}")
endforeach()
list(JOIN _ffmpeg_packages ", " _ffmpeg_packages)
# The window system's plugins, the Qt Quick modules the views import, the icon engine for the
# desktop's icons, OpenBLAS (opened at the first matrix product), PipeWire's daemon for the microphone
# and the call's audio, and the CA bundle without which libcurl refuses every HTTPS request (model
# downloads, endpoints).
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins, qml6-module-qtquick, qml6-module-qtquick-controls, \
qml6-module-qtquick-templates, qml6-module-qtquick-window, qml6-module-qtquick-layouts, \
qml6-module-qtqml-workerscript, libqt6svg6, ${_ffmpeg_packages}, libopenblas0, pipewire, ca-certificates")
# The secret service that keeps the endpoint keys, the session manager that connects PipeWire's
# streams, and the link opener.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "gnome-keyring | keepassxc | kwalletmanager, wireplumber, xdg-utils")
include(CPack)
