// CL_ByteArray: a bounded view over bytes owned elsewhere; every access stays inside the
// view.
#include "twcl/base/byte_array.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "twcl/base/class_registry.h"
#include "twcl/base/object_stream.h"
#include "twcl/base/same_class.h"

namespace {

// Pairs CL_ClassId_ByteArray with a factory that makes a default-constructed CL_ByteArray, so an
// object of this class can be made from its id alone.
const CL_ClassIdEntry byte_array_entry(CL_ClassId_ByteArray,
                                       []() -> CL_Object* { return new CL_ByteArray; });

short Sign(int r) {
  // Folds any memcmp result to -1, 0 or 1, because memcmp promises only the sign and callers must
  // not rely on its size.
  return static_cast<short>((r > 0) - (r < 0));
}

// Unsigned byte order over the shorter size; on an equal prefix the shorter comes first.
short CompareBytes(const unsigned char* a, CL_Long a_size, const unsigned char* b, CL_Long b_size) {
  // Only the common prefix goes to memcmp, and a tie is settled by size: "ab" against "abc" finds
  // 2 equal bytes, then returns -1 because 2 < 3.
  const CL_Long common = std::min(a_size, b_size);
  if (common > 0) {
    if (const int r = std::memcmp(a, b, static_cast<std::size_t>(common))) return Sign(r);
  }
  return static_cast<short>((a_size > b_size) - (a_size < b_size));
}

using twcl_internal::SameClass;

}  // namespace

CL_ByteArray::CL_ByteArray(CL_Object* owner) : _owner(owner) {}

// A null pointer or a size below 1 gives an empty view with a null pointer, so every later test of
// _size == 0 also covers a missing buffer.
CL_ByteArray::CL_ByteArray(unsigned char* bytes, CL_Long size, CL_Object* owner)
    : _size(bytes != nullptr && size > 0 ? size : 0),
      _bytes(bytes != nullptr && size > 0 ? bytes : nullptr),
      _owner(owner) {}

// Only the pointer, size and owner are copied, so the copy views the same bytes and a write
// through either is seen by both.
CL_ByteArray::CL_ByteArray(const CL_ByteArray& other)
    : CL_OrderedObject(other), _size(other._size), _bytes(other._bytes), _owner(other._owner) {}

CL_ByteArray::~CL_ByteArray() = default;

const char* CL_ByteArray::ClassName() const {
  return "CL_ByteArray";
}

CL_Long CL_ByteArray::ClassId() const {
  return CL_ClassId_ByteArray;
}

CL_Object* CL_ByteArray::Clone() const {
  return new CL_ByteArray(*this);
}

// The owner is asked only after the view agrees, and a refusal from either stops the change before
// any byte moves.
bool CL_ByteArray::_PrepareBoth() {
  // A byte string is its own owner: it is asked (and told) as the view and as the owner.
  return PrepareToChange() && (_owner == nullptr || _owner->PrepareToChange());
}

// Each mutator calls this only after a successful _PrepareBoth and after its bytes are written, so
// listeners see the new contents.
void CL_ByteArray::_NotifyBoth() {
  Notify();
  if (_owner != nullptr) _owner->Notify();
}

bool CL_ByteArray::Fill(unsigned char value) {
  if (_size == 0 || !_PrepareBoth()) return false;
  std::memset(_bytes, value, static_cast<std::size_t>(_size));
  _NotifyBoth();
  return true;
}

CL_Long CL_ByteArray::CopyTo(unsigned char* destination, CL_Long count, CL_Long start) const {
  // A start outside [0, _size) copies nothing; otherwise the count stops at the view's end, so a
  // 10-byte view with start 7 and count 5 copies 3 bytes.
  if (destination == nullptr || count < 1 || _size == 0 || start < 0 || start >= _size) return 0;
  const CL_Long n = std::min(count, _size - start);
  // memmove is used because the destination may lie inside the same buffer.
  std::memmove(destination, _bytes + start, static_cast<std::size_t>(n));
  return n;
}

