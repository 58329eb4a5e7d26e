# Finds the static whisper.cpp + ggml build in the dependency cache prefix that scripts/bootstrap fills.
set(_whisper_version 1.9.1)
set(_cache "$ENV{XDG_CACHE_HOME}")
if(NOT _cache)
  set(_cache "$ENV{HOME}/.cache")
endif()
set(_whisper_hint "${_cache}/miravo-deps/whisper-${_whisper_version}")

find_path(Whisper_INCLUDE_DIR NAMES whisper.h HINTS "${_whisper_hint}/include" NO_DEFAULT_PATH)
find_library(Whisper_LIBRARY NAMES libwhisper.a HINTS "${_whisper_hint}/lib" NO_DEFAULT_PATH)
find_library(Whisper_GGML_LIBRARY NAMES libggml.a HINTS "${_whisper_hint}/lib" NO_DEFAULT_PATH)
find_library(Whisper_GGML_BASE_LIBRARY NAMES libggml-base.a HINTS "${_whisper_hint}/lib" NO_DEFAULT_PATH)
find_library(Whisper_GGML_CPU_LIBRARY NAMES libggml-cpu.a HINTS "${_whisper_hint}/lib" NO_DEFAULT_PATH)
find_program(Whisper_CLI NAMES whisper-cli HINTS "${_whisper_hint}/bin" NO_DEFAULT_PATH)

include(FindPackageHandleStandardArgs)
find_package_handle_standard_args(Whisper
  REQUIRED_VARS Whisper_LIBRARY Whisper_GGML_LIBRARY Whisper_GGML_BASE_LIBRARY Whisper_GGML_CPU_LIBRARY Whisper_INCLUDE_DIR
  VERSION_VAR _whisper_version
  FAIL_MESSAGE "whisper.cpp not found under ${_whisper_hint}: run scripts/bootstrap")

if(Whisper_FOUND AND NOT TARGET Whisper::whisper)
  add_library(Whisper::whisper INTERFACE IMPORTED)
  set_target_properties(Whisper::whisper PROPERTIES INTERFACE_INCLUDE_DIRECTORIES "${Whisper_INCLUDE_DIR}")
  # Static archives depend on each other: list them in link order and let the linker revisit them.
  target_link_libraries(Whisper::whisper INTERFACE
    "-Wl,--start-group" "${Whisper_LIBRARY}" "${Whisper_GGML_LIBRARY}" "${Whisper_GGML_BASE_LIBRARY}"
    "${Whisper_GGML_CPU_LIBRARY}" "-Wl,--end-group" Threads::Threads m dl)
endif()
