# veltrane_cli11: the command-line parser (CLI11, header-only) for the
# simulators' command lines. In the Windows cross-build only the library's
# own header directory goes on the include path, through a directory of its
# own, so that no other host header can shadow a MinGW one.
add_library(veltrane_cli11 INTERFACE)
find_path(VELTRANE_CLI11_INCLUDE CLI/CLI.hpp
  PATHS /usr/include NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
if(NOT VELTRANE_CLI11_INCLUDE)
  message(FATAL_ERROR "CLI/CLI.hpp not found: install libcli11-dev (scripts/deps, scripts/win32-deps)")
endif()
if(WIN32)
  set(cli11_dir ${CMAKE_BINARY_DIR}/cli11-include)
  file(MAKE_DIRECTORY ${cli11_dir})
  file(CREATE_LINK ${VELTRANE_CLI11_INCLUDE}/CLI ${cli11_dir}/CLI SYMBOLIC)
  target_include_directories(veltrane_cli11 SYSTEM INTERFACE ${cli11_dir})
else()
  target_include_directories(veltrane_cli11 SYSTEM INTERFACE ${VELTRANE_CLI11_INCLUDE})
endif()
