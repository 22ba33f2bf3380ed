/*
 * Builds one JSON object as a growing string: the Add overloads turn a value into JSON, AddJson
 * appends it after its key, and Object closes the brace.
 */
#include "formats/json_line.h"

#include <google/protobuf/io/zero_copy_stream_impl_lite.h>

#include "formats/json_strings.h"
#include "formats/number_format.h"
#include "io/stream_writer.h"

namespace qarnmsg {

std::string JsonQuoted(std::string_view text) {
  std::string out;
  {
    google::protobuf::io::StringOutputStream stream(&out);
    StreamWriter writer(&stream);
    WriteJsonString(text, &writer);
  }
  return out;
}

void JsonLine::Key(std::string_view key) {
  // The text starts as a lone brace, so a length of 1 means no key has been added yet and no comma
  // is due.
  if (text_.size() > 1) text_ += ',';
  text_ += JsonQuoted(key);
  text_ += ':';
}

JsonLine& JsonLine::Add(std::string_view key, std::string_view text) { return AddJson(key, JsonQuoted(text)); }

JsonLine& JsonLine::Add(std::string_view key, uint64_t number) {
  char digits[kMaxNumberChars];
  return AddJson(key, std::string_view(digits, static_cast<size_t>(FormatInteger(number, digits) - digits)));
}

JsonLine& JsonLine::Add(std::string_view key, int64_t number) {
  char digits[kMaxNumberChars];
  return AddJson(key, std::string_view(digits, static_cast<size_t>(FormatInteger(number, digits) - digits)));
}

JsonLine& JsonLine::Add(std::string_view key, double number) {
  char digits[kMaxNumberChars];
  return AddJson(key, std::string_view(digits, static_cast<size_t>(FormatJsonDouble(number, digits) - digits)));
}

JsonLine& JsonLine::Add(std::string_view key, bool value) { return AddJson(key, value ? "true" : "false"); }

// `json` is appended unescaped and unchecked, so it must be one complete JSON value.
JsonLine& JsonLine::AddJson(std::string_view key, std::string_view json) {
  Key(key);
  text_ += json;
  return *this;
}

// Closes the object once, so repeated calls return the same text. Add every key before the first
// call, as later ones would land after the brace.
const std::string& JsonLine::Object() {
  if (!closed_) text_ += '}';
  closed_ = true;
  return text_;
}

std::string JsonLine::Line() { return Object() + "\n"; }

}  // namespace qarnmsg
