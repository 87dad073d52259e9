# The core library, defined once for the main project and for fuzz/: every
# .cpp under src/ except the program's main(), the web pages built in (see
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

find_package(Threads REQUIRED)
include(${ZELK_ROOT}/cmake/ZelkWebAssets.cmake)

function(zelk_core_library name version)
  add_library(${name} STATIC ${ZELK_CORE_SOURCES})
  target_include_directories(${name} PUBLIC ${ZELK_ROOT}/src)
  target_compile_definitions(${name} PUBLIC ZELK_VERSION="${version}")
  target_link_libraries(${name} PUBLIC Threads::Threads)
  zelk_add_web_assets(${name} ${ZELK_ROOT})
  # The porkchop cells' vector kernel: AVX2 and FMA in its own file, chosen
  # at run time by what the processor offers (grid/cell_kernel.hpp); its
  # acos, asin, atan2, log and exp come from glibc's libmvec.
  if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|amd64)$" AND CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
    set_source_files_properties(${ZELK_ROOT}/src/grid/cell_kernel_avx2.cpp PROPERTIES COMPILE_OPTIONS "-mavx2;-mfma")
    target_compile_definitions(${name} PRIVATE ZELK_CELL_KERNEL_AVX2=1)
    target_link_libraries(${name} PUBLIC mvec)
  endif()
endfunction()
