// Stats: bytes and counts per field path on small records with known
// answers, and the cap on distinct paths.
#include <cstdint>
#include <map>
#include <string>
#include <utility>

#include <gtest/gtest.h>
#include <google/protobuf/unknown_field_set.h>

#include "concept.pb.h"
#include "engines/stats.h"

namespace qarnmsg {
namespace {

TEST(Stats, BytesPerFieldPathLargestFirst) {
  // Revision { major_rev: 2 minor_rev: 300 } is 08 02 10 AC 02.
  Messages::Revision revision;
  revision.set_major_rev(2);
  revision.set_minor_rev(300);
  StatsCollector stats(Messages::Revision::descriptor());
  ASSERT_EQ(stats.Add(revision.SerializeAsString()).fault, Fault::kNone);
  EXPECT_EQ(FormatStats(stats),
            "       bytes   share        count  path\n"
            "           5  100.0%            1  Messages.Revision\n"
            "           3   60.0%            1  Messages.Revision.minor_rev\n"
            "           2   40.0%            1  Messages.Revision.major_rev\n");
}

TEST(Stats, ElementsOfPackedAndRepeatedFieldsAddUpAcrossRecords) {
  Messages::Model model;
  model.add_sub_models()->add_dofs("ab");
  model.add_sub_models()->add_dofs("c");
  model.mutable_markov_matrix()->add_values(1.0);
  model.mutable_markov_matrix()->add_values(2.0);
  const std::string wire = model.SerializeAsString() + std::string("\xC0\x02\x01", 3);  // field 40: unknown
  StatsCollector stats(Messages::Model::descriptor());
  ASSERT_EQ(stats.Add(wire).fault, Fault::kNone);
  ASSERT_EQ(stats.Add(wire).fault, Fault::kNone);
  EXPECT_EQ(stats.records(), 2u);
  std::map<std::string, std::pair<uint64_t, uint64_t>> rows;
  for (const StatsRow& row : stats.Rows()) rows[row.path] = {row.count, row.bytes};
  using Row = std::pair<uint64_t, uint64_t>;
  EXPECT_EQ(rows["Messages.Model"], Row(2, 2 * wire.size()));
  // sub_models: 4A 04 1A 02 'a' 'b' and 4A 03 1A 01 'c'.
  EXPECT_EQ(rows["Messages.Model.sub_models"], Row(4, 2 * (6 + 5)));
  EXPECT_EQ(rows["Messages.Model.sub_models.dofs"], Row(4, 2 * (4 + 3)));
  // markov_matrix: 7A 12, then values 22 10 and 16 bytes.
  EXPECT_EQ(rows["Messages.Model.markov_matrix"], Row(2, 2 * 20));
  EXPECT_EQ(rows["Messages.Model.markov_matrix.values"], Row(4, 2 * 18));
  EXPECT_EQ(rows["Messages.Model.<unknown field 40>"], Row(2, 2 * 3));
}

using Totals = std::pair<uint64_t, uint64_t>;  // count, bytes

std::map<std::string, Totals> RowsByPath(const StatsCollector& stats) {
  std::map<std::string, Totals> rows;
  for (const StatsRow& row : stats.Rows()) rows[row.path] = {row.count, row.bytes};
  return rows;
}

// The wire bytes of an unknown varint field holding 1.
std::string Unknown(int number) {
  google::protobuf::UnknownFieldSet fields;
  fields.AddVarint(number, 1);
  std::string wire;
  fields.SerializeToString(&wire);
  return wire;
}

TEST(Stats, UnknownNumbersBeyondTheCapShareOneRowPerPath) {
  // 40 to 43 take three bytes each: C0 02 01 to D8 02 01.
  Messages::Model inner;
  inner.set_name("b");  // 0A 01 'b'
  const std::string sub_model = inner.SerializeAsString() + Unknown(40) + Unknown(41) + Unknown(42) + Unknown(43);
  const std::string wire = Unknown(40) + Unknown(41) + Unknown(42) + Unknown(40) + "\x4A" +
                           static_cast<char>(sub_model.size()) + sub_model;
  StatsLimits limits;
  limits.unknown_numbers = 2;
  StatsCollector stats(Messages::Model::descriptor(), limits);
  ASSERT_EQ(stats.Add(wire).fault, Fault::kNone);
  ASSERT_EQ(stats.Add(wire).fault, Fault::kNone);
  const std::map<std::string, Totals> expected = {
      {"Messages.Model", {2, 2 * wire.size()}},
      {"Messages.Model.<unknown field 40>", {4, 12}},
      {"Messages.Model.<unknown field 41>", {2, 6}},
      {"Messages.Model.<other unknown fields>", {2, 6}},
      {"Messages.Model.sub_models", {2, 2 * (2 + sub_model.size())}},
      {"Messages.Model.sub_models.name", {2, 6}},
      {"Messages.Model.sub_models.<unknown field 40>", {2, 6}},
      {"Messages.Model.sub_models.<unknown field 41>", {2, 6}},
      {"Messages.Model.sub_models.<other unknown fields>", {4, 12}},
  };
  EXPECT_EQ(RowsByPath(stats), expected);
}

TEST(Stats, AKnownNumberWithAnotherWireTypeIsNamedAsThatFieldOutsideTheUnknownCap) {
  // name is field 1, length-delimited: here 08 07 and 08 05 (varint), 0D and
  // four bytes (fixed32), and 08 01 inside a sub-model; field 40 is unknown.
  const std::string sub_model = "\x08\x01";
  const std::string wire = std::string("\x08\x07\x08\x05\x0D\x01\x02\x03\x04", 9) + Unknown(40) + "\x4A" +
                           static_cast<char>(sub_model.size()) + sub_model;
  StatsLimits limits;
  limits.unknown_numbers = 0;
  StatsCollector stats(Messages::Model::descriptor(), limits);
  ASSERT_EQ(stats.Add(wire).fault, Fault::kNone);
  const std::string varint = " (wire type varint where the schema says length-delimited)";
  const std::map<std::string, Totals> expected = {
      {"Messages.Model", {1, wire.size()}},
      {"Messages.Model.name" + varint, {2, 4}},
      {"Messages.Model.name (wire type fixed32 where the schema says length-delimited)", {1, 5}},
      {"Messages.Model.<other unknown fields>", {1, 3}},
      {"Messages.Model.sub_models", {1, 4}},
      {"Messages.Model.sub_models.name" + varint, {1, 2}},
  };
  EXPECT_EQ(RowsByPath(stats), expected);
  // They are rows of that field's path.
  EXPECT_EQ(FormatStats(stats, "Messages.Model.sub_models.name"),
            "       bytes   share        count  path\n"
            "           2   12.5%            1  Messages.Model.sub_models.name" +
                varint + "\n");
}

TEST(Stats, ManyDistinctUnknownNumbersKeepTheDefaultCap) {
  // As a stream of small records, each with a field number of its own.
  constexpr int kRecords = 20000;
  StatsCollector stats(Messages::Revision::descriptor());
  uint64_t unknown_bytes = 0;
  for (int number = 3; number < 3 + kRecords; ++number) {
    const std::string record = Unknown(number);
    unknown_bytes += record.size();
    ASSERT_EQ(stats.Add(record).fault, Fault::kNone);
  }
  const std::map<std::string, Totals> rows = RowsByPath(stats);
  const size_t kept = StatsLimits().unknown_numbers;
  ASSERT_EQ(rows.size(), 1 + kept + 1);
  EXPECT_EQ(rows.at("Messages.Revision"), Totals(kRecords, unknown_bytes));
  uint64_t count = 0;
  uint64_t bytes = 0;
  for (const auto& [path, totals] : rows) {
    if (path == "Messages.Revision") continue;
    count += totals.first;
    bytes += totals.second;
  }
  EXPECT_EQ(count, kRecords);
  EXPECT_EQ(bytes, unknown_bytes);
  EXPECT_EQ(rows.at("Messages.Revision.<other unknown fields>").first, kRecords - kept);
  EXPECT_EQ(rows.count("Messages.Revision.<unknown field 3>"), 1u);
}

TEST(Stats, PathsBeyondTheCapFoldIntoTheirParent) {
  Messages::Model model;
  model.set_name("a");
  model.add_dofs("d");
  Messages::Model* sub = model.add_sub_models();
  sub->set_name("b");
  sub->add_sub_models()->set_name("c");
  model.mutable_markov_matrix()->set_name("m");
  StatsLimits limits;
  limits.paths = 4;  // the record, name, dofs and sub_models
  StatsCollector stats(Messages::Model::descriptor(), limits);
  ASSERT_EQ(stats.Add(model.SerializeAsString()).fault, Fault::kNone);
  // A field's bytes: its key, its length and its payload.
  const auto field = [](size_t payload) { return 2 + payload; };
  const std::map<std::string, Totals> expected = {
      {"Messages.Model", {1, model.ByteSizeLong()}},
      {"Messages.Model.name", {1, field(1)}},
      {"Messages.Model.dofs", {1, field(1)}},
      {"Messages.Model.sub_models", {1, field(sub->ByteSizeLong())}},
      // sub_models.name and sub_models.sub_models, the latter with its name.
      {"Messages.Model.sub_models.<other fields>", {2, field(1) + field(sub->sub_models(0).ByteSizeLong())}},
      {"Messages.Model.<other fields>", {1, field(model.markov_matrix().ByteSizeLong())}},
  };
  EXPECT_EQ(RowsByPath(stats), expected);
}

// Every command `levels` deep has a `before` and an `after`: the paths
// double with each level.
void GrowCommands(Messages::Command* command, int levels) {
  command->set_msg("m");
  command->GetReflection()->MutableUnknownFields(command)->AddVarint(100 + levels % 3, 1);
  if (levels == 0) return;
  GrowCommands(command->add_before(), levels - 1);
  GrowCommands(command->add_after(), levels - 1);
}

std::string ParentOf(const std::string& path) { return path.substr(0, path.rfind('.')); }

bool IsOverflow(const std::string& path) {
  const std::string last = path.substr(path.rfind('.') + 1);
  return last == "<other fields>" || last == "<other unknown fields>";
}

// What a parent's child rows add up to.
std::map<std::string, Totals> SumsByParent(const std::map<std::string, Totals>& rows) {
  std::map<std::string, Totals> sums;
  for (const auto& [path, totals] : rows) {
    Totals& sum = sums[ParentOf(path)];
    sum.first += totals.first;
    sum.second += totals.second;
  }
  return sums;
}

TEST(Stats, ExponentiallyManyPathsKeepTheDefaultCapAndExactSums) {
  Messages::Command tree;
  GrowCommands(&tree, 13);
  const std::string wire = tree.SerializeAsString();
  StatsCollector capped(Messages::Command::descriptor());
  StatsCollector uncapped(Messages::Command::descriptor(), StatsLimits{SIZE_MAX, SIZE_MAX});
  ASSERT_EQ(capped.Add(wire).fault, Fault::kNone);
  ASSERT_EQ(uncapped.Add(wire).fault, Fault::kNone);
  const std::map<std::string, Totals> capped_rows = RowsByPath(capped);
  const std::map<std::string, Totals> all_rows = RowsByPath(uncapped);
  ASSERT_GT(all_rows.size(), 3 * StatsLimits().paths);
  EXPECT_LE(capped_rows.size(), 3 * StatsLimits().paths);

  // A row of its own holds exactly what it holds without the cap.
  size_t overflow_rows = 0;
  for (const auto& [path, totals] : capped_rows) {
    if (IsOverflow(path)) {
      ++overflow_rows;
      continue;
    }
    ASSERT_EQ(all_rows.count(path), 1u) << path;
    EXPECT_EQ(totals, all_rows.at(path)) << path;
  }
  EXPECT_GT(overflow_rows, 0u);
  // Under each parent that kept a row, the rows add up as without the cap.
  const std::map<std::string, Totals> all_sums = SumsByParent(all_rows);
  for (const auto& [parent, sum] : SumsByParent(capped_rows)) {
    ASSERT_EQ(all_sums.count(parent), 1u) << parent;
    EXPECT_EQ(sum, all_sums.at(parent)) << parent;
  }
}

}  // namespace
}  // namespace qarnmsg
