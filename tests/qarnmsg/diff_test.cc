// Diff of records on small fixtures with known answers: field by field,
// floating-point values bit for bit or within a tolerance, lists, summaries.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <limits>
#include <map>
#include <memory>
#include <utility>

#include <gtest/gtest.h>

#include "fixtures.h"
#include "meta.pb.h"
#include "spatial.pb.h"
#include "vector.pb.h"
#include "engines/diff.h"

namespace qarnmsg {
namespace {

TEST(Diff, FieldByFieldAndNanEqualsItself) {
  // b starts as a copy of a, so the report must hold the three edits below and nothing else.
  // "deleted" marks what only the first record has, "added" what only the second has.
  const Messages::System a = testing::TypicalSystem();
  EXPECT_TRUE(DiffRecords(a, a).equal);
  EXPECT_EQ(DiffRecords(a, a).report, "");

  Messages::System b = a;
  b.mutable_meta()->set_name("cooler");
  b.mutable_models(0)->add_dofs("pressure");
  b.clear_couplings();
  const DiffResult diff = DiffRecords(a, b);
  EXPECT_FALSE(diff.equal);
  EXPECT_EQ(diff.report,
            "modified: Messages.System.meta.name: \"heat_exchanger\" -> \"cooler\"\n"
            "deleted: Messages.System.couplings[0]: { name: \"wall\" enabled: true }\n"
            "added: Messages.System.models[0].dofs[1]: \"pressure\"\n");

  // By the == operator a NaN differs from itself; the diff must still find a record equal to
  // itself.
  Messages::Extrema nan;
  nan.add_min(std::numeric_limits<double>::quiet_NaN());
  EXPECT_TRUE(DiffRecords(nan, nan).equal);
}

// memcpy carries the bits over unchanged, where a cast would convert the number.
double DoubleFromBits(uint64_t bits) {
  double value;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

// It takes 64 bits so that float and double places share one signature; only the low 32 are used.
float FloatFromBits(uint64_t bits) {
  const auto narrow = static_cast<uint32_t>(bits);
  float value;
  std::memcpy(&value, &narrow, sizeof value);
  return value;
}

// A record holding one float or double value with the given bits.
using Place = std::function<std::unique_ptr<google::protobuf::Message>(uint64_t bits)>;

TEST(Diff, FloatingPointValuesCompareBitForBit) {
  const Place double_in_list = [](uint64_t bits) {
    auto record = std::make_unique<Messages::Vector64>();
    record->add_values(DoubleFromBits(bits));
    return record;
  };
  const Place float_in_list = [](uint64_t bits) {
    auto record = std::make_unique<Messages::Vector32>();
    record->add_values(FloatFromBits(bits));
    return record;
  };
  // The value goes in as the second one of the second element, so the expected path is
  // data[1].values[1] and both indexes are put to the test.
  const Place double_in_list_element = [](uint64_t bits) {
    auto record = std::make_unique<Messages::Function>();
    record->add_data()->add_values(1.0);
    record->add_data()->add_values(2.0);
    record->mutable_data(1)->add_values(DoubleFromBits(bits));
    return record;
  };
  const Place singular_float = [](uint64_t bits) {
    auto record = std::make_unique<Messages::CameraControl>();
    record->set_scene_time(FloatFromBits(bits));
    return record;
  };
  const Place singular_double = [](uint64_t bits) {
    auto record = std::make_unique<Messages::MeshControl>();
    record->set_size_ratio(DoubleFromBits(bits));
    return record;
  };
  constexpr uint64_t kNan = 0x7FF8000000000000;
  constexpr uint64_t kNegativeNan = 0xFFF8000000000000;
  // A double is NaN when its exponent bits are all ones and its mantissa is not zero. The 8 after
  // 7FF is the quiet bit, the 2 at the end is payload.
  constexpr uint64_t kNanPayload = 0x7FF8000000000002;
  constexpr uint64_t kNegativeZero = 0x8000000000000000;
  constexpr uint64_t kOneAndAHalf = 0x3FF8000000000000;
  constexpr uint64_t kFloatNan = 0x7FC00000;
  constexpr uint64_t kFloatNegativeNan = 0xFFC00000;
  constexpr uint64_t kFloatNanPayload = 0x7FC00001;
  constexpr uint64_t kFloatNegativeZero = 0x80000000;
  // Here the quiet bit, 0x00400000, is clear. Setting it gives 0x7FC00001, the quiet form below,
  // so a diff that quieted its input on the way would take the two for equal.
  constexpr uint64_t kFloatSignallingNan = 0x7F800001;
  constexpr uint64_t kFloatQuietedNan = 0x7FC00001;
  const struct {
    const char* what;
    // A reference to one of the builders above, which therefore have to outlive the table.
    const Place& place;
    uint64_t a;
    uint64_t b;
    bool equal;
    // Raw bits are expected in the report only where both sides would otherwise read alike, as in
    // nan against nan. With nan against -nan, or against 1.5, the plain values already tell them
    // apart.
    const char* report;
  } cases[] = {
      {"-0 and +0", double_in_list, kNegativeZero, 0, false, "modified: Messages.Vector64.values[0]: -0 -> 0\n"},
      {"same NaN", double_in_list, kNan, kNan, true, ""},
      {"same NaN payload", double_in_list, kNanPayload, kNanPayload, true, ""},
      {"NaN sign", double_in_list, kNan, kNegativeNan, false, "modified: Messages.Vector64.values[0]: nan -> -nan\n"},
      {"negative NaN payload", double_in_list, kNegativeNan, kNegativeNan | 1, false,
       "modified: Messages.Vector64.values[0]: -nan (bits 0xfff8000000000000) -> -nan (bits 0xfff8000000000001)\n"},
      {"NaN payload", double_in_list, kNan, kNanPayload, false,
       "modified: Messages.Vector64.values[0]: nan (bits 0x7ff8000000000000) -> nan (bits 0x7ff8000000000002)\n"},
      {"NaN and a number print as before", double_in_list, kNan, kOneAndAHalf, false,
       "modified: Messages.Vector64.values[0]: nan -> 1.5\n"},
      {"equal numbers", double_in_list, kOneAndAHalf, kOneAndAHalf, true, ""},
      {"float -0 and +0", float_in_list, kFloatNegativeZero, 0, false,
       "modified: Messages.Vector32.values[0]: -0 -> 0\n"},
      {"float NaN payload", float_in_list, kFloatNan, kFloatNanPayload, false,
       "modified: Messages.Vector32.values[0]: nan (bits 0x7fc00000) -> nan (bits 0x7fc00001)\n"},
      {"float same NaN payload", float_in_list, kFloatNanPayload, kFloatNanPayload, true, ""},
      {"float signalling NaN and its quiet form", float_in_list, kFloatSignallingNan, kFloatQuietedNan, false,
       "modified: Messages.Vector32.values[0]: nan (bits 0x7f800001) -> nan (bits 0x7fc00001)\n"},
      {"list element -0 and +0", double_in_list_element, kNegativeZero, 0, false,
       "modified: Messages.Function.data[1].values[1]: -0 -> 0\n"},
      {"list element NaN sign", double_in_list_element, kNegativeNan, kNan, false,
       "modified: Messages.Function.data[1].values[1]: -nan -> nan\n"},
      {"list element same NaN", double_in_list_element, kNanPayload, kNanPayload, true, ""},
      {"singular float NaN sign", singular_float, kFloatNan, kFloatNegativeNan, false,
       "modified: Messages.CameraControl.scene_time: nan -> -nan\n"},
      {"singular double NaN payload", singular_double, kNanPayload, kNan, false,
       "modified: Messages.MeshControl.size_ratio: nan (bits 0x7ff8000000000002) -> nan (bits 0x7ff8000000000000)\n"},
      {"singular double same NaN", singular_double, kNan, kNan, true, ""},
  };
  for (const auto& c : cases) {
    // The messages are temporaries that live to the end of this statement, long enough for the
    // comparison.
    const DiffResult diff = DiffRecords(*c.place(c.a), *c.place(c.b));
    EXPECT_EQ(diff.equal, c.equal) << c.what;
    EXPECT_EQ(diff.report, c.report) << c.what;
  }
}

Messages::Vector64 Doubles(std::initializer_list<double> values) {
  Messages::Vector64 record;
  for (const double value : values) record.add_values(value);
  return record;
}

// The tolerant flag is set even when both numbers are 0. Tolerance(0, 0) is thus not the same as
// DiffOptions(): under the first -0 equals +0, under the second their bits differ.
DiffOptions Tolerance(double margin, double fraction) {
  DiffOptions options;
  options.tolerant = true;
  options.margin = margin;
  options.fraction = fraction;
  return options;
}

TEST(Diff, ToleranceForFloatingPointValuesAndListsOfThem) {
  constexpr double kNan = std::numeric_limits<double>::quiet_NaN();
  constexpr double kInf = std::numeric_limits<double>::infinity();
  const Place double_in_list = [](uint64_t bits) {
    auto record = std::make_unique<Messages::Vector64>();
    record->add_values(DoubleFromBits(bits));
    return record;
  };
  // Two values match when their difference is at most the margin, or at most the fraction of the
  // larger magnitude. For 1e6 and 1e6 + 0.5 a fraction of 1e-6 allows about 1, so they match; for
  // 0 and 1e-300 a fraction of 0.5 allows 5e-301, so they do not. An infinity matches only an
  // infinity of the same sign, whatever the margin, and a NaN does not match a number.
  const struct {
    const char* what;
    Messages::Vector64 a;
    Messages::Vector64 b;
    DiffOptions options;
    bool equal;
  } cases[] = {
      {"within the margin", Doubles({1.0, 2.0}), Doubles({1.0 + 1e-12, 2.0 - 1e-12}), Tolerance(1e-9, 0), true},
      {"on the margin", Doubles({1.0}), Doubles({1.5}), Tolerance(0.5, 0), true},
      {"outside the margin", Doubles({1.0}), Doubles({1.1}), Tolerance(0.05, 0), false},
      {"margin is absolute", Doubles({1e-12}), Doubles({2e-12}), Tolerance(1e-9, 0), true},
      {"within the fraction", Doubles({1e6}), Doubles({1e6 + 0.5}), Tolerance(0, 1e-6), true},
      {"fraction is relative", Doubles({1e-3}), Doubles({1.001e-3}), Tolerance(0, 1e-6), false},
      {"either one suffices", Doubles({1e6, 1e-12}), Doubles({1e6 + 0.5, 2e-12}), Tolerance(1e-9, 1e-6), true},
      {"zero and a tiny value under a fraction", Doubles({0.0}), Doubles({1e-300}), Tolerance(0, 0.5), false},
      {"-0 and +0 under a tolerance", Doubles({-0.0}), Doubles({0.0}), Tolerance(0, 0), true},
      {"-0 and +0 without one", Doubles({-0.0}), Doubles({0.0}), DiffOptions(), false},
      {"same NaN under a tolerance", Doubles({kNan}), Doubles({kNan}), Tolerance(1, 0), true},
      {"NaN and a number under any margin", Doubles({kNan}), Doubles({1.0}), Tolerance(1e300, 0), false},
      {"infinities of one sign", Doubles({kInf}), Doubles({kInf}), Tolerance(1, 0), true},
      {"infinity and the largest double", Doubles({kInf}), Doubles({1.7e308}), Tolerance(1e308, 0.5), false},
      {"any finite difference under an infinite margin", Doubles({-1.7e308}), Doubles({1.7e308}), Tolerance(kInf, 0),
       true},
      {"an infinity and a number under an infinite margin", Doubles({kInf}), Doubles({1}), Tolerance(kInf, 0), false},
      {"infinities of two signs under an infinite margin", Doubles({-kInf}), Doubles({kInf}), Tolerance(kInf, 0),
       false},
      {"NaN and a number under an infinite margin", Doubles({kNan}), Doubles({1}), Tolerance(kInf, 0), false},
  };
  for (const auto& c : cases) {
    RecordDiffer differ(c.options);
    EXPECT_EQ(differ.Compare(c.a, c.b), c.equal) << c.what;
    // The returned verdict and the report must agree: a report is empty exactly when the records
    // are equal.
    EXPECT_EQ(differ.report().empty(), c.equal) << c.what << "\n" << differ.report();
  }
  // NaNs of other bits stay apart under a tolerance.
  RecordDiffer nans(Tolerance(1, 0.5));
  // The two differ in the sign bit alone. No distance between NaNs can be measured, so margin and
  // fraction have no say and the bits decide.
  EXPECT_FALSE(nans.Compare(*double_in_list(0x7FF8000000000000), *double_in_list(0xFFF8000000000000)));
  EXPECT_EQ(nans.report(), "modified: Messages.Vector64.values[0]: nan -> -nan\n");
}

TEST(Diff, ToleranceReachesFloatsSingularFieldsAndNestedLists) {
  Messages::Vector32 float_a;
  float_a.add_values(1.0f);
  Messages::Vector32 float_b;
  // Floats near 1 lie about 1.2e-7 apart, so the sum is a different float, roughly 1e-6 away:
  // inside the loose margin of 1e-5 and outside the tight one of 1e-12.
  float_b.add_values(1.0f + 1e-6f);
  Messages::MeshControl singular_a;
  singular_a.set_size_ratio(0.25);
  Messages::MeshControl singular_b;
  singular_b.set_size_ratio(0.25 + 1e-10);
  Messages::Function nested_a;
  nested_a.add_data()->add_values(3.0);
  Messages::Function nested_b;
  nested_b.add_data()->add_values(3.0 + 1e-10);
  // Pointers to the common base class let three record types go through one loop.
  const std::pair<const google::protobuf::Message*, const google::protobuf::Message*> pairs[] = {
      {&float_a, &float_b}, {&singular_a, &singular_b}, {&nested_a, &nested_b}};
  for (const auto& [a, b] : pairs) {
    EXPECT_FALSE(DiffRecords(*a, *b).equal) << a->GetTypeName();
    RecordDiffer loose(Tolerance(1e-5, 0));
    EXPECT_TRUE(loose.Compare(*a, *b)) << a->GetTypeName() << "\n" << loose.report();
    // The tight margin shows that the size of the tolerance counts, not merely that one is set.
    RecordDiffer tight(Tolerance(1e-12, 0));
    EXPECT_FALSE(tight.Compare(*a, *b)) << a->GetTypeName();
  }
  // Integers keep exact comparison under a tolerance.
  Messages::Vector64 count_a;
  count_a.set_components(3);
  Messages::Vector64 count_b;
  count_b.set_components(4);
  // A margin of 10 would cover 3 against 4 if it applied to integers.
  RecordDiffer differ(Tolerance(10, 0.5));
  EXPECT_FALSE(differ.Compare(count_a, count_b));
  EXPECT_EQ(differ.report(), "modified: Messages.Vector64.components: 3 -> 4\n");
}

TEST(Diff, ListsOfNumbersOfOtherLengthsPartInOneLine) {
  // size_hint holds integers, so these two show that the one-line rule is not limited to
  // floating-point lists.
  Messages::Vector64 sizes_a;
  sizes_a.add_size_hint(1);
  sizes_a.add_size_hint(2);
  Messages::Vector64 sizes_b;
  sizes_b.add_size_hint(1);
  sizes_b.add_size_hint(3);
  sizes_b.add_size_hint(2);
  Messages::Function nested_a;
  nested_a.add_data();
  *nested_a.add_data() = Doubles({4, 5});
  Messages::Function nested_b;
  nested_b.add_data();
  *nested_b.add_data() = Doubles({4, 5, 6});
  // When lists of numbers differ in length, the report stops at the first index where they part
  // and gives both lengths. {1, 2, 3} against {1, 5, 2, 3} agree at 0 and part at 1, "modified"
  // since both have a value there. If the shorter list runs out first, the line is "added" or
  // "deleted" instead, as with {1, 2} against {1, 2, 3, 4} at index 2.
  const struct {
    const char* what;
    // The braces of the table extend the lives of the temporary messages bound to these references
    // to that of the table. A constructor in this struct would end that and leave them dangling.
    const google::protobuf::Message& a;
    const google::protobuf::Message& b;
    DiffOptions options;
    const char* report;
  } cases[] = {
      {"a value inserted", Doubles({1, 2, 3}), Doubles({1, 5, 2, 3}), DiffOptions(),
       "modified: Messages.Vector64.values[1]: 2 -> 5 (lists of 3 and 4 values part here)\n"},
      {"values appended", Doubles({1, 2}), Doubles({1, 2, 3, 4}), DiffOptions(),
       "added: Messages.Vector64.values[2]: 3 (lists of 2 and 4 values part here)\n"},
      {"values cut", Doubles({1, 2, 3}), Doubles({1}), DiffOptions(),
       "deleted: Messages.Vector64.values[1]: 2 (lists of 3 and 1 values part here)\n"},
      {"an empty list", Doubles({}), Doubles({7}), DiffOptions(),
       "added: Messages.Vector64.values[0]: 7 (lists of 0 and 1 values part here)\n"},
      {"the common part within the margin", Doubles({1, 2}), Doubles({1 + 1e-12, 2, 9}), Tolerance(1e-9, 0),
       "added: Messages.Vector64.values[2]: 9 (lists of 2 and 3 values part here)\n"},
      {"the common part outside the margin", Doubles({1, 2}), Doubles({1 + 1e-12, 2, 9}), DiffOptions(),
       "modified: Messages.Vector64.values[0]: 1 -> 1.000000000001 (lists of 2 and 3 values part here)\n"},
      {"integers", sizes_a, sizes_b, DiffOptions(),
       "modified: Messages.Vector64.size_hint[1]: 2 -> 3 (lists of 2 and 3 values part here)\n"},
      {"in a list of messages", nested_a, nested_b, DiffOptions(),
       "added: Messages.Function.data[1].values[2]: 6 (lists of 2 and 3 values part here)\n"},
  };
  for (const auto& c : cases) {
    RecordDiffer differ(c.options);
    EXPECT_FALSE(differ.Compare(c.a, c.b)) << c.what;
    EXPECT_EQ(differ.report(), c.report) << c.what;
    // However many values follow the parting point, the list counts as one difference.
    EXPECT_EQ(differ.differences(), 1u) << c.what;
  }
  // Strings are not numbers: each added one is a line of its own.
  Messages::Model strings_a;
  Messages::Model strings_b;
  strings_b.add_dofs("u");
  strings_b.add_dofs("v");
  EXPECT_EQ(DiffRecords(strings_a, strings_b).report,
            "added: Messages.Model.dofs[0]: \"u\"\nadded: Messages.Model.dofs[1]: \"v\"\n");
}

TEST(Diff, OneValueInsertedIntoALongListIsOneLine) {
  Messages::Vector64 a;
  // Value 10 is 10 * 0.5 = 5, the one the expected line shows on the left.
  for (int i = 0; i < 100000; ++i) a.add_values(i * 0.5);
  Messages::Vector64 b = a;
  // The added 0 only makes room. Each value from index 10 on then moves up by one, starting from
  // the end so that none is overwritten before it has been copied, and 99 takes the free place.
  b.mutable_values()->Add(0);
  for (int i = b.values_size() - 1; i > 10; --i) b.set_values(i, b.values(i - 1));
  b.set_values(10, 99);
  const DiffResult diff = DiffRecords(a, b);
  EXPECT_FALSE(diff.equal);
  EXPECT_EQ(diff.report,
            "modified: Messages.Vector64.values[10]: 5 -> 99 (lists of 100000 and 100001 values part here)\n");
}

TEST(Diff, SummaryCountsEveryDifferenceAndFindsTheLargest) {
  Messages::System system_b = testing::TypicalSystem();
  system_b.mutable_meta()->set_name("cooler");
  // Together with the name this makes two changed leaves. The summary must say 2, without counting
  // meta and revision, the messages around them.
  system_b.mutable_meta()->mutable_revision()->set_minor_rev(99);
  const struct {
    const char* what;
    const google::protobuf::Message& a;
    const google::protobuf::Message& b;
    // A cap on the lines printed, not on what is counted: with 1, the third case still reports 3
    // differing fields and finds its largest difference in a line that was held back.
    uint64_t max_lines;
    size_t lines;
    const char* summary;
  } cases[] = {
      {"equal", Doubles({1}), Doubles({1}), UINT64_MAX, 0,
       "summary: 0 fields differ; 1 floating-point value compared\n"},
      {"absolute and relative largest apart", Doubles({1, 1e-3, 7, 0}), Doubles({1.5, 2e-3, 7, 0}), UINT64_MAX, 2,
       "summary: 2 fields differ; 4 floating-point values compared; largest absolute difference 0.5 at "
       "Messages.Vector64.values[0]; largest relative difference 0.5 at Messages.Vector64.values[1]\n"},
      {"lines held back", Doubles({1, 1e-3, 7}), Doubles({1.5, 2e-3, 8}), 1, 1,
       "summary: 3 fields differ (1 shown); 3 floating-point values compared; largest absolute difference 1 at "
       "Messages.Vector64.values[2]; largest relative difference "
       "0.5 at Messages.Vector64.values[1]\n"},
      {"no lines at all", Doubles({1, 2}), Doubles({3, 4}), 0, 0,
       "summary: 2 fields differ (0 shown); 2 floating-point values compared; largest absolute difference 2 at "
       "Messages.Vector64.values[0]; largest relative difference 0.6666666666666666 at Messages.Vector64.values[0]\n"},
      {"NaN counts but has no size", Doubles({std::numeric_limits<double>::quiet_NaN()}), Doubles({1}), UINT64_MAX, 1,
       "summary: 1 field differs; 1 floating-point value compared\n"},
      {"where lists part", Doubles({2, 4}), Doubles({2, 5, 4}), UINT64_MAX, 1,
       "summary: 1 field differs; 2 floating-point values compared; largest absolute difference 1 at "
       "Messages.Vector64.values[1]; largest relative difference 0.2 at Messages.Vector64.values[1]\n"},
      {"leaves only, not the messages holding them", testing::TypicalSystem(), system_b, UINT64_MAX, 2,
       "summary: 2 fields differ\n"},
  };
  for (const auto& c : cases) {
    DiffOptions options;
    options.max_lines = c.max_lines;
    RecordDiffer differ(options);
    differ.Compare(c.a, c.b);
    EXPECT_EQ(differ.Summary(), c.summary) << c.what;
    // std::count returns a signed number, so the expected size is converted to match.
    EXPECT_EQ(std::count(differ.report().begin(), differ.report().end(), '\n'), static_cast<long>(c.lines))
        << c.what << "\n"
        << differ.report();
  }
}

TEST(Diff, RecordsOfAStreamAddUp) {
  // One differ takes the whole stream and keeps its totals from call to call; the third argument
  // of Compare is the record's index, which labels the lines and the places in the summary.
  RecordDiffer differ;
  EXPECT_TRUE(differ.Compare(Doubles({1}), Doubles({1}), 0));
  EXPECT_FALSE(differ.Compare(Doubles({1}), Doubles({3}), 1));
  EXPECT_TRUE(differ.Compare(Doubles({1}), Doubles({1}), 2));
  // This is the verdict on everything compared so far, so the equal pair just before does not set
  // it back to true.
  EXPECT_FALSE(differ.equal());
  // The first argument picks the side, false for B. Such a record counts apart from the differing
  // fields, and none of its values enter the number compared.
  differ.AddOnlyIn(false, 3, 1);
  EXPECT_EQ(differ.report(), "record 1: modified: Messages.Vector64.values[0]: 1 -> 3\nonly in B: record 3\n");
  EXPECT_EQ(
      differ.Summary(),
      "summary: 1 field differs; 1 record only in B; 3 floating-point values compared; largest absolute difference 2 "
      "at Messages.Vector64.values[0] of record 1; largest relative difference 0.6666666666666666 at "
      "Messages.Vector64.values[0] of record 1\n");
}

// A float field is held to the margin as given, not to the margin rounded
// to float: 0.49999999 as a float is 0.5.
TEST(Diff, ToleranceOfFloatFieldsIsTakenInDouble) {
  const auto floats = [](float value) {
    Messages::Vector32 record;
    record.add_values(value);
    return record;
  };
  // 1.0f and 1.5f are exact and 0.5 apart, so cases can lie just beside the limit. For the
  // fraction, a third of the larger value 1.5 is 0.5 again. 16777216 is 2 to the 24th, where
  // neighbouring floats are 2 apart, more than 1.9999999.
  const struct {
    const char* what;
    float a;
    float b;
    DiffOptions options;
    bool equal;
  } cases[] = {
      {"just below the difference", 1.0f, 1.5f, Tolerance(0.49999999, 0), false},
      {"on the difference", 1.0f, 1.5f, Tolerance(0.5, 0), true},
      {"a fraction just below", 1.0f, 1.5f, Tolerance(0, 0.33333333), false},
      {"a fraction on it", 1.0f, 1.5f, Tolerance(0, 1.0 / 3), true},
      {"large floats one step apart", 16777216.0f, 16777218.0f, Tolerance(1.9999999, 0), false},
  };
  for (const auto& c : cases) {
    RecordDiffer differ(c.options);
    EXPECT_EQ(differ.Compare(floats(c.a), floats(c.b)), c.equal) << c.what << "\n" << differ.report();
  }
}

// A float or double field that a zero leaves off the wire compares as that
// zero: under a tolerance, a tiny value is within it.
TEST(Diff, AnAbsentZeroComparesAsANumber) {
  Messages::MeshControl zero;
  Messages::MeshControl tiny;
  // The other record leaves size_ratio unset. The difference is then 1e-12 in absolute terms, but
  // relative to the larger value it is 1e-12 / 1e-12 = 1, as the summary says.
  tiny.set_size_ratio(1e-12);
  RecordDiffer loose(Tolerance(1e-9, 0));
  EXPECT_TRUE(loose.Compare(zero, tiny)) << loose.report();
  EXPECT_EQ(loose.Summary(),
            "summary: 0 fields differ; 1 floating-point value compared, 1 within tolerance; largest absolute "
            "difference 1e-12 at Messages.MeshControl.size_ratio; largest relative difference 1 at "
            "Messages.MeshControl.size_ratio\n");
  // The line says "modified" with a 0 on the unset side, where an unset string or message is
  // reported as "added" or "deleted".
  EXPECT_EQ(DiffRecords(zero, tiny).report, "modified: Messages.MeshControl.size_ratio: 0 -> 1e-12\n");
  EXPECT_EQ(DiffRecords(tiny, zero).report, "modified: Messages.MeshControl.size_ratio: 1e-12 -> 0\n");
}

// The summary is for choosing a tolerance: it measures every float and
// double pair compared, those within the tolerance too.
TEST(Diff, SummaryMeasuresEveryValueCompared) {
  // The pairs differ by 1, 0.5 and 0. A fraction of 1e-9 allows 10 for the first and about 1.5e-9
  // for the second, so one is within and one differs; a margin of 1 takes in both. The equal pair
  // of sevens is compared but does not count as "within tolerance".
  const struct {
    const char* what;
    DiffOptions options;
    const char* summary;
  } cases[] = {
      {"a fraction", Tolerance(0, 1e-9),
       "summary: 1 field differs; 3 floating-point values compared, 1 within tolerance; largest absolute difference 1 "
       "at Messages.Vector64.values[0]; largest relative difference 0.3333333333333333 at "
       "Messages.Vector64.values[1]\n"},
      {"a margin", Tolerance(1, 0),
       "summary: 0 fields differ; 3 floating-point values compared, 2 within tolerance; largest absolute difference 1 "
       "at Messages.Vector64.values[0]; largest relative difference 0.3333333333333333 at "
       "Messages.Vector64.values[1]\n"},
      {"none", DiffOptions(),
       "summary: 2 fields differ; 3 floating-point values compared; largest absolute difference 1 at "
       "Messages.Vector64.values[0]; largest relative difference 0.3333333333333333 at Messages.Vector64.values[1]\n"},
  };
  for (const auto& c : cases) {
    RecordDiffer differ(c.options);
    differ.Compare(Doubles({1e10, 1, 7}), Doubles({1e10 + 1, 1.5, 7}));
    EXPECT_EQ(differ.Summary(), c.summary) << c.what;
  }
  // Inside a list of messages, the path names the element.
  Messages::Function nested_a;
  nested_a.add_data()->add_values(1);
  *nested_a.add_data() = Doubles({2, 3});
  Messages::Function nested_b = nested_a;
  // 3 against 3.5 is 0.5 apart, inside the margin of 0.6, and 0.5 / 3.5 = 0.142857 in relative
  // terms.
  nested_b.mutable_data(1)->set_values(1, 3.5);
  RecordDiffer nested(Tolerance(0.6, 0));
  EXPECT_TRUE(nested.Compare(nested_a, nested_b));
  EXPECT_EQ(nested.Summary(),
            "summary: 0 fields differ; 3 floating-point values compared, 1 within tolerance; largest absolute "
            "difference 0.5 at Messages.Function.data[1].values[1]; largest relative difference 0.14285714285714285 at "
            "Messages.Function.data[1].values[1]\n");
}

// Paths as check writes them, numbers as decode writes them.
TEST(Diff, PathsAndNumbersInTheToolsOneFormat) {
  Messages::System a;
  a.mutable_meta()->set_name("pump");
  Messages::System b = a;
  // Field 40 is unknown to System, so reflection is the way to put it in. The two records get
  // different values for it.
  a.GetReflection()->MutableUnknownFields(&a)->AddVarint(40, 1);
  b.GetReflection()->MutableUnknownFields(&b)->AddVarint(40, 2);
  // Only a gets field 90, since b was copied before. A fixed32 value is reported as eight hex
  // digits, a varint in decimal.
  a.mutable_meta()->GetReflection()->MutableUnknownFields(a.mutable_meta())->AddFixed32(90, 1);
  EXPECT_EQ(DiffRecords(a, b).report,
            "modified: Messages.System.<unknown field 40>: 1 -> 2\n"
            "deleted: Messages.System.meta.<unknown field 90>: 0x00000001\n");
  // A known number with another wire type is named as that field, as check names it.
  Messages::System mismatch_a;
  Messages::System mismatch_b;
  // Number 1 in Meta is name, a string. A varint under that number does not fit the schema and
  // sits among the unknown fields, yet the report has to name the field it collides with.
  mismatch_a.mutable_meta()->GetReflection()->MutableUnknownFields(mismatch_a.mutable_meta())->AddVarint(1, 1);
  mismatch_b.mutable_meta()->GetReflection()->MutableUnknownFields(mismatch_b.mutable_meta())->AddVarint(1, 2);
  EXPECT_EQ(DiffRecords(mismatch_a, mismatch_b).report,
            "modified: Messages.System.meta.name (wire type varint where the schema says length-delimited): 1 -> 2\n");

  Messages::Vector32 floats_a;
  // As a double, 0.1f is 0.10000000149..., so the expected "0.1" holds only if floats are printed
  // with the digits a float needs, not those of a double.
  floats_a.add_values(0.1f);
  Messages::Vector32 floats_b;
  floats_b.add_values(0.3f);
  EXPECT_EQ(DiffRecords(Doubles({0.4922991328917098}), Doubles({0.1})).report,
            "modified: Messages.Vector64.values[0]: 0.4922991328917098 -> 0.1\n");
  EXPECT_EQ(DiffRecords(floats_a, floats_b).report, "modified: Messages.Vector32.values[0]: 0.1 -> 0.3\n");
}

TEST(Diff, JsonLinesCarryWhatTheTextLinesSay) {
  DiffOptions json;
  json.json = true;
  Messages::File file_a;
  file_a.set_name("a\"b");
  // The explicit length keeps the zero byte in. The two bytes 00 FF are "AP8=" in the base64 that
  // JSON uses for bytes fields.
  file_a.set_payload(std::string("\0\xff", 2));
  Messages::File file_b;
  // file_b sets neither name nor payload, so those two come out as deleted and is_local as added.
  // A deleted line has no "b" and an added one no "a".
  file_b.set_is_local(true);
  Messages::System system_a;
  system_a.mutable_meta()->set_uid(-5);
  Messages::System system_b;
  system_b.add_embedded_files()->set_name("x");
  // JSON has no NaN literal, so it is written as a string, the same for both signs. The bits_a and
  // bits_b members then carry the difference: negation flips the sign bit and gives
  // 0xfff8000000000000.
  const struct {
    const char* what;
    const google::protobuf::Message& a;
    const google::protobuf::Message& b;
    const char* report;
  } cases[] = {
      {"numbers, and lists that part", Doubles({1, 2}), Doubles({1.5, 2, 3}),
       "{\"kind\":\"modified\",\"path\":\"Messages.Vector64.values[0]\",\"a\":1,\"b\":1.5,"
       "\"list_sizes\":[2,3]}\n"},
      {"strings, bytes and bools", file_a, file_b,
       "{\"kind\":\"deleted\",\"path\":\"Messages.File.name\",\"a\":\"a\\\"b\"}\n"
       "{\"kind\":\"deleted\",\"path\":\"Messages.File.payload\",\"a\":\"AP8=\"}\n"
       "{\"kind\":\"added\",\"path\":\"Messages.File.is_local\",\"b\":true}\n"},
      {"messages and 64-bit integers", system_a, system_b,
       "{\"kind\":\"deleted\",\"path\":\"Messages.System.meta\",\"a\":{\"uid\":\"-5\"}}\n"
       "{\"kind\":\"added\",\"path\":\"Messages.System.embedded_files[0]\",\"b\":{\"name\":\"x\"}}\n"},
      {"NaNs with their bits", Doubles({std::numeric_limits<double>::quiet_NaN()}),
       Doubles({-std::numeric_limits<double>::quiet_NaN()}),
       "{\"kind\":\"modified\",\"path\":\"Messages.Vector64.values[0]\",\"a\":\"NaN\",\"b\":\"NaN\","
       "\"bits_a\":\"0x7ff8000000000000\",\"bits_b\":\"0xfff8000000000000\"}\n"},
  };
  for (const auto& c : cases) {
    RecordDiffer differ(json);
    // With -1 for the index, the lines carry no "record" member; with 4, as below, they do.
    differ.Compare(c.a, c.b, -1);
    EXPECT_EQ(differ.report(), c.report) << c.what;
  }

  RecordDiffer stream(json);
  stream.Compare(Doubles({1}), Doubles({3}), 4);
  // Two records from index 5 on, on side A. They make a single line, so the summary has
  // "only_in_a" at 2 and "lines" at 2: this line and the modified one before it.
  stream.AddOnlyIn(true, 5, 2);
  EXPECT_EQ(stream.report(),
            "{\"record\":4,\"kind\":\"modified\",\"path\":\"Messages.Vector64.values[0]\",\"a\":1,\"b\":3}\n"
            "{\"record\":5,\"kind\":\"only in A\",\"records\":2}\n");
  EXPECT_EQ(stream.Summary(),
            "{\"kind\":\"summary\",\"differences\":1,\"only_in_a\":2,\"only_in_b\":0,\"lines\":2,\"shown\":2,"
            "\"compared\":1,\"within_tolerance\":0,\"largest_absolute_difference\":{\"value\":2,\"path\":"
            "\"Messages.Vector64.values[0]\",\"record\":4},\"largest_relative_difference\":{\"value\":"
            "0.6666666666666666,\"path\":\"Messages.Vector64.values[0]\",\"record\":4}}\n");
  // A differ that has compared nothing still gives a complete summary, with null where there is no
  // largest difference to name.
  EXPECT_EQ(RecordDiffer(json).Summary(),
            "{\"kind\":\"summary\",\"differences\":0,\"only_in_a\":0,\"only_in_b\":0,\"lines\":0,\"shown\":0,"
            "\"compared\":0,\"within_tolerance\":0,\"largest_absolute_difference\":null,"
            "\"largest_relative_difference\":null}\n");
}

TEST(Diff, Utf8StringsStayReadableOnRequest) {
  Messages::Meta a;
  // C3 BC is the letter ü in UTF-8. A hex escape in C++ runs on over following hex digits; it ends
  // here because h is not one, which matters if the text changes.
  a.set_name("K\xc3\xbchler");
  Messages::Meta b;
  DiffOptions utf8;
  utf8.utf8 = true;
  RecordDiffer readable(utf8);
  readable.Compare(a, b);
  EXPECT_EQ(readable.report(), "deleted: Messages.Meta.name: \"K\xc3\xbchler\"\n");
  // Without the option the same two bytes come out as octal escapes: C3 is \303 and BC is \274.
  EXPECT_EQ(DiffRecords(a, b).report, "deleted: Messages.Meta.name: \"K\\303\\274hler\"\n");
}

}  // namespace
}  // namespace qarnmsg
