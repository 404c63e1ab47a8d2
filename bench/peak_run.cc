// Runs a program and writes its own peak resident size and processor times to a file:
// peak_run REPORT PROGRAM [ARG]..., exiting as the program did. A benchmark cannot take a
// child's peak from wait4 itself: a child it starts by posix_spawn shares its pages until
// exec, and the kernel keeps the larger of that image's peak and the program's, so a large
// benchmark reports its own peak for a small program. This tiny program stands in between;
// the floor it leaves in a program's figure is its own image, a fraction of a MiB.
#include <errno.h>
#include <signal.h>
#include <spawn.h>
#include <stdio.h>
#include <sys/resource.h>
#include <sys/wait.h>

extern char** environ;

int main(int argc, char** argv) {
  if (argc < 3) {
    fprintf(stderr, "usage: peak_run REPORT PROGRAM [ARG]...\n");
    return 2;
  }
  pid_t pid = 0;
  if (posix_spawn(&pid, argv[2], nullptr, nullptr, argv + 2, environ) != 0) {
    fprintf(stderr, "peak_run: cannot start %s\n", argv[2]);
    return 127;
  }
  int status = 0;
  struct rusage usage;
  while (wait4(pid, &status, 0, &usage) < 0)
    if (errno != EINTR) return 127;
  // ru_maxrss in KiB, then user and system times in microseconds.
  FILE* report = fopen(argv[1], "w");
  if (report == nullptr ||
      fprintf(report, "%ld %lld %lld\n", usage.ru_maxrss,
              static_cast<long long>(usage.ru_utime.tv_sec) * 1000000 + usage.ru_utime.tv_usec,
              static_cast<long long>(usage.ru_stime.tv_sec) * 1000000 + usage.ru_stime.tv_usec) <
          0 ||
      fclose(report) != 0) {
    fprintf(stderr, "peak_run: cannot write %s\n", argv[1]);
    return 126;
  }
  if (WIFSIGNALED(status)) {
    signal(WTERMSIG(status), SIG_DFL);
    raise(WTERMSIG(status));
    return 128 + WTERMSIG(status);
  }
  return WEXITSTATUS(status);
}
