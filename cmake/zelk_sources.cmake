# The library, defined once for the main project and for fuzz/: one static
# library per floor (or group of floors) of docs/architecture.md, each
# linking only the ones below it and compiled with include access only to
# its own folders and theirs, so that an include that goes up a floor does
# not build. The web pages are built into the porkchop library (see
# ZelkWebAssets.cmake).
#
#   include(${ZELK_ROOT}/cmake/zelk_sources.cmake)
#   zelk_core_library(NAME VERSION)
#
# defines NAME_platform, NAME_core, ... (ZELK_FLOOR_LIBRARIES lists the
# suffixes, lowest first) and NAME, an interface library of them all for
# the programs and tests that use the whole library. Every floor library is
# position-independent code, so the Python module links the same objects as
# the program. ZELK_FLOOR_COMPILE_OPTIONS, when set, is added to each.
#
# Also sets ZELK_ROOT (the source tree) and, per floor library suffix,
# the global property ZELK_FLOOR_INCLUDE_<suffix>: its include directory.
get_filename_component(ZELK_ROOT "${CMAKE_CURRENT_LIST_DIR}/.." ABSOLUTE)

find_package(Threads REQUIRED)
include(${ZELK_ROOT}/cmake/ZelkWebAssets.cmake)

# The floors, lowest first: suffix, the folders of src/ whose .cpp files it
# compiles (not their subfolders), and the floor libraries right below it.
# A new room adds its line here (and its row in docs/architecture.md).
set(ZELK_FLOOR_LIBRARIES platform core search_grid report porkchop mga_request plot cli serve)
set(ZELK_FLOOR_platform_DIRS platform include diag)
set(ZELK_FLOOR_core_DIRS mechanics mechanics/vector namelist time bodies orbits)
set(ZELK_FLOOR_core_BELOW platform)
set(ZELK_FLOOR_search_grid_DIRS search grid mga)
set(ZELK_FLOOR_search_grid_BELOW core)
set(ZELK_FLOOR_report_DIRS report)
set(ZELK_FLOOR_report_BELOW search_grid)
set(ZELK_FLOOR_porkchop_DIRS porkchop)
set(ZELK_FLOOR_porkchop_BELOW report)
set(ZELK_FLOOR_mga_request_DIRS mga_request)
set(ZELK_FLOOR_mga_request_BELOW porkchop)
set(ZELK_FLOOR_plot_DIRS porkchop/plot)
set(ZELK_FLOOR_plot_BELOW porkchop)
set(ZELK_FLOOR_cli_DIRS driver)
set(ZELK_FLOOR_cli_BELOW plot mga_request)
set(ZELK_FLOOR_serve_DIRS serve)
set(ZELK_FLOOR_serve_BELOW plot)

# A directory of links to the folders of src/ a floor may include.
function(zelk_floor_include_dir out suffix folders)
  set(dir ${CMAKE_BINARY_DIR}/floors/${suffix})
  file(MAKE_DIRECTORY ${dir})
  foreach(f ${folders})
    if(NOT EXISTS ${dir}/${f})
      file(CREATE_LINK ${ZELK_ROOT}/src/${f} ${dir}/${f} SYMBOLIC)
    endif()
  endforeach()
  set(${out} ${dir} PARENT_SCOPE)
endfunction()

function(zelk_core_library name version)
  foreach(suffix ${ZELK_FLOOR_LIBRARIES})
    set(target ${name}_${suffix})
    set(srcs "")
    set(folders "")
    foreach(d ${ZELK_FLOOR_${suffix}_DIRS})
      file(GLOB found CONFIGURE_DEPENDS ${ZELK_ROOT}/src/${d}/*.cpp)
      list(APPEND srcs ${found})
      string(REGEX REPLACE "/.*" "" top ${d})
      list(APPEND folders ${top})
    endforeach()
    list(FILTER srcs EXCLUDE REGEX ".*/src/driver/main\\.cpp$")
    # The gravity-assist optimiser (pagmo) and its command: cmake/zelk_mga.cmake.
    list(FILTER srcs EXCLUDE REGEX ".*/src/(mga/optimiser|mga/flyby_atlas|driver/mga_cli|driver/mga_plugin|driver/plot_plugin|driver/plot_forward)\\.cpp$")
    foreach(below ${ZELK_FLOOR_${suffix}_BELOW})
      list(APPEND folders ${ZELK_FLOOR_${below}_FOLDERS})
    endforeach()
    list(REMOVE_DUPLICATES folders)
    set(ZELK_FLOOR_${suffix}_FOLDERS ${folders})
    set(ZELK_FLOOR_${suffix}_FOLDERS ${folders} PARENT_SCOPE)
    zelk_floor_include_dir(include_dir ${suffix} "${folders}")
    set_property(GLOBAL PROPERTY ZELK_FLOOR_INCLUDE_${suffix} ${include_dir})

    add_library(${target} STATIC ${srcs})
    # Its own and the lower floors' folders only; the libraries above add
    # theirs for themselves.
    target_include_directories(${target} PRIVATE ${include_dir})
    target_compile_definitions(${target} PUBLIC ZELK_VERSION="${version}")
    foreach(below ${ZELK_FLOOR_${suffix}_BELOW})
      target_link_libraries(${target} PUBLIC ${name}_${below})
    endforeach()
    target_link_libraries(${target} PUBLIC Threads::Threads)
    # Position-independent for the Python module; without semantic
    # interposition the compiler inlines and calls within the library as it
    # does for the program. Hidden symbols keep the module's calls and
    # thread-local records local to it; its thread-local records are reached
    # through TLS descriptors, which cost a fraction of __tls_get_addr in a
    # module loaded at run time (and relax to direct access in the program).
    set_target_properties(${target} PROPERTIES POSITION_INDEPENDENT_CODE ON CXX_VISIBILITY_PRESET hidden
                                               VISIBILITY_INLINES_HIDDEN ON)
    target_compile_options(${target} PRIVATE $<$<CXX_COMPILER_ID:GNU>:-fno-semantic-interposition>
                                             ${ZELK_FLOOR_COMPILE_OPTIONS})
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_SYSTEM_PROCESSOR MATCHES "x86_64|AMD64")
      target_compile_options(${target} PRIVATE -mtls-dialect=gnu2)
    endif()
  endforeach()
  zelk_add_web_assets(${name}_porkchop ${ZELK_ROOT})
  # The porkchop cells' vector kernel: AVX2 and FMA in its own file, chosen
  # at run time by what the processor offers (grid/cell_kernel.hpp); its
  # acos, asin, atan2, log and exp come from glibc's libmvec.
  if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|amd64)$" AND CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
    set_source_files_properties(${ZELK_ROOT}/src/grid/cell_kernel_avx2.cpp PROPERTIES COMPILE_OPTIONS "-mavx2;-mfma")
    target_compile_definitions(${name}_search_grid PRIVATE ZELK_CELL_KERNEL_AVX2=1)
    target_link_libraries(${name}_search_grid PUBLIC mvec)
  endif()

  # The whole library, for the programs and tests, which see all of src/.
  add_library(${name} INTERFACE)
  target_include_directories(${name} INTERFACE ${ZELK_ROOT}/src)
  foreach(suffix ${ZELK_FLOOR_LIBRARIES})
    target_link_libraries(${name} INTERFACE ${name}_${suffix})
  endforeach()
endfunction()
