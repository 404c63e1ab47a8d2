// The run table TWMSGTBL: 100 entries of five little-endian 32-bit words in named shared
// memory, through which a runner learns that it is asked to close and hands back its result.
// RunTable works on a mapped block; SharedRunTable owns the shared memory of a server.
//
// Thread rules: only the scheduler thread writes Handle and CloseRequest; runner processes
// write Result. Words are read and written whole (atomically), since another process works
// on the same block.
#ifndef TW_SERVER_RUNTABLE_H_
#define TW_SERVER_RUNTABLE_H_

#include <cstdint>

#include "platform.h"
#include "twengine.h"

namespace tw::server {

class RunTable {
 public:
  // base: a block of at least TWMSGTBL_SIZE bytes, 4-byte aligned; used: how many entries
  // (from the first) the server uses, cut to 1..TWMSGTBL_ENTRIES.
  RunTable(void* base, int used);

  int used() const { return used_; }

  // Sets each used entry to {Handle 0, CloseRequest 0, Result TWMSGTBL_NO_RESULT, no lease};
  // word 4 is left to the claims.
  void Reset();
  // The entry for a new run of handle: the first used entry that holds handle (left by a run
  // that was not freed; *retaken is set) or is free, whichever comes first. The entry gets
  // Handle = handle, CloseRequest 0, Result TWMSGTBL_NO_RESULT, no lease, no end. -1 when no
  // used entry is free (nothing changes then), and for handle 0.
  int Claim(int32_t handle, bool* retaken);
  // Handle 0 and Result TWMSGTBL_NO_RESULT; CloseRequest stays until the next claim.
  void Free(int index);
  // The used entry holding handle, or -1.
  int Find(int32_t handle) const;

  // Words of a used entry; 0 for an index outside them.
  int32_t Handle(int index) const;
  uint32_t CloseRequest(int index) const;
  uint32_t Result(int index) const;
  void SetCloseRequest(int index, uint32_t value);
  // The runner's side: its result (0 or a message id).
  void SetResult(int index, uint32_t value);
  // Word 3, the run's lease: the second of the machine's monotonic clock until which the
  // server's claim on the run holds (0: no lease). The runner ends its work by itself once
  // that second has come without the server renewing it.
  uint32_t Lease(int index) const;
  void SetLease(int index, uint32_t value);
  // Word 4, the runner's side: the hundredth of a second of the machine's monotonic clock,
  // taken modulo 2^32 and never 0, at which the run's work ended (0: not yet, or not told),
  // which may be long before the server hears of it.
  uint32_t Ended(int index) const;
  void SetEnded(int index, uint32_t value);

 private:
  uint32_t Word(int index, int word) const;
  uint32_t Load(int index, int word) const;
  void Store(int index, int word, uint32_t value);

  unsigned char* base_;
  int used_;
};

// The server's TWMSGTBL: created (zero-filled) and mapped by Create, unmapped and destroyed
// by Destroy or the destructor.
class SharedRunTable {
 public:
  SharedRunTable() = default;
  ~SharedRunTable() { Destroy(); }
  SharedRunTable(const SharedRunTable&) = delete;
  SharedRunTable& operator=(const SharedRunTable&) = delete;

  // 0; TWFAIL_SHMEM_EXISTS (526) while a live server holds the table (nothing of it is
  // touched); another platform status when it cannot be created; 4178 when it cannot be
  // mapped (it is destroyed again).
  [[nodiscard]] uint32_t Create();
  void Destroy();
  void* address() const { return address_; }

 private:
  TWProcShmem shmem_{};
  bool created_ = false;
  void* address_ = nullptr;
};

// The installation's server lock: a lock on the file "twmain.lock" in the installation
// directory, held while the server lives. The run table lives in a run directory that the
// environment chooses (TMPDIR, XDG_RUNTIME_DIR), so a second server of the installation given
// another one would find no table there; the installation directory is the same for both.
// The file stays after the server ends (removing it would let a second server lock a file
// that has lost its name); the lock dies with the process, also when it is killed.
class ServerLock {
 public:
  ServerLock() = default;
  ~ServerLock() { Release(); }
  ServerLock(const ServerLock&) = delete;
  ServerLock& operator=(const ServerLock&) = delete;

  // 0; TWFAIL_SERVER_RUNNING (4177) while another process (or another lock in this one)
  // holds it; TWFAIL_RUNTABLE_CREATE (4176) when the file cannot be opened or locked.
  [[nodiscard]] uint32_t Take();
  void Release();

 private:
  int fd_ = -1;
};

// Destroys the table of this installation by name, with a record made up on the spot (the
// signal path): a table another live process owns is left alone.
[[nodiscard]] uint32_t DestroyRunTableByName();

}  // namespace tw::server

#endif  // TW_SERVER_RUNTABLE_H_
