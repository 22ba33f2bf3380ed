// qarnmsg's decode to text against the least a text writer does for each
// line it writes: copy the line's indentation and field name, then write its
// value from what it already holds: a number with std::to_chars, a string
// through a check of every byte for an escape. Both write into one reused
// 64 KiB buffer, in this process; bytes are the text written.
//   benchmarks/decode_ratios.sh BUILD_DIR
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <google/protobuf/arena.h>
#include <google/protobuf/io/zero_copy_stream.h>
#include <google/protobuf/io/zero_copy_stream_impl_lite.h>

#include <google/protobuf/message.h>

#include "engines/transcoder.h"
#include "records.h"

namespace {

constexpr int kBufferInts = 64 * 1024;  // as ZeroCopyOutputStream counts
constexpr size_t kBufferBytes = kBufferInts;
constexpr size_t kRoom = 32;

// Hands out the same buffer again and again: the output is thrown away.
class DiscardingOutput : public google::protobuf::io::ZeroCopyOutputStream {
 public:
  bool Next(void** data, int* size) override {
    *data = buffer_;
    *size = kBufferInts;
    written_ += sizeof buffer_;
    return true;
  }
  void BackUp(int count) override { written_ -= static_cast<size_t>(count); }
  int64_t ByteCount() const override { return static_cast<int64_t>(written_); }

 private:
  char buffer_[kBufferBytes];
  size_t written_ = 0;
};

// The text as lines: line i is literal literal_ids[i] & ~kKindBits (its
// indentation and field name, or all of a line without a value), then the
// value of the kind in the id's top bits, values[i], then a newline. A
// string's value is its index in `strings`. Four bytes of id and eight of
// value a line, as little as the loop can read.
struct Lines {
  enum Kind : uint32_t { kNone = 0, kSigned = 1u << 29, kUnsigned = 2u << 29, kDouble = 3u << 29, kString = 4u << 29 };
  static constexpr uint32_t kKindBits = 7u << 29;
  static constexpr size_t kMaxLiterals = size_t{1} << 29;
  std::vector<std::string> literals;
  std::vector<uint32_t> literal_ids;
  std::vector<uint64_t> values;
  std::vector<std::string> strings;
};

template <typename Number>
bool ReadsBack(std::string_view token, Number* value) {
  char back[kRoom];
  const char* const end = token.data() + token.size();
  return std::from_chars(token.data(), end, *value).ptr == end &&
         std::string_view(back, static_cast<size_t>(std::to_chars(back, back + kRoom, *value).ptr - back)) == token;
}

// The kind of `token` when the loop writes it back as it is, else kNone.
Lines::Kind KindOf(std::string_view token, Lines* lines, uint64_t* bits) {
  int64_t signed_value = 0;
  uint64_t unsigned_value = 0;
  double double_value = 0;
  if (ReadsBack(token, &signed_value)) {
    *bits = static_cast<uint64_t>(signed_value);
    return Lines::kSigned;
  }
  if (ReadsBack(token, &unsigned_value)) {
    *bits = unsigned_value;
    return Lines::kUnsigned;
  }
  if (ReadsBack(token, &double_value)) {
    std::memcpy(bits, &double_value, sizeof double_value);
    return Lines::kDouble;
  }
  if (token.size() >= 2 && token.front() == '"' && token.back() == '"' &&
      token.find_first_of("\\'\"", 1) == token.size() - 1) {
    *bits = lines->strings.size();
    lines->strings.emplace_back(token.substr(1, token.size() - 2));
    return Lines::kString;
  }
  return Lines::kNone;
}

Lines CutText(std::string_view text) {
  Lines lines;
  std::unordered_map<std::string, uint32_t> ids;
  for (size_t at = 0; at < text.size();) {
    size_t line_end = text.find('\n', at);
    if (line_end == std::string_view::npos) line_end = text.size();
    const std::string_view line = text.substr(at, line_end - at);
    const size_t colon = line.find(": ");
    uint64_t bits = 0;
    const Lines::Kind kind =
        colon == std::string_view::npos ? Lines::kNone : KindOf(line.substr(colon + 2), &lines, &bits);
    const std::string literal(kind == Lines::kNone ? line : line.substr(0, colon + 2));
    if (lines.literals.size() >= Lines::kMaxLiterals) {
      throw std::length_error("more distinct lines than a literal id counts");
    }
    auto [entry, added] = ids.try_emplace(literal, static_cast<uint32_t>(lines.literals.size()));
    if (added) lines.literals.push_back(literal);
    lines.literal_ids.push_back(entry->second | kind);
    lines.values.push_back(bits);
    at = line_end + 1;
  }
  return lines;
}

constexpr std::array<bool, 256> kEscaped = [] {
  std::array<bool, 256> escaped{};
  for (int c = 0; c < 256; ++c) escaped[static_cast<size_t>(c)] = c < 0x20 || c >= 0x7F || c == '"' || c == '\\' || c == '\'';
  return escaped;
}();

// The bytes of `lines` into `buffer`, handed to `full(buffer, end)`, which
// returns where to go on, whenever less than a number's room is left.
template <typename Full>
void WriteLines(const Lines& lines, char* buffer, Full full) {
  char* at = buffer;
  char* const limit = buffer + kBufferBytes - kRoom;
  const auto copy = [&](const char* bytes, size_t size) {
    while (size > 0) {
      const size_t step = std::min(size, static_cast<size_t>(limit - at));
      std::memcpy(at, bytes, step);
      at += step;
      bytes += step;
      size -= step;
      if (at >= limit) at = full(buffer, at);
    }
  };
  for (size_t i = 0; i < lines.literal_ids.size(); ++i) {
    const uint32_t id = lines.literal_ids[i];
    const std::string& literal = lines.literals[id & ~Lines::kKindBits];
    copy(literal.data(), literal.size());
    const uint64_t bits = lines.values[i];
    switch (id & Lines::kKindBits) {
      case Lines::kSigned:
        at = std::to_chars(at, at + kRoom, static_cast<int64_t>(bits)).ptr;
        break;
      case Lines::kUnsigned:
        at = std::to_chars(at, at + kRoom, bits).ptr;
        break;
      case Lines::kDouble: {
        double value;
        std::memcpy(&value, &bits, sizeof value);
        at = std::to_chars(at, at + kRoom, value).ptr;
        break;
      }
      case Lines::kString: {
        const std::string& value = lines.strings[bits];
        const char* const begin = value.data();
        const size_t size = value.size();
        size_t clean = 0;
        while (clean < size && !kEscaped[static_cast<uint8_t>(begin[clean])]) ++clean;
        if (clean != size) return;  // the cut keeps only strings without escapes
        *at++ = '"';
        copy(begin, size);
        *at++ = '"';
        break;
      }
      default:
        break;
    }
    *at++ = '\n';
    if (at >= limit) at = full(buffer, at);
  }
  full(buffer, at);
}

struct Case {
  const google::protobuf::Descriptor* type;
  std::string wire;
  std::string text;
  Lines lines;
};

Case MakeCase(const google::protobuf::Message& record) {
  Case made{record.GetDescriptor(), record.SerializeAsString(), {}, {}};
  google::protobuf::io::StringOutputStream out(&made.text);
  qarnmsg::Transcode(made.type, made.wire, &out, {});
  made.lines = CutText(made.text);
  return made;
}

Messages::Topology IntegerLists() {
  Messages::Topology lists = qarn::bench::MeshRecord();
  lists.mutable_cells()->clear_element_centers();
  lists.mutable_cells()->clear_element_measures();
  return lists;
}

// Built on first use, so that a filtered run builds only its records.
const Case& CaseOf(int64_t kind) {
  switch (kind) {
    case 0: {
      static const Case doubles = MakeCase(qarn::bench::BulkRecord());
      return doubles;
    }
    case 1: {
      static const Case mesh = MakeCase(qarn::bench::MeshRecord());
      return mesh;
    }
    case 2: {
      static const Case lists = MakeCase(IntegerLists());
      return lists;
    }
    default: {
      static const Case tree = MakeCase(qarn::bench::TreeRecord());
      return tree;
    }
  }
}

void ToolDecode(benchmark::State& state) {
  const Case& input = CaseOf(state.range(0));
  qarnmsg::Transcoder transcoder;
  DiscardingOutput out;
  for (auto _ : state) {
    const qarnmsg::TranscodeResult result = transcoder.Run(input.type, input.wire, &out, {});
    if (!result.ok) state.SkipWithError(result.error.c_str());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * input.text.size()));
}

