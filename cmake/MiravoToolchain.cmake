# How the tree is compiled and linked: the compiler cache and the linker.

find_program(CCACHE_PROGRAM ccache)
if(CCACHE_PROGRAM)
  # base_dir and no hashed working folder make objects reusable across checkouts of the tree (worktrees,
  # CI's fresh clone).
  set(MIRAVO_CCACHE_ENV CCACHE_BASEDIR=${CMAKE_CURRENT_SOURCE_DIR} CCACHE_NOHASHDIR=1)
  # Without these ccache compiles every unit that reads a precompiled header (MIRAVO_PCH_TESTS) uncached;
  # CMake builds the header without a timestamp, as ccache needs of clang's.
  list(APPEND MIRAVO_CCACHE_ENV CCACHE_SLOPPINESS=pch_defines,time_macros)
  # Unity units include their sources by absolute path, and __FILE__ and the debug information name
  # them: seen from the checkout's root instead, a second checkout compiles to the same objects.
  add_compile_options(-ffile-prefix-map=${CMAKE_CURRENT_SOURCE_DIR}=.)
  set(CMAKE_C_COMPILER_LAUNCHER /usr/bin/env ${MIRAVO_CCACHE_ENV} ${CCACHE_PROGRAM})
  set(CMAKE_CXX_COMPILER_LAUNCHER /usr/bin/env ${MIRAVO_CCACHE_ENV} ${CCACHE_PROGRAM})
endif()

# The sanitizer build links some seventy programs against large instrumented archives; GNU ld spends
# most of that time on one core, lld a fraction of it.
option(MIRAVO_LLD "Link with lld when the compiler can use it" OFF)
if(MIRAVO_LLD)
  include(CheckLinkerFlag)
  check_linker_flag(CXX -fuse-ld=lld MIRAVO_HAVE_LLD)
  if(MIRAVO_HAVE_LLD)
    add_link_options(-fuse-ld=lld)
  else()
    message(STATUS "lld is not installed (scripts/bootstrap installs it): linking with the default linker")
  endif()
endif()
