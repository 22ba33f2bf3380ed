#pragma once

#include <string>

#include <google/protobuf/compiler/code_generator.h>

namespace qarn::codegen {

// Writes into the C++ generator's insertion points so that every message
// class stops with a fatal check where the stock 3.21 output only has a
// debug-build assertion: merging a message into itself, and destroying a
// message that lives on an arena.
class FatalChecksGenerator : public google::protobuf::compiler::CodeGenerator {
 public:
  bool Generate(const google::protobuf::FileDescriptor* file,
                const std::string& parameter,
                google::protobuf::compiler::GeneratorContext* context,
                std::string* error) const override;
};

}  // namespace qarn::codegen
