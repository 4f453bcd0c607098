# Build helpers: one static library per source folder, warnings and sanitizers set in one place.

# ccache, asked for with KX_CCACHE (the project's scripts do; a plain build
# leaves the builder's home alone), with the repository root as its base
# folder and the current folder left out of the hash: a clone in another
# folder (as CI makes) finds what an earlier build of the same sources
# cached. Only when its cache folder can be made: where the home cannot be
# written (a package build chroot) ccache would fail every compile, so the
# compiler runs by itself.
if(KX_CCACHE AND NOT CMAKE_CXX_COMPILER_LAUNCHER)
  find_program(KX_CCACHE_PROGRAM ccache)
  if(NOT KX_CCACHE_PROGRAM)
    message(STATUS "ccache not used: not found")
    set(KX_CCACHE_PROGRAM "")
  else()
    execute_process(COMMAND ${KX_CCACHE_PROGRAM} --get-config cache_dir OUTPUT_VARIABLE KX_CCACHE_DIR
                    OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE KX_CCACHE_ASKED ERROR_QUIET)
    if(KX_CCACHE_ASKED EQUAL 0 AND KX_CCACHE_DIR)
      execute_process(COMMAND ${CMAKE_COMMAND} -E make_directory ${KX_CCACHE_DIR}
                      RESULT_VARIABLE KX_CCACHE_MADE OUTPUT_QUIET ERROR_QUIET)
      if(NOT KX_CCACHE_MADE EQUAL 0)
        message(STATUS "ccache not used: its cache folder ${KX_CCACHE_DIR} cannot be made")
        set(KX_CCACHE_PROGRAM "")
      endif()
    endif()
  endif()
  if(KX_CCACHE_PROGRAM)
    set(KX_LAUNCHER ${CMAKE_COMMAND} -E env CCACHE_BASEDIR=${PROJECT_SOURCE_DIR}
        CCACHE_NOHASHDIR=true ${KX_CCACHE_PROGRAM})
    set(CMAKE_C_COMPILER_LAUNCHER ${KX_LAUNCHER})
    set(CMAKE_CXX_COMPILER_LAUNCHER ${KX_LAUNCHER})
  endif()
endif()

# Floating point must give the same bits everywhere: no contraction into FMA, no fast-math.
add_compile_options(-ffp-contract=off -fno-fast-math)

if(KX_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined -fno-sanitize-recover=undefined)
endif()
if(KX_FUZZ)
  # The libraries the fuzz targets call get coverage and the sanitizers too;
  # the first undefined behaviour stops the run, so it leaves a reproducer.
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined
                      -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined -fno-sanitize-recover=undefined)
endif()
if(KX_TSAN)
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
endif()

# GCC notes that eight-float vectors pass otherwise with AVX than without;
# the renderer's eight-lane helpers are always inlined into AVX2 functions
# (platform/gpu/Lanes.h), so no such value crosses a call. Warnings are
# errors only with KX_WERROR (the project's test, benchmark and fuzz scripts
# ask for it): a newer compiler's new warning must not break a user's or a
# distribution's build of a release.
set(KX_WARNINGS -Wall -Wextra $<$<CXX_COMPILER_ID:GNU>:-Wno-psabi>)
if(KX_WERROR)
  list(APPEND KX_WARNINGS -Werror)
endif()

