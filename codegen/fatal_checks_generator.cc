/*
 * Runs the stock C++ generator on a rebuilt descriptor, then adds fatal checks and field comments
 * to its output. The order matters: the insertion points exist only once cpp_generator_ has
 * written the files. InsertChecks then walks the message types recursively and lets ClassKindOf
 * decide which points to fill. The inserted checks call QarnFatalCheckFailed, which goes in once
 * per source file.
 */
#include "fatal_checks_generator.h"

#include <map>
#include <memory>

#include <google/protobuf/compiler/cpp/names.h>
#include <google/protobuf/descriptor.h>
#include <google/protobuf/io/printer.h>
#include <google/protobuf/io/zero_copy_stream.h>

#include "declared_json_names.h"
#include "field_comments.h"
#include "message_class_kind.h"

namespace qarn::codegen {
namespace {

using google::protobuf::Descriptor;
using google::protobuf::FileDescriptor;
using google::protobuf::compiler::GeneratorContext;
using google::protobuf::io::Printer;
using google::protobuf::io::ZeroCopyOutputStream;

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

// The names from and _this belong to the generated merge function, so this text compiles only at
// its insertion point.
constexpr char kSelfMergeCheck[] =
    "if (PROTOBUF_PREDICT_FALSE(&from == _this)) {\n"
    "  QarnFatalCheckFailed(\"CHECK failed: (&from) != (this): \");\n"
    "}\n";

// Passes through PrintRaw for generated destructors and through Print for added ones, so it must
// stay free of the $ delimiter.
constexpr char kArenaDestructorCheck[] =
    "if (PROTOBUF_PREDICT_FALSE(GetArenaForAllocation() != nullptr)) {\n"
    "  QarnFatalCheckFailed(\"CHECK failed: GetArenaNoVirtual() == nullptr: \");\n"
    "}\n";

// A class without fields gets no destructor from the generator; the check
// brings one, declared in the class and defined after the generated code.
constexpr char kDestructorDeclaration[] = "~$class$() override;\n";
// Opens a body that InsertZeroFieldsDestructor closes.
constexpr char kDestructorStart[] = "$qualified$::~$class$() {\n";

// The result must match the name under which the C++ generator opened its file: a/b.proto with
// .pb.h gives a/b.pb.h. A name without the suffix is kept whole.
std::string GeneratedName(const FileDescriptor* file, const std::string& extension) {
  std::string name = file->name();
  const std::string suffix = ".proto";
  if (name.size() > suffix.size() &&
      name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0) {
    name.erase(name.size() - suffix.size());
  }
  return name + extension;
}

void Insert(GeneratorContext* context, const std::string& file, const std::string& point,
            const char* code) {
  // Declared before the printer because the printer's destructor hands unused buffer space back to
  // this stream.
  std::unique_ptr<ZeroCopyOutputStream> out(context->OpenForInsert(file, point));
  Printer printer(out.get(), '$');
  // Raw, because a field comment from the schema may contain a $ that Print would take for a
  // variable.
  printer.PrintRaw(code);
}

void InsertZeroFieldsDestructor(GeneratorContext* context, const Descriptor* message) {
  const std::map<std::string, std::string> variables = {
      {"class", google::protobuf::compiler::cpp::ClassName(message)},
      {"qualified", google::protobuf::compiler::cpp::QualifiedClassName(message)}};
  {
    std::unique_ptr<ZeroCopyOutputStream> out(context->OpenForInsert(
        GeneratedName(message->file(), ".pb.h"), "class_scope:" + message->full_name()));
    Printer printer(out.get(), '$');
    printer.Print(variables, kDestructorDeclaration);
  }
  // This point lies outside the generated namespaces, hence the qualified name: message
  // Outer.Inner in package p becomes ::p::Outer_Inner::~Outer_Inner().
  std::unique_ptr<ZeroCopyOutputStream> out(
      context->OpenForInsert(GeneratedName(message->file(), ".pb.cc"), "global_scope"));
  Printer printer(out.get(), '$');
  printer.Print(variables, kDestructorStart);
  printer.Indent();
  printer.Print(kArenaDestructorCheck);
  printer.Outdent();
  printer.PrintRaw("}\n");
}

void InsertFieldComments(GeneratorContext* context, const Descriptor* message) {
  const std::string block = FieldCommentBlock(message);
  if (block.empty()) return;
  Insert(context, GeneratedName(message->file(), ".pb.h"), "class_scope:" + message->full_name(), block.c_str());
}

void InsertChecks(GeneratorContext* context, const Descriptor* message) {
  const std::string source = GeneratedName(message->file(), ".pb.cc");
  const std::string& name = message->full_name();
  switch (ClassKindOf(message)) {
    case MessageClassKind::kMapEntry:
      // Returns instead of breaking, so that a map entry gets no field comments either.
      return;
    case MessageClassKind::kGenerated:
      Insert(context, source, "class_specific_merge_from_start:" + name, kSelfMergeCheck);
      Insert(context, source, "destructor:" + name, kArenaDestructorCheck);
      break;
    case MessageClassKind::kReflectionMerge:
      Insert(context, source, "destructor:" + name, kArenaDestructorCheck);
      break;
    case MessageClassKind::kZeroFields:
      InsertZeroFieldsDestructor(context, message);
      break;
  }
  InsertFieldComments(context, message);
  // Map entry types turn up here as well, since protobuf declares them as nested types of the
  // message that owns the map.
  for (int i = 0; i < message->nested_type_count(); ++i) {
    InsertChecks(context, message->nested_type(i));
  }
}

}  // namespace

bool FatalChecksGenerator::Generate(const FileDescriptor* file, const std::string& parameter,
                                    GeneratorContext* context, std::string* error) const {
  // Owns declared, so it has to live until the C++ generator is done. The insertions below use the
  // original file, whose names are the same.
  DeclaredJsonNamesPool pool;
  const FileDescriptor* declared = pool.Rebuild(file);
  if (declared == nullptr) {
    *error = "could not rebuild " + file->name() + " for the C++ generator";
    return false;
  }
  if (!cpp_generator_.Generate(declared, parameter, context, error)) return false;
  // Every file with a message has a class that calls the failure function;
  // a file without one would leave it unused.
  if (file->message_type_count() == 0) return true;
  Insert(context, GeneratedName(file, ".pb.cc"), "includes", kFailureFunction);
  for (int i = 0; i < file->message_type_count(); ++i) {
    InsertChecks(context, file->message_type(i));
  }
  return true;
}

// protoc reads these flags to decide which schema features a plugin may be given; the wrapped
// generator writes the classes, so its answer applies.
uint64_t FatalChecksGenerator::GetSupportedFeatures() const {
  return cpp_generator_.GetSupportedFeatures();
}

}  // namespace qarn::codegen
