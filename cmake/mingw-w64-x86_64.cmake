# Cross-compiling for 64-bit Windows with Debian's mingw-w64 (the posix-threads flavour, so that
# std::thread and std::mutex work). packaging/windows/build_deps.sh builds the dependencies that
# Debian has no mingw package of into prefixes that ZELVO_WIN_PREFIXES lists.
#
#   ZELVO_WIN_PREFIXES  ;-list of prefixes holding Windows builds (libusb, curl, sodium, gtest, Qt)
#   ZELVO_WIN_STATIC    ON (default): executables link everything statically, so they run under
#                       wine and on Windows without DLLs beside them; OFF when Qt is linked as
#                       DLLs, so that Qt and our code share one C++ runtime DLL.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(ZELVO_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${ZELVO_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${ZELVO_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${ZELVO_MINGW_TRIPLE}-windres)

# The values come from the cache on the first run and from the environment in try_compile
# projects, which re-read this file with only the listed variables passed on.
if(NOT DEFINED ZELVO_WIN_PREFIXES AND DEFINED ENV{ZELVO_WIN_PREFIXES})
  set(ZELVO_WIN_PREFIXES "$ENV{ZELVO_WIN_PREFIXES}")
endif()
if(NOT DEFINED ZELVO_WIN_STATIC)
  set(ZELVO_WIN_STATIC ON)
endif()
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES ZELVO_WIN_PREFIXES ZELVO_WIN_STATIC)

# Libraries, headers and packages only from the Windows side; programs (moc, rcc, pkg-config)
# from the build machine.
set(CMAKE_FIND_ROOT_PATH /usr/${ZELVO_MINGW_TRIPLE} ${ZELVO_WIN_PREFIXES})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# pkg-config must see the Windows .pc files and none of the build machine's.
set(_zelvo_pc_dirs "")
foreach(_zelvo_prefix IN LISTS ZELVO_WIN_PREFIXES)
  list(APPEND _zelvo_pc_dirs "${_zelvo_prefix}/lib/pkgconfig")
endforeach()
list(APPEND _zelvo_pc_dirs /usr/${ZELVO_MINGW_TRIPLE}/lib/pkgconfig)
string(REPLACE ";" ":" _zelvo_pc_dirs "${_zelvo_pc_dirs}")
set(ENV{PKG_CONFIG_LIBDIR} "${_zelvo_pc_dirs}")
set(ENV{PKG_CONFIG_PATH} "")
set(ENV{PKG_CONFIG_SYSROOT_DIR} "")

# zlib comes as archive and DLL: the archive, so that no zlib1.dll needs to travel along.
set(ZLIB_USE_STATIC_LIBS ON)
if(ZELVO_WIN_STATIC)
  # The C++ runtime and winpthread linked in.
  set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
endif()

# Tests and test discovery run the Windows programs through wine.
set(CMAKE_CROSSCOMPILING_EMULATOR /usr/bin/env WINEDEBUG=-all LC_ALL=C.UTF-8 /usr/bin/wine)
