// qarnmsg schema: the registered schema in .proto syntax, as Markdown, or as
// a FileDescriptorSet for tools that read records without the sources.
#include <set>
#include <string>
#include <vector>

#include <google/protobuf/descriptor.pb.h>

#include "commands/command.h"
#include "commands/support.h"
#include "engines/schema.h"
#include "engines/type_lookup.h"
#include "io/atomic_output.h"

namespace qarnmsg {

namespace {

using google::protobuf::FileDescriptor;

// Dependencies first: a reader of the set builds each file from those before it.
void AddWithDependencies(const FileDescriptor* file, std::set<const FileDescriptor*>* added,
                         google::protobuf::FileDescriptorSet* set) {
  // Marked as added before the recursion, so a file that several others import is copied once. The
  // copy comes after the loop: if a imports b and c, and b imports c, the set holds c, b, a.
  if (!added->insert(file).second) return;
  for (int i = 0; i < file->dependency_count(); ++i) AddWithDependencies(file->dependency(i), added, set);
  file->CopyTo(set->add_file());
}

class SchemaCommand : public Command {
 public:
  CLI::App* Register(CLI::App* app) override {
    CLI::App* command = app->add_subcommand("schema", "registered schema in .proto syntax");
    command->add_option("NAME", name_, "message type or schema file (all files when absent)");
    // Kept so that --descriptor-set can exclude it; the two choose different output formats.
    auto* markdown = command->add_flag("--markdown", markdown_, "reference table per message");
    command->add_flag("--descriptor-set", descriptor_set_,
                      "binary google.protobuf.FileDescriptorSet, dependencies first (for protoc --descriptor_set_in)")
        ->excludes(markdown);
    AddOutput(command, &output_);
    command->footer("Examples:\n  qarnmsg schema Revision\n  qarnmsg schema concept.proto --markdown\n  qarnmsg schema --descriptor-set -o messages.pb");
    return command;
  }

  int Run() override {
    std::vector<const FileDescriptor*> files;
    const google::protobuf::Descriptor* type = nullptr;
    // A name is tried as a schema file first and as a message type second, so LookUp deals with a
    // name that is neither. `type` stays null except in that last case, and Text relies on this.
    if (name_.empty()) {
      files = LibraryFiles();
    } else if (const FileDescriptor* file = FindLibraryFile(name_)) {
      files.push_back(file);
    } else {
      type = LookUp(name_);
      files.push_back(type->file());
    }
    if (descriptor_set_) RefuseBinaryToTerminal(output_);
    // Opened only after the name has been resolved, so an unknown one does not touch the output.
    std::unique_ptr<AtomicOutput> output = AtomicOutput::Open(output_);
    if (descriptor_set_) {
      google::protobuf::FileDescriptorSet set;
      std::set<const FileDescriptor*> added;
      // For a message type the set holds its whole file and all that file imports, as `files` has
      // the file and not the type alone. `added` is shared over the loop, so files with common
      // imports do not repeat them.
      for (const FileDescriptor* file : files) AddWithDependencies(file, &added, &set);
      if (!set.SerializeToZeroCopyStream(output->stream())) throw output->WriteError();
    } else {
      output->Write(Text(files, type));
    }
    output->Commit();
    return kExitOk;
  }

 private:
  // The narrowest request wins: one type, then one file, then all files. A non-empty name without
  // a type means `files` has exactly one entry, so files[0] exists.
  std::string Text(const std::vector<const FileDescriptor*>& files, const google::protobuf::Descriptor* type) const {
    if (type != nullptr) return markdown_ ? SchemaMarkdown(type) : type->DebugString();
    if (!name_.empty()) return markdown_ ? SchemaMarkdown(files[0]) : files[0]->DebugString();
    std::string text;
    for (const FileDescriptor* file : files) {
      // With many files in one text, the .proto form gets a comment line naming each file.
      text += (markdown_ ? SchemaMarkdown(file) : "// " + file->name() + "\n" + file->DebugString()) + "\n";
    }
    return text;
  }

  std::string name_;
  bool markdown_ = false;
  bool descriptor_set_ = false;
  std::string output_ = "-";
};

}  // namespace

std::unique_ptr<Command> MakeSchemaCommand() { return std::make_unique<SchemaCommand>(); }

}  // namespace qarnmsg
