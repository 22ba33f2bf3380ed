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

// Written once per source file, ahead of the generated code. The checks only
// compare and branch; the failure and its log stay out of line and cold, so
// that destructors and merges keep the stock output's frame and layout.
constexpr char kFailureFunction[] =
    "#include <cstdlib>\n"
    "#include <google/protobuf/stubs/logging.h>\n"
    "#include <google/protobuf/port_def.inc>\n"
    "namespace {\n"
    "[[noreturn]] PROTOBUF_NOINLINE PROTOBUF_COLD void QarnFatalCheckFailed(const char* text) {\n"
    "  GOOGLE_LOG(FATAL) << text;\n"
    "  // A FATAL log throws or aborts; abort() tells the compiler so.\n"
    "  std::abort();\n"
    "}\n"
    "}  // namespace\n"
    "#include <google/protobuf/port_undef.inc>\n";

constexpr char kSelfMergeCheck[] =
    "if (PROTOBUF_PREDICT_FALSE(&from == _this)) {\n"
    "  QarnFatalCheckFailed(\"CHECK failed: (&from) != (this): \");\n"
    "}\n";

constexpr char kArenaDestructorCheck[] =
    "if (PROTOBUF_PREDICT_FALSE(GetArenaForAllocation() != nullptr)) {\n"
    "  QarnFatalCheckFailed(\"CHECK failed: GetArenaNoVirtual() == nullptr: \");\n"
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
  if (file->message_type_count() == 0) return true;
  const std::string source = GeneratedSourceName(file);
  Insert(context, source, "includes", kFailureFunction);
  for (int i = 0; i < file->message_type_count(); ++i) {
    InsertChecks(context, source, file->message_type(i));
  }
  return true;
}

}  // namespace qarn::codegen
