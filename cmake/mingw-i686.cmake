# Cross-building the Windows program: 32-bit x86, MinGW-w64 with POSIX
# threads (std::thread and std::mutex need them with GCC 12; the toolkit is
# built with the same compiler, and the two must agree).
#
#   cmake -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-i686.cmake -DVELTRANE_WIN32_PREFIX=<toolkit prefix>
#         -DVELTRANE_WIN32_OPENSSL=<OpenSSL prefix> ...
#
# VELTRANE_WIN32_PREFIX holds the cross-built wxMSW, libpng and GoogleTest
# (scripts/win32-toolkit makes it); VELTRANE_WIN32_OPENSSL a static OpenSSL
# (scripts/win32-openssl), cached apart so that either rebuilds alone.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86)

set(VELTRANE_MINGW_HOST i686-w64-mingw32)
set(CMAKE_C_COMPILER ${VELTRANE_MINGW_HOST}-gcc-posix)
set(CMAKE_CXX_COMPILER ${VELTRANE_MINGW_HOST}-g++-posix)
set(CMAKE_RC_COMPILER ${VELTRANE_MINGW_HOST}-windres)

# Passed on to try_compile projects, which read the toolchain file again.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES VELTRANE_WIN32_PREFIX VELTRANE_WIN32_OPENSSL)

set(CMAKE_FIND_ROOT_PATH /usr/${VELTRANE_MINGW_HOST})
if(VELTRANE_WIN32_PREFIX)
  list(APPEND CMAKE_FIND_ROOT_PATH ${VELTRANE_WIN32_PREFIX})
  # wx-config is a host script, but it must be the cross-built toolkit's,
  # never the host's own.
  set(wxWidgets_CONFIG_EXECUTABLE ${VELTRANE_WIN32_PREFIX}/bin/wx-config CACHE FILEPATH "")
  set(wxWidgets_CONFIG_OPTIONS --static=yes CACHE STRING "")
endif()
if(VELTRANE_WIN32_OPENSSL)
  # FindOpenSSL then takes libssl.a and libcrypto.a, and adds the Windows
  # libraries they call (ws2_32, crypt32) to its targets.
  list(APPEND CMAKE_FIND_ROOT_PATH ${VELTRANE_WIN32_OPENSSL})
  set(OPENSSL_USE_STATIC_LIBS TRUE)
endif()
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Everything static: the C++ runtime and winpthread inside each executable
# and DLL, so they need nothing beside them but the vendor's DLL. (A DLL
# that needed libstdc++-6.dll would fail to load, and the program would
# report the card issuer's DLL itself as missing.)
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
