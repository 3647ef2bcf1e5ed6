# The distribution's hardening for what gets installed on Linux: stack
# protector, fortified libc calls, stack clash protection, a read-only
# relocation table bound at start-up, and position-independent executables.
# The package test runs hardening-check on every installed binary.
#
# Left out of the sanitizer and fuzzing trees: the fortified libc calls go
# around the sanitizers' interceptors and would hide the faults they are
# there to find. The Windows cross-build has no use for ELF flags.
option(VELTRANE_HARDEN "Build with the distribution's hardening flags (Linux)" ON)

if(WIN32 OR NOT VELTRANE_HARDEN OR VELTRANE_SANITIZE OR VELTRANE_TSAN OR VELTRANE_FUZZ)
  return()
endif()

add_compile_options(
  -fstack-protector-strong
  -fstack-clash-protection
  -Wformat -Werror=format-security)
# Control-flow marks take effect only where the C library's start files
# carry them too (not on Debian 12), but cost nothing elsewhere.
if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|i[3-6]86)$")
  add_compile_options(-fcf-protection)
endif()
# Fortification needs the optimiser (without it glibc warns, and warnings are
# errors here): only in the optimised configurations. Undefined first, in
# case the compiler already sets a level of its own.
add_compile_options(
  "$<$<CONFIG:Release,RelWithDebInfo,MinSizeRel>:-U_FORTIFY_SOURCE;-D_FORTIFY_SOURCE=2>")
add_link_options(-Wl,-z,relro -Wl,-z,now)

include(CheckPIESupported)
check_pie_supported(LANGUAGES C CXX)
