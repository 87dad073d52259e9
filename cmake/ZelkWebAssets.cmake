# The web pages and scripts under src/*/web, built into the library as string
# constants (zelk::web_asset) in the porkchop library, and the plotting
# library the pages use.
#
#   zelk_add_web_assets(TARGET)   adds the generated source to TARGET
#
# plotly.js is not built in: ZELK_PLOTLY_JS names the file the program reads
# at run time (found here, or set by hand; the environment variable of the
# same name overrides it when the program runs).
#
# The porkchop page's script, porkchop.js, is built from its modules under
# src/porkchop/web/porkchop/, one after the other in the order below: each
# adds to the ZelkPorkchop object of the ones before it, the first makes
# it, the last (show) puts them together.
function(zelk_add_web_assets target root)
  file(GLOB assets LIST_DIRECTORIES false CONFIGURE_DEPENDS ${root}/src/*/web/*)
  set(modules)
  foreach(module text data contours layers summary readout show)
    list(APPEND modules ${root}/src/porkchop/web/porkchop/${module}.js)
  endforeach()
  set(out ${CMAKE_CURRENT_BINARY_DIR}/zelk_web_assets.cpp)
  add_custom_command(
    OUTPUT ${out}
    COMMAND ${CMAKE_COMMAND} "-DOUT=${out}" "-DFILES=${assets}" "-DPORKCHOP_JS=${modules}" -P
            ${root}/cmake/embed_assets.cmake
    DEPENDS ${assets} ${modules} ${root}/cmake/embed_assets.cmake
    COMMENT "Embedding the web pages"
    VERBATIM)
  target_sources(${target} PRIVATE ${out})
endfunction()

# Debian's python3-plotly ships it (plotly.js 2.6.3, MIT licence).
find_file(ZELK_PLOTLY_JS NAMES plotly.min.js plotly.js
  PATHS /usr/share/python3-plotly /usr/share/javascript/plotly
  NO_DEFAULT_PATH
  DOC "plotly.js, embedded in the HTML porkchops and served by zelk serve")
