/*
 * Parses text format by recursive descent and appends each value to the wire buffer as soon as it
 * is read, with no message object in between. Message loops over the fields of one level, and
 * hands each to SubMessage, which recurses, or to Value, which reads a scalar or a string. All of
 * them move one shared cursor forward and never back, so a refused construct cannot be tried
 * another way. The first false therefore travels up through every level to the caller, and leaves
 * a half-written record in the buffer.
 */
#include "formats/text_to_wire.h"

#include <cstring>
#include <limits>
#include <string>

#include <google/protobuf/io/strtod.h>
#include <google/protobuf/stubs/common.h>

#include "base/limits.h"
#include "formats/direct_writers.h"
#include "formats/literal_run.h"
#include "formats/message_fields.h"
#include "formats/number_parse.h"

namespace qarnmsg {

using google::protobuf::Descriptor;

namespace {


// Spelled out instead of calling isspace, whose answer depends on the locale.
bool IsSpace(char c) { return c == ' ' || c == '\n' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }
bool IsLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }
bool IsWordChar(char c) { return IsLetter(c) || IsDecimalDigit(c); }

// Folds only `word`, and only ASCII letters; `lower` must be in lower case already, or nothing
// matches it.
bool EqualsLower(std::string_view word, std::string_view lower) {
  if (word.size() != lower.size()) return false;
  for (size_t i = 0; i < word.size(); ++i) {
    const char c = word[i] >= 'A' && word[i] <= 'Z' ? static_cast<char>(word[i] - 'A' + 'a') : word[i];
    if (c != lower[i]) return false;
  }
  return true;
}

// Serves one text and one Run. It keeps pointers into the text, which must outlive it.
class TextToWire {
 public:
  TextToWire(std::string_view text, NamedFieldTables* tables, const std::function<void(uint64_t)>& consumed,
             WireBuffer* out)
      : p_(text.data()),
        end_(text.data() + text.size()),
        tables_(tables),
        consumed_(reinterpret_cast<const uint8_t*>(text.data()), consumed),
        out_(out) {}

  bool Run(const Descriptor* type) { return Message(type, 0) && p_ == end_; }

 private:
  // The fields of one message up to its closing brace (or the end of the
  // text at the top).
  bool Message(const Descriptor* type, int depth) {
    // The reference is held while nested messages look up tables of their own, so it has to stay
    // valid across later calls of Of.
    const NamedFieldTable& table = tables_->Of(type);
    // Each nesting level has its own MessageFields, while all levels append to the same buffer.
    MessageFields fields(out_);
    for (;;) {
      Skip();
      if (p_ == end_ || *p_ == '}') {
        // The top level may end only with the text and a nested one only at a brace: a stray '}'
        // at depth 0 fails, and so does text that runs out at depth 1.
        if ((p_ == end_) != (depth == 0)) return false;
        if (p_ != end_) ++p_;
        break;
      }
      // Word is empty at anything but a letter or underscore, so a '[' or a separator such as ','
      // or ';' here names no field and ends the parse.
      const NamedField* field = table.Find(Word());
      if (field == nullptr || !fields.Start(field)) return false;
      Skip();
      if (!(field->wire->kind == ValueKind::kMessage ? SubMessage(field, depth, &fields) : Value(field, &fields))) {
        return false;
      }
      Report();
    }
    // Must come before SubMessage closes the body, so that whatever it still writes is counted in
    // the length.
    fields.Finish();
    return true;
  }

  bool SubMessage(const NamedField* field, int depth, MessageFields* fields) {
    // The colon is optional before a sub-message: both "a {" and "a: {" pass.
    if (p_ < end_ && *p_ == ':') {
      ++p_;
      Skip();
    }
    // The depth check also bounds this parser's own recursion, and with it the stack that nested
    // input can use.
    if (p_ == end_ || *p_ != '{' || depth + 1 > kRecursionLimit) return false;
    ++p_;
    // `body` is an offset, not a pointer, because the buffer may move as the nested fields make it
    // grow.
    const size_t body = fields->OpenMessage(field);
    // The nested call consumes the closing brace, so the cursor is already past it when the length
    // is filled in.
    if (!Message(field->wire->field->message_type(), depth + 1)) return false;
    out_->Close(body);
    return true;
  }

  bool Value(const NamedField* field, MessageFields* fields) {
    if (p_ == end_ || *p_ != ':') return false;
    ++p_;
    Skip();
    const WireField& wire = *field->wire;
    if (wire.kind == ValueKind::kString || wire.kind == ValueKind::kBytes) return String(field, fields);
    uint64_t raw = 0;
    // A scalar must be followed by a delimiter. In "5-3" the token ends after 5, and without this
    // check the rest would be taken for the next field.
    if (!Scalar(wire.kind, &raw) || !(p_ == end_ || IsSpace(*p_) || *p_ == '}' || *p_ == '#')) return false;
    fields->Scalar(field, raw);
    return true;
  }

