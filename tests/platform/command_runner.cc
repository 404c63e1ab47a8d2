// A runner of one operating-system command for the process tests: runs argv[1] through
// TWProcCommandRun and exits 0 when it succeeded, 3 when the command was cut off (its keeper
// killed), 1 otherwise. Killed while it waits, it must take the command with it.
#include "platform.h"

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  const uint32_t st = TWProcCommandRun(argv[1], nullptr, nullptr, nullptr);
  return st == TWSUCCESS ? 0 : st == TWMSG_ACTIVITY_ABNORMAL ? 3 : 1;
}
