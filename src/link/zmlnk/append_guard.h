// Keeps a data file that records are appended to free of half records when its writer dies
// part-way (kill -9, a crash): a write the kernel stops in the middle leaves part of a record,
// and nothing in the file tells where it starts. While a connection appends, the mark file
// "<data file>.twmark" holds, under an exclusive lock that dies with its holder, the data
// file's length before the connection wrote. The next writer, once it holds the lock, cuts a
// file that a dead writer left longer back to that length; a reader reads no further than it.
#ifndef TW_LINK_ZMLNK_APPEND_GUARD_H_
#define TW_LINK_ZMLNK_APPEND_GUARD_H_

#include <cstdint>
#include <cstdio>
#include <string>

namespace flatrec {

class AppendGuard {
 public:
  AppendGuard() = default;
  // Unlocks; a mark still in place is the next writer's to act on.
  ~AppendGuard();
  AppendGuard(const AppendGuard&) = delete;
  AppendGuard& operator=(const AppendGuard&) = delete;

  static std::string MarkOf(const std::string& data) { return data + ".twmark"; }
  // The length a reader of data may read: true and *length when a writer is appending to it
  // now or died doing so.
  static bool Limit(const std::string& data, uint64_t* length);

  // Guards file, open for appending at data: waits for the lock of data's mark, cuts back
  // what a writer that died left beyond its mark (*cut: the length the file had, else 0),
  // and marks the file's present length. 0, or errno when the mark cannot be taken or
  // written (the file is then not guarded and the mark's lock not held), or when the cut
  // failed (the lock is held, the old mark kept).
  [[nodiscard]] int Arm(const std::string& data, FILE* file, uint64_t* cut);
  bool armed() const { return fd_ >= 0; }
  // The file's length when it was armed.
  uint64_t length() const { return length_; }
  // The data file holds whole records only, synced by the caller: removes the mark and
  // unlocks. 0 or errno (the mark could not be removed and still holds; unlocked).
  [[nodiscard]] int Release();
  // Unlocks and leaves the mark in place: the data file may end inside a record, which the
  // next writer cuts back.
  void Abandon();

 private:
  std::string mark_;
  int fd_ = -1;
  uint64_t length_ = 0;
};

}  // namespace flatrec

#endif  // TW_LINK_ZMLNK_APPEND_GUARD_H_
