// The data behind qarnmsg view's page: list summaries and the tree of a
// record within its limits.
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "concept.pb.h"
#include "engines/list_summary.h"
#include "engines/record_view.h"
#include "meta.pb.h"
#include "spatial.pb.h"
#include "vector.pb.h"

namespace {

using google::protobuf::FieldDescriptor;
using qarnmsg::ListSummary;
using qarnmsg::RecordView;
using qarnmsg::ViewKind;
using qarnmsg::ViewLimits;
using qarnmsg::ViewNode;

// The packed payload of the one field `record` holds.
std::string PackedPayload(const std::string& record) {
  // Skips two varints, in which a set top bit means that another byte follows. Seven doubles in
  // field 10 give a one-byte key and the one-byte length 56, so the payload starts at 2; for
  // 100000 doubles the length 800000 takes three bytes and the payload starts at 4. The record
  // must hold exactly one packed, non-empty field, since everything after the length is returned.
  size_t at = 0;
  for (int varint = 0; varint < 2; ++varint) {  // the key, then the length
    while (static_cast<uint8_t>(record[at]) & 0x80) ++at;
    ++at;
  }
  return record.substr(at);
}

// Gives null when the type has no field of that name, so names here must match the schema.
const FieldDescriptor* Field(const google::protobuf::Descriptor* type, const char* name) {
  return type->FindFieldByName(name);
}

TEST(ListSummary, CountsNansAndInfinitiesAndKeepsExtremesExact) {
  constexpr double kNan = std::numeric_limits<double>::quiet_NaN();
  constexpr double kInf = std::numeric_limits<double>::infinity();
  Messages::Vector64 doubles;
  // NaNs and infinities count as elements but not towards the extremes: of these seven, only 1,
  // 2.5 and -3 are finite, hence a minimum of -3 and a maximum of 2.5.
  for (const double value : {1.0, kNan, kInf, -kInf, 2.5, -3.0, kNan}) doubles.add_values(value);
  Messages::Vector64 extremes;
  // The span between these extremes overflows a double to infinity, yet all three values must
  // still land in histogram bins.
  for (const double value : {-std::numeric_limits<double>::max(), 0.0, std::numeric_limits<double>::max()}) {
    extremes.add_values(value);
  }
  Messages::Vector32 floats;
  // Widened to double, 0.1f would print as 0.10000000149011612; the expected "0.1" needs
  // formatting at float precision.
  for (const float value : {0.1f, -0.2f}) floats.add_values(value);
  Messages::Meta signed_values;
  // A double can't hold the int64 maximum and would round it up to 9223372036854775808, so the
  // expected text requires integer handling.
  for (const int64_t value : {int64_t{0}, std::numeric_limits<int64_t>::min(), std::numeric_limits<int64_t>::max()}) {
    signed_values.add_children(value);
  }
  Messages::Vector64 unsigned_values;
  for (const uint32_t value : {7u, std::numeric_limits<uint32_t>::max()}) unsigned_values.add_size_hint(value);
  const struct {
    std::string record;
    const FieldDescriptor* field;
    uint64_t count, nans, infinities;
    std::string min, max;
  } cases[] = {
      {doubles.SerializeAsString(), Field(doubles.GetDescriptor(), "values"), 7, 2, 2, "-3", "2.5"},
      {extremes.SerializeAsString(), Field(extremes.GetDescriptor(), "values"), 3, 0, 0, "-1.7976931348623157e+308",
       "1.7976931348623157e+308"},
      {floats.SerializeAsString(), Field(floats.GetDescriptor(), "values"), 2, 0, 0, "-0.2", "0.1"},
      {signed_values.SerializeAsString(), Field(signed_values.GetDescriptor(), "children"), 3, 0, 0,
       "-9223372036854775808", "9223372036854775807"},
      {unsigned_values.SerializeAsString(), Field(unsigned_values.GetDescriptor(), "size_hint"), 2, 0, 0, "7",
       "4294967295"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.field->full_name());
    const ListSummary summary = qarnmsg::SummarizeList(c.field, PackedPayload(c.record), true, c.count);
    EXPECT_EQ(summary.count, c.count);
    EXPECT_EQ(summary.nans, c.nans);
    EXPECT_EQ(summary.infinities, c.infinities);
    EXPECT_EQ(summary.min, c.min);
    EXPECT_EQ(summary.max, c.max);
    // A short list keeps each value, NaNs and infinities included.
    EXPECT_EQ(summary.values.size(), c.count);
    uint64_t binned = 0;
    for (const uint64_t bin : summary.histogram) binned += bin;
    // Only finite values are binned, so the first case leaves 7 - 2 - 2 = 3.
    EXPECT_EQ(binned, c.count - c.nans - c.infinities);
    EXPECT_GE(summary.histogram.front(), 1u);  // the minimum
    EXPECT_GE(summary.histogram.back(), 1u);   // the maximum
  }
}

// A long list keeps its shape: a spike and a run of NaNs land in the
// buckets that hold them.
TEST(ListSummary, LongListBecomesAnEnvelope) {
  Messages::Vector64 record;
  constexpr int kCount = 100000;
  for (int i = 0; i < kCount; ++i) {
    // The sine stays within 1 in magnitude, so the 50 stands out in whichever bucket holds it.
    double value = std::sin(i * 0.001);
    if (i == 31234) value = 50;
    if (i >= 70000 && i < 70400) value = std::nan("");
    record.add_values(value);
  }
  const ListSummary summary =
      qarnmsg::SummarizeList(Field(record.GetDescriptor(), "values"), PackedPayload(record.SerializeAsString()), true, kCount);
  EXPECT_TRUE(summary.values.empty());
  ASSERT_EQ(summary.envelope_max.size(), ListSummary::kEnvelopeBuckets);
  // Multiplying before dividing matters in integer arithmetic: 31234 / kCount alone would be 0.
  const size_t spike = 31234 * ListSummary::kEnvelopeBuckets / kCount;
  EXPECT_EQ(summary.envelope_max[spike], 50);
  // The neighbouring bucket must show only the sine, so the spike has not spread.
  EXPECT_LE(summary.envelope_max[spike + 1], 1.0);
  uint64_t nans = 0;
  for (size_t bucket = 0; bucket < ListSummary::kEnvelopeBuckets; ++bucket) {
    nans += summary.envelope_nans[bucket];
    // True only when the bucket's whole index range lies within 70000 to 70400. A bucket that
    // straddles either end of the run also holds finite values, so its minimum must be a number.
    const bool all_nan = bucket * kCount / ListSummary::kEnvelopeBuckets >= 70000 &&
                         (bucket + 1) * kCount / ListSummary::kEnvelopeBuckets <= 70400;
    EXPECT_EQ(std::isnan(summary.envelope_min[bucket]), all_nan) << bucket;
  }
  EXPECT_EQ(nans, 400u);
  EXPECT_EQ(summary.nans, 400u);
  EXPECT_EQ(summary.max, "50");
  EXPECT_EQ(summary.histogram.back(), 1u);  // the spike alone
}

TEST(ListSummary, UnpackedElementsReadAsTheirPackedForm) {
  Messages::Vector64 record;
  for (const double value : {4.0, -1.0, 8.0}) record.add_values(value);
  const FieldDescriptor* field = Field(record.GetDescriptor(), "values");
  std::string unpacked;
  for (const double value : record.values()) {
    // The key byte is field number 10 with wire type 1, eight fixed bytes, which makes 81. It is
    // repeated before each element, so the three elements take 27 bytes; the 10 has to match the
    // number of the values field.
    unpacked += static_cast<char>(10 << 3 | 1);
    // Copies the double as it lies in memory, which equals the wire form on a little-endian host.
    unpacked.append(reinterpret_cast<const char*>(&value), sizeof value);
  }
  const ListSummary summary = qarnmsg::SummarizeList(field, unpacked, false, 3);
  EXPECT_EQ(summary.values, (std::vector<double>{4, -1, 8}));
  // The limit of 2 cuts the third element, and the text carries no sign of the cut.
  EXPECT_EQ(qarnmsg::PreviewList(field, unpacked, false, 2), "4, -1");
}

// The bytes go to the caller's string, because the tests compare the view's offsets and windows
// with them.
RecordView View(const google::protobuf::Message& record, const ViewLimits& limits, std::string* bytes) {
  *bytes = record.SerializeAsString();
  RecordView view;
  EXPECT_EQ(qarnmsg::BuildRecordView(record.GetDescriptor(), *bytes, limits, &view).fault, qarnmsg::Fault::kNone);
  return view;
}

// Past its limits a message's further fields fold into one node that
// covers their bytes; what lies below them is not in the tree.
TEST(RecordView, FieldsBeyondTheLimitsFold) {
  Messages::System system;
  // Names of equal length make all six models the same size, which the fold's expected start
  // relies on.
  for (int i = 0; i < 6; ++i) system.add_models()->add_dofs("dof" + std::to_string(i));
  ViewLimits limits;
  limits.children = 4;
  std::string bytes;
  const RecordView view = View(system, limits, &bytes);
  // One root, four models with one dofs node each, and one fold: 10 nodes.
  ASSERT_EQ(view.nodes.size(), 1 + 4 * 2 + 1u);
  const ViewNode& fold = view.nodes.back();
  EXPECT_EQ(fold.kind, ViewKind::kFold);
  EXPECT_EQ(fold.count, 2u);
  EXPECT_EQ(fold.end, bytes.size());
  // The fold covers models 4 and 5, each with one key byte and one length byte ahead of its body,
  // hence the 4.
  EXPECT_EQ(fold.start, bytes.size() - system.models(4).ByteSizeLong() * 2 - 4);
  EXPECT_EQ(view.folded_fields, 2u);
}

// A record beyond the embed limit keeps the first and last bytes of every
// field, in order and apart.
TEST(RecordView, LargeRecordKeepsTheEndsOfEachField) {
  Messages::Topology mesh;
  mesh.set_name("mesh");
  // Each index takes at least one byte, so 3000 of them exceed the embed limit of 1024.
  for (int i = 0; i < 3000; ++i) mesh.mutable_cells()->add_node_indices(static_cast<uint32_t>(i * 7));
  mesh.mutable_revision()->set_major_rev(3);
  ViewLimits limits;
  limits.embed_bytes = 1024;
  std::string bytes;
  const RecordView view = View(mesh, limits, &bytes);
  ASSERT_FALSE(view.embedded);
  std::string shown(bytes.size(), '\0');
  std::vector<bool> covered(bytes.size(), false);
  uint64_t previous_end = 0;
  for (const auto& [offset, piece] : view.windows) {
    // Strictly greater, so windows that merely touch fail too: after one ending at 40, the next
    // may start at 41 but not at 40. Offset 0 is let through for the first window.
    EXPECT_TRUE(offset == 0 || offset > previous_end) << offset;
    EXPECT_EQ(piece, bytes.substr(offset, piece.size()));
    for (size_t i = 0; i < piece.size(); ++i) covered[offset + i] = true;
    previous_end = offset + piece.size();
  }
  for (const ViewNode& node : view.nodes) {
    for (uint64_t at = node.start; at < std::min(node.end, node.start + limits.window_bytes); ++at) {
      EXPECT_TRUE(covered[at]) << at;
    }
    // Subtracting the smaller of node length and window size keeps the start inside the node and
    // the unsigned arithmetic from wrapping: a node from 2 to 5 is checked from 2.
    for (uint64_t at = node.end - std::min(node.end - node.start, limits.window_bytes); at < node.end; ++at) {
      EXPECT_TRUE(covered[at]) << at;
    }
  }
  uint64_t kept = 0;
  for (const bool byte : covered) kept += byte;
  // The coverage checks would also pass if every byte were kept; this bound shows that the middle
  // of the long list was left out.
  EXPECT_LT(kept, 400u);
}

}  // namespace
