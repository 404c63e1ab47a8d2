// The mark that guards an appended data file (see append_guard.h).
#include "append_guard.h"

#include <cerrno>
#include <cstring>
#include <string_view>

#include "env.h"
#include "platform.h"

namespace flatrec {

namespace {

// The mark: the length as twenty decimal digits and a line feed, always rewritten whole in
// place, so that a mark is either complete or (just created, or never written) empty.
constexpr size_t kDigits = 20;
constexpr size_t kMarkSize = kDigits + 1;

bool Parse(std::string_view text, uint64_t* length) {
  if (text.size() != kMarkSize || text[kDigits] != '\n') return false;
  uint64_t v = 0;
  for (size_t i = 0; i < kDigits; ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    v = v * 10 + static_cast<uint64_t>(text[i] - '0');
  }
  *length = v;
  return true;
}

void FormatMark(uint64_t length, char* out) {
  for (size_t i = kDigits; i-- > 0; length /= 10) out[i] = static_cast<char>('0' + length % 10);
  out[kDigits] = '\n';
}

}  // namespace

AppendGuard::~AppendGuard() {
  Abandon();
}

bool AppendGuard::Limit(const std::string& data, uint64_t* length) {
  std::string text;
  if (tw::Env::Default()->ReadFile(MarkOf(data), &text) != tw::Env::Read::ok) return false;
  return Parse(text, length);
}

int AppendGuard::Arm(const std::string& data, FILE* file, uint64_t* cut) {
  tw::Env* env = tw::Env::Default();
  *cut = 0;
  mark_ = MarkOf(data);
  errno = 0;
  const int fd = env->Lock(mark_);
  if (fd < 0) return errno != 0 ? errno : EIO;
  char text[kMarkSize + 1];
  const long got = env->ReadSome(fd, text, sizeof text);
  const long size = TWFileSeek(file, TWSEEK_END, 0);
  if (got < 0 || size < 0) {
    const int error = errno != 0 ? errno : EIO;
    env->Unlock(fd);
    return error;
  }
  fd_ = fd;
  uint64_t marked = 0;
  uint64_t now = static_cast<uint64_t>(size);
  if (Parse(std::string_view(text, static_cast<size_t>(got)), &marked) && now > marked) {
    // The lock was free: the writer that marked this file died before it was done.
    errno = 0;
    if (TWFileTruncate(file, static_cast<long>(marked)) != 0) return errno != 0 ? errno : EIO;
    *cut = now;
    now = marked;
  }
  char mark[kMarkSize];
  FormatMark(now, mark);
  errno = 0;
  if (!env->WriteAt(fd, 0, std::string_view(mark, kMarkSize)) || !env->Sync(fd)) {
    const int error = errno != 0 ? errno : EIO;
    // A mark half written is no mark; one never written guards nothing. Either way the file
    // goes unguarded rather than be cut back to a length nobody wrote.
    (void)env->Remove(mark_);
    env->Unlock(fd);
    fd_ = -1;
    return error;
  }
  length_ = now;
  return 0;
}

int AppendGuard::Release() {
  if (fd_ < 0) return 0;
  tw::Env* env = tw::Env::Default();
  errno = 0;
  const int error = env->Remove(mark_) ? 0 : (errno != 0 ? errno : EIO);
  env->Unlock(fd_);
  fd_ = -1;
  return error;
}

void AppendGuard::Abandon() {
  if (fd_ < 0) return;
  tw::Env::Default()->Unlock(fd_);
  fd_ = -1;
}

}  // namespace flatrec
