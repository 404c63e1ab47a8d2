// Another local user's squat on the name that an installation's table once had in the
// machine's shared-memory directory: "/dev/shm/tw-<key>-<table>", the key a hash of the
// user's id and the installation directory, which anyone could work out.
#ifndef TW_TESTS_PLATFORM_TAKEN_SHM_NAME_H_
#define TW_TESTS_PLATFORM_TAKEN_SHM_NAME_H_

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace twtest {

// What the other user makes there: a shared-memory object that everyone may read and
// write, full of 0xEE, or a directory, which not even the superuser can remove as a file.
enum class Squat { kObject, kDirectory };
inline std::string SquatName(const ::testing::TestParamInfo<Squat>& param) {
  return param.param == Squat::kObject ? "Object" : "Directory";
}

// The name taken by the user nobody (65534) in a forked child; removed at the end of the
// scope. Only the superuser can act as another user: made() is false otherwise.
class TakenShmName {
 public:
  static constexpr uid_t kOtherUser = 65534;
  static constexpr size_t kObjectSize = 2000;

  TakenShmName(const std::string& installDir, const char* table, Squat squat) {
    char real[PATH_MAX];
    if (::geteuid() != 0 || ::realpath(installDir.c_str(), real) == nullptr ||
        !std::filesystem::is_directory("/dev/shm"))
      return;
    uint64_t h = 14695981039346656037ull;
    for (unsigned char c : std::to_string(::geteuid()) + ":" + real + "/") {
      h ^= c;
      h *= 1099511628211ull;
    }
    char key[17];
    std::snprintf(key, sizeof key, "%016llx", static_cast<unsigned long long>(h));
    path_ = std::string("/dev/shm/tw-") + key + "-" + table;
    pid_t child = ::fork();
    if (child == 0) {
      if (::setgroups(0, nullptr) != 0 || ::setgid(kOtherUser) != 0 || ::setuid(kOtherUser) != 0)
        ::_exit(1);
      if (squat == Squat::kDirectory) ::_exit(::mkdir(path_.c_str(), 0755) == 0 ? 0 : 2);
      int fd = ::open(path_.c_str(), O_RDWR | O_CREAT | O_EXCL, 0666);
      if (fd < 0 || ::fchmod(fd, 0666) != 0) ::_exit(3);
      unsigned char block[kObjectSize];
      for (unsigned char& b : block) b = 0xEE;
      ::_exit(::write(fd, block, sizeof block) == static_cast<ssize_t>(sizeof block) ? 0 : 4);
    }
    int status = 0;
    made_ = child > 0 && ::waitpid(child, &status, 0) == child && WIFEXITED(status) &&
            WEXITSTATUS(status) == 0;
  }
  ~TakenShmName() {
    std::error_code ec;
    if (made_) std::filesystem::remove_all(path_, ec);
  }
  TakenShmName(const TakenShmName&) = delete;
  TakenShmName& operator=(const TakenShmName&) = delete;

  bool made() const { return made_; }
  const std::string& path() const { return path_; }
  // Kind, owner, mode and contents: what must stay exactly as the other user left it.
  std::string State() const {
    struct stat st {};
    if (::lstat(path_.c_str(), &st) != 0) return "missing";
    std::string state = std::to_string(st.st_mode) + " " + std::to_string(st.st_uid) + " " +
                        std::to_string(st.st_gid);
    if (S_ISREG(st.st_mode)) {
      std::ifstream in(path_, std::ios::binary);
      const std::string bytes(std::istreambuf_iterator<char>(in), {});
      state += " " + std::to_string(bytes.size()) + " bytes";
      if (bytes != std::string(kObjectSize, '\xEE')) state += ", changed";
    }
    return state;
  }

 private:
  std::string path_;
  bool made_ = false;
};

}  // namespace twtest

#endif  // TW_TESTS_PLATFORM_TAKEN_SHM_NAME_H_
