/*
 * Sets up a protobuf text printer that hides unknown fields and prints floats and doubles through
 * the project's own number formatting, while other kinds keep the default printing.
 */
#include "qarnmsg/shortest_text_printer.h"

#include "qarnmsg/number_format.h"

namespace qarnmsg {

namespace {

class ShortestFloats : public google::protobuf::TextFormat::FastFieldValuePrinter {
 public:
  void PrintFloat(float value, google::protobuf::TextFormat::BaseTextGenerator* generator) const override {
    char text[kMaxNumberChars];
    // The formatter returns the end of what it wrote, so the length comes from the pointer
    // difference and no terminator is needed.
    generator->Print(text, static_cast<size_t>(FormatTextFloat(value, text) - text));
  }
  void PrintDouble(double value, google::protobuf::TextFormat::BaseTextGenerator* generator) const override {
    char text[kMaxNumberChars];
    generator->Print(text, static_cast<size_t>(FormatTextDouble(value, text) - text));
  }
};

}  // namespace

void ConfigureShortestTextPrinter(bool single_line, google::protobuf::TextFormat::Printer* printer) {
  printer->SetHideUnknownFields(true);
  printer->SetSingleLineMode(single_line);
  printer->SetDefaultFieldValuePrinter(new ShortestFloats);  // the printer owns it
}

}  // namespace qarnmsg
