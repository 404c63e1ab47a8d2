// The run table: entry words in shared memory and the server's ownership of TWMSGTBL.
#include "runtable.h"

#include <endian.h>
#include <unistd.h>

#include <cerrno>

#include <atomic>
#include <string>

#include "rundir.h"
#include "tw/coding.h"

namespace tw::server {
namespace {

// Word indices within an entry: word w of entry i lies at byte TWMSGTBL_ENTRY_SIZE * i + 4 * w of
// the block, so kLease of entry 2 is at 2 * TWMSGTBL_ENTRY_SIZE + 12.
constexpr int kHandle = 0;
constexpr int kCloseRequest = 1;
constexpr int kResult = 2;
constexpr int kLease = 3;
constexpr int kEnded = 4;

constexpr char kServerLockFile[] = "twmain.lock";

// Keeps the entry count inside the table: 0 or a negative count gives 1, 150 gives
// TWMSGTBL_ENTRIES, and 40 stays 40.
int Clamp(int used) {
  if (used < 1) return 1;
  if (used > static_cast<int>(TWMSGTBL_ENTRIES)) return static_cast<int>(TWMSGTBL_ENTRIES);
  return used;
}

}  // namespace

RunTable::RunTable(void* base, int used)
    : base_(static_cast<unsigned char*>(base)), used_(Clamp(used)) {}

// Reads the word whole through atomic_ref, so a store by another process is seen complete, then
// turns the table's little-endian order into host order; no bounds check here, so callers pass a
// used index.
uint32_t RunTable::Load(int index, int word) const {
  auto* p = reinterpret_cast<uint32_t*>(base_ + TWMSGTBL_ENTRY_SIZE * index + 4 * word);
  return le32toh(std::atomic_ref<uint32_t>(*p).load());
}

// The reverse of Load: host order to little-endian, then stored whole.
void RunTable::Store(int index, int word, uint32_t value) {
  auto* p = reinterpret_cast<uint32_t*>(base_ + TWMSGTBL_ENTRY_SIZE * index + 4 * word);
  std::atomic_ref<uint32_t>(*p).store(htole32(value));
}

void RunTable::Reset() {
  for (int i = 0; i < used_; ++i) {
    Store(i, kHandle, 0);
    Store(i, kCloseRequest, TWCLOSE_NONE);
    Store(i, kResult, TWMSGTBL_NO_RESULT);
    Store(i, kLease, 0);
  }
}

// Handle 0 marks a free entry, so it can never be claimed as a run.
int RunTable::Claim(int32_t handle, bool* retaken) {
  if (handle == 0) return -1;
  // The first entry that holds the handle or is free: either way it lies before any other
  // entry of the handle, which the runner (searching from the first) never finds.
  int index = -1;
  for (int i = 0; i < used_ && index < 0; ++i) {
    const int32_t held = static_cast<int32_t>(Load(i, kHandle));
    if (held == handle || held == 0) index = i;
  }
  if (index < 0) return -1;
  // Read before any store, since the handle is written again below.
  const bool again = static_cast<int32_t>(Load(index, kHandle)) == handle;
  // The handle is stored last, after the other words are cleared, so a runner that finds its
  // handle through the sequentially consistent stores never sees the previous run's result,
  // request, lease or end time.
  Store(index, kResult, TWMSGTBL_NO_RESULT);
  Store(index, kCloseRequest, TWCLOSE_NONE);
  Store(index, kLease, 0);
  Store(index, kEnded, 0);
  Store(index, kHandle, static_cast<uint32_t>(handle));
  if (retaken != nullptr) *retaken = again;
  return index;
}

// Out-of-range indices are ignored; Lease and Ended also stay until the next claim.
void RunTable::Free(int index) {
  if (index < 0 || index >= used_) return;
  Store(index, kHandle, 0);
  Store(index, kResult, TWMSGTBL_NO_RESULT);
}

int RunTable::Find(int32_t handle) const {
  for (int i = 0; i < used_; ++i)
    if (static_cast<int32_t>(Load(i, kHandle)) == handle) return i;
  return -1;
}

int32_t RunTable::Handle(int index) const {
  return static_cast<int32_t>(Word(index, kHandle));
}
uint32_t RunTable::CloseRequest(int index) const {
  return Word(index, kCloseRequest);
}
uint32_t RunTable::Result(int index) const {
  return Word(index, kResult);
}
void RunTable::SetCloseRequest(int index, uint32_t value) {
  if (index >= 0 && index < used_) Store(index, kCloseRequest, value);
}
void RunTable::SetResult(int index, uint32_t value) {
  if (index >= 0 && index < used_) Store(index, kResult, value);
}

uint32_t RunTable::Lease(int index) const {
  return Word(index, kLease);
}
void RunTable::SetLease(int index, uint32_t value) {
  if (index >= 0 && index < used_) Store(index, kLease, value);
}

uint32_t RunTable::Ended(int index) const {
  return Word(index, kEnded);
}
void RunTable::SetEnded(int index, uint32_t value) {
  if (index >= 0 && index < used_) Store(index, kEnded, value);
}

// The bounds check for every getter: an index of -1 from Claim or Find reads as 0 rather than
// touching memory outside the used entries.
uint32_t RunTable::Word(int index, int word) const {
  return index >= 0 && index < used_ ? Load(index, word) : 0;
}

// Any table this object made before is dropped first; when creation fails, nothing is recorded and
// Destroy stays a no-op.
uint32_t SharedRunTable::Create() {
  Destroy();
  TWProcShmem shmem{};
  if (uint32_t st = TWProcShmemCreate(TWMSGTBL_SIZE, TWMSGTBL_NAME, &shmem)) return st;
  shmem_ = shmem;
  created_ = true;
  // From here on, created_ makes a failed map destroy the new table.
  address_ = TWProcShmemMap(TWMSGTBL_SIZE, TWMSGTBL_NAME, &shmem_);
  if (address_ == nullptr) {
    Destroy();
    return TWFAIL_RUNTABLE_MAP;
  }
  return TWSUCCESS;
}

void SharedRunTable::Destroy() {
  if (!created_) return;
  if (address_ != nullptr) TWProcShmemUnmap(&shmem_);
  TWProcShmemDestroy(&shmem_);
  created_ = false;
  address_ = nullptr;
  shmem_ = TWProcShmem{};
}

// A lock already held is released first, so calling Take twice keeps only one descriptor.
uint32_t ServerLock::Take() {
  Release();
  const char* dir = TWFileExeDir();
  if (dir == nullptr || *dir == '\0') return TWFAIL_RUNTABLE_CREATE;
  // The file name is appended directly to the text TWFileExeDir returns.
  std::string path = std::string(dir) + kServerLockFile;
  int fd = tw::lock_owner(path);
  // EWOULDBLOCK means another holder has the lock; any other failure reads as the file not being
  // usable.
  if (fd < 0) return errno == EWOULDBLOCK ? TWFAIL_SERVER_RUNNING : TWFAIL_RUNTABLE_CREATE;
  fd_ = fd;
  return TWSUCCESS;
}

void ServerLock::Release() {
  if (fd_ < 0) return;
  // The lock goes with the descriptor whatever close answers.
  (void)::close(fd_);
  fd_ = -1;
}

uint32_t DestroyRunTableByName() {
  TWProcShmem shmem{};
  shmem.size = TWMSGTBL_SIZE;
  std::string name = std::string(TWFileExeDir()) + TWMSGTBL_NAME;
  copy_bounded(shmem.name, sizeof shmem.name, name);
  return TWProcShmemDestroy(&shmem);
}

}  // namespace tw::server
