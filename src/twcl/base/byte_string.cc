// CL_ByteString: a byte array that owns its bytes and grows as assignments need.
#include "twcl/base/byte_string.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <new>

#include "twcl/base/class_registry.h"
#include "twcl/base/object_stream.h"

namespace {

// Registers a factory that builds an empty CL_ByteString for CL_ClassId_ByteString.
const CL_ClassIdEntry byte_string_entry(CL_ClassId_ByteString,
                                        []() -> CL_Object* { return new CL_ByteString; });

// A zero-filled block holding a copy of the first count bytes at from (from may be null
// when count is 0), or null when memory is exhausted.
unsigned char* CopyBlock(CL_Long size, const unsigned char* from, CL_Long count) {
  // The trailing () value-initializes the block, which makes it zero-filled, so a grown string
  // ends in zero bytes.
  auto* block = new (std::nothrow) unsigned char[static_cast<std::size_t>(size)]();
  if (block != nullptr && count > 0) std::memcpy(block, from, static_cast<std::size_t>(count));
  return block;
}

}  // namespace

// Passing this as owner makes each change ask and notify the string both as view and as owner.
CL_ByteString::CL_ByteString() : CL_ByteArray(this) {}

CL_ByteString::CL_ByteString(CL_Long size) : CL_ByteArray(this) {
  if (size <= 0) return;
  // An allocation that fails leaves an empty string rather than ending the program.
  _bytes = CopyBlock(size, nullptr, 0);
  // _size follows the result of the allocation, so a nonzero size always comes with a live block.
  _size = _bytes != nullptr ? size : 0;
}

CL_ByteString::CL_ByteString(const CL_ByteArray& bytes) : CL_ByteArray(this) {
  if (bytes.Size() <= 0) return;
  _bytes = CopyBlock(bytes.Size(), bytes.AsPtr(), bytes.Size());
  _size = _bytes != nullptr ? bytes.Size() : 0;
}

CL_ByteString::CL_ByteString(const unsigned char* bytes, CL_Long size) : CL_ByteArray(this) {
  if (bytes == nullptr || size <= 0) return;
  _bytes = CopyBlock(size, bytes, size);
  _size = _bytes != nullptr ? size : 0;
}

CL_ByteString::CL_ByteString(const CL_ByteString& other)
    : CL_ByteString(static_cast<const CL_ByteArray&>(other)) {}

CL_ByteString::CL_ByteString(const CL_String& s) : CL_ByteArray(this) {
  // One byte past Size() is copied, so an empty CL_String still gives a one-byte string.
  const CL_Long size = s.Size() + 1;
  _bytes = CopyBlock(size, reinterpret_cast<const unsigned char*>(s.AsPtr()), size);
  _size = _bytes != nullptr ? size : 0;
}

CL_ByteString::~CL_ByteString() {
  // The string owns its block, so views taken from it with Subarray must not outlive it.
  delete[] _bytes;
}

const char* CL_ByteString::ClassName() const {
  return "CL_ByteString";
}

CL_Long CL_ByteString::ClassId() const {
  return CL_ClassId_ByteString;
}

CL_Object* CL_ByteString::Clone() const {
  return new CL_ByteString(*this);
}

bool CL_ByteString::ChangeSize(CL_Long n) {
  if (n < 0) return false;
  if (n == _size) return true;
  // The first min(n, _size) bytes survive and any new tail is zero: growing 3 to 5 keeps 3 bytes
  // and adds 2 zeros, while n of 0 frees the block.
  unsigned char* block = n > 0 ? CopyBlock(n, _bytes, std::min(n, _size)) : nullptr;
  // On allocation failure the old block and size stay as they were.
  if (n > 0 && block == nullptr) return false;
  delete[] _bytes;
  _bytes = block;
  _size = n;
  return true;
}

CL_ByteString& CL_ByteString::operator+=(const CL_ByteArray& other) {
  const CL_Long added = other.Size();
  // The sum is formed in 64 bits, so a size near the CL_Long limit cannot wrap.
  if (added <= 0 || std::int64_t{_size} + added > std::numeric_limits<CL_Long>::max()) return *this;
  if (!_PrepareBoth()) return *this;
  // The new block is filled before the old one goes: other may view this very string.
  unsigned char* block = CopyBlock(_size + added, _bytes, _size);
  if (block == nullptr) return *this;
  std::memcpy(block + _size, other.AsPtr(), static_cast<std::size_t>(added));
  delete[] _bytes;
  _bytes = block;
  _size += added;
  _NotifyBoth();
  return *this;
}

