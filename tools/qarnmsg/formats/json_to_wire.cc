/*
 * Reads one JSON object in a single forward pass and appends its protobuf wire bytes as it goes,
 * with no message built in between. The reader is recursive: an object looks up each key in its
 * type's table, a field value unrolls its list, and an element picks the reading for its kind,
 * coming back to the object for a sub-message. They share one cursor into the input and one output
 * buffer, while each object has its own MessageFields to keep number order and close packed lists.
 * A value that does not fit makes the calls return false up to the entry point, and what was
 * written by then stays in the buffer.
 */
#include "formats/json_to_wire.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include <google/protobuf/stubs/common.h>

#include "base/limits.h"
#include "formats/direct_writers.h"
#include "formats/literal_run.h"
#include "formats/message_fields.h"
#include "formats/number_parse.h"

namespace qarnmsg {

using google::protobuf::Descriptor;

namespace {

// Integers that a double holds exactly.
constexpr uint64_t kExactInDouble = uint64_t{1} << 53;

// The four characters JSON counts as white space; the library's isspace would also let vertical
// tab and form feed through.
bool IsSpace(char c) { return c == ' ' || c == '\n' || c == '\t' || c == '\r'; }

// Gives -1 for '=' too, so padding anywhere but at the end of the last group fails as a bad digit.
int Base64Value(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

// Padded standard base64 whose spare bits are zero, as the printer writes
// it, into `out`: `text` is whole groups, of which only the last, when
// `ends` is set, may be padded.
bool DecodeBase64(std::string_view text, bool ends, WireBuffer* out) {
  if (text.size() % 4 != 0) return false;
  char decoded[3 * 256];
  size_t used = 0;
  for (size_t at = 0; at < text.size(); at += 4) {
    const bool last = ends && at + 4 == text.size();
    const size_t padding = last ? (text[at + 3] == '=') + (text[at + 2] == '=') : 0;
    // "QQ=A" has its one '=' third and a digit after it, which is no padding.
    if (padding == 1 && text[at + 2] == '=') return false;
    uint32_t group = 0;
    for (size_t i = 0; i < 4 - padding; ++i) {
      const int value = Base64Value(text[at + i]);
      if (value < 0) return false;
      group = group << 6 | static_cast<uint32_t>(value);
    }
    // Lines the bits up as if all four digits were there, so the bytes below come from fixed
    // places. "QQ==" gives 16 and 16, thus 0x410, shifted by 12 to 0x410000: the byte 0x41 and
    // sixteen zero bits. "QR==" gives 0x411000, whose leftover bits are not zero, and is refused;
    // it would decode to the same byte but not print back the same.
    group <<= 6 * padding;
    if ((padding == 1 && (group & 0xFF) != 0) || (padding == 2 && (group & 0xFFFF) != 0)) return false;
    decoded[used++] = static_cast<char>(group >> 16);
    if (padding < 2) decoded[used++] = static_cast<char>(group >> 8);
    if (padding < 1) decoded[used++] = static_cast<char>(group);
    // Flushes once fewer than 3 bytes are free, since the next group may write 3 before this test
    // comes round again. With full groups that is at 768 bytes, after 256 groups.
    if (used > sizeof decoded - 3) {
      out->Bytes(std::string_view(decoded, used));
      used = 0;
    }
  }
  out->Bytes(std::string_view(decoded, used));
  return true;
}

// `code` as UTF-8 at `out`, which has room for 4 bytes; returns how many.
size_t Utf8(uint32_t code, char* out) {
  if (code < 0x80) {
    out[0] = static_cast<char>(code);
    return 1;
  }
  if (code < 0x800) {
    out[0] = static_cast<char>(0xC0 | code >> 6);
    out[1] = static_cast<char>(0x80 | (code & 0x3F));
    return 2;
  }
  // U+20AC, for one, becomes E2 82 AC: its top 4 bits, then two lots of 6.
  if (code < 0x10000) {
    out[0] = static_cast<char>(0xE0 | code >> 12);
    out[1] = static_cast<char>(0x80 | (code >> 6 & 0x3F));
    out[2] = static_cast<char>(0x80 | (code & 0x3F));
    return 3;
  }
  // Codes here come from a surrogate pair, which reaches 0x10FFFF at most, so four bytes are
  // enough.
  out[0] = static_cast<char>(0xF0 | code >> 18);
  out[1] = static_cast<char>(0x80 | (code >> 12 & 0x3F));
  out[2] = static_cast<char>(0x80 | (code >> 6 & 0x3F));
  out[3] = static_cast<char>(0x80 | (code & 0x3F));
  return 4;
}

// Good for one run, as the cursor is never set back. It points into the caller's text, which must
// stay in place until Run returns.
class JsonToWire {
 public:
  JsonToWire(std::string_view json, NamedFieldTables* tables, const std::function<void(uint64_t)>& consumed,
             WireBuffer* out)
      : p_(json.data()),
        end_(json.data() + json.size()),
        tables_(tables),
        consumed_(reinterpret_cast<const uint8_t*>(json.data()), consumed),
        out_(out) {}

  bool Run(const Descriptor* type) {
    Skip();
    if (!Object(type, 0)) return false;
    Skip();
    // Only white space may follow the object; a second value or a stray brace fails here.
    return p_ == end_;
  }

 private:
  bool Object(const Descriptor* type, int depth) {
    if (!Take('{')) return false;
    Skip();
    if (Take('}')) return true;
    // Nested objects may add tables while this reference is in use. Each table sits behind its own
    // unique_ptr, so growth of the map does not move it.
    const NamedFieldTable& table = tables_->Of(type);
    MessageFields fields(out_);
    // MessageFields::Start takes the same repeated field again as more of its list, so it alone
    // would let {"a":[1],"a":[2]} through.
    const NamedField* last = nullptr;
    for (;;) {
      std::string_view key;
      if (!PlainString(&key)) return false;
      const NamedField* field = table.FindJson(key);
      // Each key once: a repeated field too is one list.
      if (field == nullptr || field == last || !fields.Start(field)) return false;
      last = field;
      Skip();
      if (!Take(':')) return false;
      Skip();
      if (!FieldValue(field, depth, &fields)) return false;
      Report();
      Skip();
      if (Take('}')) break;
      // After a comma the loop needs another key, so {"a":1,} fails at the brace.
      if (!Take(',')) return false;
      Skip();
    }
    // Closes a packed list left open by the last field; the next Start does it for the earlier
    // ones. The early return for {} needs none of this, as no field was started.
    fields.Finish();
    return true;
  }

  bool FieldValue(const NamedField* field, int depth, MessageFields* fields) {
    if (!field->wire->repeated) return Element(field, depth, fields);
    if (!Take('[')) return false;
    Skip();
    // An empty list writes nothing itself. For a packed field Start has already written a key and
    // opened a length, which MessageFields takes back when it finishes the field.
    if (Take(']')) return true;
    for (;;) {
      if (!Element(field, depth, fields)) return false;
      Report();
      Skip();
      if (Take(']')) return true;
      if (!Take(',')) return false;
      Skip();
    }
  }

  bool Element(const NamedField* field, int depth, MessageFields* fields) {
    const WireField& wire = *field->wire;
    switch (wire.kind) {
      case ValueKind::kMessage: {
        // The outermost object is at depth 0, so a message at depth kRecursionLimit is still read
        // and one level deeper is not.
        if (depth + 1 > kRecursionLimit) return false;
        // The length is not known until the body is written, so its place is opened here and
        // closed after Object returns. The key goes out even for {}, which keeps an empty
        // sub-message present.
        const size_t body = fields->OpenMessage(field);
        if (!Object(wire.field->message_type(), depth + 1)) return false;
        out_->Close(body);
        return true;
      }
      case ValueKind::kString: {
        if (!Take('"')) return false;
        // Most values are short and plain: written at once when the closing
        // quote is within a step.
        const char* const start = p_;
        const char* const stop = ConsumedBytes::StepEnd(p_, end_);
        p_ = PlainRun(p_, stop, '"');
        if (p_ < end_ && *p_ == '"') {
          // The length is worked out up to the quote, and the same expression then moves p_ past
          // it.
          const std::string_view value(start, static_cast<size_t>(p_++ - start));
          return fields->String(field, value);
        }
        const MessageFields::OpenValue value = fields->OpenString(field);
        // CopyLiteral goes on from p_, so the plain bytes already passed must go out first or the
        // value would lose its start.
        out_->Bytes(std::string_view(start, static_cast<size_t>(p_ - start)));
        // It moves p_ itself through the pointer, so Report and Escape see the current place, and
        // Escape's own steps carry back into the loop.
        if (!CopyLiteral(&p_, end_, '"', out_, [this] { Report(); }, [this] { return Escape(); })) return false;
        ++p_;
        return fields->CloseString(field, value);
      }
      case ValueKind::kBytes: {
        if (!Take('"')) return false;
        // Opened before decoding, as the decoded length is known only at the end. CopyBase64 steps
        // past the closing quote itself, unlike CopyLiteral above.
        const MessageFields::OpenValue value = fields->OpenString(field);
        return CopyBase64() && fields->CloseString(field, value);
      }
      case ValueKind::kBool: {
        uint64_t raw = 0;
        if (Word("true")) {
          raw = 1;
        } else if (!Word("false")) {
          return false;
        }
        fields->Scalar(field, raw);
        return true;
      }
      case ValueKind::kFloat:
      case ValueKind::kDouble: {
        uint64_t raw = 0;
        if (!Floating(wire.kind == ValueKind::kFloat, &raw)) return false;
        fields->Scalar(field, raw);
        return true;
      }
      default: {
        uint64_t raw = 0;
        if (!Integer(wire, &raw)) return false;
        fields->Scalar(field, raw);
        return true;
      }
    }
  }

  // An integer as the printer writes it: 64-bit ones in quotes.
  bool Integer(const WireField& wire, uint64_t* raw) {
    // Each kind has just one accepted form: a bare number fails here for a quoted kind, and a
    // quoted one finds no digits and no delimiter for the others.
    const bool quoted = wire.quoted_in_json;
    if (quoted && !Take('"')) return false;
    const bool negative = Take('-');
    const std::string_view digits = Digits();
    if (quoted && !Take('"')) return false;
    // Refuses 1.5 and 1e3, where the digits stop at the point or the e.
    if (!quoted && !AtDelimiter()) return false;
    bool is_signed = true;
    uint64_t max = 0;
    switch (wire.kind) {
      case ValueKind::kInt32:
      case ValueKind::kSInt32:
      case ValueKind::kSFixed32:
        max = static_cast<uint64_t>(std::numeric_limits<int32_t>::max());
        break;
      case ValueKind::kUInt32:
      case ValueKind::kFixed32:
        max = std::numeric_limits<uint32_t>::max();
        is_signed = false;
        break;
      case ValueKind::kUInt64:
      case ValueKind::kFixed64:
        max = std::numeric_limits<uint64_t>::max();
        is_signed = false;
        break;
      default:
        max = static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
    }
    // Has to come before the limit is raised by one below: for uint64 that sum would wrap to 0.
    if (negative && !is_signed) return false;
    uint64_t magnitude = 0;
    // A negative number may go one further than a positive one: int32 takes 2147483648 after a
    // minus sign but not without it. -0 is refused.
    if (!ParseTextUnsigned(digits, max + (negative ? 1 : 0), &magnitude) || (negative && magnitude == 0)) {
      return false;
    }
    if (!is_signed) {
      *raw = magnitude;
      return true;
    }
    // Negated as unsigned, because the magnitude of the lowest int64, 2^63, has no positive int64
    // to negate. For 1 this gives all bits set, which is -1.
    const int64_t value = negative ? static_cast<int64_t>(~magnitude + 1) : static_cast<int64_t>(magnitude);
    *raw = RawInteger(wire.kind, value);
    return true;
  }

  bool Floating(bool narrow, uint64_t* raw) {
    double value = 0;
    if (p_ < end_ && *p_ == '"') {
      std::string_view word;
      if (!PlainString(&word)) return false;
      if (word == "NaN") {
        value = std::numeric_limits<double>::quiet_NaN();
      } else if (word == "Infinity") {
        value = std::numeric_limits<double>::infinity();
      } else if (word == "-Infinity") {
        value = -std::numeric_limits<double>::infinity();
      } else {
        return false;
      }
    } else {
      const char* const start = p_;
      const bool negative = Take('-');
      const std::string_view digits = Digits();
      // Refuses .5 and -.5, and also 01.5, for which Digits gives back nothing.
      if (digits.empty()) return false;
      bool integral = true;
      if (Take('.')) {
        integral = false;
        if (!SkipDigits()) return false;
      }
      if (Take('e') || Take('E')) {
        integral = false;
        // Takes one sign at most; in 1e+-5 the minus is left for SkipDigits, which finds no digit.
        if (!Take('+')) Take('-');
        if (!SkipDigits()) return false;
      }
      if (!AtDelimiter()) return false;
      // An integer is read as a 64-bit one, then converted: to a double it
      // rounds as from_chars does, to a float maybe twice.
      uint64_t magnitude = 0;
      // Up to 2^53 the double is exact and narrowing to float is the only rounding. The magnitude
      // serves as a range test alone; the value itself is parsed below.
      if (narrow && integral && !ParseTextUnsigned(digits, kExactInDouble, &magnitude)) return false;
      // ParseDecimalDouble takes no sign, so -2.5e3 is handed over as the five characters 2.5e3.
      const size_t sign = negative ? 1 : 0;
      if (!ParseDecimalDouble(std::string_view(start + sign, static_cast<size_t>(p_ - start) - sign), &value)) {
        return false;
      }
      // The reader keeps the sign of -0.
      if (negative) value = -value;
    }
    if (!narrow) {
      std::memcpy(raw, &value, sizeof value);
      return true;
    }
    // The runtime refuses a finite value that rounds to no finite float.
    const float narrowed = static_cast<float>(value);
    // 1e39 narrows to infinity and is refused, while the word "Infinity" passes because the value
    // was not finite to begin with. A tiny value that narrows to zero passes too.
    if (std::isfinite(value) && !std::isfinite(narrowed)) return false;
    uint32_t bits = 0;
    std::memcpy(&bits, &narrowed, sizeof bits);
    *raw = bits;
    return true;
  }

  // Decimal digits, without a leading zero before another digit.
  std::string_view Digits() {
    const char* const start = p_;
    while (p_ < end_ && IsDecimalDigit(*p_)) ++p_;
    const std::string_view digits(start, static_cast<size_t>(p_ - start));
    // An empty view makes both callers fail. Passed on as it stands, 010 would be read by
    // ParseTextUnsigned as octal 8.
    if (digits.size() > 1 && digits[0] == '0') return {};
    return digits;
  }

  // Digits of a fraction or an exponent, leading zeros allowed; false when
  // there are none.
  bool SkipDigits() {
    const char* const start = p_;
    while (p_ < end_ && IsDecimalDigit(*p_)) ++p_;
    return p_ != start;
  }

  // A string without escapes, its quotes left out.
  bool PlainString(std::string_view* value) {
    if (!Take('"')) return false;
    const char* const start = p_;
    p_ = PlainRun(p_, end_, '"');
    // A backslash or a control byte also ends the run, so a key written with escapes is refused
    // rather than looked up undecoded. The view points into the input, with no copy made.
    if (p_ == end_ || *p_ != '"') return false;
    *value = std::string_view(start, static_cast<size_t>(p_ - start));
    ++p_;
    return true;
  }

  // A bytes value's base64 after its opening quote, decoded straight into
  // the record a step at a time, telling how far it came as it goes. p_ is
  // left past the closing quote.
  bool CopyBase64() {
    for (;;) {
      Report();
      const char* const run_end = PlainRun(p_, ConsumedBytes::StepEnd(p_, end_), '"');
      if (run_end < end_ && *run_end == '"') {
        if (!DecodeBase64(std::string_view(p_, static_cast<size_t>(run_end - p_)), true, out_)) return false;
        p_ = run_end + 1;
        return true;
      }
      // Whole groups only; the rest goes with the next step.
      const size_t groups = static_cast<size_t>(run_end - p_) / 4 * 4;
      // Fewer than four characters with no quote after them means the input ended or a backslash
      // or control byte stands there. Going on would repeat the same round for ever, as p_ would
      // not move.
      if (groups == 0 || !DecodeBase64(std::string_view(p_, groups), false, out_)) return false;
      p_ += groups;
    }
  }

  // One escape, p_ on its backslash, into the record.
  bool Escape() {
    if (++p_ == end_) return false;
    const char e = *p_++;
    switch (e) {
      case '"': case '\\': case '/': out_->Byte(e); return true;
      case 'b': out_->Byte('\b'); return true;
      case 'f': out_->Byte('\f'); return true;
      case 'n': out_->Byte('\n'); return true;
      case 'r': out_->Byte('\r'); return true;
      case 't': out_->Byte('\t'); return true;
      case 'u': break;
      default: return false;
    }
    uint32_t code = 0;
    if (!Hex4(&code)) return false;
    // A low surrogate with no high one before it stands for no character and has no UTF-8 form.
    if (code >= 0xDC00 && code <= 0xDFFF) return false;
    if (code >= 0xD800 && code <= 0xDBFF) {
      uint32_t low = 0;
      if (!Take('\\') || !Take('u') || !Hex4(&low) || low < 0xDC00 || low > 0xDFFF) return false;
      // Each half carries 10 bits: D83D and DE00 give 0x10000 + 0xF400 + 0x200, which is 0x1F600.
      code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
    }
    char utf8[4];
    // Utf8 fills the array while the view's length is being worked out, so the bytes are there
    // before Bytes reads them.
    out_->Bytes(std::string_view(utf8, Utf8(code, utf8)));
    return true;
  }

  bool Hex4(uint32_t* code) {
    // Checked once for all four digits, so the loop can read without looking at end_.
    if (end_ - p_ < 4) return false;
    uint32_t value = 0;
    for (int i = 0; i < 4; ++i) {
      const char c = *p_++;
      const int digit = IsDecimalDigit(c)          ? c - '0'
                        : (c >= 'a' && c <= 'f') ? c - 'a' + 10
                        : (c >= 'A' && c <= 'F') ? c - 'A' + 10
                                                 : -1;
      if (digit < 0) return false;
      value = value << 4 | static_cast<uint32_t>(digit);
    }
    *code = value;
    return true;
  }

  // A literal, which must end there.
  bool Word(std::string_view word) {
    if (static_cast<size_t>(end_ - p_) < word.size() || std::memcmp(p_, word.data(), word.size()) != 0) return false;
    p_ += word.size();
    return AtDelimiter();
  }

  // Keeps a number from being accepted on its first part, as in 12abc. The end of the input counts
  // too; a missing brace is then found by the object that waits for it.
  bool AtDelimiter() const {
    return p_ == end_ || IsSpace(*p_) || *p_ == ',' || *p_ == '}' || *p_ == ']';
  }

  // Moves only on a match, so callers can try one character after another at the same place.
  bool Take(char c) {
    if (p_ == end_ || *p_ != c) return false;
    ++p_;
    return true;
  }

  // Past white space, telling how far it came after each step of it: a
  // run of it may be most of the input.
  void Skip() {
    for (;;) {
      const char* const stop = ConsumedBytes::StepEnd(p_, end_);
      while (p_ < stop && IsSpace(*p_)) ++p_;
      // Stopping short of the step's end means something other than white space was met. Stopping
      // right at it says nothing yet, so the loop reports and goes on.
      if (p_ < stop || p_ == end_) return;
      Report();
    }
  }

  void Report() { consumed_.Reached(reinterpret_cast<const uint8_t*>(p_)); }

  // Next byte to read. It only moves forward and never past end_, and the text needs no
  // terminator, so each read must first be checked against end_.
  const char* p_;
  const char* const end_;
  NamedFieldTables* const tables_;
  ConsumedBytes consumed_;
  // Shared by the MessageFields of all nested objects. The places they hold open are offsets, not
  // pointers.
  WireBuffer* const out_;
};

}  // namespace

bool EncodeJsonToWire(const Descriptor* type, std::string_view json, NamedFieldTables* tables,
                      const std::function<void(uint64_t)>& consumed, WireBuffer* out) {
  // The buffer may be used for record after record; without this the new one would be appended to
  // the old.
  out->Clear();
  return JsonToWire(json, tables, consumed, out).Run(type);
}

}  // namespace qarnmsg
