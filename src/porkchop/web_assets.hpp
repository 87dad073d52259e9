// The web pages, scripts and style sheets of src/porkchop/web and
// src/serve/web, built into the program (cmake/embed_assets.cmake);
// "porkchop.js" is the modules of src/porkchop/web/porkchop/ in one.
#pragma once

#include <string_view>

namespace zelk {

// The text of the file of that name ("porkchop.js"), or empty when there is
// no such file.
std::string_view web_asset(std::string_view name);

}  // namespace zelk
