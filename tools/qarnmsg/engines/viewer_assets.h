// The viewer page's script and style, bundled from tools/qarnmsg/view at
// build time; both empty in a build without Node.js and that folder's npm
// packages.
#pragma once

#include <string_view>

namespace qarnmsg {

extern const std::string_view kViewerScript;
extern const std::string_view kViewerStyle;

}  // namespace qarnmsg