  // One value as its wire form: the varint, or the bits of a fixed value.
  bool Scalar(ValueKind kind, uint64_t* raw) {
    switch (kind) {
      case ValueKind::kInt32:
      case ValueKind::kSInt32:
      case ValueKind::kSFixed32: {
        int64_t value = 0;
        if (!Signed(std::numeric_limits<int32_t>::max(), &value)) return false;
        *raw = RawInteger(kind, value);
        return true;
      }
      case ValueKind::kInt64:
      case ValueKind::kSInt64:
      case ValueKind::kSFixed64: {
        int64_t value = 0;
        if (!Signed(std::numeric_limits<int64_t>::max(), &value)) return false;
        *raw = RawInteger(kind, value);
        return true;
      }
      case ValueKind::kUInt32:
      case ValueKind::kFixed32:
        // No minus is taken for unsigned kinds; at a '-' Token returns an empty view.
        return ParseTextUnsigned(Token(), std::numeric_limits<uint32_t>::max(), raw);
      case ValueKind::kUInt64:
      case ValueKind::kFixed64:
        return ParseTextUnsigned(Token(), std::numeric_limits<uint64_t>::max(), raw);
      case ValueKind::kBool:
        return Bool(raw);
      case ValueKind::kFloat: {
        double value = 0;
        if (!Double(&value)) return false;
        // The runtime's parser narrows the double it read this way.
        const float narrowed = google::protobuf::io::SafeDoubleToFloat(value);
        uint32_t bits = 0;
        // Copies the bit pattern: 1.0f becomes 0x3F800000.
        std::memcpy(&bits, &narrowed, sizeof bits);
        *raw = bits;
        return true;
      }
      case ValueKind::kDouble: {
        double value = 0;
        if (!Double(&value)) return false;
        std::memcpy(raw, &value, sizeof value);
        return true;
      }
      default:
        return false;
    }
  }

  bool Signed(uint64_t max, int64_t* value) {
    const bool negative = TakeMinus();
    uint64_t magnitude = 0;
    // A minus allows one more: for 32 bits, 2147483648 passes only as a negative number. `max` is
    // unsigned so that the 64-bit limit plus one, 2^63, does not overflow.
    if (!ParseTextUnsigned(Token(), max + (negative ? 1 : 0), &magnitude)) return false;
    *value = negative ? static_cast<int64_t>(~magnitude + 1) : static_cast<int64_t>(magnitude);
    return true;
  }

  bool Bool(uint64_t* raw) {
    const std::string_view word = Token();
    // The spellings are matched exactly, case included; "TRUE" is refused.
    if (word == "true" || word == "True" || word == "t" || word == "1") {
      *raw = 1;
    } else if (word == "false" || word == "False" || word == "f" || word == "0") {
      *raw = 0;
    } else {
      return false;
    }
    return true;
  }

  bool Double(double* value) {
    const bool negative = TakeMinus();
    std::string_view token = Token();
    if (token.empty()) return false;
    if (IsLetter(token[0])) {
      if (EqualsLower(token, "inf") || EqualsLower(token, "infinity")) {
        *value = std::numeric_limits<double>::infinity();
      } else if (EqualsLower(token, "nan")) {
        *value = std::numeric_limits<double>::quiet_NaN();
      } else {
        return false;
      }
    } else {
      // A leading zero starts an octal or hexadecimal integer, which the
      // runtime refuses for a floating-point field.
      if (token.size() > 1 && token[0] == '0' && IsWordChar(token[1]) && token[1] != 'e' && token[1] != 'E' &&
          token[1] != 'f' && token[1] != 'F') {
        // Refuses "00.5" and "0x1", while "0.5", "0e3" and "0f" go on.
        return false;
      }
      // Drops the float suffix, so "1.5f" is parsed as "1.5". The words were handled above, so
      // "inf" keeps its last letter.
      if (token.back() == 'f' || token.back() == 'F') token.remove_suffix(1);
      if (!ParseDecimalDouble(token, value)) return false;
    }
    // The sign is applied to the finished double, so "-0" gives negative zero.
    if (negative) *value = -*value;
    return true;
  }

  // A string or bytes value: quoted, with the common escapes; adjacent
  // literals (which the runtime joins) are left to it.
  bool String(const NamedField* field, MessageFields* fields) {
    if (p_ == end_ || (*p_ != '"' && *p_ != '\'')) return false;
    const char quote = *p_++;
    // Most values are short and plain: written at once when the closing
    // quote is within a step.
    const char* const start = p_;
    // Limits the first scan to one step, so that a long literal goes on to the loop below, which
    // reports progress.
    const char* const stop = ConsumedBytes::StepEnd(p_, end_);
    p_ = PlainRun(p_, stop, quote);
    if (p_ < end_ && *p_ == quote) {
      const std::string_view value(start, static_cast<size_t>(p_ - start));
      // EndLiteral runs first, so a second literal is refused before this value is written.
      // `value` points into the text and is not affected by the cursor moving on.
      return EndLiteral() && fields->String(field, value);
    }
    const MessageFields::OpenValue value = fields->OpenString(field);
    out_->Bytes(std::string_view(start, static_cast<size_t>(p_ - start)));
    // CopyLiteral gets the cursor by address because Escape and Report work on the same p_.
    return CopyLiteral(&p_, end_, quote, out_, [this] { Report(); }, [this] { return Escape(); }) &&
           EndLiteral() && fields->CloseString(field, value);
  }

