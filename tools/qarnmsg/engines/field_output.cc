/*
 * Turns the fields that a list of paths picks from one record into plain values, one JSON object
 * or protobuf text. WriteFields first selects the values of all paths and returns before any
 * output if one fails, then passes them to one of three writers. The writers for plain values and
 * JSON read the record in place through WriteValue, while the text writer copies each value into a
 * message of its own and prints that. Selected values point into the record, so it must stay alive
 * and unchanged until the writer returns.
 */
#include "engines/field_output.h"

#include <memory>

#include <google/protobuf/io/zero_copy_stream_impl_lite.h>

#include "formats/json_strings.h"
#include "formats/number_format.h"
#include "formats/parsed_printer.h"
#include "io/stream_writer.h"

namespace qarnmsg {

using google::protobuf::FieldDescriptor;
using google::protobuf::Message;
using google::protobuf::Reflection;

namespace {

// One value of `field` (element `index` of a list, or the singular value
// with index -1) copied into `to`, added to its list when repeated.
void CopyValue(const Message& from, const FieldDescriptor* field, int index, Message* to) {
  // An element is appended, so it takes the next free place in `to`: element 5 copied into an
  // empty message becomes its element 0. Both messages must be of the type that declares `field`,
  // since reflection takes only fields of its own type.
  const Reflection* in = from.GetReflection();
  const Reflection* out = to->GetReflection();
  const bool list = index >= 0;
  switch (field->cpp_type()) {
// Name picks the four accessors of a case: Int32 gives GetRepeatedInt32, AddInt32, GetInt32 and
// SetInt32. An enum goes by EnumValue, so it is copied as its number.
#define QARN_COPY_SCALAR(CPPTYPE, Name)                                                  \
  case FieldDescriptor::CPPTYPE:                                                         \
    if (list) {                                                                          \
      out->Add##Name(to, field, in->GetRepeated##Name(from, field, index));              \
    } else {                                                                             \
      out->Set##Name(to, field, in->Get##Name(from, field));                             \
    }                                                                                    \
    break;
    QARN_COPY_SCALAR(CPPTYPE_INT32, Int32)
    QARN_COPY_SCALAR(CPPTYPE_INT64, Int64)
    QARN_COPY_SCALAR(CPPTYPE_UINT32, UInt32)
    QARN_COPY_SCALAR(CPPTYPE_UINT64, UInt64)
    QARN_COPY_SCALAR(CPPTYPE_DOUBLE, Double)
    QARN_COPY_SCALAR(CPPTYPE_FLOAT, Float)
    QARN_COPY_SCALAR(CPPTYPE_BOOL, Bool)
    QARN_COPY_SCALAR(CPPTYPE_ENUM, EnumValue)
    QARN_COPY_SCALAR(CPPTYPE_STRING, String)
#undef QARN_COPY_SCALAR
    case FieldDescriptor::CPPTYPE_MESSAGE:
      // CopyFrom copies deeply, so the new message shares no sub-message with the record.
      if (list) {
        out->AddMessage(to, field)->CopyFrom(in->GetRepeatedMessage(from, field, index));
      } else {
        out->MutableMessage(to, field)->CopyFrom(in->GetMessage(from, field));
      }
      break;
  }
}

// The value's message with that field alone (and with an element, that
// element alone): printed, it reads as the field does in the whole record.
// Only the field is copied: a record merged from chunks may be far larger
// than the part asked for.
std::unique_ptr<Message> FieldAlone(const FieldValue& value) {
  const Message& from = *value.holder;
  // New makes an empty message of the same type, which keeps value.field valid on both sides of
  // the copy.
  std::unique_ptr<Message> only(from.New());
  if (value.index >= 0) {
    CopyValue(from, value.field, value.index, only.get());
  } else if (value.field->is_repeated()) {
    const int size = from.GetReflection()->FieldSize(from, value.field);
    for (int i = 0; i < size; ++i) CopyValue(from, value.field, i, only.get());
  } else if (from.GetReflection()->HasField(from, value.field)) {
    CopyValue(from, value.field, -1, only.get());
  }
  return only;
}

// Used where the printed form has to be one line or has to be known before it is written, as
// WriteAsText needs to decide on a separator.
std::string Render(const Message& message, Format format, bool utf8) {
  std::string text;
  {
    google::protobuf::io::StringOutputStream out(&text);
    PrintParsed(message, format, true, utf8, &out);
  }
  return text;
}

// Only the range up to the returned end is written, so the buffer needs no terminator. With
// `quoted`, the number 42 goes out as "42".
template <typename Number>
void WriteNumber(Number number, bool quoted, StreamWriter* out) {
  char text[kMaxNumberChars];
  char* end = FormatInteger(number, text);
  if (quoted) out->Write('"');
  out->Write(std::string_view(text, static_cast<size_t>(end - text)));
  if (quoted) out->Write('"');
}

// One value, element `index` of a list or the singular field with -1.
void WriteValue(const Message& holder, const FieldDescriptor* field, int index, const FieldOutputOptions& options,
                StreamWriter* out) {
  const Reflection* r = holder.GetReflection();
  // --values wins over the JSON format for scalars and strings: no quotes, no escapes. A
  // sub-message below still follows options.format.
  const bool json = options.format == Format::kJson && !options.values;
  const bool list = index >= 0;
  char text[kMaxNumberChars];
  switch (field->cpp_type()) {
    case FieldDescriptor::CPPTYPE_INT32:
      WriteNumber(list ? r->GetRepeatedInt32(holder, field, index) : r->GetInt32(holder, field), false, out);
      break;
    // The protobuf JSON mapping writes 64-bit integers as strings, because a reader that keeps
    // numbers as doubles loses exactness above 2^53. The 32-bit cases stay bare.
    case FieldDescriptor::CPPTYPE_INT64:
      WriteNumber(list ? r->GetRepeatedInt64(holder, field, index) : r->GetInt64(holder, field), json, out);
      break;
    case FieldDescriptor::CPPTYPE_UINT32:
      WriteNumber(list ? r->GetRepeatedUInt32(holder, field, index) : r->GetUInt32(holder, field), false, out);
      break;
    case FieldDescriptor::CPPTYPE_UINT64:
      WriteNumber(list ? r->GetRepeatedUInt64(holder, field, index) : r->GetUInt64(holder, field), json, out);
      break;
    case FieldDescriptor::CPPTYPE_ENUM:
      WriteNumber(list ? r->GetRepeatedEnumValue(holder, field, index) : r->GetEnumValue(holder, field), false, out);
      break;
    case FieldDescriptor::CPPTYPE_DOUBLE: {
      const double value = list ? r->GetRepeatedDouble(holder, field, index) : r->GetDouble(holder, field);
      char* end = json ? FormatJsonDouble(value, text) : FormatTextDouble(value, text);
      out->Write(std::string_view(text, static_cast<size_t>(end - text)));
      break;
    }
    case FieldDescriptor::CPPTYPE_FLOAT: {
      const float value = list ? r->GetRepeatedFloat(holder, field, index) : r->GetFloat(holder, field);
      char* end = json ? FormatJsonFloat(value, text) : FormatTextFloat(value, text);
      out->Write(std::string_view(text, static_cast<size_t>(end - text)));
      break;
    }
    case FieldDescriptor::CPPTYPE_BOOL:
      out->Write((list ? r->GetRepeatedBool(holder, field, index) : r->GetBool(holder, field)) ? "true" : "false");
      break;
    case FieldDescriptor::CPPTYPE_STRING: {
      // The returned reference may point to scratch, so scratch has to live until the value is
      // written.
      std::string scratch;
      const std::string& value = list ? r->GetRepeatedStringReference(holder, field, index, &scratch)
                                      : r->GetStringReference(holder, field, &scratch);
      if (!json) {
        out->Write(value);
      } else if (field->type() == FieldDescriptor::TYPE_BYTES) {
        // A JSON string holds text and bytes may be anything, hence base64.
        WriteJsonBase64(value, out);
      } else {
        WriteJsonString(value, out);
      }
      break;
    }
    case FieldDescriptor::CPPTYPE_MESSAGE:
      out->Write(Render(list ? r->GetRepeatedMessage(holder, field, index) : r->GetMessage(holder, field),
                        options.format, options.utf8));
      break;
  }
}

// Every element of a list with -1, otherwise the one value.
template <typename Each>
void ForEachElement(const FieldValue& value, Each each) {
  // A singular field calls `each` once with -1, the index WriteValue expects for it. Only a whole
  // list is opened up, and an empty one makes no call.
  if (value.index >= 0 || !value.field->is_repeated()) {
    each(value.index);
    return;
  }
  const int size = value.holder->GetReflection()->FieldSize(*value.holder, value.field);
  for (int i = 0; i < size; ++i) each(i);
}

// A list of 3 and 4 gives two lines and an empty list gives none. An unset singular number still
// gives a line, with its default, because nothing here asks for presence.
bool WriteAsValues(const std::vector<std::vector<FieldValue>>& selected, const FieldOutputOptions& options,
                   google::protobuf::io::ZeroCopyOutputStream* out) {
  StreamWriter writer(out);
  for (const std::vector<FieldValue>& values : selected) {
    for (const FieldValue& value : values) {
      ForEachElement(value, [&](int index) {
        WriteValue(*value.holder, value.field, index, options, &writer);
        // A line end after raw bytes would read as part of the data.
        if (value.field->type() != FieldDescriptor::TYPE_BYTES) writer.Write('\n');
      });
    }
  }
  return !writer.failed();
}

// Brackets depend on the path, not on the number of elements: a whole list holding 7 is [7], an
// empty one is [], and its element 0 asked for by index is 7.
void WriteJsonOfValue(const FieldValue& value, const FieldOutputOptions& options, StreamWriter* out) {
  if (value.index >= 0 || !value.field->is_repeated()) {
    WriteValue(*value.holder, value.field, value.index, options, out);
    return;
  }
  out->Write('[');
  bool first = true;
  ForEachElement(value, [&](int index) {
    if (!first) out->Write(',');
    first = false;
    WriteValue(*value.holder, value.field, index, options, out);
  });
  out->Write(']');
}

// `selected` runs parallel to `paths`: entry i holds what paths[i] picked.
bool WriteAsJson(const std::vector<FieldPath>& paths, const std::vector<std::vector<FieldValue>>& selected,
                 const FieldOutputOptions& options, google::protobuf::io::ZeroCopyOutputStream* out) {
  StreamWriter writer(out);
  writer.Write('{');
  for (size_t i = 0; i < paths.size(); ++i) {
    if (i > 0) writer.Write(',');
    if (!options.one_line) writer.Write("\n ");
    WriteJsonString(paths[i].text(), &writer);
    writer.Write(options.one_line ? ":" : ": ");
    // Without an every-element step before the last, a successful Select adds exactly one value,
    // even for an empty list, so front() is valid here.
    if (!paths[i].many()) {
      WriteJsonOfValue(selected[i].front(), options, &writer);
      continue;
    }
    // The outer list is written for one value or none too, so the shape follows from the path
    // alone. A path models[*].ids over two models with ids 1, 2 and 3 gives [[1,2],[3]], and
    // without models it gives [].
    writer.Write('[');
    for (size_t j = 0; j < selected[i].size(); ++j) {
      if (j > 0) writer.Write(',');
      WriteJsonOfValue(selected[i][j], options, &writer);
    }
    writer.Write(']');
  }
  writer.Write(options.one_line ? "}\n" : "\n}\n");
  return !writer.failed();
}

bool WriteAsText(const std::vector<std::vector<FieldValue>>& selected, const FieldOutputOptions& options,
                 google::protobuf::io::ZeroCopyOutputStream* out) {
  // True until something stands on the line, so that the space goes between values and not before
  // the first.
  bool separated = true;
  for (const std::vector<FieldValue>& values : selected) {
    for (const FieldValue& value : values) {
      const std::unique_ptr<Message> alone = FieldAlone(value);
      if (!options.one_line) {
        if (!PrintParsed(*alone, Format::kText, false, options.utf8, out)) return false;
        continue;
      }
      const std::string line = Render(*alone, Format::kText, options.utf8);
      // An unset field or an empty list prints as nothing. Skipping it keeps a second space off
      // the line.
      if (line.empty()) continue;
      StreamWriter writer(out);
      if (!separated) writer.Write(' ');
      writer.Write(line);
      separated = false;
      if (writer.failed()) return false;
    }
  }
  // The one-line form gets its line end here, even when no value printed, so each record of a
  // stream still takes one line.
  if (!options.one_line) return true;
  StreamWriter writer(out);
  writer.Write('\n');
  return !writer.failed();
}

}  // namespace

FieldOutput WriteFields(const Message& record, const std::vector<FieldPath>& paths, const FieldOutputOptions& options,
                        google::protobuf::io::ZeroCopyOutputStream* out) {
  FieldOutput result;
  std::vector<std::vector<FieldValue>> selected(paths.size());
  for (size_t i = 0; i < paths.size(); ++i) {
    result.why = paths[i].Select(record, &selected[i]);
    if (!result.why.empty()) {
      // Points into the caller's `paths`, so the result must not be used after that vector is gone
      // or has changed.
      result.missing = &paths[i];
      return result;
    }
  }
  bool written;
  // `values` is tested before the format, which then matters only for sub-messages.
  if (options.values) {
    written = WriteAsValues(selected, options, out);
  } else if (options.format == Format::kJson) {
    written = WriteAsJson(paths, selected, options, out);
  } else {
    written = WriteAsText(selected, options, out);
  }
  result.output_failed = !written;
  return result;
}

// Looks at the declared type of the last field, so it can be asked without a record. A string
// field does not count, although it shares its C++ type with bytes.
bool SelectsBytes(const std::vector<FieldPath>& paths) {
  for (const FieldPath& path : paths) {
    if (path.field()->type() == FieldDescriptor::TYPE_BYTES) return true;
  }
  return false;
}

}  // namespace qarnmsg
