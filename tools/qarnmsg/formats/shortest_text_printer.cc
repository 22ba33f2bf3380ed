/*
 * Plugs a field value printer into the runtime's TextFormat printer, so that floats and doubles go
 * through the tool's own number formatting. Strings go through WriteTextString when UTF-8 is to be
 * kept, and otherwise through the runtime's escaping.
 */
#include "formats/shortest_text_printer.h"

#include <google/protobuf/io/zero_copy_stream_impl_lite.h>

#include "formats/number_format.h"
#include "formats/text_strings.h"
#include "io/stream_writer.h"

namespace qarnmsg {

namespace {

class ShortestFloats : public google::protobuf::TextFormat::FastFieldValuePrinter {
 public:
  explicit ShortestFloats(bool utf8) : utf8_(utf8) {}

  void PrintString(const std::string& value, google::protobuf::TextFormat::BaseTextGenerator* generator) const override {
    if (!utf8_) return FastFieldValuePrinter::PrintString(value, generator);
    std::string text;
    {
      // StringOutputStream can grow the string beyond what has been written, so text is read only
      // after this block has ended both the writer and the stream.
      google::protobuf::io::StringOutputStream stream(&text);
      StreamWriter writer(&stream);
      WriteTextString(value, &writer, true);
    }
    generator->PrintString(text);
  }
  // The runtime prints bytes through PrintString; they keep their escapes.
  void PrintBytes(const std::string& value, google::protobuf::TextFormat::BaseTextGenerator* generator) const override {
    // The qualified call goes past the override above, which with utf8_ set would leave bytes from
    // 0x80 up unescaped.
    FastFieldValuePrinter::PrintString(value, generator);
  }
  void PrintFloat(float value, google::protobuf::TextFormat::BaseTextGenerator* generator) const override {
    char text[kMaxNumberChars];
    // FormatTextFloat writes no terminating zero, so the length is passed along.
    generator->Print(text, static_cast<size_t>(FormatTextFloat(value, text) - text));
  }
  void PrintDouble(double value, google::protobuf::TextFormat::BaseTextGenerator* generator) const override {
    char text[kMaxNumberChars];
    generator->Print(text, static_cast<size_t>(FormatTextDouble(value, text) - text));
  }

 private:
  const bool utf8_;
};

}  // namespace

void ConfigureShortestTextPrinter(bool single_line, google::protobuf::TextFormat::Printer* printer, bool utf8) {
  printer->SetHideUnknownFields(true);
  printer->SetSingleLineMode(single_line);
  printer->SetDefaultFieldValuePrinter(new ShortestFloats(utf8));  // the printer owns it
}

}  // namespace qarnmsg
