// The board's page and what it loads (its script, its style, the terminal component), built
// into the program from sim/web/page and the project's node_modules: the server answers these
// paths and no others, and reads no file to do so.

#ifndef SIM_WEB_ASSETS_H
#define SIM_WEB_ASSETS_H

#include <span>
#include <string_view>

namespace sim {

struct WebAsset {
    std::string_view path; // "/", "/app.js"
    std::string_view content_type;
    std::string_view bytes;
};

std::span<const WebAsset> web_assets();

} // namespace sim

#endif