CL_Long CL_ByteArray::CopyFrom(const unsigned char* source, CL_Long count, CL_Long start) {
  if (source == nullptr || count < 1 || _size == 0 || start < 0 || start >= _size) return 0;
  if (!_PrepareBoth()) return 0;
  const CL_Long n = std::min(count, _size - start);
  std::memmove(_bytes + start, source, static_cast<std::size_t>(n));
  _NotifyBoth();
  return n;
}

CL_ByteArray& CL_ByteArray::operator=(const CL_ByteArray& other) {
  // Sizes never change here: only the shorter length is copied, and any bytes past it keep their
  // old values.
  const CL_Long n = std::min(_size, other._size);
  // Two views that start at the same address already hold the same leading bytes, so nothing is
  // copied or announced.
  if (_bytes == other._bytes || n == 0 || !_PrepareBoth()) return *this;
  std::memmove(_bytes, other._bytes, static_cast<std::size_t>(n));
  _NotifyBoth();
  return *this;
}

CL_ByteArray& CL_ByteArray::operator=(const unsigned char* bytes) {
  if (bytes == nullptr || bytes == _bytes || _size == 0 || !_PrepareBoth()) return *this;
  std::memmove(_bytes, bytes, static_cast<std::size_t>(_size));
  _NotifyBoth();
  return *this;
}

CL_ByteArray& CL_ByteArray::operator=(const CL_String& s) {
  // One byte beyond Size() is taken, so the byte after the text is copied too when the view has
  // room for it.
  const CL_Long n = std::min(_size, s.Size() + 1);
  if (n == 0 || !_PrepareBoth()) return *this;
  std::memmove(_bytes, s.AsPtr(), static_cast<std::size_t>(n));
  _NotifyBoth();
  return *this;
}

CL_ByteArray& CL_ByteArray::operator=(short value) {
  const auto v = static_cast<std::uint16_t>(value);
  // Low byte first: 0x1234 is written as 0x34 then 0x12, and a one-byte view receives only 0x34.
  const unsigned char b[2] = {static_cast<unsigned char>(v), static_cast<unsigned char>(v >> 8)};
  const CL_Long n = std::min<CL_Long>(_size, 2);
  if (n == 0 || !_PrepareBoth()) return *this;
  std::memcpy(_bytes, b, static_cast<std::size_t>(n));
  _NotifyBoth();
  return *this;
}

CL_ByteArray& CL_ByteArray::operator=(CL_Long value) {
  const auto v = static_cast<std::uint32_t>(value);
  const unsigned char b[4] = {static_cast<unsigned char>(v), static_cast<unsigned char>(v >> 8),
                              static_cast<unsigned char>(v >> 16),
                              static_cast<unsigned char>(v >> 24)};
  const CL_Long n = std::min<CL_Long>(_size, 4);
  if (n == 0 || !_PrepareBoth()) return *this;
  std::memcpy(_bytes, b, static_cast<std::size_t>(n));
  _NotifyBoth();
  return *this;
}

CL_ByteArray& CL_ByteArray::operator=(const CL_Object& other) {
  if (!CheckClassId(other, "CL_ByteArray::operator= (CL_Object&)")) return *this;
  if (const auto* bytes = dynamic_cast<const CL_ByteArray*>(&other))
    CL_ByteArray::operator=(*bytes);
  return *this;
}

CL_Long CL_ByteArray::LongValueAt(CL_Long offset) const {
  // All four bytes must fit: with _size 6, only offsets 0 to 2 are read, and any other offset
  // yields 0.
  if (offset < 0 || _size < 4 || offset > _size - 4) return 0;
  const unsigned char* b = _bytes + offset;
  // Little-endian, matching operator=(CL_Long): bytes 01 02 03 04 give 0x04030201.
  return static_cast<CL_Long>(std::uint32_t{b[0]} | std::uint32_t{b[1]} << 8 |
                              std::uint32_t{b[2]} << 16 | std::uint32_t{b[3]} << 24);
}

