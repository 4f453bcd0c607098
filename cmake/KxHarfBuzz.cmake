# HarfBuzz as an archive, for programs that link the text libraries from
# archives (platform/CMakeLists.txt, KX_STATIC_TEXT). Debian ships HarfBuzz
# only as a shared library, which brings GLib, PCRE2 and Graphite along:
# four libraries for the loader to map and relocate before main. The archive
# is built from Debian's own source of the release the system library is
# (the source package's only patch touches the tests), with the options its
# build gives the library but for GLib, ICU, Cairo and Graphite, which
# nothing here calls: shaping gives the same glyphs and positions either way
# for fonts without Graphite tables, which Core Text does not read either.
#
# The source is fetched once into KX_DEPS_DIR and checked against the hash
# the source package's signed description gives. Without it (offline, or a
# system library of another release) KX_HARFBUZZ_ARCHIVE stays empty and
# the programs link the shared library.

set(KX_HARFBUZZ_RELEASE 6.0.0)
set(KX_HARFBUZZ_TARBALL harfbuzz_${KX_HARFBUZZ_RELEASE}+dfsg.orig.tar.xz)
set(KX_HARFBUZZ_SHA256 89266cb363e49b6aa999eda04ca25b0d234a69ad9304679631371f4697652368)
set(KX_HARFBUZZ_URL http://deb.debian.org/debian/pool/main/h/harfbuzz/${KX_HARFBUZZ_TARBALL})
if(DEFINED ENV{XDG_CACHE_HOME} AND IS_ABSOLUTE "$ENV{XDG_CACHE_HOME}")
  set(KX_DEPS_DEFAULT "$ENV{XDG_CACHE_HOME}/kx-deps")
else()
  set(KX_DEPS_DEFAULT "$ENV{HOME}/.cache/kx-deps")
endif()
set(KX_DEPS_DIR "${KX_DEPS_DEFAULT}" CACHE PATH "Where third-party sources are fetched to")

set(KX_HARFBUZZ_ARCHIVE "")

function(kx_harfbuzz_source OUT)
  set(${OUT} "" PARENT_SCOPE)
  set(Root "${KX_DEPS_DIR}/harfbuzz-${KX_HARFBUZZ_RELEASE}")
  if(EXISTS "${Root}/src/harfbuzz.cc")
    set(${OUT} "${Root}" PARENT_SCOPE)
    return()
  endif()
  file(MAKE_DIRECTORY "${KX_DEPS_DIR}")
  # Two builds configuring at once (a Debug and a Release tree) fetch one
  # at a time: the second finds the first's source when the lock is free.
  file(LOCK "${KX_DEPS_DIR}/harfbuzz.lock" GUARD FUNCTION TIMEOUT 600 RESULT_VARIABLE Locked)
  if(NOT Locked EQUAL 0)
    message(STATUS "HarfBuzz source not taken (${Locked}): the shared library is linked")
    return()
  endif()
  if(EXISTS "${Root}/src/harfbuzz.cc")
    set(${OUT} "${Root}" PARENT_SCOPE)
    return()
  endif()
  set(Tarball "${KX_DEPS_DIR}/${KX_HARFBUZZ_TARBALL}")
  file(DOWNLOAD "${KX_HARFBUZZ_URL}" "${Tarball}" TIMEOUT 120 STATUS Status)
  list(GET Status 0 Code)
  list(GET Status 1 Why)
  if(Code EQUAL 0)
    file(SHA256 "${Tarball}" Got)
    if(NOT Got STREQUAL KX_HARFBUZZ_SHA256)
      set(Code 1)
      set(Why "its hash is ${Got}")
    endif()
  endif()
  if(NOT Code EQUAL 0)
    file(REMOVE "${Tarball}")
    message(STATUS "HarfBuzz source not taken (${Why}): the shared library is linked")
    return()
  endif()
  # Extracted beside, then moved in whole, so a half extraction is never
  # taken for the source.
  set(Part "${KX_DEPS_DIR}/harfbuzz-part")
  file(REMOVE_RECURSE "${Part}")
  file(ARCHIVE_EXTRACT INPUT "${Tarball}" DESTINATION "${Part}"
       PATTERNS "harfbuzz-${KX_HARFBUZZ_RELEASE}/src" "harfbuzz-${KX_HARFBUZZ_RELEASE}/COPYING")
  file(RENAME "${Part}/harfbuzz-${KX_HARFBUZZ_RELEASE}" "${Root}")
  file(REMOVE_RECURSE "${Part}")
  file(REMOVE "${Tarball}")
  set(${OUT} "${Root}" PARENT_SCOPE)
endfunction()

if(HARFBUZZ_VERSION VERSION_EQUAL KX_HARFBUZZ_RELEASE AND FREETYPE_INCLUDE_DIRS)
  kx_harfbuzz_source(KX_HARFBUZZ_ROOT)
  if(KX_HARFBUZZ_ROOT)
    # One translation unit holds the whole library.
    add_library(kx_harfbuzz STATIC EXCLUDE_FROM_ALL "${KX_HARFBUZZ_ROOT}/src/harfbuzz.cc")
    set_target_properties(kx_harfbuzz PROPERTIES CXX_STANDARD 11 CXX_EXTENSIONS OFF POSITION_INDEPENDENT_CODE ON)
    # The library's own build options (optimised in every build type), and
    # what its configuration finds on glibc with FreeType 2.12. It is not
    # built with the sanitizers: the shared library it stands for is not.
    target_compile_options(kx_harfbuzz PRIVATE -O2 -w -fno-exceptions -fno-rtti -fno-threadsafe-statics
                           -fvisibility-inlines-hidden -fno-sanitize=all)
    target_compile_definitions(kx_harfbuzz PRIVATE
      HAVE_FREETYPE=1 HAVE_FT_GET_VAR_BLEND_COORDINATES=1 HAVE_FT_SET_VAR_BLEND_COORDINATES=1
      HAVE_FT_DONE_MM_VAR=1 HAVE_FT_GET_TRANSFORM=1 HAVE_PTHREAD=1 HAVE_UNISTD_H=1 HAVE_SYS_MMAN_H=1
      HAVE_STDBOOL_H=1 HAVE_ATEXIT=1 HAVE_MPROTECT=1 HAVE_SYSCONF=1 HAVE_GETPAGESIZE=1 HAVE_MMAP=1
      HAVE_ISATTY=1 HAVE_USELOCALE=1 HAVE_NEWLOCALE=1)
    target_include_directories(kx_harfbuzz SYSTEM PRIVATE ${FREETYPE_INCLUDE_DIRS})
    set(KX_HARFBUZZ_ARCHIVE kx_harfbuzz)
  endif()
endif()
