// qarn_reference_printers MODE TYPE FILE: the protobuf runtime's own work on
// a record file, in one process, as the reference that benchmarks/run.sh
// times the command-line tool against (whole-process CPU time and memory).
// The file is mapped as the tool maps it; output goes to standard output.
//   text             parse, then the runtime's text printer
//   json             parse, then the runtime's JSON printer (proto field
//                    names, with whitespace, as the tool writes JSON)
//   check-delimited  the delimited parse loop into one reused message
//   text-delimited   the same loop, each record on one line of text format
//   json-delimited   the same loop, each record as one line of JSON
//   json-encode      FILE holds JSON: the runtime's JSON parser, then the
//                    record serialized to standard output
//   from-chars       FILE holds text format or JSON: only its numbers, each
//                    read with std::from_chars (TYPE is not used), the
//                    least an encoder of it must do
#include <unistd.h>

#include <charconv>
#include <cstdint>
#include <cstdio>
#include <iostream>
#include <limits>
#include <memory>
#include <string>
#include <string_view>

#include <google/protobuf/io/zero_copy_stream_impl.h>
#include <google/protobuf/text_format.h>
#include <google/protobuf/util/json_util.h>

#include "concept.pb.h"
#include "io/input_file.h"
#include "spatial.pb.h"
#include "stream_reader.h"
#include "vector.pb.h"

namespace {

using google::protobuf::Message;

const Message* Prototype(const std::string& type) {
  if (type == "Vector64") return &Messages::Vector64::default_instance();
  if (type == "Topology") return &Messages::Topology::default_instance();
  if (type == "System") return &Messages::System::default_instance();
  if (type == "Command") return &Messages::Command::default_instance();
  return nullptr;
}

google::protobuf::util::JsonPrintOptions JsonOptions(bool whitespace) {
  google::protobuf::util::JsonPrintOptions options;
  options.add_whitespace = whitespace;
  options.preserve_proto_field_names = true;
  return options;
}

bool WriteOut(const std::string& bytes) {
  return std::fwrite(bytes.data(), 1, bytes.size(), stdout) == bytes.size();
}

bool PrintRecord(const std::string& mode, qarnmsg::InputFile* input,
                 Message* message) {
  const std::string_view bytes = input->ReadAll(std::numeric_limits<int>::max());
  if (!message->ParseFromArray(bytes.data(), static_cast<int>(bytes.size()))) {
    std::cerr << "qarn_reference_printers: " << input->name() << ": parse failed\n";
    return false;
  }
  if (mode == "text") {
    google::protobuf::io::FileOutputStream out(STDOUT_FILENO);
    return google::protobuf::TextFormat::Print(*message, &out) && out.Close();
  }
  std::string json;
  return google::protobuf::util::MessageToJsonString(*message, &json, JsonOptions(true)).ok() &&
         WriteOut(json);
}

bool PrintStream(const std::string& mode, qarnmsg::InputFile* input,
                 Message* message) {
  google::protobuf::TextFormat::Printer text;
  text.SetSingleLineMode(true);
  const google::protobuf::util::JsonPrintOptions json = JsonOptions(false);
  qarn::bench::StreamReader reader(input->stream());
  std::string line;
  while (reader.Next(message)) {
    if (mode == "check-delimited") continue;
    line.clear();
    const bool printed = mode == "text-delimited"
                             ? text.PrintToString(*message, &line)
                             : google::protobuf::util::MessageToJsonString(*message, &line, json).ok();
    line.push_back('\n');
    if (!printed || !WriteOut(line)) return false;
  }
  if (!reader.clean_end()) {
    std::cerr << "qarn_reference_printers: " << input->name() << ": bad record\n";
  }
  return reader.clean_end();
}

bool EncodeJson(qarnmsg::InputFile* input, Message* message) {
  const std::string_view json = input->ReadAll(std::numeric_limits<int>::max());
  const auto parsed = google::protobuf::util::JsonStringToMessage(
      google::protobuf::StringPiece(json.data(), json.size()), message);
  if (!parsed.ok()) {
    std::cerr << "qarn_reference_printers: " << input->name() << ": " << parsed.ToString() << "\n";
    return false;
  }
  return WriteOut(message->SerializeAsString());
}

bool IsWordChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || (c >= '0' && c <= '9');
}

// Every number of the text parsed, names and strings stepped over; a
// number with a point or an exponent as a double, others as integers.
bool ReadNumbers(qarnmsg::InputFile* input) {
  const std::string_view text = input->ReadAll(std::numeric_limits<uint64_t>::max());
  const char* p = text.data();
  const char* const end = p + text.size();
  double sum = 0;
  uint64_t integers = 0;
  while (p < end) {
    const char c = *p;
    if (c == '"') {
      ++p;
      while (p < end && *p != '"') p += *p == '\\' ? 2 : 1;
      ++p;
    } else if ((c >= '0' && c <= '9') || c == '-') {
      const char* start = p;
      bool floating = false;
      while (p < end && (IsWordChar(*p) || *p == '.' || *p == '-' || *p == '+')) {
        floating = floating || *p == '.' || *p == 'e' || *p == 'E';
        ++p;
      }
      if (floating) {
        double value = 0;
        std::from_chars(start, p, value);
        sum += value;
      } else {
        int64_t value = 0;
        std::from_chars(start, p, value);
        integers += static_cast<uint64_t>(value);
      }
    } else if (IsWordChar(c)) {
      while (p < end && IsWordChar(*p)) ++p;
    } else {
      ++p;
    }
  }
  std::printf("%g %llu\n", sum, static_cast<unsigned long long>(integers));
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc == 4 ? argv[1] : "";
  const bool single = mode == "text" || mode == "json";
  const bool stream = mode == "check-delimited" || mode == "text-delimited" ||
                      mode == "json-delimited";
  const bool encode = mode == "json-encode" || mode == "from-chars";
  const Message* prototype = argc == 4 ? Prototype(argv[2]) : nullptr;
  if ((!single && !stream && !encode) || prototype == nullptr) {
    std::cerr << "usage: qarn_reference_printers "
                 "text|json|check-delimited|text-delimited|json-delimited|json-encode|from-chars "
                 "Vector64|Topology|System|Command FILE\n";
    return 2;
  }
  std::string error;
  std::unique_ptr<qarnmsg::InputFile> input = qarnmsg::InputFile::Open(argv[3], &error);
  if (!input) {
    std::cerr << "qarn_reference_printers: " << error << "\n";
    return 2;
  }
  std::unique_ptr<Message> message(prototype->New());
  bool done = false;
  if (mode == "json-encode") {
    done = EncodeJson(input.get(), message.get());
  } else if (mode == "from-chars") {
    done = ReadNumbers(input.get());
  } else {
    done = single ? PrintRecord(mode, input.get(), message.get())
                  : PrintStream(mode, input.get(), message.get());
  }
  return done && std::fflush(stdout) == 0 ? 0 : 1;
}