CL_ByteString& CL_ByteString::operator=(const CL_ByteString& other) {
  return operator=(static_cast<const CL_ByteArray&>(other));
}

CL_ByteString& CL_ByteString::operator=(const CL_ByteArray& other) {
  const CL_Long n = other.Size();
  // Assigning from a view that starts at this string's own bytes does nothing, as does an empty
  // source.
  if (other.AsPtr() == _bytes || n <= 0 || !_PrepareBoth()) return *this;
  // A view into this string is never larger than it, so growing never frees its source.
  if (_size < n && !ChangeSize(n)) return *this;
  // The string only grows: assigning 3 bytes to a 5-byte string replaces the first 3, keeps the
  // last 2, and leaves the size at 5.
  std::memmove(_bytes, other.AsPtr(), static_cast<std::size_t>(n));
  _NotifyBoth();
  return *this;
}

CL_ByteString& CL_ByteString::operator=(const CL_String& s) {
  const CL_Long n = s.Size() + 1;
  if (!_PrepareBoth()) return *this;
  // Grows to hold the text plus one byte; a longer string keeps its bytes past that point.
  if (_size < n && !ChangeSize(n)) return *this;
  std::memmove(_bytes, s.AsPtr(), static_cast<std::size_t>(n));
  _NotifyBoth();
  return *this;
}

CL_ByteString& CL_ByteString::operator=(CL_Long value) {
  if (!_PrepareBoth()) return *this;
  // Grows by 4 only when fewer than 4 bytes are present; the value then goes low byte first into
  // bytes 0 to 3.
  if (_size < 4 && !ChangeSize(_size + 4)) return *this;
  const auto v = static_cast<std::uint32_t>(value);
  for (int i = 0; i < 4; ++i) _bytes[i] = static_cast<unsigned char>(v >> (8 * i));
  _NotifyBoth();
  return *this;
}

CL_ByteString& CL_ByteString::operator=(short value) {
  if (!_PrepareBoth()) return *this;
  if (_size < 2 && !ChangeSize(_size + 2)) return *this;
  const auto v = static_cast<std::uint16_t>(value);
  _bytes[0] = static_cast<unsigned char>(v);
  _bytes[1] = static_cast<unsigned char>(v >> 8);
  _NotifyBoth();
  return *this;
}

CL_ByteString& CL_ByteString::operator=(const CL_Object& other) {
  if (!CheckClassId(other, "CL_ByteString::operator= (CL_Object&)")) return *this;
  if (const auto* bytes = dynamic_cast<const CL_ByteArray*>(&other)) operator=(*bytes);
  return *this;
}

CL_Long CL_ByteString::StorableFormWidth() const {
  // Class id and size, four bytes each, followed by the bytes, matching WriteTo.
  return _size + 8;
}

bool CL_ByteString::WriteTo(CL_Stream& s) const {
  return s.WriteLong(CL_ClassId_ByteString) && s.WriteLong(_size) &&
         (_size == 0 || s.Write(_bytes, _size));
}

bool CL_ByteString::ReadFrom(CL_Stream& s) {
  if (!ReadClassId(s)) return false;
  CL_Long n;
  // The stored length must be non-negative and no larger than what the stream still holds, so a
  // corrupt length cannot ask for more memory than the input could fill.
  if (!s.ReadLong(n) || n < 0 || n > s.Remaining()) return false;
  std::unique_ptr<unsigned char[]> block(
      n > 0 ? new (std::nothrow) unsigned char[static_cast<std::size_t>(n)] : nullptr);
  if (n > 0 && (!block || s.Read(block.get(), n) != n)) return false;
  // Prepare is asked only after the full read succeeds, and only then is the old block swapped
  // out, so any failure leaves the string as it was.
  if (!_PrepareBoth()) return false;
  delete[] _bytes;
  _bytes = block.release();
  _size = n;
  _NotifyBoth();
  return true;
}
