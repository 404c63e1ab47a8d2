// The allocation registry and its registered buffers.
#include "memreg.h"

#include <cstdio>
#include <cstdlib>
#include <new>
#include <optional>

#include "platform.h"
#include "text_util.h"

namespace flatrec {

namespace {

// Default sink that ignores the user pointer and writes the finished message to stderr with its
// exact byte count.
void StandardError(void*, std::string_view message) {
  TWFileWrite(stderr, static_cast<uint32_t>(message.size()), message.data());
}

// Keeps only the text after the last forward or back slash, so "src/a/b.cc" gives "b.cc"; a path
// with no slash is returned whole.
std::string BaseName(const char* path) {
  std::string_view p(path);
  size_t cut = p.find_last_of("/\\");
  return std::string(cut == std::string_view::npos ? p : p.substr(cut + 1));
}

}  // namespace

// Messages go to stderr until another sink is installed.
MemRegistry::MemRegistry() : sink_(&StandardError) {}

// Only blocks the registry allocated itself are freed here; blocks registered from outside stay
// with their caller.
MemRegistry::~MemRegistry() {
  for (Slot& s : slots_)
    if (s.inUse && s.owned) std::free(s.block);
}

// Audit lines carry their own line end and get one more, as every registry message does.
void MemRegistry::Report(std::string_view text, bool audit) {
  // The audit prefix carries one extra space, which sets audit lines apart from error lines.
  std::string line = std::string(audit ? "ZMLNK:  " : "ZMLNK: ") + std::string(text) + "\n";
  sink_(sinkUser_, line);
}

uint32_t MemRegistry::ZPMemInit() {
  std::optional<Routine> routine;
  // A Routine is built only when a tracer is set, and its Exit passes the status through unchanged
  // to the caller.
  if (tracer_ != nullptr) routine.emplace(*tracer_, "ZPMemInit: ");
  char value[32];
  // The buffer capacity is passed in one byte short of the array, and after the call it is read
  // back as the text length.
  uint32_t length = sizeof value - 1;
  uint64_t slots = 0;
  if (TWPlatGetEnv("ZM.ELEMENTS", value, &length) == TWSUCCESS) {
    // For example, a value of "40" in quotes trims and unquotes to 40, and 12ab gives 12; the
    // digit loop stops once the count passes kMaxSlots, so it cannot overflow.
    std::string_view text = Trim(std::string_view(value, length));
    // TWPlatPutEnv wraps values in double quotes.
    if (text.size() >= 2 && text.front() == '"' && text.back() == '"')
      text = text.substr(1, text.size() - 2);
    // Its leading digits, as a C library reads a number; a text without any is 0.
    for (size_t i = 0; i < text.size() && IsDigit(text[i]) && slots <= kMaxSlots; ++i)
      slots = slots * 10 + static_cast<uint64_t>(text[i] - '0');
  }
  // A count beyond what can be held is one that cannot be allocated.
  const uint32_t status =
      slots > kMaxSlots ? InitSlots(kMaxSlots + 1) : InitSlots(static_cast<uint32_t>(slots));
  return routine ? routine->Exit(status) : status;
}

// The count and table are reset before any check, so even a failed call leaves an empty table.
uint32_t MemRegistry::InitSlots(uint32_t slots) {
  live_ = 0;
  slots_.clear();
  // ZPMemInit passes kMaxSlots + 1 to reach this failure on purpose.
  if (slots > kMaxSlots) return TWFAIL_EXTERNAL;
  try {
    slots_.resize(slots);
  } catch (const std::bad_alloc&) {
    // A failed resize leaves no partial table behind.
    slots_.clear();
    return TWFAIL_EXTERNAL;
  }
  return TWSUCCESS;
}

// First-fit linear scan; it returns nullptr when the table is full or empty.
MemRegistry::Slot* MemRegistry::FreeSlot() {
  for (Slot& s : slots_)
    if (!s.inUse) return &s;
  return nullptr;
}

// The uses counter is never reset by Free, so it counts every lifetime the slot has held; the
// released time is cleared to mark a new lifetime.
void MemRegistry::Take(Slot* slot, void* block, size_t size, bool owned, const char* label,
                       const CallSite& where) {
  slot->inUse = true;
  slot->block = block;
  slot->owned = owned;
  slot->line = where.line();
  slot->size = static_cast<uint32_t>(size);
  ++slot->uses;
  slot->label = label;
  slot->file = BaseName(where.file_name());
  TWDatetimeSetCurrent(&slot->allocated);
  TWDatetimeClear(&slot->released);
}

uint32_t MemRegistry::ZP_MemAlloc(int mode, size_t size, const char* label, void** block,
                                  CallSite where) {
  std::optional<Routine> routine;
  if (tracer_ != nullptr) routine.emplace(*tracer_, "ZP_MemAlloc: ");
  // kRegister records the caller's existing *block; any other mode allocates a new block.
  const uint32_t status =
      mode == kRegister ? Accept(*block, size, label, where) : Allocate(size, label, block, where);
  return routine ? routine->Exit(status) : status;
}

uint32_t MemRegistry::Allocate(size_t size, const char* label, void** block, CallSite where) {
  *block = nullptr;
  // A zero-byte request asks malloc for one byte, so that success always yields a non-null block.
  void* p = std::malloc(size == 0 ? 1 : size);
  if (p == nullptr) {
    // The label is printed directly before "line", so callers end their labels with their own
    // separator.
    Report(Format("Memory allocation error 0x%04x: from %sline %d (%lu) ", TWFAIL_MEMORY, label,
                  static_cast<int>(where.line()), static_cast<unsigned long>(size)),
           false);
    return TWFAIL_MEMORY;
  }
  // With tracking on, only recorded blocks are counted; with tracking off, every block is counted.
  if (on()) {
    // Without a free slot the block is handed out unrecorded and uncounted.
    if (Slot* slot = FreeSlot()) {
      Take(slot, p, size, true, label, where);
      ++live_;
    }
  } else {
    ++live_;
  }
  *block = p;
  return TWSUCCESS;
}

uint32_t MemRegistry::Accept(void* block, size_t size, const char* label, CallSite where) {
  if (block == nullptr) {
    Report(Format("Memory registration error (NULLHANDLE): from %sline %d", label,
                  static_cast<int>(where.line())),
           false);
    return TWFAIL_MEMORY;
  }
  // Registered blocks are marked not owned, so the destructor and Term never free them.
  if (on()) {
    if (Slot* slot = FreeSlot()) {
      Take(slot, block, size, false, label, where);
      ++live_;
    }
  } else {
    ++live_;
  }
  return TWSUCCESS;
}

uint32_t MemRegistry::ZP_MemFree(void* block, bool release, const char* label, CallSite where) {
  std::optional<Routine> routine;
  if (tracer_ != nullptr) routine.emplace(*tracer_, "ZP_MemFree: ");
  const uint32_t status = Free(block, release, label, where);
  return routine ? routine->Exit(status) : status;
}

uint32_t MemRegistry::Free(void* block, bool release, const char* label, CallSite where) {
  const int line = static_cast<int>(where.line());
  auto nullBlock = [&] {
    Report(Format("Memory free error: from %sline %d", label, line), false);
    return TWFAIL_EXTERNAL;
  };
  // With tracking on, a zero count reports, optionally frees and returns success without
  // searching. With tracking off, it falls through, and the guard below keeps the count from
  // wrapping.
  if (live_ == 0) {
    Report(Format("Memory free error, element count is 0: from %sline %d", label, line), false);
    if (on()) {
      if (release) std::free(block);
      return TWSUCCESS;
    }
  }
  if (block == nullptr) return nullBlock();
  if (on()) {
    // If no slot holds the block, the count stays as it is, but the block is still freed when
    // release is set.
    for (Slot& s : slots_) {
      if (!s.inUse || s.block != block) continue;
      TWDatetimeSetCurrent(&s.released);
      s.inUse = false;
      s.block = nullptr;
      --live_;
      break;
    }
  } else if (live_ > 0) {
    --live_;
  }
  if (release) std::free(block);
  return TWSUCCESS;
}

void MemRegistry::ZPMemAudit() {
  std::optional<Routine> routine;
  if (tracer_ != nullptr) routine.emplace(*tracer_, "ZPMemAudit: ");
  Audit();
  if (routine) routine->Exit(TWSUCCESS);
}

void MemRegistry::Audit() {
  // Nothing is reported when tracking is off.
  if (!on()) return;
  uint32_t inUse = 0;
  for (const Slot& s : slots_) {
    if (!s.inUse) continue;
    ++inUse;
    Report(
        Format("Allocated: %lu bytes from %s - %s, line %d\n", static_cast<unsigned long>(s.size),
               s.label.c_str(), s.file.c_str(), static_cast<int>(s.line)),
        true);
  }
  // The two counts differ when blocks were handed out without a free slot, or freed without being
  // found.
  Report(Format("Allocated count=%d, actual count=%d\n", static_cast<int>(live_),
                static_cast<int>(inUse)),
         true);
}

uint32_t MemRegistry::ZPMemTerm() {
  std::optional<Routine> routine;
  if (tracer_ != nullptr) routine.emplace(*tracer_, "ZPMemTerm: ");
  const uint32_t status = Term();
  return routine ? routine->Exit(status) : status;
}

// Every in-use slot is reported as a leak, and owned blocks are freed. The count is left
// unchanged, so any leak also triggers the remaining-objects message, and either one makes the
// result TWFAIL_EXTERNAL.
uint32_t MemRegistry::Term() {
  uint32_t status = TWSUCCESS;
  for (Slot& s : slots_) {
    if (!s.inUse) continue;
    Report(Format("Leak, %lu bytes from %s - %s, line %d", static_cast<unsigned long>(s.size),
                  s.label.c_str(), s.file.c_str(), static_cast<int>(s.line)),
           false);
    if (s.owned) std::free(s.block);
    s = Slot{};
    status = TWFAIL_EXTERNAL;
  }
  slots_.clear();
  if (live_ > 0) {
    Report(Format("%lu memory objects remain allocated", static_cast<unsigned long>(live_)), false);
    status = TWFAIL_EXTERNAL;
  }
  return status;
}

// The current block is released first. The source is then emptied, so its own Reset frees nothing.
RegBuffer& RegBuffer::operator=(RegBuffer&& o) noexcept {
  if (this != &o) {
    Reset();
    registry_ = o.registry_;
    data_ = o.data_;
    size_ = o.size_;
    o.registry_ = nullptr;
    o.data_ = nullptr;
    o.size_ = 0;
  }
  return *this;
}

uint32_t RegBuffer::Allocate(MemRegistry& registry, size_t size, const char* label,
                             CallSite where) {
  // The reset runs first, so a failed allocation leaves this buffer empty rather than holding its
  // previous block.
  Reset();
  void* block = nullptr;
  // Mode 0 is passed, and a nonzero status is returned as is, with no fields set.
  if (uint32_t st = registry.ZP_MemAlloc(0, size, label, &block, where)) return st;
  registry_ = &registry;
  data_ = static_cast<char*>(block);
  size_ = size;
  return TWSUCCESS;
}

void RegBuffer::Reset() {
  // A leak or double free is traced by the registry; a reset has nothing to answer.
  if (data_ != nullptr) (void)registry_->ZP_MemFree(data_, true, "ZP_MemFree: ");
  // The fields are cleared even when no block was held, so repeated resets do nothing.
  registry_ = nullptr;
  data_ = nullptr;
  size_ = 0;
}

}  // namespace flatrec
