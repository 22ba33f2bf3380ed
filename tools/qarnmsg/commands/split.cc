// qarnmsg split: a stream of records into a folder with one file per record,
// DIR/000000.bin, DIR/000001.bin, ..., each record checked first; `cat`
// puts them back together.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "base/tool_error.h"
#include "commands/command.h"
#include "commands/record_folder.h"
#include "commands/support.h"
#include "engines/check.h"
#include "engines/record_selection.h"
#include "io/signal_cleanup.h"
#include "io/temp_name.h"
#include "wire/delimited.h"

namespace qarnmsg {

namespace {

// Reads errno, so no other call that may change it can come between the failure and this one.
std::string SystemError(const std::string& path, const char* what) {
  return path + ": " + what + ": " + std::strerror(errno);
}

// Keeps a lone \"/\" but turns records// into records. FollowLink depends on it, because lstat on
// a path with a trailing slash looks at the link's target and not at the link.
std::string WithoutTrailingSlashes(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

bool IsEmptyFolder(const std::string& path) {
  DIR* folder = ::opendir(path.c_str());
  if (folder == nullptr) throw IoError(SystemError(path, "cannot read the folder"));
  bool empty = true;
  while (const dirent* entry = ::readdir(folder)) {
    const std::string_view name = entry->d_name;
    // readdir lists the folder itself and its parent too, and these do not count as content.
    if (name != "." && name != "..") empty = false;
  }
  ::closedir(folder);
  return empty;
}

// A symbolic link stands for the folder it points to, which the new one
// replaces: renamed over the link itself, it would fail after every record
// was written.
std::string FollowLink(const std::string& path) {
  struct stat status {};
  // A path that cannot be examined is returned as it is; CheckTarget then meets the same path and
  // reports what is wrong.
  if (::lstat(path.c_str(), &status) != 0 || !S_ISLNK(status.st_mode)) return path;
  // With a null buffer realpath allocates the result, which must be freed. A link to nothing fails
  // here.
  char* resolved = ::realpath(path.c_str(), nullptr);
  if (resolved == nullptr) throw IoError(SystemError(path, "cannot follow the symbolic link"));
  std::string target = resolved;
  std::free(resolved);
  return target;
}

// The mode the folder will get: that of the empty folder it replaces, else
// what mkdir would give it.
mode_t CheckTarget(const std::string& path) {
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0) {
    if (errno != ENOENT) throw IoError(SystemError(path, "cannot write"));
    // The mask can be read only by setting it, so the second call puts it back. A mask of 022
    // gives 0777 & ~022 = 0755. The mask belongs to the whole process, so no other thread should
    // create files in between.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return 0777 & ~mask;
  }
  if (!S_ISDIR(status.st_mode)) throw IoError(path + ": exists and is not a folder");
  if (!IsEmptyFolder(path)) throw IoError(path + ": folder exists and is not empty");
  // 07777 keeps the set-user-ID, set-group-ID and sticky bits along with the permissions.
  return status.st_mode & 07777;
}

// A hidden folder beside the target that is renamed into place only on
// Commit; without it, the folder and the files written so far are removed,
// by a signal that ends the process too.
class TempFolder {
 public:
  TempFolder(const std::string& target, mode_t mode) : target_(target), mode_(mode) {
    path_ = TempNameBeside(target);
    bool created = false;
    int error = 0;
    // With signals blocked, none can end the process between creating the folder and registering
    // it for removal, which would leave it behind. errno is saved inside, as unblocking may change
    // it before the message is made.
    WithSignalsBlocked([&] {
      created = ::mkdtemp(path_.data()) != nullptr;
      error = errno;
      if (created) RemoveFolderOnSignal(path_);
    });
    if (!created) {
      errno = error;
      throw IoError(SystemError(target, ("cannot create a temporary folder in " + DirectoryOf(target)).c_str()));
    }
  }
  // The files go first because rmdir removes only an empty folder. The signal cleanup is dropped
  // last, so a signal during the removal is still covered.
  ~TempFolder() {
    if (committed_) return;
    for (const std::string& name : files_) ::unlink((path_ + "/" + name).c_str());
    ::rmdir(path_.c_str());
    ForgetOnSignal();
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  void Write(const std::string& name, std::string_view bytes) {
    // Messages name the file's final path, not the hidden folder the user never asked for.
    const std::string shown = target_ + "/" + name;
    const int fd = ::open((path_ + "/" + name).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) throw IoError(SystemError(shown, "cannot create"));
    // Noted as soon as the file exists and before any byte is written, so the destructor also
    // removes a half-written file.
    files_.push_back(name);
    // Takes the error code by value, since close may overwrite errno before the message is built.
    const auto fail = [&shown, fd](int code) {
      ::close(fd);
      errno = code;
      return IoError(SystemError(shown, "write failed"));
    };
    while (!bytes.empty()) {
      const ssize_t written = ::write(fd, bytes.data(), bytes.size());
      if (written < 0 && errno == EINTR) continue;
      // write may take only part of the bytes, and the loop goes on with the rest. A result of 0
      // sets no errno, so it is reported as a full disk instead of looping forever.
      if (written <= 0) throw fail(written == 0 ? ENOSPC : errno);
      bytes.remove_prefix(static_cast<size_t>(written));
    }
    if (::fsync(fd) != 0) throw fail(errno);
    // Does not use `fail`, which would close the descriptor a second time.
    if (::close(fd) != 0) throw IoError(SystemError(shown, "write failed"));
  }

  // mkdtemp makes a folder for its owner only, so the intended mode is set here, before the folder
  // becomes visible under its name. A failure up to and including the rename throws with
  // committed_ still false, and the destructor cleans up.
  void Commit() {
    if (::chmod(path_.c_str(), mode_) != 0) throw IoError(SystemError(target_, "cannot set the mode"));
    // The folder's entries reach the disk before its new name does.
    const int fd = ::open(path_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) throw IoError(SystemError(target_, "write failed"));
    const bool synced = ::fsync(fd) == 0;
    ::close(fd);
    if (!synced) throw IoError(SystemError(target_, "write failed"));
    // rename replaces an empty folder in one step and fails if something was put into it since
    // CheckTarget looked.
    if (::rename(path_.c_str(), target_.c_str()) != 0) throw IoError(SystemError(target_, "cannot create"));
    ForgetOnSignal();
    committed_ = true;
  }

 private:
  std::string target_;
  mode_t mode_;
  std::string path_;
  std::vector<std::string> files_;
  bool committed_ = false;
};

class SplitCommand : public Command {
 public:
  CLI::App* Register(CLI::App* app) override {
    CLI::App* command = app->add_subcommand(
        "split", "a --delimited stream into one file per record, DIR/000000.bin, ...; cat joins them");
    AddTypeAndInput(command, &type_, &input_);
    command->add_option("-o,--output", output_, "folder to create; it must not exist or be empty")
        ->required()
        ->check(FileName());
    AddSelection(command, &selection_, "of the stream; the folder numbers them from 000000");
    command->footer("Example:\n  qarnmsg split Command stream.bin -o records");
    return command;
  }

