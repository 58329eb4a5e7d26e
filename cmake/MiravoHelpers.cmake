# Shared build rules of every module.

set(MIRAVO_WARNINGS -Wall -Wextra -Wno-missing-field-initializers)
# GCC 12's known false positives, silenced for that compiler only: -Wrestrict inside libstdc++'s own
# std::string concatenation ("accessing 9223372036854775810 or more bytes ... may overlap", GCC bugs 105329
# and 105651), and -Wmaybe-uninitialized on a std::string's or std::optional's unused storage (GCC bugs
# 105562 and 80635). Clang's build, which fails on any warning, still checks uninitialized reads.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_GREATER_EQUAL 12
   AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
  list(APPEND MIRAVO_WARNINGS -Wno-restrict -Wno-maybe-uninitialized)
endif()
set(MIRAVO_SANITIZER_FLAGS -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
# Test programs leave out UBSan's null and alignment checks, which it puts on every member access and
# reference: a quarter of a test unit's compile time under the sanitizers. AddressSanitizer still stops at a
# null access, the tests' own code unpacks no binary data, and the code they test keeps every check.
set(MIRAVO_TEST_SANITIZER_FLAGS -fno-sanitize=null,alignment)
set(MIRAVO_TSAN_FLAGS -fsanitize=thread -fno-omit-frame-pointer)
# Our code and libstdc++ ask __SANITIZE_ADDRESS__ / __SANITIZE_THREAD__ which sanitizer is on; GCC defines
# them, clang 14 only answers __has_feature.
if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  list(APPEND MIRAVO_SANITIZER_FLAGS -D__SANITIZE_ADDRESS__)
  list(APPEND MIRAVO_TSAN_FLAGS -D__SANITIZE_THREAD__)
endif()

# Applies the project's flags to a target of ours (never to third-party code). TEST: a test or benchmark program.
function(miravo_target_defaults target)
  cmake_parse_arguments(D "TEST" "" "" ${ARGN})
  target_compile_options(${target} PRIVATE ${MIRAVO_WARNINGS})
  if(MIRAVO_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
  target_include_directories(${target} PUBLIC $<BUILD_INTERFACE:${MIRAVO_ROOT}>)
  if(MIRAVO_FUZZ)
    # Every unit of ours carries libFuzzer's coverage hooks; only the fuzz programs link its main.
    target_compile_options(${target} PRIVATE ${MIRAVO_SANITIZER_FLAGS} -fsanitize=fuzzer-no-link)
    target_link_options(${target} PUBLIC -fsanitize=address,undefined)
  elseif(MIRAVO_SANITIZE)
    target_compile_options(${target} PRIVATE ${MIRAVO_SANITIZER_FLAGS})
    if(D_TEST)
      target_compile_options(${target} PRIVATE ${MIRAVO_TEST_SANITIZER_FLAGS})
    endif()
    target_link_options(${target} PUBLIC -fsanitize=address,undefined)
  elseif(MIRAVO_TSAN)
    target_compile_options(${target} PRIVATE ${MIRAVO_TSAN_FLAGS})
    target_link_options(${target} PUBLIC -fsanitize=thread)
  endif()
endfunction()

# Compiles the target's units sixteen at a time (BATCH: another number). Under the sanitizers most of a unit's
# compile time goes to instrumenting the same standard-library, JSON and GoogleTest code again; a batch
# instruments it once.
function(miravo_unity_build target)
  cmake_parse_arguments(U "" "BATCH" "" ${ARGN})
  if(NOT U_BATCH)
    set(U_BATCH 16)
  endif()
  set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${U_BATCH})
  # A type in an unnamed namespace reads as a header's type once its unit is included (GCC's warning).
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    target_compile_options(${target} PRIVATE -Wno-subobject-linkage)
  endif()
endfunction()

# A QML module's files compiled ahead of time: qmlcachegen writes one C++ unit per QML file, each parsing
# the same large QML engine headers for a little generated code, so they compile in batches too (each
# unit keeps its code in a namespace of its own). Their code is small, so a batch takes more of them.
function(miravo_unity_qml_module target)
  if(MIRAVO_UNITY_LIBS)
    miravo_unity_build(${target})
    set_target_properties(${target} PROPERTIES UNITY_BUILD_BATCH_SIZE 24)
  endif()
endfunction()

# The sanitizer build compiles the target at -O1, the speed AddressSanitizer's own authors advise: for the
# libraries whose loops the tests run millions of times, where unoptimised every container access and
# small helper is a call with checks of its own. The checks stay; -O1 roughly doubles a unit's compile time,
# so it is kept to the libraries that the test time goes to.
function(miravo_optimise_when_sanitized target)
  if(MIRAVO_SANITIZE)
    target_compile_options(${target} PRIVATE $<$<CONFIG:Debug>:-O1>)
  endif()
endfunction()

# A library's batches hold twice as many: a fifth to a quarter less compile time again (two batches of sixteen
# of the core library 12.8 and 18.8 s, each pair as one 9.5 and 15.4 s; the speech engines' 11.6 and 17.9 s,
# as one 8.6 and 13.3 s). The test programs keep sixteen: their files' helpers of one name (a `term` in two
# files' unnamed namespaces) would meet in larger batches.
set(MIRAVO_LIBRARY_UNITY_BATCH 32)

# miravo_add_library(NAME SOURCES ... [PUBLIC_LIBS ...] [PRIVATE_LIBS ...])
# A module of headers only (no SOURCES) is an INTERFACE target that carries its include path and links.
function(miravo_add_library name)
  cmake_parse_arguments(L "" "" "SOURCES;PUBLIC_LIBS;PRIVATE_LIBS" ${ARGN})
  if(L_SOURCES)
    add_library(${name} STATIC ${L_SOURCES})
    miravo_target_defaults(${name})
    if(MIRAVO_UNITY_LIBS)
      miravo_unity_build(${name} BATCH ${MIRAVO_LIBRARY_UNITY_BATCH})
    endif()
    target_link_libraries(${name} PUBLIC ${L_PUBLIC_LIBS} PRIVATE ${L_PRIVATE_LIBS})
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE $<BUILD_INTERFACE:${MIRAVO_ROOT}>)
    target_link_libraries(${name} INTERFACE ${L_PUBLIC_LIBS})
  endif()
