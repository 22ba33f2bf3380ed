// An interrupted run must not leave its temporary output file behind.
#pragma once

#include <string>

namespace qarnmsg {

// From now on SIGINT, SIGTERM and SIGHUP remove `path` before the process
// ends as the signal would end it. One path at a time.
void RemoveOnInterrupt(const std::string& path);

// The file was renamed into place or removed: nothing left to remove.
void ForgetOnInterrupt();

}  // namespace qarnmsg
