# Writes a C++ source that holds text files as string constants, so the
# program carries its web pages and scripts without reading them at run time.
#
#   cmake -DOUT=assets.cpp -DFILES="a.js;b.css" -DPORKCHOP_JS="text.js;show.js" -P cmake/embed_assets.cmake
#
# The source defines zelk::web_asset(name), name being the file's own name
# without its folder (see src/porkchop/web_assets.hpp); "porkchop.js" is the
# files of PORKCHOP_JS, the page script's modules, one after the other.
set(delim "zelk_asset")
file(WRITE "${OUT}.tmp"
  "// Generated from the files under src/*/web by cmake/embed_assets.cmake: do not edit.\n"
  "#include \"porkchop/web_assets.hpp\"\n\n"
  "namespace zelk {\nnamespace {\n\n"
  "struct Asset {\n    std::string_view name;\n    std::string_view text;\n};\n\n"
  "constexpr Asset kAssets[] = {\n")
function(embed name text)
  string(FIND "${text}" ")${delim}\"" clash)
  if(NOT clash EQUAL -1)
    message(FATAL_ERROR "${name} holds the text )${delim}\" and cannot be embedded")
  endif()
  file(APPEND "${OUT}.tmp" "    {\"${name}\", R\"${delim}(${text})${delim}\"},\n")
endfunction()

foreach(f ${FILES})
  get_filename_component(name "${f}" NAME)
  file(READ "${f}" text)
  embed("${name}" "${text}")
endforeach()
set(script "")
foreach(f ${PORKCHOP_JS})
  file(READ "${f}" text)
  string(APPEND script "${text}")
endforeach()
embed("porkchop.js" "${script}")
file(APPEND "${OUT}.tmp"
  "};\n\n}  // namespace\n\n"
  "std::string_view web_asset(std::string_view name) {\n"
  "    for (const Asset& a : kAssets)\n"
  "        if (a.name == name) return a.text;\n"
  "    return {};\n}\n\n}  // namespace zelk\n")
file(RENAME "${OUT}.tmp" "${OUT}")