endfunction()

# miravo_export_fixture(TARGET DEFINE DIR): a target that writes test data into DIR; whatever uses it
# (miravo_use_fixtures, or FIXTURES of miravo_add_test/miravo_add_bench) builds it first and is compiled
# with DEFINE naming DIR (miravo_build_path), so the folder is named in one place.
function(miravo_export_fixture target define dir)
  set_target_properties(${target} PROPERTIES MIRAVO_FIXTURE_DEFINE ${define} MIRAVO_FIXTURE_DIR ${dir})
endfunction()

# miravo_build_path(OUT path): a C++ expression for `path`, a file or folder inside the build tree
# (generator expressions allowed), that the program resolves from its own location at run time
# (platform/foundation/testing/TestPaths.h). Test units name their trees and fixtures this way: an absolute
# path on a compile line differs in every clone, so a fresh clone, which CI always is, missed the
# compiler cache on every test unit.
function(miravo_build_path out path)
  set(${out} "platform::testing::inBuildTree(\"$<PATH:RELATIVE_PATH,${path},${CMAKE_BINARY_DIR}>\")"
    PARENT_SCOPE)
endfunction()

# A definition made by miravo_build_path names platform::testing's calls: the build that defines it also
# includes their header in every unit of the target, so each file compiles on its own whether or not its
# own includes or a unity batch's neighbours bring the header (a file-relative path, found through the
# include path, so that every checkout compiles the same command).
function(miravo_declare_build_paths target)
  target_compile_options(${target} PRIVATE -include platform/foundation/testing/TestPaths.h)
endfunction()

# The checkout and the build tree of a test or benchmark program, found the same way.
function(miravo_name_trees target)
  target_compile_definitions(${target} PRIVATE
    "MIRAVO_SOURCE_DIR=platform::testing::sourceTree()" "MIRAVO_BINARY_DIR=platform::testing::buildTree()")
  miravo_declare_build_paths(${target})
endfunction()

function(miravo_use_fixtures consumer)
  foreach(fixture ${ARGN})
    get_target_property(define ${fixture} MIRAVO_FIXTURE_DEFINE)
    get_target_property(dir ${fixture} MIRAVO_FIXTURE_DIR)
    if(NOT define OR NOT dir)
      message(FATAL_ERROR "${fixture} exports no folder (miravo_export_fixture)")
    endif()
    add_dependencies(${consumer} ${fixture})
    miravo_build_path(expression "${dir}")
    target_compile_definitions(${consumer} PRIVATE ${define}=${expression})
    miravo_declare_build_paths(${consumer})
  endforeach()
endfunction()

