// CL_BinaryFile: an object stream over a file through the POSIX calls; failures are kept
// as an error text instead of being printed.
#include "twcl/base/binary_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>

namespace {

constexpr off_t kLongMax = std::numeric_limits<CL_Long>::max();

// Maps the kRead and kWrite bits to the access() mode bits. With neither bit set the result is 0,
// so access() asks for no read or write permission.
int AccessMode(short flags) {
  return ((flags & CL_BinaryFile::kRead) != 0 ? R_OK : 0) |
         ((flags & CL_BinaryFile::kWrite) != 0 ? W_OK : 0);
}

bool CreateEmpty(const char* path) {
  // O_TRUNC empties a file that already exists, and a new file gets mode 0600 before the umask.
  // The descriptor is closed at once because only the empty file is wanted here; _Open opens it
  // again with the requested mode.
  const int fd = ::open(path, O_CREAT | O_TRUNC | O_WRONLY | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

// An offset as a long, or -1 for a failure or a file beyond 2 GiB.
CL_Long AsLong(off_t offset) {
  return offset < 0 || offset > kLongMax ? -1 : static_cast<CL_Long>(offset);
}

}  // namespace

// Steps run in a fixed order: create if kCreate is set, check access, stat, then open. Any failure
// stores an error text and returns before _Open, so the caller learns of it only through
// ErrorString.
CL_BinaryFile::CL_BinaryFile(const char* path, short flags) : _name(path), _flags(flags) {
  if ((flags & kCreate) != 0 && !CreateEmpty(_name.AsPtr())) {
    _ReportError("BinaryFile constructor: create failed");
    return;
  }
  // The message always says "does not exist", but _ReportError appends strerror(errno), so the
  // text still carries the real cause, such as a denied permission.
  if (::access(_name.AsPtr(), AccessMode(flags)) != 0) {
    _ReportError("BinaryFile constructor: file does not exist");
    return;
  }
  // Only whether stat succeeds matters here; the filled structure is not read afterwards.
  struct stat status;
  if (::stat(_name.AsPtr(), &status) != 0) {
    _ReportError("BinaryFile constructor: stat failed");
    return;
  }
  _Open();
}

CL_BinaryFile::~CL_BinaryFile() {
  Close();
}

const char* CL_BinaryFile::ClassName() const {
  return "CL_BinaryFile";
}

CL_Long CL_BinaryFile::ClassId() const {
  return CL_ClassId_BinaryFile;
}

bool CL_BinaryFile::_Open() {
  _ClearError();
  int mode;
  // Only the kRead and kWrite bits choose the mode, and kCreate and any other bits are masked off.
  // For example, kRead|kCreate opens O_RDONLY.
  switch (_flags & (kRead | kWrite)) {
    case kRead | kWrite:
      mode = O_RDWR;
      break;
    case kRead:
      mode = O_RDONLY;
      break;
    case kWrite:
      mode = O_WRONLY;
      break;
    default: {
      char what[80];
      std::snprintf(what, sizeof what, "BinaryFile constructor: invalid  flags parameter 0x%04x",
                    static_cast<unsigned>(static_cast<unsigned short>(_flags)));
      // A stable cause for the text: nothing failed in the system.
      errno = EINVAL;
      _ReportError(what);
      return false;
    }
  }
  // There is no O_CREAT here, so the file must already exist; the constructor made it first if
  // kCreate was asked for.
  _fd = ::open(_name.AsPtr(), mode | O_CLOEXEC);
  if (_fd < 0) {
    _ReportError("BinaryFile::_Open: open call failed");
    return false;
  }
  return true;
}

void CL_BinaryFile::_ClearError() {
  if (_error.Size() > 0) _error = "";
}

void CL_BinaryFile::_ReportError(const char* what) {
  // strerror is read first, before the string building below can change errno. The text takes the
  // form "File '<name>': <what>: <cause>".
  const char* cause = std::strerror(errno);
  std::string text = "File '";
  text.append(_name.AsPtr()).append("': ").append(what).append(": ").append(cause);
  _error = text.c_str();
}

CL_Long CL_BinaryFile::Read(void* buffer, CL_Long count) {
  _ClearError();
  // A count of 0 gives 0 and a negative count gives -1, and neither touches the descriptor.
  if (count <= 0) return count == 0 ? 0 : -1;
  auto* into = static_cast<char*>(buffer);
  CL_Long done = 0;
  // A read may deliver less than asked before the end of the file; go on until the count
  // or the end.
  while (done < count) {
    const ssize_t n = ::read(_fd, into + done, static_cast<std::size_t>(count - done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      _ReportError("BinaryFile::Read: read call failed");
      return -1;
    }
    // A zero read means end of file. A result below count therefore means the end was reached, not
    // that an error occurred.
    if (n == 0) break;
    done += static_cast<CL_Long>(n);
  }
  return done;
}

bool CL_BinaryFile::Write(const void* buffer, CL_Long count) {
  _ClearError();
  // A file opened without kWrite, or a negative count, gives false with an empty error text. A
  // successful write sits between PrepareToChange and Notify.
  if ((_flags & kWrite) == 0 || count < 0) return false;
  if (!PrepareToChange()) return false;
  const auto* from = static_cast<const char*>(buffer);
  // Even 0 bytes make one write call, so that a closed file answers as for any write.
  CL_Long done = 0;
  do {
    const ssize_t n = ::write(_fd, from + done, static_cast<std::size_t>(count - done));
    if (n < 0 && errno == EINTR) continue;
    // A zero return while bytes remain would make the loop spin without progress, so it is
    // reported as a failure.
    if (n < 0 || (n == 0 && count > 0)) {
      _ReportError("BinaryFile::Write: write call failed");
      return false;
    }
    done += static_cast<CL_Long>(n);
  } while (done < count);
  Notify();
  return true;
}

bool CL_BinaryFile::SeekTo(CL_Long offset) {
  _ClearError();
  if (::lseek(_fd, offset, SEEK_SET) < 0) {
    _ReportError("BinaryFile::SeekTo: lseek call failed");
    return false;
  }
  return true;
}

bool CL_BinaryFile::SeekRelative(CL_Long delta) {
  _ClearError();
  if (::lseek(_fd, delta, SEEK_CUR) < 0) {
    _ReportError("BinaryFile::SeekRelative: lseek call failed");
    return false;
  }
  return true;
}

bool CL_BinaryFile::SeekToEnd() {
  _ClearError();
  if (::lseek(_fd, 0, SEEK_END) < 0) {
    _ReportError("BinaryFile::SeekToEnd: seek call failed");
    return false;
  }
  return true;
}

bool CL_BinaryFile::ChangeSize(CL_Long new_size) {
  _ClearError();
  if (!PrepareToChange()) return false;
  if (::ftruncate(_fd, new_size) != 0) {
    _ReportError("BinaryFile::ChangeSize: chsize  call failed");
    return false;
  }
  Notify();
  return true;
}

// Size, Offset and Eof are queries: they keep the error text of the last operation.
CL_Long CL_BinaryFile::Size() {
  // Size saves the current position, seeks to the end and then seeks back. If restoring the
  // position fails, it returns -1 even though the end was found.
  const off_t position = ::lseek(_fd, 0, SEEK_CUR);
  if (position < 0) return -1;
  const off_t end = ::lseek(_fd, 0, SEEK_END);
  if (::lseek(_fd, position, SEEK_SET) < 0 || end < 0) return -1;
  return AsLong(end);
}

bool CL_BinaryFile::Eof() {
  // If both queries fail they both give -1, and -1 >= -1 makes Eof true.
  return Offset() >= Size();
}

CL_Long CL_BinaryFile::Offset() {
  return AsLong(::lseek(_fd, 0, SEEK_CUR));
}

CL_String CL_BinaryFile::ErrorString() const {
  return _error;
}

void CL_BinaryFile::Close() {
  // After the first call _fd is -1, so calling Close again, including from the destructor, does
  // nothing.
  if (_fd < 0) return;
  ::close(_fd);
  _fd = -1;
}

CL_String CL_BinaryFile::FileName() const {
  return _name;
}

bool CL_BinaryFile::Exists(const char* path, short access) {
  return path != nullptr && ::access(path, AccessMode(access)) == 0;
}

bool CL_BinaryFile::Create(const char* path) {
  return path != nullptr && CreateEmpty(path);
}
