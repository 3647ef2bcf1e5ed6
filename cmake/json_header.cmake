# veltrane_json: the JSON library (nlohmann-json, header-only) for the
# command-line tool's output and input. Natively through its CMake package;
# in the Windows cross-build only the library's own header directory goes on
# the include path, through a directory of its own, so that no other host
# header can shadow a MinGW one.
add_library(veltrane_json INTERFACE)
if(WIN32)
  find_path(VELTRANE_NLOHMANN_INCLUDE nlohmann/json.hpp
    PATHS /usr/include NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
  if(NOT VELTRANE_NLOHMANN_INCLUDE)
    message(FATAL_ERROR "nlohmann/json.hpp not found: install nlohmann-json3-dev (scripts/win32-deps)")
  endif()
  set(json_dir ${CMAKE_BINARY_DIR}/json-include)
  file(MAKE_DIRECTORY ${json_dir})
  file(CREATE_LINK ${VELTRANE_NLOHMANN_INCLUDE}/nlohmann ${json_dir}/nlohmann SYMBOLIC)
  target_include_directories(veltrane_json SYSTEM INTERFACE ${json_dir})
else()
  find_package(nlohmann_json 3.10 REQUIRED)
  target_link_libraries(veltrane_json INTERFACE nlohmann_json::nlohmann_json)
endif()
