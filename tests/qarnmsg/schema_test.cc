// Schema output: key bytes of fields and the Markdown tables.
#include <gtest/gtest.h>

#include "concept.pb.h"
#include "meta.pb.h"
#include "engines/schema.h"

namespace qarnmsg {
namespace {

// Compares the key bytes of fields and a whole Markdown table with fixed text, so a changed field
// number, type or column shows up here.
TEST(Schema, KeyBytesAndMarkdownTables) {
  // Field 10 packed is 10 * 8 + 2 = 0x52; in parentheses is the key of an unpacked element, 10 * 8
  // + 1 = 0x51.
  EXPECT_EQ(KeyBytes(Messages::Vector64::descriptor()->FindFieldByName("values")), "52 (51)");
  EXPECT_EQ(KeyBytes(Messages::Meta::descriptor()->FindFieldByName("revision")), "A2 01");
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
