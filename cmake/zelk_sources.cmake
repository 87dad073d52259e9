# The core library, defined once for the main project and for fuzz/: every
# .cpp under src/ except the program's main(), the optimiser and its command
# (cmake/zelk_mga.cmake), the web pages built in (see
# ZelkWebAssets.cmake), with the include directory, version and thread
# library every user of it needs.
#
#   include(${ZELK_ROOT}/cmake/zelk_sources.cmake)
#   zelk_core_library(NAME VERSION)   # a static library target NAME
#
# Sets ZELK_CORE_SOURCES (the sources) and ZELK_ROOT (the source tree).
get_filename_component(ZELK_ROOT "${CMAKE_CURRENT_LIST_DIR}/.." ABSOLUTE)

file(GLOB_RECURSE ZELK_CORE_SOURCES CONFIGURE_DEPENDS ${ZELK_ROOT}/src/*.cpp)
list(FILTER ZELK_CORE_SOURCES EXCLUDE REGEX ".*/src/driver/main\\.cpp$")
# The gravity-assist optimiser (pagmo) and its command: cmake/zelk_mga.cmake.
list(FILTER ZELK_CORE_SOURCES EXCLUDE REGEX ".*/src/(mga/optimiser|mga/flyby_atlas|driver/mga_cli)\\.cpp$")

find_package(Threads REQUIRED)
include(${ZELK_ROOT}/cmake/ZelkWebAssets.cmake)

function(zelk_core_library name version)
  add_library(${name} STATIC ${ZELK_CORE_SOURCES})
  target_include_directories(${name} PUBLIC ${ZELK_ROOT}/src)
  target_compile_definitions(${name} PUBLIC ZELK_VERSION="${version}")
  target_link_libraries(${name} PUBLIC Threads::Threads)
  zelk_add_web_assets(${name} ${ZELK_ROOT})
endfunction()
