// The runtime's text printer with floating-point values in the shortest
// form that reads back exactly, and NaN keeping its sign.
#pragma once

#include <google/protobuf/text_format.h>

namespace qarnmsg {

// Unknown fields hidden; one line when `single_line`.
void ConfigureShortestTextPrinter(bool single_line, google::protobuf::TextFormat::Printer* printer);

}  // namespace qarnmsg
