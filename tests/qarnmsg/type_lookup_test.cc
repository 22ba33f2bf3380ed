// Finding the library's types and schema files by name, and what an unknown
// name is told.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "concept.pb.h"
#include "engines/type_lookup.h"

namespace qarnmsg {
namespace {

TEST(TypeLookup, ShortAndFullNames) {
  EXPECT_EQ(FindLibraryType("System").type, Messages::System::descriptor());
  EXPECT_EQ(FindLibraryType("Messages.System").type, Messages::System::descriptor());
  EXPECT_EQ(FindLibraryType(".Messages.Revision").type, Messages::Revision::descriptor());
  // Any case, as each name is unique in lower case.
  EXPECT_EQ(FindLibraryType("system").type, Messages::System::descriptor());
  EXPECT_EQ(FindLibraryType("messages.DIRENTNODE").type, Messages::DirentNode::descriptor());
  EXPECT_EQ(LibraryTypes().size(), 29u);
  ASSERT_EQ(LibraryFiles().size(), 4u);
  EXPECT_EQ(LibraryFiles().front()->name(), "vector.proto");
}

// The fuzz targets pick a type by this position from an input's first byte,
// and the contract suites instantiate over it: stored corpus entries and test
// names hold it, so reordering it is a change of format.
TEST(TypeLookup, LibraryTypesFileByFileInImportOrderThenDeclarationOrder) {
  const std::vector<std::string> expected = {
      // vector.proto
      "File", "DirentNode", "Revision", "Extrema", "Vector32", "Vector64", "SparseMatrix", "Rule", "Record64",
      "UIndices", "Elements",
      // spatial.proto
      "Zone", "GridControl", "MeshControl", "TreeControl", "Topology",
      // meta.proto
      "GraphicsControl", "Representation", "Visual", "Meta", "SliceControl", "CameraControl",
      // concept.proto
      "Variables", "Function", "Command", "Script", "Model", "Coupling", "System"};
  std::vector<std::string> names;
  for (const google::protobuf::Descriptor* type : LibraryTypes()) names.push_back(type->full_name());
  std::vector<std::string> full_names;
  for (const std::string& name : expected) full_names.push_back("Messages." + name);
  EXPECT_EQ(names, full_names);
  std::vector<std::string> files;
  for (const google::protobuf::FileDescriptor* file : LibraryFiles()) files.push_back(file->name());
  EXPECT_EQ(files, (std::vector<std::string>{"vector.proto", "spatial.proto", "meta.proto", "concept.proto"}));
}

TEST(TypeLookup, WhatIsNotAMessageOfTheLibrary) {
  const struct {
    const char* name;
    const char* error;
  } cases[] = {
      {"Sytem", "unknown message type 'Sytem'; closest: System"},
      {"messages.vector46", "unknown message type 'messages.vector46'; closest: Vector32, Vector64"},
      // Nothing is within a slip of it: no suggestion rather than a far one.
      {"Nope", "unknown message type 'Nope' (qarnmsg schema lists the types)"},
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
