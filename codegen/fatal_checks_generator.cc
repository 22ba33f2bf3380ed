#include "fatal_checks_generator.h"

#include <memory>

#include <google/protobuf/descriptor.h>
#include <google/protobuf/io/printer.h>
#include <google/protobuf/io/zero_copy_stream.h>

namespace qarn::codegen {
namespace {

using google::protobuf::Descriptor;
using google::protobuf::FileDescriptor;
using google::protobuf::compiler::GeneratorContext;

constexpr char kSelfMergeCheck[] =
    "if (&from == _this) {\n"
    "  GOOGLE_LOG(FATAL) << \"CHECK failed: (&from) != (this): \";\n"
    "}\n";

constexpr char kArenaDestructorCheck[] =
    "if (GetArenaForAllocation() != nullptr) {\n"
    "  GOOGLE_LOG(FATAL) << \"CHECK failed: GetArenaNoVirtual() == nullptr: \";\n"
    "}\n";

std::string GeneratedSourceName(const FileDescriptor* file) {
  std::string name = file->name();
  const std::string suffix = ".proto";
  if (name.size() > suffix.size() &&
      name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0) {
    name.erase(name.size() - suffix.size());
  }
  return name + ".pb.cc";
}

void Insert(GeneratorContext* context, const std::string& source,
            const std::string& point, const char* code) {
  std::unique_ptr<google::protobuf::io::ZeroCopyOutputStream> out(
      context->OpenForInsert(source, point));
  google::protobuf::io::Printer printer(out.get(), '$');
  printer.PrintRaw(code);
}

void InsertChecks(GeneratorContext* context, const std::string& source,
                  const Descriptor* message) {
  Insert(context, source,
         "class_specific_merge_from_start:" + message->full_name(),
         kSelfMergeCheck);
  Insert(context, source, "destructor:" + message->full_name(),
         kArenaDestructorCheck);
  for (int i = 0; i < message->nested_type_count(); ++i) {
    InsertChecks(context, source, message->nested_type(i));
  }
}

}  // namespace

bool FatalChecksGenerator::Generate(const FileDescriptor* file,
                                    const std::string& /*parameter*/,
                                    GeneratorContext* context,
                                    std::string* /*error*/) const {
  const std::string source = GeneratedSourceName(file);
  for (int i = 0; i < file->message_type_count(); ++i) {
    InsertChecks(context, source, file->message_type(i));
  }
  return true;
}

}  // namespace qarn::codegen
