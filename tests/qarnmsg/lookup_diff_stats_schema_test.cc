// Type lookup, diff, stats and schema output on small fixtures with known
// answers.
#include <gtest/gtest.h>

#include "fixtures.h"
#include "qarnmsg/diff.h"
#include "qarnmsg/schema.h"
#include "qarnmsg/stats.h"
#include "qarnmsg/type_lookup.h"

namespace qarnmsg {
namespace {

// Checks type lookup, record diffs, byte statistics and schema tables against answers written out
// in full. Reports and error messages are compared as whole strings, so wording, order and spacing
// are part of what is tested. The byte counts can be worked out by hand from the protobuf wire
// format.
TEST(TypeLookup, ShortAndFullNames) {
  EXPECT_EQ(FindLibraryType("System").type, Messages::System::descriptor());
  EXPECT_EQ(FindLibraryType("Messages.System").type, Messages::System::descriptor());
  EXPECT_EQ(FindLibraryType(".Messages.Revision").type, Messages::Revision::descriptor());
  // These totals change whenever a message type or schema file is added to the library or removed.
  EXPECT_EQ(LibraryTypes().size(), 29u);
  ASSERT_EQ(LibraryFiles().size(), 4u);
  EXPECT_EQ(LibraryFiles().front()->name(), "vector.proto");
}

TEST(TypeLookup, WhatIsNotAMessageOfTheLibrary) {
  // Each row is a different way to miss: a misspelling, a name with several near matches, a
  // message from outside the library, a file name and a field name. The order of the suggestions
  // counts too.
  const struct {
    const char* name;
    const char* error;
  } cases[] = {
      {"Sytem", "unknown message type 'Sytem'; closest: System"},
      {"messages.vector46", "unknown message type 'messages.vector46'; closest: Vector32, Vector64, Record64"},
      {"google.protobuf.FileDescriptorProto",
       "'google.protobuf.FileDescriptorProto' is a message of google/protobuf/descriptor.proto, not of the "
       "library's schema files"},
      {"concept.proto", "'concept.proto' is a schema file, not a message type"},
      {"System.meta", "'System.meta' is a field, not a message type"},
  };
  for (const auto& c : cases) {
    const TypeLookup lookup = FindLibraryType(c.name);
    EXPECT_EQ(lookup.type, nullptr) << c.name;
    EXPECT_EQ(lookup.error, c.error);
  }
}

TEST(Diff, FieldByFieldAndNanEqualsItself) {
  const Messages::System a = testing::TypicalSystem();
  EXPECT_TRUE(DiffRecords(a, a).equal);
  EXPECT_EQ(DiffRecords(a, a).report, "");

  // The three edits give one line each of modified, deleted and added. The report lists couplings
  // before models although the edits were made the other way round.
  Messages::System b = a;
  b.mutable_meta()->set_name("cooler");
  b.mutable_models(0)->add_dofs("pressure");
  b.clear_couplings();
  const DiffResult diff = DiffRecords(a, b);
  EXPECT_FALSE(diff.equal);
  EXPECT_EQ(diff.report,
            "modified: meta.name: \"heat_exchanger\" -> \"cooler\"\n"
            "deleted: couplings[0]: { name: \"wall\" enabled: true }\n"
            "added: models[0].dofs[1]: \"pressure\"\n");

  // NaN compares unequal to itself under ==, so a plain comparison of values would report a
  // difference here.
  Messages::Extrema nan;
  nan.add_min(std::numeric_limits<double>::quiet_NaN());
  EXPECT_TRUE(DiffRecords(nan, nan).equal);
}

TEST(Stats, BytesPerFieldPathLargestFirst) {
  // Revision { major_rev: 2 minor_rev: 300 } is 08 02 10 AC 02.
  Messages::Revision revision;
  revision.set_major_rev(2);
  revision.set_minor_rev(300);
  StatsCollector stats(Messages::Revision::descriptor());
  ASSERT_EQ(stats.Add(revision.SerializeAsString()).fault, Fault::kNone);
  // The message's own row covers all 5 bytes, and its fields share them: 3 of 5 is 60% and 2 of 5
  // is 40%. Key bytes count towards their field.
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
  // C0 02 is the varint 320, which is 40 * 8 + 0: field 40 with a varint value, here 1.
  const std::string wire = model.SerializeAsString() + std::string("\xC0\x02\x01", 3);  // field 40: unknown
  StatsCollector stats(Messages::Model::descriptor());
  ASSERT_EQ(stats.Add(wire).fault, Fault::kNone);
  // Adding the same bytes again should double every count and size, hence the factor of 2 below.
  ASSERT_EQ(stats.Add(wire).fault, Fault::kNone);
  EXPECT_EQ(stats.records(), 2u);
  std::map<std::string, std::pair<uint64_t, uint64_t>> rows;
  // Keyed by path, so the order of rows doesn't matter here. A missing path reads as zero count
  // and zero bytes and fails its comparison.
  for (const StatsRow& row : stats.Rows()) rows[row.path] = {row.count, row.bytes};
  using Row = std::pair<uint64_t, uint64_t>;
  EXPECT_EQ(rows["Messages.Model"], Row(2, 2 * wire.size()));
  // sub_models: 4A 04 1A 02 'a' 'b' and 4A 03 1A 01 'c'.
  EXPECT_EQ(rows["Messages.Model.sub_models"], Row(4, 2 * (6 + 5)));
  // The bytes of dofs are also part of the sub_models row above, so rows of different depth must
  // not be added together.
  EXPECT_EQ(rows["Messages.Model.sub_models.dofs"], Row(4, 2 * (4 + 3)));
  // markov_matrix: 7A 12, then values 22 10 and 16 bytes.
  EXPECT_EQ(rows["Messages.Model.markov_matrix"], Row(2, 2 * 20));
  // Counts elements, not packed blocks: two values in each of two records make 4, though each
  // record holds a single block.
  EXPECT_EQ(rows["Messages.Model.markov_matrix.values"], Row(4, 2 * 18));
  EXPECT_EQ(rows["Messages.Model.<unknown field 40>"], Row(2, 2 * 3));
}

TEST(Schema, KeyBytesAndMarkdownTables) {
  // 0x52 is 10 * 8 + 2, field 10 as a packed block; the key in brackets, 0x51, is the same field
  // with wire type 1, one unpacked double.
  EXPECT_EQ(KeyBytes(Messages::Vector64::descriptor()->FindFieldByName("values")), "52 (51)");
  EXPECT_EQ(KeyBytes(Messages::Meta::descriptor()->FindFieldByName("revision")), "A2 01");
  // 8A 02 is 266, or 33 * 8 + 2, and 8D 02 is 269, the same field with wire type 5. Field numbers
  // from 16 up need a key of two bytes or more.
  EXPECT_EQ(KeyBytes(Messages::Meta::descriptor()->FindFieldByName("symbol_transform")), "8A 02 (8D 02)");
  EXPECT_EQ(KeyBytes(Messages::Script::descriptor()->FindFieldByName("Sequence")), "62");
  EXPECT_EQ(SchemaMarkdown(Messages::Revision::descriptor()),
            "### Messages.Revision\n\n"
            "| Number | Name | Type | Cardinality | Key bytes |\n"
            "|---:|---|---|---|---|\n"
            "| 1 | `major_rev` | uint64 | singular | 08 |\n"
            "| 2 | `minor_rev` | uint64 | singular | 10 |\n");
}

}  // namespace
}  // namespace qarnmsg
