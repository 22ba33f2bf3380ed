/*
 * Resolves a name typed by a user to a message type from the schema files that the file of
 * Messages::System reaches through its imports. An exact search of the generated pool comes first,
 * then one under the package, then a scan that ignores case. Whatever is found is still held
 * against LibraryFiles, because the pool is shared with the other generated files of the program.
 * When nothing is found, the error distinguishes a schema file, a field and an unknown name, the
 * last with near names ranked by edit distance.
 */
#include "engines/type_lookup.h"

#include <algorithm>
#include <cctype>
#include <functional>

#include "concept.pb.h"

namespace qarnmsg {

using google::protobuf::Descriptor;
using google::protobuf::DescriptorPool;
using google::protobuf::FileDescriptor;

namespace {

// Folds case byte by byte. The cast to unsigned char is needed because std::tolower is undefined
// for the negative values a char above 0x7F can have.
std::string Lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// Levenshtein distance in a single row: before pass i, row[j] is the distance from the first i-1
// characters of `a` to the first j of `b`. "sytem" to "system" gives 1, for one insertion.
size_t EditDistance(const std::string& a, const std::string& b) {
  std::vector<size_t> row(b.size() + 1);
  for (size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    size_t diagonal = row[0];
    row[0] = i;
    for (size_t j = 1; j <= b.size(); ++j) {
      // Saved before row[j] is overwritten, since the next column needs the old value as its
      // diagonal.
      const size_t above = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
      diagonal = above;
    }
  }
  return row[b.size()];
}

std::string Join(const std::vector<std::string>& names) {
  std::string out;
  for (const std::string& name : names) out += (out.empty() ? "" : ", ") + name;
  return out;
}

}  // namespace

const std::vector<const FileDescriptor*>& LibraryFiles() {
  // The top file imports the others; dependencies come first.
  static const std::vector<const FileDescriptor*> files = [] {
    std::vector<const FileDescriptor*> out;
    std::function<void(const FileDescriptor*)> add = [&](const FileDescriptor* file) {
      // Keeps a file that several others import in the list once, at its first place.
      if (std::find(out.begin(), out.end(), file) != out.end()) return;
      for (int i = 0; i < file->dependency_count(); ++i) add(file->dependency(i));
      out.push_back(file);
    };
    add(Messages::System::descriptor()->file());
    return out;
  }();
  return files;
}

// Takes the top-level messages of each file; one nested in another message is not listed.
std::vector<const Descriptor*> LibraryTypes() {
  std::vector<const Descriptor*> types;
  for (const FileDescriptor* file : LibraryFiles()) {
    for (int i = 0; i < file->message_type_count(); ++i) types.push_back(file->message_type(i));
  }
  return types;
}

const FileDescriptor* FindLibraryFile(std::string_view name) {
  for (const FileDescriptor* file : LibraryFiles()) {
    if (file->name() == name) return file;
  }
  return nullptr;
}

namespace {

// "system" or "messages.system": the library's type of that name in any
// case, the only one there is.
const Descriptor* FindIgnoringCase(const std::string& name) {
  const std::string wanted = Lower(name);
  const std::string package = Lower(Messages::System::descriptor()->file()->package()) + ".";
  const Descriptor* found = nullptr;
  for (const Descriptor* type : LibraryTypes()) {
    const std::string short_name = Lower(type->name());
    if (wanted != short_name && wanted != package + short_name) continue;
    // A second match makes the name ambiguous, so neither is returned, whatever the file order.
    if (found != nullptr) return nullptr;
    found = type;
  }
  return found;
}

}  // namespace

std::vector<std::string> ClosestTypeNames(std::string_view name, size_t limit) {
  std::string wanted = Lower(name);
  const std::string package = Lower(Messages::System::descriptor()->file()->package()) + ".";
  // Dropped so that the distance measures the short name alone and a typed package adds nothing to
  // it.
  if (wanted.rfind(package, 0) == 0) wanted.erase(0, package.size());
  std::vector<std::pair<size_t, std::string>> ranked;
  for (const Descriptor* type : LibraryTypes()) {
    ranked.emplace_back(EditDistance(wanted, Lower(type->name())), type->name());
  }
  // Pairs sort by distance first and by name second, so equally near names come out
  // alphabetically.
  std::sort(ranked.begin(), ranked.end());
  // A slip of one key in three: "Sytem" is System, "Nope" is nothing.
  const size_t near = std::max<size_t>(1, wanted.size() / 3);
  std::vector<std::string> out;
  for (size_t i = 0; i < ranked.size() && out.size() < limit && ranked[i].first <= near; ++i) {
    out.push_back(ranked[i].second);
  }
  return out;
}

TypeLookup FindLibraryType(std::string_view name) {
  TypeLookup lookup;
  const DescriptorPool* pool = DescriptorPool::generated_pool();
  std::string full(name);
  // Protobuf writes fully qualified names with a leading dot, which the pool's lookup does not
  // take.
  if (!full.empty() && full.front() == '.') full.erase(0, 1);
  const std::string package = Messages::System::descriptor()->file()->package();
  const Descriptor* type = pool->FindMessageTypeByName(full);
  if (type == nullptr && full.find('.') == std::string::npos) {
    type = pool->FindMessageTypeByName(package + "." + full);
  }
  if (type == nullptr) type = FindIgnoringCase(full);
  if (type != nullptr) {
    const auto& files = LibraryFiles();
    // The pool can also find messages of linked files outside the library, such as protobuf's own;
    // those become an error naming their file.
    if (std::find(files.begin(), files.end(), type->file()) != files.end()) {
      lookup.type = type;
      return lookup;
    }
    lookup.error = "'" + full + "' is a message of " + type->file()->name() +
                   ", not of the library's schema files";
    return lookup;
  }
  if (FindLibraryFile(full) != nullptr) {
    lookup.error = "'" + full + "' is a schema file, not a message type";
    return lookup;
  }
  // The pool knows a field by its type's full name plus its own, so the package is tried in front
  // as well.
  if (pool->FindFieldByName(full) != nullptr || pool->FindFieldByName(package + "." + full) != nullptr) {
    lookup.error = "'" + full + "' is a field, not a message type";
    return lookup;
  }
  const std::vector<std::string> closest = ClosestTypeNames(full, 3);
  lookup.error = "unknown message type '" + full + "'" +
                 (closest.empty() ? " (qarnmsg schema lists the types)" : "; closest: " + Join(closest));
  return lookup;
}

// The prototype stays with the factory; New() without an arena makes a heap object that the caller
// owns.
std::unique_ptr<google::protobuf::Message> NewMessage(const google::protobuf::Descriptor* type) {
  return std::unique_ptr<google::protobuf::Message>(
      google::protobuf::MessageFactory::generated_factory()->GetPrototype(type)->New());
}

}  // namespace qarnmsg
