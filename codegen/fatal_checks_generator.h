#pragma once

#include <cstdint>
#include <string>

#include <google/protobuf/compiler/code_generator.h>
#include <google/protobuf/compiler/cpp/generator.h>

namespace qarn::codegen {

// The C++ generator of protoc, with a fatal check in every message class
// where the stock 3.21 output only has a debug-build assertion: merging a
// message into itself, and destroying a message that lives on an arena. The
// schema's field comments, which the stock output drops, go into each class.
//
// It writes the .pb.h and .pb.cc itself and then fills their insertion
// points, so that one plugin call is all a build needs; protobuf_generate
// runs one generator per protoc call, which rules out pairing the plugin
// with --cpp_out there. The parameter goes to the C++ generator unchanged.
class FatalChecksGenerator : public google::protobuf::compiler::CodeGenerator {
 public:
  bool Generate(const google::protobuf::FileDescriptor* file,
                const std::string& parameter,
                google::protobuf::compiler::GeneratorContext* context,
                std::string* error) const override;

  uint64_t GetSupportedFeatures() const override;

 private:
  google::protobuf::compiler::cpp::CppGenerator cpp_generator_;
};

}  // namespace qarn::codegen
