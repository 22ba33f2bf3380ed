// The runtime's text printer with floating-point values in the shortest
// form that reads back exactly, and NaN keeping its sign.
#pragma once

#include <google/protobuf/text_format.h>

namespace qarnmsg {

// Unknown fields hidden; one line when `single_line`; with `utf8`, string
// fields keep their UTF-8 as WriteTextString does.
void ConfigureShortestTextPrinter(bool single_line, google::protobuf::TextFormat::Printer* printer,
                                  bool utf8 = false);

}  // namespace qarnmsg
