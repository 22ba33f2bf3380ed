#include "formats/json_reader.h"

#include <cstdint>
#include <limits>
#include <memory>
#include <utility>
#include <vector>

#include <google/protobuf/descriptor.h>
#include <google/protobuf/io/coded_stream.h>
#include <google/protobuf/util/json_util.h>
#include <google/protobuf/util/type_resolver.h>
#include <google/protobuf/util/type_resolver_util.h>
#include <google/protobuf/wire_format_lite.h>

#include "base/limits.h"

namespace qarnmsg {

namespace {

using google::protobuf::Descriptor;
using google::protobuf::FieldDescriptor;
using google::protobuf::Message;
using google::protobuf::StringPiece;
using google::protobuf::internal::WireFormatLite;
using google::protobuf::util::TypeResolver;

// Objects the runtime's JSON parser nests at most, the record's own included.
constexpr int kRuntimeObjectDepth = 100;
// The library reads kRecursionLimit messages nested below the record.
constexpr int kLibraryObjectDepth = kRecursionLimit + 1;
// Locating a refused value costs about three more parses of the record;
// beyond this size the runtime's words stand alone.
constexpr size_t kLocatedBytes = size_t{16} << 20;
constexpr uint64_t kTabWidth = 8;
constexpr char kTypeUrlPrefix[] = "type.googleapis.com";

struct Span {
  size_t begin = 0;
  size_t end = 0;
};

struct ScanOptions {
  bool sub_objects = false;
  bool values = false;
  // Members and list elements that end, comma included, at or before this
  // offset go to `pruned`.
  size_t prune_before = 0;
};

struct JsonScan {
  // The first syntax error, in the runtime's words; empty when there is none.
  std::string error;
  size_t error_offset = 0;
  // Deepest nesting of objects, the record's own counting 1.
  int object_depth = 0;
  // The number tokens -0.
  std::vector<Span> negative_zeros;
  // Objects directly inside the record's own, through any lists.
  std::vector<Span> sub_objects;
  // Scalar tokens and opening brackets, in text order.
  std::vector<Span> values;
  // Outermost members and elements that end before `prune_before`.
  std::vector<Span> pruned;
  // Closes what is still open where the scan stopped.
  std::string closers;
};

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool StartsKey(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == '$'; }
bool ContinuesKey(char c) { return StartsKey(c) || IsDigit(c); }
// The runtime takes the whole run as one number and judges it afterwards.
bool ContinuesNumber(char c) {
  return IsDigit(c) || c == '.' || c == 'e' || c == 'E' || c == '+' || c == '-' || c == 'x';
}
bool IsLiteral(std::string_view word) { return word == "true" || word == "false" || word == "null"; }
// As a value a literal is matched by its letters alone: "truex" is true, then x.
size_t LiteralLength(std::string_view rest) {
  for (const std::string_view word : {"true", "false", "null"}) {
    if (rest.substr(0, word.size()) == word) return word.size();
  }
  return 0;
}

// The runtime's JSON syntax in one pass, without recursion: open brackets
// are kept on the heap, so that a million of them cannot exhaust the stack.
// Only the structure is checked; the runtime judges what numbers and
// strings hold (escapes, UTF-8).
class JsonScanner {
 public:
  JsonScanner(std::string_view text, ScanOptions options) : text_(text), options_(options) {}

  JsonScan Run() && {
    while (Step()) {
    }
    for (auto level = open_.rbegin(); level != open_.rend(); ++level) {
      scan_.closers += level->bracket == '{' ? '}' : ']';
    }
    return std::move(scan_);
  }

 private:
  enum class Expect {
    kValue,
    kValueOrListEnd,
    kKeyOrObjectEnd,
    kColon,
    kCommaOrObjectEnd,
    kCommaOrListEnd,
    kEnd
  };

  struct Level {
    char bracket;
    size_t item_begin;  // of the member or element being read
  };

  static const char* Expected(Expect expect) {
    switch (expect) {
      case Expect::kValue: return "Expected a value.";
      case Expect::kValueOrListEnd: return "Expected a value or ] within an array.";
      case Expect::kKeyOrObjectEnd: return "Expected an object key or }.";
      case Expect::kColon: return "Expected : between key:value pair.";
      case Expect::kCommaOrObjectEnd: return "Expected , or } after key:value pair.";
      case Expect::kCommaOrListEnd: return "Expected , or ] after array value.";
      case Expect::kEnd: break;
    }
    return "Parsing terminated before end of input.";
  }

