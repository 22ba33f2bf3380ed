#include "io/signal_cleanup.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "base/tool_error.h"
#include "io/terminal_text.h"

namespace qarnmsg {

namespace {

// A signal handler may only touch plain static data.
char temp_path[PATH_MAX];
volatile sig_atomic_t temp_armed = 0;
volatile sig_atomic_t temp_is_folder = 0;

struct GuardedMapping {
  volatile sig_atomic_t armed;
  uintptr_t begin;
  uintptr_t end;
  char message[PATH_MAX + 64];
  size_t length;
};
GuardedMapping guarded[4];

// Room to run the handler when the fault was a stack overflow.
alignas(16) char alternate_stack[64 * 1024];

// Only calls that a signal handler may make: opendir and readdir allocate,
// getdents64 reads the entries into a buffer of ours. Entries are removed
// while the folder is read, so it is read again until a pass removes none.
void RemoveFolder(const char* path) {
  const int folder = ::open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder >= 0) {
    alignas(dirent64) static char entries[4096];
    for (bool removed = true; removed;) {
      removed = false;
      ::lseek(folder, 0, SEEK_SET);
      ssize_t length;
      while ((length = ::getdents64(folder, entries, sizeof entries)) > 0) {
        for (ssize_t at = 0; at < length;) {
          const auto* entry = reinterpret_cast<const dirent64*>(entries + at);
          at += entry->d_reclen;
          const char* name = entry->d_name;
          if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
          removed = ::unlinkat(folder, name, 0) == 0 || removed;
        }
      }
    }
    ::close(folder);
  }
  ::rmdir(path);
}

void Cleanup(int signal_number, siginfo_t* info, void*) {
  if (temp_armed) {
    if (temp_is_folder) {
      RemoveFolder(temp_path);
    } else {
      ::unlink(temp_path);
    }
  }
  // Only a fault raised by the kernel has an address; kill(2) sets none.
  if (signal_number == SIGBUS && info != nullptr && info->si_code > 0) {
    const auto address = reinterpret_cast<uintptr_t>(info->si_addr);
    for (const GuardedMapping& mapping : guarded) {
      if (mapping.armed && address >= mapping.begin && address < mapping.end) {
        [[maybe_unused]] const ssize_t written = ::write(STDERR_FILENO, mapping.message, mapping.length);
        ::_exit(kExitTrouble);
      }
    }
  }
  // Blocked until the handler returns; a fault raised by an instruction
  // happens again on return, now with the default action.
  ::signal(signal_number, SIG_DFL);
  ::raise(signal_number);
}

bool EndsTheProcess(int signal_number) {
  switch (signal_number) {
    case SIGCHLD:
    case SIGCONT:
    case SIGSTOP:
    case SIGTSTP:
    case SIGTTIN:
    case SIGTTOU:
    case SIGURG:
    case SIGWINCH:
    case SIGKILL:
      return false;
    default:
      return true;
  }
}

}  // namespace

void InstallSignalCleanup() {
  stack_t stack{};
  stack.ss_sp = alternate_stack;
  stack.ss_size = sizeof alternate_stack;
  ::sigaltstack(&stack, nullptr);
  struct sigaction cleanup {};
  cleanup.sa_sigaction = Cleanup;
  cleanup.sa_flags = SA_SIGINFO | SA_ONSTACK;
  sigemptyset(&cleanup.sa_mask);
  for (int signal_number = 1; signal_number <= SIGRTMAX; ++signal_number) {
    if (!EndsTheProcess(signal_number)) continue;
    struct sigaction previous {};
    if (::sigaction(signal_number, nullptr, &previous) != 0) continue;
    if (previous.sa_handler == SIG_IGN) continue;
    if (signal_number == SIGXFSZ) {
      ::signal(SIGXFSZ, SIG_IGN);
      continue;
    }
    ::sigaction(signal_number, &cleanup, nullptr);
  }
}

namespace {

void Register(const std::string& path, bool folder) {
  if (path.empty() || path.size() >= sizeof temp_path) return;
  temp_armed = 0;
  std::memcpy(temp_path, path.c_str(), path.size() + 1);
  temp_is_folder = folder;
  temp_armed = 1;
}

}  // namespace

void RemoveOnSignal(const std::string& path) { Register(path, false); }
void RemoveFolderOnSignal(const std::string& path) { Register(path, true); }

void ForgetOnSignal() { temp_armed = 0; }

void WithSignalsBlocked(const std::function<void()>& step) {
  sigset_t all;
  sigset_t previous;
  sigfillset(&all);
  ::sigprocmask(SIG_BLOCK, &all, &previous);
  step();
  ::sigprocmask(SIG_SETMASK, &previous, nullptr);
}

int GuardMapping(const void* begin, uint64_t size, const std::string& name) {
  for (int handle = 0; handle < static_cast<int>(std::size(guarded)); ++handle) {
    GuardedMapping& mapping = guarded[handle];
    if (mapping.armed) continue;
    const std::string line = "qarnmsg: " + EscapeControlBytes(name) + ": changed while being read (it shrank)\n";
    mapping.length = std::min(line.size(), sizeof mapping.message);
    std::memcpy(mapping.message, line.data(), mapping.length);
    mapping.begin = reinterpret_cast<uintptr_t>(begin);
    mapping.end = mapping.begin + size;
    mapping.armed = 1;
    return handle;
  }
  return -1;
}

void UnguardMapping(int handle) {
  if (handle >= 0) guarded[handle].armed = 0;
}

}  // namespace qarnmsg