# The sanitizer defaults and the skipped-suite marker, compiled once for every test program. An object
# library, not an archive: nothing refers to these symbols by name (the sanitizer runtime looks them up,
# the marker registers itself), so a linker would leave an archive's copy out.
function(miravo_test_support_objects)
  if(TARGET miravo_test_support)
    return()
  endif()
  add_library(miravo_test_support OBJECT ${MIRAVO_ROOT}/cmake/SanitizerDefaults.cpp
    ${MIRAVO_ROOT}/cmake/TestProgramListener.cpp)
  miravo_target_defaults(miravo_test_support)
  target_link_libraries(miravo_test_support PRIVATE GTest::gtest)
endfunction()

# GoogleTest's, JSON's and the standard library's headers, parsed once for all test programs: a second or
# more of every test unit's sanitizer build went to them. Clang refuses a header built with other options than
# the unit's, and one header serves every program: so each compiles as position-independent code with
# -pthread, as those linking Qt or GLib must anyway (an executable loses nothing by it; all link threads).
set(MIRAVO_TEST_HEADER_FLAGS -fPIC -pthread)
function(miravo_test_headers)
  if(TARGET miravo_test_headers)
    return()
  endif()
  add_library(miravo_test_headers OBJECT ${MIRAVO_ROOT}/cmake/TestHeaders.cpp)
  miravo_target_defaults(miravo_test_headers TEST)
  target_compile_options(miravo_test_headers PRIVATE ${MIRAVO_TEST_HEADER_FLAGS})
  target_link_libraries(miravo_test_headers PRIVATE GTest::gtest nlohmann_json::nlohmann_json)
  target_precompile_headers(miravo_test_headers PRIVATE <gtest/gtest.h> <nlohmann/json.hpp> <algorithm> <atomic>
    <chrono> <filesystem> <fstream> <functional> <map> <mutex> <optional> <random> <sstream> <string> <thread>
    <vector>)
endfunction()

