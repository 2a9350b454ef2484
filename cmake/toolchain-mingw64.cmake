# Cross-build for 64-bit Windows with MinGW-w64 (the posix thread model, which
# GCC needs for std::thread and std::mutex), linked statically so the programs
# need no DLL beside them. Test programs run through Wine.
#
#   cmake -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-mingw64.cmake \
#         -DTOLVO_WINDOWS_DEPS="<prefix>;<prefix>;..." ...
#
# TOLVO_WINDOWS_DEPS lists the install prefixes of the cross-built libraries
# (scripts/windows-deps prints them).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(TOLVO_MINGW_HOST x86_64-w64-mingw32)
set(TOLVO_MINGW_SYSROOT /usr/${TOLVO_MINGW_HOST})
set(CMAKE_C_COMPILER ${TOLVO_MINGW_HOST}-gcc-posix)
set(CMAKE_CXX_COMPILER ${TOLVO_MINGW_HOST}-g++-posix)
set(CMAKE_RC_COMPILER ${TOLVO_MINGW_HOST}-windres)

# try_compile projects read this file again; they need the same prefixes.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES TOLVO_WINDOWS_DEPS)

set(CMAKE_FIND_ROOT_PATH ${TOLVO_MINGW_SYSROOT} ${TOLVO_WINDOWS_DEPS})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Static C and C++ runtimes and winpthreads; and, because -static makes the
# linker take lib*.a over lib*.dll.a, the static zlib of the MinGW sysroot.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(CMAKE_PROJECT_INCLUDE ${CMAKE_CURRENT_LIST_DIR}/toolchain-mingw64-static.cmake)
# Every library here is static, so pkg-config must name their own
# dependencies (Libs.private, Cflags.private) too.
set(PKG_CONFIG_ARGN "--static" CACHE STRING "Arguments to supply to pkg-config")
set(OPENSSL_USE_STATIC_LIBS TRUE)

# pkg-config looks only at the cross-built libraries, never at this
# machine's own.
set(_tolvo_pc_dirs "")
foreach(_prefix IN LISTS TOLVO_WINDOWS_DEPS)
  list(APPEND _tolvo_pc_dirs "${_prefix}/lib/pkgconfig" "${_prefix}/share/pkgconfig")
endforeach()
list(APPEND _tolvo_pc_dirs "${TOLVO_MINGW_SYSROOT}/lib/pkgconfig")
string(REPLACE ";" ":" _tolvo_pc_dirs "${_tolvo_pc_dirs}")
set(ENV{PKG_CONFIG_LIBDIR} "${_tolvo_pc_dirs}")
set(ENV{PKG_CONFIG_PATH} "")
unset(ENV{PKG_CONFIG_SYSROOT_DIR})

# CTest and the build's own generators run the programs through Wine.
find_program(TOLVO_WINE NAMES wine64 wine PATHS /usr/lib/wine NO_CMAKE_FIND_ROOT_PATH)
if(TOLVO_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${TOLVO_WINE})
endif()
