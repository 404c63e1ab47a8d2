// Runs a piece of a test in a child process that sees no runnable shell: an empty file
// mounted over the command shell in a mount namespace of its own.
#ifndef TW_TESTS_PLATFORM_WITHOUT_SHELL_H_
#define TW_TESTS_PLATFORM_WITHOUT_SHELL_H_

#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <functional>
#include <string>

#include "platform.h"

namespace twtest {

// Runs body in that child and answers its exit code; 77 when this machine lets no namespace
// be made (not root), which the caller takes as a skip. dir ends in a separator.
inline int WithoutAShell(const std::string& dir, const std::function<int()>& body) {
  const std::string empty = dir + "no-shell";
  std::ofstream(empty).close();
  const pid_t child = ::fork();
  if (child == 0) {
    if (::unshare(CLONE_NEWNS) != 0 ||
        ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        ::mount(empty.c_str(), TWPROC_COMMAND_SHELL, nullptr, MS_BIND, nullptr) != 0)
      ::_exit(77);
    ::_exit(body());
  }
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

}  // namespace twtest

#endif  // TW_TESTS_PLATFORM_WITHOUT_SHELL_H_