# kx_library(<name> SOURCES ... DEPS ...): a static library of framework code,
# included from the repository root.
function(kx_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS;SYSTEM_LIBS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_compile_options(${name} PRIVATE ${KX_WARNINGS})
  target_link_libraries(${name} PUBLIC ${ARG_DEPS} PRIVATE ${ARG_SYSTEM_LIBS})
endfunction()

# kx_module_slices(<target> <array> <slices...>): gives the program a
# nullptr-terminated array named <array> of the module tables it starts, in
# the form its main (tests/TestMain.cpp, bench/BenchMain.cpp) expects.
function(kx_module_slices target array)
  set(slices_cpp "${CMAKE_CURRENT_BINARY_DIR}/${target}_slices.cpp")
  set(text "#include \"core/Modules.h\"\n")
  foreach(s ${ARGN})
    string(APPEND text "extern const TModuleSlice ${s};\n")
  endforeach()
  string(APPEND text "extern const TModuleSlice* const ${array}[];\nconst TModuleSlice* const ${array}[] = {")
  foreach(s ${ARGN})
    string(APPEND text "&${s}, ")
  endforeach()
  string(APPEND text "nullptr};\n")
  file(GENERATE OUTPUT ${slices_cpp} CONTENT "${text}")
  target_sources(${target} PRIVATE ${slices_cpp})
endfunction()

# kx_xvfb_test(<name> TIMEOUT <seconds> [ENVIRONMENT <var=value>...]
#              COMMAND <program> <arg>...): <program> run by scripts/xvfb-test
# on a virtual X server of its own, labelled "xvfb" and skipped (code 77)
# where Xvfb is missing. The command is kept as the test's KX_COMMAND, from
# which kx_wm_pass adds the passes under window managers.
function(kx_xvfb_test name)
  cmake_parse_arguments(ARG "" "TIMEOUT" "ENVIRONMENT;COMMAND" ${ARGN})
  set(command ${PROJECT_SOURCE_DIR}/scripts/xvfb-test ${ARG_COMMAND})
  add_test(NAME ${name} COMMAND ${command})
  set_tests_properties(${name} PROPERTIES KX_COMMAND "${command}" SKIP_RETURN_CODE 77 TIMEOUT ${ARG_TIMEOUT}
                       LABELS xvfb)
  if(ARG_ENVIRONMENT)
    set_tests_properties(${name} PROPERTIES ENVIRONMENT "${ARG_ENVIRONMENT}")
  endif()
endfunction()

# kx_wm_pass(<test> <manager>...): the test <test> (already added) again as
# <test>_<manager>, with that window manager running on its virtual X server
# (scripts/xvfb-test reads KX_TEST_WM), labelled "xvfb" and "wm".
function(kx_wm_pass test)
  get_test_property(${test} ENVIRONMENT env)
  get_test_property(${test} TIMEOUT timeout)
  get_test_property(${test} KX_COMMAND command)
  foreach(wm ${ARGN})
    add_test(NAME ${test}_${wm} COMMAND ${command})
    if(NOT env)
      set(env "")
    endif()
    set_tests_properties(${test}_${wm} PROPERTIES ENVIRONMENT "${env};KX_TEST_WM=${wm}" SKIP_RETURN_CODE 77
                         LABELS "xvfb;wm")
    if(timeout)
      set_tests_properties(${test}_${wm} PROPERTIES TIMEOUT ${timeout})
    endif()
  endforeach()
endfunction()

# kx_test(<name> SLICES <module slices> SOURCES ... DEPS ... [LABELS ...] [XVFB]):
# one GoogleTest executable run under ctest. SLICES names the module tables
# (PlatformModules, CoreModules, ...) the test environment starts and stops.
# XVFB runs the binary on the X11 backend under a virtual X server that
# scripts/xvfb-test starts itself (Xvfb -displayfd, one 1280x800x24 screen, a
# free display number of its own) with the label "xvfb"; the test is skipped
# (code 77) where Xvfb is missing. The others run headless, as asked for by
# KX_PLATFORM=headless.
function(kx_test name)
  cmake_parse_arguments(ARG "XVFB" "" "SOURCES;DEPS;SLICES;LABELS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES} ${PROJECT_SOURCE_DIR}/tests/TestMain.cpp
                 ${PROJECT_SOURCE_DIR}/tests/TestSupport.cpp)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  target_compile_options(${name} PRIVATE ${KX_WARNINGS})
  # The pinned font configuration the test main points fontconfig at.
  target_compile_definitions(${name} PRIVATE KX_TEST_FONTS_CONF="${PROJECT_SOURCE_DIR}/tests/data/fonts.conf")
  kx_module_slices(${name} KxTestSlices ${ARG_SLICES})
  find_package(GTest REQUIRED)
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gmock)
  if(ARG_XVFB)
    # A pump that never wakes hangs rather than fails: the time-out turns
    # that into a failure well before ctest's default.
    kx_xvfb_test(${name} TIMEOUT 300 ENVIRONMENT KX_PLATFORM=x11 KX_TEST_PLATFORM=x11
                 COMMAND $<TARGET_FILE:${name}>)
    list(APPEND ARG_LABELS xvfb)
    kx_wm_pass(${name} openbox)
  else()
    add_test(NAME ${name} COMMAND ${name})
    set_tests_properties(${name} PROPERTIES ENVIRONMENT "KX_PLATFORM=headless")
  endif()
  if(ARG_LABELS)
    set_tests_properties(${name} PROPERTIES LABELS "${ARG_LABELS}")
  endif()
  # Tests labelled "threads" also run under ThreadSanitizer (target threads_tests).
  if("threads" IN_LIST ARG_LABELS)
    if(NOT TARGET threads_tests)
      add_custom_target(threads_tests)
    endif()
    add_dependencies(threads_tests ${name})
  endif()
endfunction()
