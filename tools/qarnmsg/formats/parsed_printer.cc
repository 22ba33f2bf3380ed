/*
 * Sends a message to the JSON printer or to the runtime's text printer, set up for shortest
 * floats, and reports whether the output took it.
 */
#include "formats/parsed_printer.h"

#include <string>

#include <google/protobuf/text_format.h>

#include "formats/json_printer.h"
#include "formats/shortest_text_printer.h"
#include "io/stream_writer.h"

namespace qarnmsg {

bool PrintParsed(const google::protobuf::Message& message, Format format, bool compact, bool utf8,
                 google::protobuf::io::ZeroCopyOutputStream* out) {
  if (format == Format::kJson) return PrintJson(message, compact, out, JsonFloats::kShortest);
  google::protobuf::TextFormat::Printer printer;
  ConfigureShortestTextPrinter(compact, &printer, utf8);
  if (!compact) return printer.Print(message, out);
  // Without the space that the runtime leaves after the last field.
  std::string line;
  printer.PrintToString(message, &line);
  // A message with nothing to print gives an empty line, on which back() would be undefined.
  if (!line.empty() && line.back() == ' ') line.pop_back();
  StreamWriter writer(out);
  writer.Write(line);
  return !writer.failed();
}

}  // namespace qarnmsg
