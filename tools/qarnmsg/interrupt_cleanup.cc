/*
 * Keeps one path in static memory for a signal handler, which unlinks it if armed and raises the
 * signal again with its default action.
 */
#include "interrupt_cleanup.h"

#include <limits.h>
#include <signal.h>
#include <unistd.h>

#include <cstring>

namespace qarnmsg {

namespace {

// Signal handlers may only touch plain static data.
char temp_path[PATH_MAX];
volatile sig_atomic_t armed = 0;

void RemoveAndDie(int signal_number) {
  if (armed) ::unlink(temp_path);
  ::signal(signal_number, SIG_DFL);
  ::raise(signal_number);
}

}  // namespace

void RemoveOnInterrupt(const std::string& path) {
  if (path.empty() || path.size() >= sizeof temp_path) return;
  // Disarmed during the copy, so that a handler running midway skips a half-written name.
  armed = 0;
  std::memcpy(temp_path, path.c_str(), path.size() + 1);
  armed = 1;
  struct sigaction action {};
  action.sa_handler = RemoveAndDie;
  sigemptyset(&action.sa_mask);
  for (const int signal_number : {SIGINT, SIGTERM, SIGHUP}) ::sigaction(signal_number, &action, nullptr);
}

// The handlers stay installed.
void ForgetOnInterrupt() { armed = 0; }

}  // namespace qarnmsg
