// What a signal must not leave behind: the temporary output file or
// folder, and a silent death when a mapped input shrinks under the reader.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace qarnmsg {

// Once, before anything is opened: every signal whose default action ends
// the process removes the registered temporary file first and then ends it
// as it would have; a signal the parent set to be ignored stays ignored.
// SIGXFSZ is ignored, so that a write past the file-size limit fails with
// EFBIG and is reported like any other failed write.
void InstallSignalCleanup();

// From now on a signal removes `path` before the process ends. One path at
// a time: a file, or with the second a folder and the files in it.
void RemoveOnSignal(const std::string& path);
void RemoveFolderOnSignal(const std::string& path);

// The file or folder was renamed into place or removed: nothing left to
// remove.
void ForgetOnSignal();

// Runs `step` with every signal blocked: a signal between creating a
// temporary file or folder and registering it would leave it behind.
void WithSignalsBlocked(const std::function<void()>& step);

// A SIGBUS inside [begin, begin + size) means that the file behind the
// mapping shrank: the process then prints "qarnmsg: NAME: changed while
// being read" and exits with status 2. Returns a handle for Unguard, or -1
// when all slots are taken (a SIGBUS then ends the process as before).
int GuardMapping(const void* begin, uint64_t size, const std::string& name);
void UnguardMapping(int handle);

}  // namespace qarnmsg
