#include <signal.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <string>

#include "util/stop_signal.h"

namespace cimport {
namespace {

// The only state the handler writes.
volatile std::sig_atomic_t g_stop_signalled = 0;

constexpr int kStopSignals[] = {SIGINT, SIGTERM};

void SetDefaultAction(int signo) {
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  (void)sigaction(signo, &action, nullptr);  // sigaction is async-signal-safe
}

extern "C" void OnStopSignal(int) {
  g_stop_signalled = 1;
  // SA_RESETHAND has already given this signal its default action back; the other one gets it too, so any
  // second signal ends the program.
  for (int signo : kStopSignals) SetDefaultAction(signo);
}

}  // namespace

Status InstallStopSignalHandlers() {
  struct sigaction action {};
  action.sa_handler = OnStopSignal;
  sigemptyset(&action.sa_mask);
  for (int signo : kStopSignals) sigaddset(&action.sa_mask, signo);
  // No SA_RESTART: a read waiting for an answer returns (EINTR) so the stop is seen at once.
  action.sa_flags = SA_RESETHAND;
  for (int signo : kStopSignals) {
    if (sigaction(signo, &action, nullptr) != 0) {
      return Status::IOError("cannot install the handler of signal " + std::to_string(signo) + ": " +
                             std::strerror(errno));
    }
  }
  return Status::OK();
}

bool StopSignalled() { return g_stop_signalled != 0; }

void ResetStopSignalForTests() {
  for (int signo : kStopSignals) SetDefaultAction(signo);
  g_stop_signalled = 0;
}

}  // namespace cimport