  bool Fail(size_t offset, std::string error) {
    scan_.error = std::move(error);
    scan_.error_offset = offset;
    return false;
  }

  bool Step() {
    while (at_ < text_.size() && IsSpace(text_[at_])) ++at_;
    if (at_ == text_.size()) {
      return expect_ != Expect::kEnd &&
             Fail(at_, std::string("Unexpected end of string. ") + Expected(expect_));
    }
    const char c = text_[at_];
    switch (expect_) {
      case Expect::kValue: return Value(c);
      case Expect::kValueOrListEnd:
        if (c == ']') return Close();
        open_.back().item_begin = at_;
        return Value(c);
      case Expect::kKeyOrObjectEnd:
        if (c == '}') return Close();
        open_.back().item_begin = at_;
        return Key(c);
      case Expect::kColon: return c == ':' ? Advance(Expect::kValue) : Fail(at_, Expected(expect_));
      case Expect::kCommaOrObjectEnd:
        if (c == ',') return Comma(Expect::kKeyOrObjectEnd);
        return c == '}' ? Close() : Fail(at_, Expected(expect_));
      case Expect::kCommaOrListEnd:
        if (c == ',') return Comma(Expect::kValueOrListEnd);
        return c == ']' ? Close() : Fail(at_, Expected(expect_));
      case Expect::kEnd: break;
    }
    return Fail(at_, Expected(expect_));
  }

  bool Advance(Expect next) {
    ++at_;
    expect_ = next;
    return true;
  }

  bool Comma(Expect next) {
    const Span item{open_.back().item_begin, at_ + 1};
    if (item.end <= options_.prune_before) {
      // Items end in nesting order: the ones this item holds come last.
      while (!scan_.pruned.empty() && scan_.pruned.back().begin >= item.begin) scan_.pruned.pop_back();
      scan_.pruned.push_back(item);
    }
    return Advance(next);
  }

  Expect AfterValue() const {
    if (open_.empty()) return Expect::kEnd;
    return open_.back().bracket == '{' ? Expect::kCommaOrObjectEnd : Expect::kCommaOrListEnd;
  }

  // Past the closing quote, or npos when the string does not end.
  size_t StringEnd() const {
    const char quote = text_[at_];
    for (size_t i = at_ + 1; i < text_.size(); ++i) {
      if (text_[i] == '\\') {
        ++i;
      } else if (text_[i] == quote) {
        return i + 1;
      }
    }
    return std::string_view::npos;
  }

  bool Value(char c) {
    if (c == '{' || c == '[') return Open(c);
    size_t end = at_ + 1;
    if (c == '"' || c == '\'') {
      end = StringEnd();
      if (end == std::string_view::npos) return Fail(at_, "Closing quote expected in string.");
    } else if (c == '-' || IsDigit(c)) {
      while (end < text_.size() && ContinuesNumber(text_[end])) ++end;
      if (text_.substr(at_, end - at_) == "-0") scan_.negative_zeros.push_back({at_, end});
    } else if (const size_t length = LiteralLength(text_.substr(at_)); length > 0) {
      end = at_ + length;
    } else if (c == '}' || c == ']' || c == ',' || c == ':' || StartsKey(c)) {
      return Fail(at_, "Unexpected token.");
    } else {
      return Fail(at_, Expected(expect_));
    }
    NoteValue(end);
    at_ = end;
    expect_ = AfterValue();
    return true;
  }

  bool Key(char c) {
    size_t end = at_ + 1;
    if (c == '"' || c == '\'') {
      end = StringEnd();
      if (end == std::string_view::npos) return Fail(at_, "Closing quote expected in string.");
    } else if (StartsKey(c)) {
      while (end < text_.size() && ContinuesKey(text_[end])) ++end;
      if (IsLiteral(text_.substr(at_, end - at_))) return Fail(at_, Expected(expect_));
    } else {
      return Fail(at_, Expected(expect_));
    }
    at_ = end;
    expect_ = Expect::kColon;
    return true;
  }