  // Past the closing quote; false before another literal, which the
  // runtime would join to this one.
  bool EndLiteral() {
    ++p_;
    // White space and comments are passed first, so that "a" # note, then "b" on the next line, is
    // still seen as two literals.
    Skip();
    return p_ == end_ || (*p_ != '"' && *p_ != '\'');
  }

  // One escape, p_ on its backslash, into the record.
  bool Escape() {
    if (++p_ == end_) return false;
    const char e = *p_++;
    switch (e) {
      case 'n': out_->Byte('\n'); return true;
      case 'r': out_->Byte('\r'); return true;
      case 't': out_->Byte('\t'); return true;
      case '\\': case '\'': case '"': out_->Byte(e); return true;
      default: break;
    }
    if (e < '0' || e > '7') return false;
    unsigned code = static_cast<unsigned>(e - '0');
    // Takes at most three octal digits in all: \101 is 64 + 1 = 65, 'A', and in \1012 the 2 is an
    // ordinary character.
    for (int i = 0; i < 2 && p_ < end_ && *p_ >= '0' && *p_ <= '7'; ++i) {
      code = code * 8 + static_cast<unsigned>(*p_++ - '0');
    }
    // Three digits can reach 511; \377 is 255 and fits a byte, \400 is 256 and is refused.
    if (code > 0xFF) return false;
    out_->Byte(static_cast<char>(code));
    return true;
  }

  bool TakeMinus() {
    if (p_ == end_ || *p_ != '-') return false;
    ++p_;
    return true;
  }

  // The characters of a number or word; the callers check its form.
  std::string_view Token() {
    const char* const start = p_;
    while (p_ < end_) {
      const char c = *p_;
      if (IsWordChar(c) || c == '.') {
        ++p_;
      } else if ((c == '-' || c == '+') && p_ > start && (p_[-1] == 'e' || p_[-1] == 'E') &&
                 IsDecimalDigit(*start) && !(p_ - start > 1 && (start[1] == 'x' || start[1] == 'X'))) {
        // A sign belongs to the token only after a decimal exponent: "1e-5" is one token, but
        // "0x1e-5" stops before the minus, since that e is a hexadecimal digit.
        ++p_;
      } else {
        break;
      }
    }
    return std::string_view(start, static_cast<size_t>(p_ - start));
  }

  // Leaves the cursor where it is and returns an empty view when no name starts here.
  std::string_view Word() {
    const char* const start = p_;
    if (p_ < end_ && IsLetter(*p_)) {
      while (p_ < end_ && IsWordChar(*p_)) ++p_;
    }
    return std::string_view(start, static_cast<size_t>(p_ - start));
  }

  // Past white space and comments, telling how far it came after each
  // step of them: a run of either may be most of the input.
  void Skip() {
    // Kept outside the loop because a comment can run across several steps.
    bool in_comment = false;
    for (;;) {
      const char* const stop = ConsumedBytes::StepEnd(p_, end_);
      while (p_ < stop) {
        if (in_comment) {
          // The runtime's tokenizer also ends a comment at a NUL, which it
          // then refuses.
          while (p_ < stop && *p_ != '\n' && *p_ != '\0') ++p_;
          // Stopping at the step's end leaves in_comment set, so the next step resumes inside the
          // comment. A newline is then skipped as white space; a NUL makes Skip return with the
          // cursor on it.
          if (p_ == stop) break;
          in_comment = false;
        } else if (IsSpace(*p_)) {
          ++p_;
        } else if (*p_ == '#') {
          in_comment = true;
        } else {
          return;
        }
      }
      if (p_ == end_) return;
      Report();
    }
  }

  void Report() { consumed_.Reached(reinterpret_cast<const uint8_t*>(p_)); }

  const char* p_;
  const char* const end_;
  NamedFieldTables* const tables_;
  ConsumedBytes consumed_;
  WireBuffer* const out_;
};

}  // namespace

bool EncodeTextToWire(const Descriptor* type, std::string_view text, NamedFieldTables* tables,
                      const std::function<void(uint64_t)>& consumed, WireBuffer* out) {
  // Clear keeps the allocated memory, so a buffer reused for many records seldom has to grow.
  out->Clear();
  return TextToWire(text, tables, consumed, out).Run(type);
}

}  // namespace qarnmsg
