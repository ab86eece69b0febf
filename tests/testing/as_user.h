#pragma once

// A piece of a test run as another user, in a child process of its own: what a second user of a shared folder
// meets. POSIX only.

#include <grp.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <string>

namespace cimport::testing {

// Two users other than root: the one who left a file behind, and the one who comes after.
inline constexpr uid_t kLeavingUser = 65534;
inline constexpr uid_t kNextUser = 65533;

// Whether a child can be run as another user: the tests run as root, elsewhere such a test is skipped.
inline bool CanRunAsAnotherUser() { return ::geteuid() == 0; }

// Runs `fn` in a child process as the user `uid` (and the group of that number, with no others) and gives
// back what it returned; a child that could not become the user, or died, gives a text that says so.
inline std::string AsUser(uid_t uid, const std::function<std::string()>& fn) {
  int out[2];
  if (::pipe(out) != 0) return "no pipe";
  const pid_t pid = ::fork();
  if (pid < 0) return "no child";
  if (pid == 0) {
    ::close(out[0]);
    const bool became = ::setgroups(0, nullptr) == 0 && ::setgid(uid) == 0 && ::setuid(uid) == 0;
    const std::string said = became ? fn() : "could not become user " + std::to_string(uid);
    for (std::size_t at = 0; at < said.size();) {
      const ssize_t n = ::write(out[1], said.data() + at, said.size() - at);
      if (n <= 0) break;
      at += static_cast<std::size_t>(n);
    }
    ::_exit(0);  // nothing of the parent's test is torn down here
  }
  ::close(out[1]);
  std::string said;
  char buf[512];
  for (;;) {
    const ssize_t n = ::read(out[0], buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    said.append(buf, static_cast<std::size_t>(n));
  }
  ::close(out[0]);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return "the child died, saying: " + said;
  return said;
}

}  // namespace cimport::testing