  bool Open(char c) {
    if (c == '{') {
      if (depth_ == kLibraryObjectDepth) {
        return Fail(at_,
                    "nesting is too deep: more than " + std::to_string(kRecursionLimit) + " nested messages");
      }
      if (++depth_ > scan_.object_depth) scan_.object_depth = depth_;
      if (depth_ == 2) sub_object_begin_ = at_;
    }
    NoteValue(at_ + 1);
    open_.push_back({c, at_});
    return Advance(c == '{' ? Expect::kKeyOrObjectEnd : Expect::kValueOrListEnd);
  }

  bool Close() {
    if (open_.back().bracket == '{') {
      if (depth_ == 2 && options_.sub_objects) scan_.sub_objects.push_back({sub_object_begin_, at_ + 1});
      --depth_;
    }
    open_.pop_back();
    ++at_;
    expect_ = AfterValue();
    return true;
  }

  void NoteValue(size_t end) {
    if (options_.values) scan_.values.push_back({at_, end});
  }

  const std::string_view text_;
  const ScanOptions options_;
  JsonScan scan_;
  std::vector<Level> open_;
  size_t at_ = 0;
  int depth_ = 0;
  size_t sub_object_begin_ = 0;
  Expect expect_ = Expect::kValue;
};

JsonScan Scan(std::string_view text, ScanOptions options = {}) { return JsonScanner(text, options).Run(); }

// `text` with each of the ordered, disjoint `spans` replaced.
std::string Splice(std::string_view text, const std::vector<Span>& spans, std::string_view replacement) {
  std::string out;
  size_t from = 0;
  for (const Span& span : spans) {
    out.append(text.substr(from, span.begin - from));
    out.append(replacement);
    from = span.end;
  }
  out.append(text.substr(from));
  return out;
}

std::string Located(std::string_view text, size_t offset, std::string_view what) {
  uint64_t line = 1;
  uint64_t column = 1;
  for (size_t i = 0; i < offset; ++i) {
    if (text[i] == '\n') {
      ++line;
      column = 1;
    } else if (text[i] == '\t') {
      column += kTabWidth - (column - 1) % kTabWidth;
    } else {
      ++column;
    }
  }
  return "line " + std::to_string(line) + " column " + std::to_string(column) + ": " + std::string(what);
}

// The runtime follows its words with the text around the fault on further
// lines, and puts an empty field path before some of them.
std::string FirstLine(std::string_view error) {
  error = error.substr(0, error.find('\n'));
  if (error.substr(0, 2) == ": ") error.remove_prefix(2);
  return std::string(error);
}

std::string StatusText(const google::protobuf::util::Status& status) {
  if (status.ok()) return {};
  return status.message().empty() ? "the protobuf runtime rejects it" : std::string(status.message());
}

std::string ToBinary(TypeResolver* resolver, const Descriptor* type, std::string_view json,
                     std::string* binary) {
  return StatusText(google::protobuf::util::JsonToBinaryString(
      resolver, std::string(kTypeUrlPrefix) + "/" + type->full_name(), StringPiece(json.data(), json.size()),
      binary));
}

// One object level more than the runtime takes: each object directly
// inside the record's own is emptied, the rest converted by the runtime,
// and each emptied object converted on its own as its field's type and
// put back into the bytes. The runtime writes fields in text order, so the
// n-th empty message field of the record is the n-th emptied object.
std::string ParseDeep(std::string_view text, Message* message) {
  ScanOptions options;
  options.sub_objects = true;
  const std::vector<Span> objects = Scan(text, options).sub_objects;
  const Descriptor* type = message->GetDescriptor();
  const std::unique_ptr<TypeResolver> resolver(
      google::protobuf::util::NewTypeResolverForDescriptorPool(kTypeUrlPrefix, type->file()->pool()));
  std::string binary;
  std::string error = ToBinary(resolver.get(), type, Splice(text, objects, "{}"), &binary);
  if (!error.empty()) return error;
  if (binary.size() > static_cast<size_t>(std::numeric_limits<int>::max())) {
    return "record is beyond the protobuf runtime's 2 GiB limit";
  }
  const std::string unmatched = "nesting is too deep for the JSON parser in this record";
  google::protobuf::io::CodedInputStream in(reinterpret_cast<const uint8_t*>(binary.data()),
                                            static_cast<int>(binary.size()));
  std::string spliced;
  size_t copied = 0;
  size_t next = 0;
  for (uint32_t tag = in.ReadTag(); tag != 0; tag = in.ReadTag()) {
    const FieldDescriptor* field = type->FindFieldByNumber(WireFormatLite::GetTagFieldNumber(tag));
    if (field == nullptr || field->type() != FieldDescriptor::TYPE_MESSAGE ||
        WireFormatLite::GetTagWireType(tag) != WireFormatLite::WIRETYPE_LENGTH_DELIMITED) {
      if (!WireFormatLite::SkipField(&in, tag)) return unmatched;
      continue;
    }
    const size_t after_tag = static_cast<size_t>(in.CurrentPosition());
    uint32_t length = 0;
    if (!in.ReadVarint32(&length) || length != 0 || next == objects.size()) return unmatched;
    const Span object = objects[next++];
    std::string sub;
    error = ToBinary(resolver.get(), field->message_type(),
                     text.substr(object.begin, object.end - object.begin), &sub);
    if (!error.empty()) return error;
    spliced.append(binary, copied, after_tag - copied);
    uint8_t size[10];
    const uint8_t* size_end = google::protobuf::io::CodedOutputStream::WriteVarint64ToArray(sub.size(), size);
    spliced.append(reinterpret_cast<const char*>(size), static_cast<size_t>(size_end - size));
    spliced += sub;
    copied = static_cast<size_t>(in.CurrentPosition());
  }
  if (next != objects.size()) return unmatched;
  spliced.append(binary, copied, std::string::npos);
  if (!message->ParseFromString(spliced)) return "JSON transcoder produced invalid protobuf output.";
  return {};
}

// Parses `text`, whose syntax `scan` found sound; returns the runtime's error.
std::string Parse(std::string_view text, const JsonScan& scan, Message* message) {
  // The runtime reads the number -0 as an integer, so as +0; -0.0 keeps
  // the sign, and integer fields take it as 0.
  std::string signed_zeros;
  if (!scan.negative_zeros.empty()) {
    signed_zeros = Splice(text, scan.negative_zeros, "-0.0");
    text = signed_zeros;
  }
  if (scan.object_depth > kRuntimeObjectDepth) return ParseDeep(text, message);
  return StatusText(
      google::protobuf::util::JsonStringToMessage(StringPiece(text.data(), text.size()), message));
}

// The runtime names a refused value by a field path that does not always
// lead back to the text (nulls and nested lists shift its indices), and it
// reports the last refusal. The first refused value ends the shortest
// prefix of the record that, closed, the runtime refuses; it is found by
// halving. While halving, the members and elements before the range left
// are dropped from the prefix: the runtime judged them already, and the
// prefixes stay short. The answer is kept only if the whole prefix ending
// there is refused and the one a value shorter accepted.
std::string LocateRefusal(std::string_view json, const Message& prototype, const std::string& error) {
  if (json.size() > kLocatedBytes) return FirstLine(error);
  ScanOptions collect;
  collect.values = true;
  const std::vector<Span> values = Scan(json, collect).values;
  if (values.empty()) return FirstLine(error);
  const auto refusal = [&](size_t last, size_t kept_from) {
    ScanOptions prune;
    prune.prune_before = kept_from;
    const JsonScan prefix = Scan(json.substr(0, values[last].end), prune);
    const std::string closed = Splice(json.substr(0, values[last].end), prefix.pruned, "") + prefix.closers;
    const std::unique_ptr<Message> probe(prototype.New());
    return Parse(closed, Scan(closed), probe.get());
  };
  size_t low = 0;
  size_t high = values.size() - 1;
  while (low < high) {
    const size_t middle = low + (high - low) / 2;
    if (refusal(middle, values[low].begin).empty()) {
      low = middle + 1;
    } else {
      high = middle;
    }
  }
  const std::string found = refusal(high, 0);
  if (found.empty() || (high > 0 && !refusal(high - 1, 0).empty())) return FirstLine(error);
  return Located(json, values[high].begin, FirstLine(found));
}

}  // namespace

std::string ParseJsonRecord(std::string_view json, Message* message) {
  message->Clear();
  const JsonScan scan = Scan(json);
  if (!scan.error.empty()) return Located(json, scan.error_offset, scan.error);
  const std::string error = Parse(json, scan, message);
  if (error.empty()) return error;
  return LocateRefusal(json, *message, error);
}

}  // namespace qarnmsg