  int Run() override {
    const google::protobuf::Descriptor* type = LookUp(type_);
    const std::string target = FollowLink(WithoutTrailingSlashes(output_));
    // Checked before the input is opened, so an unusable target costs no reading.
    const mode_t mode = CheckTarget(target);
    std::unique_ptr<InputFile> input = InputFile::OpenOrThrow(input_);
    std::unique_ptr<Progress> progress = MakeProgress("split", *input);
    TempFolder folder(target, mode);
    DelimitedReader reader(input->stream());
    SelectedRecords records(&reader, selection_);
    // Numbers the files, not the stream's records: after --skip 5 the first record written is
    // still 000000.bin, while error messages use the reader's own index.
    uint64_t written = 0;
    std::string_view record;
    for (;;) {
      const DelimitedReader::Status status = records.Next(&record);
      if (status == DelimitedReader::Status::kEnd) break;
      CheckResult result;
      if (status == DelimitedReader::Status::kError) {
        // A framing error is put into the same CheckResult as a bad record, so both leave through
        // one throw. This relies on a fresh CheckResult not being valid.
        result.failure.offset = reader.fault_offset();
        result.failure.reason = reader.error();
      } else {
        WalkOptions walk;
        walk.base_offset = reader.record_offset();
        result = CheckRecord(type, record, walk);
      }
      if (!result.valid) {
        result.failed_record = static_cast<int64_t>(reader.index());
        input->CheckUnchanged();
        throw InvalidInput(input->name() + ": " + DescribeFailure(result));
      }
      // Written only after its check passed. An error in a later record still discards the files
      // so far, as the folder is never committed.
      folder.Write(RecordFileName(written++), record);
      progress->Update(reader.position());
    }
    progress.reset();
    input->CheckUnchanged();
    // Last, so that the target appears only when the whole stream was read and the input did not
    // change meanwhile.
    folder.Commit();
    return kExitOk;
  }

 private:
  std::string type_;
  std::string input_ = "-";
  std::string output_;
  RecordSelection selection_;
};

}  // namespace

std::unique_ptr<Command> MakeSplitCommand() { return std::make_unique<SplitCommand>(); }

}  // namespace qarnmsg