short CL_ByteArray::ShortValueAt(CL_Long offset) const {
  if (offset < 0 || _size < 2 || offset > _size - 2) return 0;
  const unsigned char* b = _bytes + offset;
  return static_cast<short>(static_cast<std::uint16_t>(b[0] | b[1] << 8));
}

CL_ByteArray CL_ByteArray::Subarray(CL_Long start, CL_Long count) const {
  // A start equal to _size is accepted and yields an empty result; every result keeps the owner,
  // so changes still report to the same object.
  if (start < 0 || start > _size) return CL_ByteArray(_owner);
  // A negative count becomes 0 and an overlong one stops at the end: start 2 and count 10 on a
  // 5-byte view give 3 bytes.
  const CL_Long n = std::clamp<CL_Long>(count, 0, _size - start);
  if (n == 0) return CL_ByteArray(_owner);
  return CL_ByteArray(_bytes + start, n, _owner);
}

CL_ByteArray CL_ByteArray::Suffix(CL_Long start) const {
  // Negative starts count from 0; a start past the end gives a count of 0, and Subarray returns an
  // empty view.
  start = std::max<CL_Long>(start, 0);
  return Subarray(start, _size - std::min(start, _size));
}

// Reads at most _size bytes from bytes, stopping at the first difference, so the caller's buffer
// must hold that many unless it differs sooner.
CL_Long CL_ByteArray::CommonPrefixLength(const unsigned char* bytes) const {
  if (bytes == nullptr) return 0;
  CL_Long n = 0;
  while (n < _size && _bytes[n] == bytes[n]) ++n;
  return n;
}

// Unlike Compare, sizes count here: a shorter view that is a prefix of the other orders first.
int CL_ByteArray::_Order(const CL_ByteArray& other) const {
  return CompareBytes(_bytes, _size, other._bytes, other._size);
}

short CL_ByteArray::Compare(const unsigned char* bytes) const {
  // An empty view equals every pointer, null included; a null pointer orders below any non-empty
  // view.
  if (_size == 0) return 0;
  if (bytes == nullptr) return 1;
  // Exactly _size bytes are read from bytes, because no size is known for that side.
  return Sign(std::memcmp(_bytes, bytes, static_cast<std::size_t>(_size)));
}

bool CL_ByteArray::operator<(const unsigned char* bytes) const {
  return Compare(bytes) < 0;
}

bool CL_ByteArray::operator==(const unsigned char* bytes) const {
  return Compare(bytes) == 0;
}

bool CL_ByteArray::operator<=(const unsigned char* bytes) const {
  return Compare(bytes) <= 0;
}

bool CL_ByteArray::operator>(const unsigned char* bytes) const {
  return Compare(bytes) > 0;
}

bool CL_ByteArray::operator>=(const unsigned char* bytes) const {
  return Compare(bytes) >= 0;
}

bool CL_ByteArray::operator!=(const unsigned char* bytes) const {
  return Compare(bytes) != 0;
}

CL_String CL_ByteArray::AsString() const {
  return CL_String(*this);
}

CL_Long CL_ByteArray::StorableFormWidth() const {
  return _size + 4;
}

bool CL_ByteArray::WriteTo(CL_Stream& s) const {
  // The length is not stored, so ReadFrom must run on a view whose size already matches the stored
  // bytes.
  return s.WriteLong(CL_ClassId_ByteArray) && (_size == 0 || s.Write(_bytes, _size));
}

bool CL_ByteArray::ReadFrom(CL_Stream& s) {
  // Checking the size before allocating rejects a stream too short for this view without reading
  // from it.
  if (!ReadClassId(s) || _size > s.Remaining()) return false;
  if (_size == 0) return true;
  // Bytes land in a scratch buffer first, so a short read or a refused prepare leaves the view's
  // contents untouched.
  std::vector<unsigned char> read(static_cast<std::size_t>(_size));
  if (s.Read(read.data(), _size) != _size || !_PrepareBoth()) return false;
  std::memcpy(_bytes, read.data(), read.size());
  _NotifyBoth();
  return true;
}