# miravo_add_test(NAME SOURCES ... LIBS ... [FIXTURES ...] [LABEL session|model] [SERIAL] [OWN_SESSION]
#                 [SEPARATE_UNITS] [LOCK resource] [CASE_SUITES suite...] [LONG suite-or-case...]
#                 [TWO_CORES case...])
# One GoogleTest program per module; CTest sees each suite as a test "Program.Suite", so `ctest -j`
# spreads them (cmake/MiravoTestSuites.cmake).
# Sanitizer options travel inside the binaries (cmake/SanitizerDefaults.cpp), not in the environment.
function(miravo_add_test name)
  if(NOT MIRAVO_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(T "SERIAL;OWN_SESSION;SEPARATE_UNITS;REGISTERED_BY_CALLER" "LABEL;LOCK"
    "SOURCES;LIBS;FIXTURES;CASE_SUITES;LONG;TWO_CORES" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  miravo_target_defaults(${name} TEST)
  miravo_test_support_objects()
  target_link_libraries(${name} PRIVATE ${T_LIBS} miravo_test_support GTest::gmock GTest::gtest_main
    Threads::Threads)
  miravo_name_trees(${name})
  # SEPARATE_UNITS: units that cannot share one (X11's macros beside Qt, say) compile apart.
  if(MIRAVO_UNITY_TESTS AND NOT T_SEPARATE_UNITS)
    miravo_unity_build(${name})
  endif()
  # Every source still includes what it uses: a plain build has no such header
  # (scripts/check_compiles_alone.py checks the changed ones without it).
  if(MIRAVO_PCH_TESTS)
    miravo_test_headers()
    target_compile_options(${name} PRIVATE ${MIRAVO_TEST_HEADER_FLAGS})
    target_precompile_headers(${name} REUSE_FROM miravo_test_headers)
  endif()
  miravo_use_fixtures(${name} ${T_FIXTURES})
  # REGISTERED_BY_CALLER: a program that runs only inside something the caller starts around it (a real
  # desktop): the caller adds its tests.
  if(T_REGISTERED_BY_CALLER)
    return()
  endif()
  # Session cases drive daemons, windows and players of the shared session: each runs in a process of
  # its own. CASE_SUITES names other suites whose cases are long enough to spread over the cores.
  set(case_suites ${T_CASE_SUITES})
  if(T_LABEL STREQUAL "session")
    set(case_suites "*")
  endif()
  set(props "")
  if(T_LABEL)
    list(APPEND props LABELS ${T_LABEL})
  endif()
  # scripts/test hands ctest two pools (a resource file): one place a core for the tests
  # that compute, and slots of their own for the session tests, which mostly wait on windows, daemons and
  # real-time audio. On two cores a session case no longer holds one of the two places for minutes while
  # the core beside it idles. Without a resource file ctest ignores this.
  if(T_LABEL STREQUAL "session")
    list(APPEND props RESOURCE_GROUPS sessions:1)
  else()
    list(APPEND props RESOURCE_GROUPS cpus:1)
  endif()
  # SERIAL: the program's cases run alone; used where cases failed now and then beside other model tests.
  if(T_SERIAL)
    list(APPEND props RUN_SERIAL TRUE)
  endif()
  # LOCK: programs holding the same resource (a gigabyte of model caches, say) run one at a time, but
  # beside everything else, which on two cores costs far less than running alone.
  if(T_LOCK)
    list(APPEND props RESOURCE_LOCK ${T_LOCK})
  endif()
  # OWN_SESSION: each case starts a private desktop session of its own (scripts/test-session: X server,
  # keyboard, sound server, keyring, buses, folders), for cases that type on the keyboard, take the focus
  # or own a bus name. They used to run alone in the shared session; in their own they run beside the
  # rest, which on two cores saves the half hour those cases wait on real time.
  set(launcher "")
  if(T_OWN_SESSION)
    set(launcher env -u MIRAVO_TEST_SESSION_BUS -u MIRAVO_TEST_SESSION "${MIRAVO_ROOT}/scripts/test-session")
  endif()
  # ThreadSanitizer runs the long signal-processing cases several times slower.
  set(case_timeout 300)
  # The longest session cases drive a whole window through the accessibility bus, a round trip per
  # property read: about four minutes on a loaded machine.
  if(T_LABEL STREQUAL "session")
    set(case_timeout 600)
  endif()
  if(MIRAVO_TSAN)
    set(case_timeout 900)
  endif()
  math(EXPR suite_timeout "${case_timeout} * 2")
  set(case_props TIMEOUT ${case_timeout} ${props})
  # A fresh clone has no timings from an earlier run, so ctest would start the long session cases in the
  # order they were listed and the last of them would run on alone: a first guess starts them early.
  if(T_LABEL STREQUAL "session")
    list(APPEND case_props COST 30)
  endif()
  list(APPEND props TIMEOUT ${suite_timeout})
  # LONG: the suites ("Suite") or cases ("Suite.Case") that run for minutes on two cores. A fresh clone's ctest
  # knows no times and starts tests of one cost in the order they are listed: the longest, started last, ran on
  # alone for minutes at the end of the run.
  set(long_props COST ${MIRAVO_LONG_TEST_COST})
  # TWO_CORES: session cases ("Suite.Case") that keep two cores busy themselves for their whole run take two
  # places of the core pool beside their session slot, so on two cores ctest starts nothing that computes
  # beside them (one such case ran past its timeout among four other tests there).
  set(two_core_pools "sessions:1,cpus:2")
  set(list_file "${CMAKE_CURRENT_BINARY_DIR}/${name}_suites.cmake")
  set(include_file "${CMAKE_CURRENT_BINARY_DIR}/${name}_include.cmake")
  file(GENERATE OUTPUT "${include_file}" CONTENT "\
set(MIRAVO_TEST_PROGRAM [==[${name}]==])
set(MIRAVO_TEST_EXE [==[$<TARGET_FILE:${name}>]==])
set(MIRAVO_TEST_LIST [==[${list_file}]==])
set(MIRAVO_TEST_DIR [==[${CMAKE_CURRENT_BINARY_DIR}]==])
set(MIRAVO_TEST_PROPS [==[${props}]==])
set(MIRAVO_TEST_CASE_PROPS [==[${case_props}]==])
set(MIRAVO_TEST_CASE_SUITES [==[${case_suites}]==])
set(MIRAVO_TEST_LONG [==[${T_LONG}]==])
set(MIRAVO_TEST_LONG_PROPS [==[${long_props}]==])
set(MIRAVO_TEST_TWO_CORES [==[${T_TWO_CORES}]==])
set(MIRAVO_TEST_TWO_CORE_POOLS [==[${two_core_pools}]==])
set(MIRAVO_TEST_INCLUDE [==[${include_file}]==])
set(MIRAVO_TEST_LAUNCHER [==[${launcher}]==])
include([==[${MIRAVO_ROOT}/cmake/MiravoTestSuites.cmake]==])
")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${include_file}")
  # The program lists its cases as soon as it is linked, inside the parallel build: listed when ctest
  # starts, the programs were asked one after another, a minute on two cores before the first test ran.
  add_custom_command(TARGET ${name} POST_BUILD
    COMMAND ${CMAKE_COMMAND} -DMIRAVO_TEST_LIST_ONLY=ON -P "${include_file}"
    VERBATIM)
endfunction()

# The first guess of a long test's cost (LONG above, and the long tests added by hand): above every other guess.
set(MIRAVO_LONG_TEST_COST 300)

# miravo_add_bench(NAME SOURCES ... LIBS ... [FIXTURES ...]): a Google Benchmark program under bench/.
function(miravo_add_bench name)
  cmake_parse_arguments(B "" "" "SOURCES;LIBS;FIXTURES" ${ARGN})
  add_executable(${name} ${B_SOURCES} ${MIRAVO_ROOT}/cmake/SanitizerDefaults.cpp)
  miravo_target_defaults(${name} TEST)
  target_link_libraries(${name} PRIVATE ${B_LIBS} benchmark::benchmark Threads::Threads)
  miravo_name_trees(${name})
  miravo_use_fixtures(${name} ${B_FIXTURES})
endfunction()

# miravo_generate_models(TARGET name SCRIPT gen.py OUTPUT_DIR dir OUTPUTS a.onnx ... [DEPENDS file ...] [DEFINE NAME])
# Runs a python3-onnx generator into the build tree, again when it or a DEPENDS file (a module it imports)
# changes; with DEFINE, TARGET exports OUTPUT_DIR as a fixture.
function(miravo_generate_models)
  cmake_parse_arguments(G "" "TARGET;SCRIPT;OUTPUT_DIR;DEFINE" "OUTPUTS;DEPENDS" ${ARGN})
  set(outs)
  foreach(o ${G_OUTPUTS})
    list(APPEND outs "${G_OUTPUT_DIR}/${o}")
  endforeach()
  add_custom_command(
    OUTPUT ${outs}
    COMMAND ${CMAKE_COMMAND} -E make_directory "${G_OUTPUT_DIR}"
    COMMAND /usr/bin/python3 "${G_SCRIPT}" "${G_OUTPUT_DIR}"
    DEPENDS "${G_SCRIPT}" ${G_DEPENDS}
    COMMENT "Generating test models with ${G_SCRIPT}"
    VERBATIM)
  add_custom_target(${G_TARGET} DEPENDS ${outs})
  if(G_DEFINE)
    miravo_export_fixture(${G_TARGET} ${G_DEFINE} "${G_OUTPUT_DIR}")
  endif()
endfunction()

# miravo_embed_files(TARGET target NAME name FILES file...): compiles the files' bytes, unchanged, into
# `target`. Its code includes the generated "embedded/<name>.h", which declares in namespace
# `embedded::<name>` one function per file, named after the file with every character that cannot
# stand in a C++ name replaced by "_" (texts/base.en.txt gives `base_en_txt()`), returning the bytes.
function(miravo_embed_files)
  cmake_parse_arguments(E "" "TARGET;NAME" "FILES" ${ARGN})
  set(dir ${CMAKE_CURRENT_BINARY_DIR}/embedded)
  set(header ${dir}/${E_NAME}.h)
  set(source ${dir}/${E_NAME}.cpp)
  set(inputs "")
  foreach(file ${E_FILES})
    get_filename_component(absolute ${file} ABSOLUTE)
    list(APPEND inputs ${absolute})
  endforeach()
  # A list cannot pass through one -D argument of a command line; "|" stands for its separator.
  string(REPLACE ";" "|" joined "${inputs}")
  add_custom_command(OUTPUT ${header} ${source}
    COMMAND ${CMAKE_COMMAND} -DNAME=${E_NAME} -DHEADER=${header} -DSOURCE=${source} -DFILES=${joined}
            -P ${MIRAVO_ROOT}/cmake/EmbedFiles.cmake
    DEPENDS ${inputs} ${MIRAVO_ROOT}/cmake/EmbedFiles.cmake
    VERBATIM)
  target_sources(${E_TARGET} PRIVATE ${source} ${header})
  target_include_directories(${E_TARGET} PRIVATE ${CMAKE_CURRENT_BINARY_DIR})
endfunction()

# The tests this folder adds with a plain add_test take a place of the pool miravo_add_test's own tests
# of their label take (scripts/test's resource file); call at the folder's end.
function(miravo_folder_tests_take_a_core)
  get_property(tests DIRECTORY PROPERTY TESTS)
  foreach(test IN LISTS tests)
    get_test_property(${test} RESOURCE_GROUPS groups)
    get_test_property(${test} LABELS labels)
    if(groups)
    elseif("session" IN_LIST labels)
      set_tests_properties(${test} PROPERTIES RESOURCE_GROUPS sessions:1)
    else()
      set_tests_properties(${test} PROPERTIES RESOURCE_GROUPS cpus:1)
    endif()
  endforeach()
endfunction()
