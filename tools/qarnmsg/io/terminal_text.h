// Text from input files and file names on its way to a terminal.
#pragma once

#include <string>
#include <string_view>

namespace qarnmsg {

// Control bytes (C0, DEL, the C1 range in UTF-8) and bytes that are not
// UTF-8 become \xNN, so that an error line cannot move the cursor, retitle
// the window or span lines; everything else stays as it is.
std::string EscapeControlBytes(std::string_view text);

}  // namespace qarnmsg
