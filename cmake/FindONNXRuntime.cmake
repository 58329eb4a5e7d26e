# Finds ONNX Runtime in the dependency cache prefix that scripts/bootstrap fills.
set(_ort_version 1.31.1)
set(_cache "$ENV{XDG_CACHE_HOME}")
if(NOT _cache)
  set(_cache "$ENV{HOME}/.cache")
endif()
set(_ort_hint "${_cache}/miravo-deps/onnxruntime-${_ort_version}")

find_path(ONNXRuntime_INCLUDE_DIR NAMES onnxruntime_c_api.h HINTS "${_ort_hint}/include" NO_DEFAULT_PATH)
find_library(ONNXRuntime_LIBRARY NAMES onnxruntime libonnxruntime.so.1 HINTS "${_ort_hint}/lib" NO_DEFAULT_PATH)

include(FindPackageHandleStandardArgs)
find_package_handle_standard_args(ONNXRuntime
  REQUIRED_VARS ONNXRuntime_LIBRARY ONNXRuntime_INCLUDE_DIR
  VERSION_VAR _ort_version
  FAIL_MESSAGE "ONNX Runtime not found under ${_ort_hint}: run scripts/bootstrap")

if(ONNXRuntime_FOUND AND NOT TARGET ONNXRuntime::onnxruntime)
  add_library(ONNXRuntime::onnxruntime SHARED IMPORTED)
  set_target_properties(ONNXRuntime::onnxruntime PROPERTIES
    IMPORTED_LOCATION "${ONNXRuntime_LIBRARY}"
    IMPORTED_SONAME "libonnxruntime.so.1"
    INTERFACE_INCLUDE_DIRECTORIES "${ONNXRuntime_INCLUDE_DIR}")
  # The library lives outside the system paths: CMake puts its folder into the run path of what it
  # builds, and installing swaps that for the installed tree's own library folder.
  # The headers alone, for code that opens the library on first use rather than linking it. Its folder
  # joins the build tree's run path, where such code's dlopen looks; installing replaces it as above.
  add_library(ONNXRuntime::headers INTERFACE IMPORTED)
  set_target_properties(ONNXRuntime::headers PROPERTIES INTERFACE_INCLUDE_DIRECTORIES "${ONNXRuntime_INCLUDE_DIR}")
  get_filename_component(_ort_libdir "${ONNXRuntime_LIBRARY}" DIRECTORY)
  list(APPEND CMAKE_BUILD_RPATH "${_ort_libdir}")
endif()