void ToCharsLoop(benchmark::State& state) {
  const Case& input = CaseOf(state.range(0));
  std::string again;
  std::vector<char> buffer(kBufferBytes);
  WriteLines(input.lines, buffer.data(), [&](char* begin, char* at) {
    again.append(begin, at);
    return begin;
  });
  if (again != input.text) state.SkipWithError("the loop does not write the tool's text");
  for (auto _ : state) {
    WriteLines(input.lines, buffer.data(), [](char* begin, char* at) {
      benchmark::DoNotOptimize(at);
      benchmark::ClobberMemory();
      return begin;
    });
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * input.text.size()));
}

// The runtime's parse of the same record, which validates it as the tool's
// first walk does, onto an arena of large blocks (the fastest way the
// runtime has for a tree of small messages).
void RuntimeParse(benchmark::State& state) {
  const Case& input = CaseOf(state.range(0));
  const google::protobuf::Message* const prototype =
      google::protobuf::MessageFactory::generated_factory()->GetPrototype(input.type);
  google::protobuf::ArenaOptions options;
  options.start_block_size = 64 * 1024;
  options.max_block_size = 1024 * 1024;
  for (auto _ : state) {
    google::protobuf::Arena arena(options);
    google::protobuf::Message* const message = prototype->New(&arena);
    if (!message->ParseFromString(input.wire)) state.SkipWithError("the runtime refuses the record");
    benchmark::DoNotOptimize(message);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * input.text.size()));
}

// 0 doubles, 1 mesh, 2 the mesh's integer lists alone, 3 command tree.
void Kinds(benchmark::internal::Benchmark* benchmark) {
  benchmark->ArgName("kind")->DenseRange(0, 3)->Unit(benchmark::kMillisecond);
}

BENCHMARK(ToolDecode)->Apply(Kinds);
BENCHMARK(ToCharsLoop)->Apply(Kinds);
BENCHMARK(RuntimeParse)->Apply(Kinds);

}  // namespace

BENCHMARK_MAIN();
