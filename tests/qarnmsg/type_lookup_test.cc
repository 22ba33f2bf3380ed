// Finding the library's types and schema files by name, and what an unknown
// name is told.
#include <gtest/gtest.h>

#include "concept.pb.h"
#include "qarnmsg/type_lookup.h"

namespace qarnmsg {
namespace {

TEST(TypeLookup, ShortAndFullNames) {
  EXPECT_EQ(FindLibraryType("System").type, Messages::System::descriptor());
  EXPECT_EQ(FindLibraryType("Messages.System").type, Messages::System::descriptor());
  EXPECT_EQ(FindLibraryType(".Messages.Revision").type, Messages::Revision::descriptor());
  EXPECT_EQ(LibraryTypes().size(), 29u);
  ASSERT_EQ(LibraryFiles().size(), 4u);
  EXPECT_EQ(LibraryFiles().front()->name(), "vector.proto");
}

TEST(TypeLookup, WhatIsNotAMessageOfTheLibrary) {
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

}  // namespace
}  // namespace qarnmsg
