# The gravity-assist optimiser and the command that runs it, kept out of the
# core library so that the core, the fuzz targets and everything else build
# without pagmo. The trajectory model and its evaluator (src/mga) are in the
# core; what is here adds the archipelago on pagmo 2 (Debian: libpagmo-dev)
# and the `zelk mga` front. Without pagmo both still build: the command
# evaluates decision vectors and refuses to optimise, saying what to install.
#
#   include(cmake/zelk_mga.cmake)            # after zelk_sources.cmake
#   zelk_mga_opt_library(NAME FLOOR)         # the optimiser over the model's floor library FLOOR
#   zelk_mga_command(EXE OPT LIB)            # the command into the program EXE, over OPT and the library LIB
#
# Sets ZELK_HAVE_PAGMO and ZELK_HAVE_NLOPT (0 or 1).
set(ZELK_HAVE_PAGMO 0)
if(NOT DEFINED ZELK_PAGMO OR ZELK_PAGMO)
  find_package(pagmo CONFIG QUIET)
  # Its version file accepts only the same minor version, so none is asked.
  if(pagmo_FOUND AND pagmo_VERSION VERSION_GREATER_EQUAL 2.15)
    set(ZELK_HAVE_PAGMO 1)
  else()
    message(STATUS "pagmo not found: zelk mga only evaluates decision vectors (apt-get install libpagmo-dev)")
  endif()
endif()

# NLopt (Debian: libnlopt-dev) gives the basin hoppers their local solver,
# SLSQP on finite differences; without it they use pagmo's compass search,
# which finds far poorer minima on these problems.
set(ZELK_HAVE_NLOPT 0)
if(ZELK_HAVE_PAGMO)
  find_package(NLopt CONFIG QUIET)
  if(NLopt_FOUND)
    set(ZELK_HAVE_NLOPT 1)
  else()
    message(STATUS "NLopt not found: zelk mga's basin hopping uses compass search (apt-get install libnlopt-dev)")
  endif()
endif()

set(ZELK_MGA_OPT_SOURCES ${ZELK_ROOT}/src/mga/optimiser.cpp ${ZELK_ROOT}/src/mga/flyby_atlas.cpp)
set(ZELK_MGA_COMMAND_SOURCES ${ZELK_ROOT}/src/driver/mga_cli.cpp)

function(zelk_mga_opt_library name floor)
  add_library(${name} STATIC ${ZELK_MGA_OPT_SOURCES})
  target_link_libraries(${name} PUBLIC ${floor})
  # The model's floor and the ones below it, as its own includes; built like
  # the floor libraries, so the program and the Python module share it.
  get_property(include_dir GLOBAL PROPERTY ZELK_FLOOR_INCLUDE_search_grid)
  target_include_directories(${name} PUBLIC ${include_dir})
  set_target_properties(${name} PROPERTIES POSITION_INDEPENDENT_CODE ON CXX_VISIBILITY_PRESET hidden
                                           VISIBILITY_INLINES_HIDDEN ON)
  target_compile_options(${name} PRIVATE $<$<CXX_COMPILER_ID:GNU>:-fno-semantic-interposition>
                                         ${ZELK_FLOOR_COMPILE_OPTIONS})
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_SYSTEM_PROCESSOR MATCHES "x86_64|AMD64")
    target_compile_options(${name} PRIVATE -mtls-dialect=gnu2)
  endif()
  target_compile_definitions(${name} PRIVATE ZELK_HAVE_PAGMO=${ZELK_HAVE_PAGMO} ZELK_HAVE_NLOPT=${ZELK_HAVE_NLOPT})
  if(ZELK_HAVE_PAGMO)
    target_link_libraries(${name} PRIVATE Pagmo::pagmo)
  endif()
  if(ZELK_HAVE_NLOPT)
    target_link_libraries(${name} PRIVATE NLopt::nlopt)
  endif()
endfunction()

# With pagmo the command is the plugin zelk-mga.so beside the program (and
# in lib/zelk/ when installed), loaded by `zelk mga` only: pagmo, TBB and
# Boost cost every other command some 12 ms of start-up otherwise
# (src/driver/mga_plugin.cpp).
function(zelk_mga_command exe opt lib)
  add_library(${exe}_mga_command STATIC ${ZELK_MGA_COMMAND_SOURCES})
  target_link_libraries(${exe}_mga_command PUBLIC ${opt} ${lib})
  if(NOT ZELK_HAVE_PAGMO)
    target_link_libraries(${exe} PRIVATE ${exe}_mga_command)
    return()
  endif()
  set_target_properties(${exe}_mga_command PROPERTIES POSITION_INDEPENDENT_CODE ON CXX_VISIBILITY_PRESET hidden
                                                      VISIBILITY_INLINES_HIDDEN ON)
  add_library(${exe}_mga_plugin MODULE ${ZELK_ROOT}/src/driver/mga_plugin.cpp)
  target_link_libraries(${exe}_mga_plugin PRIVATE ${exe}_mga_command)
  set_target_properties(${exe}_mga_plugin PROPERTIES PREFIX "" OUTPUT_NAME ${exe}-mga
                        LIBRARY_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR} CXX_VISIBILITY_PRESET hidden
                        VISIBILITY_INLINES_HIDDEN ON)
  # Nothing of the library is exported: the plugin's calls stay within it.
  target_link_options(${exe}_mga_plugin PRIVATE -Wl,--exclude-libs,ALL)
  add_dependencies(${exe} ${exe}_mga_plugin)
  target_compile_definitions(${exe} PRIVATE ZELK_MGA_PLUGIN="${exe}-mga.so")
  target_link_libraries(${exe} PRIVATE ${CMAKE_DL_LIBS})
  install(TARGETS ${exe}_mga_plugin LIBRARY DESTINATION lib/zelk)
endfunction()

# The tests of the pagmo problem (tests/mga_opt) use pagmo itself; the test
# folders' programs are made later (tests/), so they are linked at the end.
function(zelk_mga_link_tests)
  if(TARGET test_mga_opt)
    target_compile_definitions(test_mga_opt PRIVATE ZELK_HAVE_PAGMO=${ZELK_HAVE_PAGMO})
    if(ZELK_HAVE_PAGMO)
      target_link_libraries(test_mga_opt PRIVATE zelk_mga_opt Pagmo::pagmo)
    endif()
  endif()
endfunction()
cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL zelk_mga_link_tests)
