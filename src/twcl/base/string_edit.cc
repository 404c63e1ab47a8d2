// CL_String's editing, case, search, replacement, formatting and field operations, the
// write-back slice and the field splitter.
#include <algorithm>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <new>
#include <string>
#include <string_view>

#include "twcl/base/binding.h"
#include "twcl/base/error.h"
#include "twcl/base/string.h"

namespace {

// The largest value a long holds; Room clamps every capacity to it, so a buffer size always fits a
// long.
constexpr CL_Long kLongMax = std::numeric_limits<CL_Long>::max();
// The longest text a string holds: its capacity must still fit a long with the margins
// the capacity rules add.
constexpr CL_Long kMaxLength = kLongMax - 16;

// A null pointer counts as empty text, and a longer text is counted as kMaxLength characters, so
// callers' length checks never see more than the limit.
CL_Long LengthOf(const char* s) {
  return s != nullptr ? static_cast<CL_Long>(std::min<std::size_t>(std::strlen(s), kMaxLength)) : 0;
}

// Points at the string's own characters without copying them.
std::string_view View(const CL_String& s) {
  return {s.AsPtr(), static_cast<std::size_t>(s.Size())};
}

// Capacities are computed in 64 bits; the result holds at least total characters and
// their terminator and never exceeds a long.
CL_Long Room(std::int64_t wanted, std::int64_t total) {
  // Example: wanted 40 with total 50 gives 51, and a wanted size larger than a long gives
  // kLongMax.
  return static_cast<CL_Long>(std::clamp<std::int64_t>(wanted, total + 1, kLongMax));
}

bool IsLower(char c) {
  return c >= 'a' && c <= 'z';
}

bool IsUpper(char c) {
  return c >= 'A' && c <= 'Z';
}

bool IsLetter(char c) {
  return IsLower(c) || IsUpper(c);
}

char ToUpperChar(char c) {
  return IsLower(c) ? static_cast<char>(c - 'a' + 'A') : c;
}

char ToLowerChar(char c) {
  return IsUpper(c) ? static_cast<char>(c - 'A' + 'a') : c;
}

// std::less and std::less_equal give a total order even for pointers into unrelated arrays, so a
// source outside the buffer can be told apart. A null begin means there is no buffer, so nothing
// lies within it.
bool Within(const char* p, const char* begin, CL_Long size) {
  const std::less_equal<const char*> before_or_at;
  return begin != nullptr && before_or_at(begin, p) && std::less<const char*>{}(p, begin + size);
}

// A string's storage as its members see it.
struct Storage {
  // References, so Splice updates the owner's members directly; a slice edits its parent's members
  // this way.
  std::unique_ptr<char[]>& buffer;
  CL_Long& capacity;
  CL_Long& length;
};

// Replaces `removed` characters at `at` by `count` bytes from `bytes`, which may lie in the
// same buffer. A result that does not fit goes into a fresh buffer of `grown` bytes.
// Requires 0 <= at <= length, 0 <= removed <= length - at, and a result within kMaxLength.
// False, with nothing changed, when the fresh buffer cannot be had.
bool Splice(Storage s, CL_Long at, CL_Long removed, const char* bytes, CL_Long count,
            CL_Long grown) {
  // The characters after the removed range; they end up right after the inserted bytes.
  const CL_Long tail = s.length - at - removed;
  const CL_Long total = s.length - removed + count;
  // A string with no buffer yet takes the fresh path even when its capacity claims room.
  if (total + 1 > s.capacity || !s.buffer) {
    // Building the result in a fresh buffer leaves the old one untouched while it is read, so a
    // source inside it needs no copy on this path.
    auto fresh = std::unique_ptr<char[]>(new (std::nothrow) char[static_cast<std::size_t>(grown)]);
    if (!fresh) return false;
    if (at > 0) std::memcpy(fresh.get(), s.buffer.get(), static_cast<std::size_t>(at));
    if (count > 0) std::memcpy(fresh.get() + at, bytes, static_cast<std::size_t>(count));
    if (tail > 0)
      std::memcpy(fresh.get() + at + count, s.buffer.get() + at + removed,
                  static_cast<std::size_t>(tail));
    s.buffer = std::move(fresh);
    s.capacity = grown;
  } else {
    // Moving the tail would shift the source when it lies in this very buffer.
    std::unique_ptr<char[]> kept;
    // Example: inserting a string's own text into itself copies that text aside before the tail
    // moves.
    if (count > 0 && Within(bytes, s.buffer.get(), s.capacity)) {
      kept.reset(new (std::nothrow) char[static_cast<std::size_t>(count)]);
      if (!kept) return false;
      std::memcpy(kept.get(), bytes, static_cast<std::size_t>(count));
      bytes = kept.get();
    }
    // When as many bytes go in as come out, the tail already sits in place.
    if (tail > 0 && count != removed)
      std::memmove(s.buffer.get() + at + count, s.buffer.get() + at + removed,
                   static_cast<std::size_t>(tail));
    if (count > 0) std::memcpy(s.buffer.get() + at, bytes, static_cast<std::size_t>(count));
  }
  s.length = total;
  // The terminator is written after every splice, pure deletions included.
  s.buffer[total] = '\0';
  return true;
}

// Clamped into 0..size, so a slice never starts outside its parent.
CL_Long SliceStart(const CL_String& parent, CL_Long start) {
  return std::clamp<CL_Long>(start, 0, parent.Size());
}

CL_Long SliceCount(const CL_String& parent, CL_Long start, CL_Long count) {
  // A start outside the parent gives an empty slice; otherwise count is cut to what remains.
  // Example: a parent of 5 characters with start 3 and count 10 gives 2.
  if (start < 0 || start > parent.Size()) return 0;
  return std::clamp<CL_Long>(count, 0, parent.Size() - start);
}

}  // namespace

// ---------------------------------------------------------------------------------------
// Editing

bool CL_String::Insert(const char* s, CL_Long pos) {
  // pos names the character the text goes after: -1 puts it at the front and length - 1 at the
  // end. Example: "abc" with "X" at pos 0 gives "aXbc". On an empty string only -1 is accepted.
  if (pos < -1 || pos > _length - 1) return false;
  const CL_Long count = LengthOf(s);
  // Empty or null text succeeds without asking or telling any dependent.
  if (count == 0) return true;
  // Summed in 64 bits before anything changes, so the check itself cannot overflow.
  if (std::int64_t{_length} + count > kMaxLength) return false;
  // When PrepareToChange refuses, the string stays as it was and the call fails.
  if (!PrepareToChange()) return false;
  // Growth adds the inserted length and 12 spare bytes to the old capacity. Example: capacity 16,
  // length 10, inserting 10 characters asks Room for 38.
  if (!Splice({_buffer, _capacity, _length}, pos + 1, 0, s, count,
              Room(std::int64_t{_capacity} + count + 12, std::int64_t{_length} + count)))
    return false;
  // Dependents hear of the change only once the text is complete.
  Notify();
  return true;
}

bool CL_String::Insert(char c, CL_Long pos) {
  if (pos < -1 || pos > _length - 1) return false;
  if (_length + 1 > kMaxLength) return false;
  if (!PrepareToChange()) return false;
  if (!Splice({_buffer, _capacity, _length}, pos + 1, 0, &c, 1,
              Room(std::int64_t{_capacity} + 13, std::int64_t{_length} + 1)))
    return false;
  Notify();
  return true;
}

bool CL_String::Append(char c) {
  // Inserting after the last character appends; on an empty string this is pos -1, whose front is
  // also its end.
  return Insert(c, _length - 1);
}

bool CL_String::Delete(CL_Long start, CL_Long count) {
  // A start at or past the end fails even when count is 0.
  if (start < 0 || start >= _length || count < 0) return false;
  // Count is cut to the characters that remain. Example: length 10, start 7, count 100 removes 3.
  const CL_Long removed = std::min(count, _length - start);
  if (removed == 0) return true;
  if (!PrepareToChange()) return false;
  // The text only shrinks: it stays in its buffer.
  if (!Splice({_buffer, _capacity, _length}, start, removed, nullptr, 0, _capacity)) return false;
  // Only a buffer more than four times too large is shrunk, and not for texts under 8 characters.
  // Example: capacity 100 and length 10 move into 22 bytes.
  if (_length >= 8 && _length < _capacity / 4) {
    // Without memory for the smaller buffer the text keeps the larger one.
    auto smaller =
        std::unique_ptr<char[]>(new (std::nothrow) char[static_cast<std::size_t>(_length) + 12]);
    if (smaller) {
      std::memcpy(smaller.get(), _buffer.get(), static_cast<std::size_t>(_length) + 1);
      _buffer = std::move(smaller);
      _capacity = _length + 12;
    }
  }
  Notify();
  return true;
}

bool CL_String::PadTo(CL_Long width, char c, bool on_right) {
  // Fails when the text already reaches width, so padding never shortens a string.
  if (_length >= width || width > kMaxLength) return false;
  if (!PrepareToChange()) return false;
  const CL_Long count = width - _length;
  auto pads = std::unique_ptr<char[]>(new (std::nothrow) char[static_cast<std::size_t>(count)]);
  if (!pads) return false;
  // Example: "ab" padded to 5 with '*' on the left becomes "***ab".
  std::memset(pads.get(), static_cast<unsigned char>(c), static_cast<std::size_t>(count));
  // On the right the pads go at the end of the text, otherwise at position 0.
  if (!Splice({_buffer, _capacity, _length}, on_right ? _length : 0, 0, pads.get(), count,
              Room(std::int64_t{width} + 13, width)))
    return false;
  Notify();
  return true;
}

CL_Long CL_String::ToUpper() {
  const std::string_view text = View(*this);
  // Lowercase ASCII letters are counted first, so a string without any leaves its dependents
  // unasked; all other bytes stay as they are.
  const auto changed = static_cast<CL_Long>(std::count_if(text.begin(), text.end(), IsLower));
  // Returns the number of letters changed, which is 0 also when PrepareToChange refuses.
  if (changed == 0 || !PrepareToChange()) return 0;
  std::transform(_buffer.get(), _buffer.get() + _length, _buffer.get(), ToUpperChar);
  Notify();
  return changed;
}

CL_Long CL_String::ToLower() {
  const std::string_view text = View(*this);
  // As in ToUpper: only ASCII capitals change, and the count of them is returned.
  const auto changed = static_cast<CL_Long>(std::count_if(text.begin(), text.end(), IsUpper));
  if (changed == 0 || !PrepareToChange()) return 0;
  std::transform(_buffer.get(), _buffer.get() + _length, _buffer.get(), ToLowerChar);
  Notify();
  return changed;
}

bool CL_String::Capitalize() {
  // Only the leading run of ASCII letters counts as the word, and a string that does not start
  // with a letter fails. Example: "hELLO world" becomes "Hello world".
  if (_length == 0 || !IsLetter(_buffer[0])) return false;
  CL_Long end = 1;
  while (end < _length && IsLetter(_buffer[end])) ++end;
  char* const word = _buffer.get();
  bool changes = ToUpperChar(word[0]) != word[0];
  // The check stops at the first character that would change.
  for (CL_Long i = 1; i < end && !changes; ++i) changes = ToLowerChar(word[i]) != word[i];
  // Already in that form: nothing changes, so nobody is asked or told.
  if (!changes) return true;
  if (!PrepareToChange()) return false;
  word[0] = ToUpperChar(word[0]);
  std::transform(word + 1, word + end, word + 1, ToLowerChar);
  Notify();
  return true;
}

CL_String CL_String::InUpperCase() const {
  // Works on a copy, so this string and its dependents are untouched.
  CL_String copy(*this);
  copy.ToUpper();
  return copy;
}

CL_String CL_String::InLowerCase() const {
  CL_String copy(*this);
  copy.ToLower();
  return copy;
}

bool CL_String::AssignWithFormat(const char* format, ...) {
  // The formatted text is limited to the 1023 characters this area holds besides its terminator.
  char area[1024] = {};
  if (format == nullptr) return _AssignBytes(area, 0);  // no format: the empty string
  va_list args;
  va_start(args, format);
  // vsnprintf returns the length the full text would have had, so 1024 or more means the text was
  // cut.
  const int length = std::vsnprintf(area, sizeof area, format, args);
  va_end(args);
  if (length < 0) return false;
  if (length >= static_cast<int>(sizeof area)) {
    CL_Error::Warning("CL_String::AssignWithFormat: arg too large, possible memory corruption");
    return false;
  }
  return _AssignBytes(area, length);
}

// ---------------------------------------------------------------------------------------
// Searching

CL_Long CL_String::Index(char c, CL_Long start) const {
  // A negative start searches from 0; a start past the end finds nothing and gives -1.
  const std::size_t at = View(*this).find(c, static_cast<std::size_t>(std::max<CL_Long>(start, 0)));
  return at == std::string_view::npos ? -1 : static_cast<CL_Long>(at);
}

// The first character other than c at or after start, or -1.
CL_Long CL_String::NIndex(char c, CL_Long start) const {
  const std::size_t at =
      View(*this).find_first_not_of(c, static_cast<std::size_t>(std::max<CL_Long>(start, 0)));
  return at == std::string_view::npos ? -1 : static_cast<CL_Long>(at);
}

CL_Long CL_String::CharIndex(const char* set, CL_Long start) const {
  if (set == nullptr) return 0;
  const std::size_t at =
      View(*this).find_first_of(set, static_cast<std::size_t>(std::max<CL_Long>(start, 0)));
  return at == std::string_view::npos ? -1 : static_cast<CL_Long>(at);
}

CL_Long CL_String::NCharIndex(const char* set, CL_Long start) const {
  if (set == nullptr) return 0;
  const std::size_t at =
      View(*this).find_first_not_of(set, static_cast<std::size_t>(std::max<CL_Long>(start, 0)));
  return at == std::string_view::npos ? -1 : static_cast<CL_Long>(at);
}

CL_Long CL_String::SubstringIndex(const char* s, CL_Long start, CL_Long n) const {
  // Finds the n-th occurrence, counting from 1.
  if (s == nullptr || n < 1) return -1;
  start = std::max<CL_Long>(start, 0);
  const std::string_view wanted(s);
  // Gives up at once when the wanted text cannot fit between start and the end.
  if (std::int64_t{start} > std::int64_t{_length} - static_cast<std::int64_t>(wanted.size()))
    return -1;
  const std::string_view text = View(*this);
  std::size_t from = static_cast<std::size_t>(start);
  // Example: "aaaa" searched for "aa" with n 2 gives 1, since each search resumes one past the
  // previous match.
  for (CL_Long found = 1;; ++found) {
    const std::size_t at = text.find(wanted, from);
    if (at == std::string_view::npos) return -1;
    if (found == n) return static_cast<CL_Long>(at);
    from = at + 1;  // occurrences may overlap
  }
}

bool CL_String::IsPrefixOf(const char* s) const {
  // True when this string begins s; an empty string is a prefix of every non-null s.
  return s != nullptr && std::string_view(s).starts_with(View(*this));
}

CL_String CL_String::Before(const char* s) const {
  if (s == nullptr) return *this;
  // The text before the first occurrence of s; without one, the whole string comes back.
  const std::size_t at = View(*this).find(s);
  if (at == std::string_view::npos) return *this;
  return CL_String(AsPtr(), static_cast<CL_Long>(at));
}

// ---------------------------------------------------------------------------------------
// Slices and replacement

CL_StringSlice CL_String::Substring(CL_Long start, CL_Long count) {
  // The slice writes its edits back into this string through its dependent binding.
  return CL_StringSlice(*this, start, count);
}

CL_Long CL_String::Replace(const char* old_text, const char* new_text, CL_Long start, CL_Long max) {
  // An empty old text would match everywhere, so it replaces nothing; a max below 1 also gives 0.
  if (old_text == nullptr || *old_text == '\0' || max < 1) return 0;
  start = std::max<CL_Long>(start, 0);
  // Text before start is copied unchanged and never searched.
  if (start > _length) return 0;
  const std::string_view text = View(*this);
  const std::string_view from(old_text);
  const std::string_view to(new_text != nullptr ? new_text : "");
  // The whole result is built before anything changes, so a failure at any step leaves the string
  // as it was.
  std::string result;
  CL_Long replaced = 0;
  try {
    result.assign(text.substr(0, static_cast<std::size_t>(start)));
    std::size_t pos = static_cast<std::size_t>(start);
    while (replaced < max) {
      const std::size_t at = text.find(from, pos);
      if (at == std::string_view::npos) break;
      result.append(text.substr(pos, at - pos)).append(to);
      // The search resumes after the replaced text, so new text is never rescanned. Example: "aaa"
      // with "a" to "aa" gives "aaaaaa" and returns 3.
      pos = at + from.size();
      ++replaced;
      // Stops as soon as the result passes the longest allowed text.
      if (result.size() > static_cast<std::size_t>(kMaxLength)) return 0;
    }
    // No occurrence: the string is left alone and its dependents are not told.
    if (replaced == 0) return 0;
    result.append(text.substr(pos));
  } catch (const std::bad_alloc&) {
    // Memory for the new text cannot be had: nothing is replaced.
    return 0;
  }
  if (result.size() > static_cast<std::size_t>(kMaxLength)) return 0;
  if (!PrepareToChange()) return 0;
  const auto total = static_cast<CL_Long>(result.size());
  {
    // One new buffer, sized for the most replacements the caller allowed.
    const std::int64_t growth =
        (static_cast<std::int64_t>(to.size()) - static_cast<std::int64_t>(from.size())) *
        std::int64_t{max};
    const CL_Long capacity =
        Room(std::max<std::int64_t>(_capacity, std::int64_t{_capacity} + growth), total);
    auto buffer =
        std::unique_ptr<char[]>(new (std::nothrow) char[static_cast<std::size_t>(capacity)]);
    if (!buffer) return 0;
    _buffer = std::move(buffer);
    _capacity = capacity;
  }
  // The result lives in its own storage, so the old buffer is no longer needed by the time this
  // copy runs.
  std::memcpy(_buffer.get(), result.data(), result.size());
  _length = total;
  _buffer[total] = '\0';
  Notify();
  return replaced;
}

CL_Long CL_String::ReplaceAll(const char* old_text, const char* new_text, CL_Long start) {
  // Max is the current length, which the count of non-empty matches can never exceed.
  return Replace(old_text, new_text, start, _length);
}

// ---------------------------------------------------------------------------------------
// Fields

CL_String CL_String::Field(CL_Long n, const char* separators) const {
  // Fields count from 1; n 0 returns the whole string and a negative n an empty one.
  if (n == 0) return *this;
  CL_String field;
  if (n < 0) return field;
  CL_StringSplitter splitter(*this, separators);
  // Runs of separators count as one and leading ones are skipped. Example: "a,,b,c" with "," gives
  // "b" as field 2; asking past the last field gives an empty string.
  for (CL_Long i = 0; i < n; ++i) {
    field = splitter.Next();
    if (field.Size() == 0) break;
  }
  return field;
}

CL_Long CL_String::Split(CL_String fields[], CL_Long n, const char* separators) const {
  if (fields == nullptr || n < 1) return 0;
  // Walk a copy: fields may include this very string.
  const CL_String text(*this);
  CL_StringSplitter splitter(text, separators);
  CL_Long stored = 0;
  // The first n - 1 fields go one to an entry; with fewer fields the call returns early with their
  // count.
  for (; stored < n - 1; ++stored) {
    CL_String field = splitter.Next();
    if (field.Size() == 0) return stored;
    fields[stored] = field;
  }
  const CL_String rest = splitter.Remaining();
  // The last entry takes everything after the leading separators, inner separators included.
  // Example: "a b c d" with n 2 gives "a" and "b c d".
  const std::size_t begin = View(rest).find_first_not_of(separators != nullptr ? separators : "");
  if (begin == std::string_view::npos) return stored;
  fields[stored] = CL_String(rest.AsPtr() + begin, rest.Size() - static_cast<CL_Long>(begin));
  return stored + 1;
}

// ---------------------------------------------------------------------------------------
// CL_StringSlice

CL_StringSlice::CL_StringSlice(CL_String& parent, CL_Long start, CL_Long count)
    : CL_String(parent.AsPtr() + SliceStart(parent, start), SliceCount(parent, start, count)),
      _parent(&parent),
      _start(SliceStart(parent, start)),
      _count(SliceCount(parent, start, count)) {
  // Edits to the slice notify this binding, which writes the slice's text back into the parent.
  AddDependent(CL_Binding0<CL_StringSlice>(this, &CL_StringSlice::_UpdateParent));
}

CL_StringSlice::CL_StringSlice(const CL_StringSlice& other)
    : CL_String(other), _parent(other._parent), _start(other._start), _count(other._count) {
  // A copy registers its own binding, so its edits write back into the same parent range.
  AddDependent(CL_Binding0<CL_StringSlice>(this, &CL_StringSlice::_UpdateParent));
}

CL_StringSlice::~CL_StringSlice() = default;

CL_StringSlice& CL_StringSlice::operator=(const CL_StringSlice& other) {
  // Only the text is assigned; parent, start and count stay those of this slice.
  Assign(other);
  return *this;
}

bool CL_StringSlice::_UpdateParent() {
  CL_String& parent = *_parent;
  // The parent may have changed since the slice was taken: never reach past its end.
  const CL_Long start = std::min(_start, parent._length);
  // Example: parent "hello world", slice start 6 count 5, slice text "there!": covered is 5 and
  // total 12, giving "hello there!".
  const CL_Long covered = std::min(_count, parent._length - start);
  const std::int64_t total = std::int64_t{parent._length} - covered + _length;
  if (total > kMaxLength || !parent.PrepareToChange()) return false;
  if (!Splice({parent._buffer, parent._capacity, parent._length}, start, covered, AsPtr(), _length,
              Room(total + 13, total)))
    return false;
  // The slice now covers what it wrote, so its next edit replaces that text.
  _start = start;
  _count = _length;
  parent.Notify();
  return true;
}

// ---------------------------------------------------------------------------------------
// CL_StringSplitter

CL_StringSplitter::CL_StringSplitter(const CL_String& s, const char* separators)
    : _string(&s), _separators(separators) {}

CL_StringSplitter::~CL_StringSplitter() = default;

CL_StringSplitter::CL_StringSplitter(const CL_StringSplitter& other)
    : CL_Object(other),
      _string(other._string),
      _position(other._position),
      _separators(other._separators) {}

CL_StringSplitter& CL_StringSplitter::operator=(const CL_StringSplitter& other) {
  if (&other != this) {
    _string = other._string;
    _position = other._position;
    _separators = other._separators;
  }
  return *this;
}

const char* CL_StringSplitter::ClassName() const {
  return "CL_StringSplitter";
}

void CL_StringSplitter::Reset() {
  // _position is the index of the last character consumed, so -1 makes the next search start at
  // index 0.
  _position = -1;
}

CL_String CL_StringSplitter::Next(const char* separators) {
  // A non-null separator set replaces the stored one for this and later calls.
  if (separators != nullptr) _separators = separators;
  const std::string_view text = View(*_string);
  const std::string_view separator = View(_separators);
  // The search begins right after the last consumed character; at the end there is no field.
  const auto from = static_cast<std::size_t>(std::int64_t{_position} + 1);
  const std::size_t begin =
      from < text.size() ? text.find_first_not_of(separator, from) : std::string_view::npos;
  if (begin == std::string_view::npos) {
    // Exhausted: the position moves to the last character, so later calls keep returning empty
    // strings.
    _position = _string->Size() - 1;
    return CL_String();
  }
  std::size_t end = text.find_first_of(separator, begin);
  if (end == std::string_view::npos) end = text.size();
  // The position becomes the field's last character, and the next call skips its separator.
  // Example: "ab cd" with " " returns "ab" and leaves position 1.
  _position = static_cast<CL_Long>(end) - 1;
  return CL_String(text.data() + begin, static_cast<CL_Long>(end - begin));
}

CL_String CL_StringSplitter::Remaining() {
  const std::string_view text = View(*_string);
  const auto from = static_cast<std::size_t>(std::int64_t{_position} + 1);
  // The rest comes back as it is, leading separators included, and the splitter is at its end.
  _position = _string->Size() - 1;
  if (from >= text.size()) return CL_String();
  return CL_String(text.data() + from, static_cast<CL_Long>(text.size() - from));
}

CL_String CL_StringSplitter::Scan(const char* set) {
  const std::string_view text = View(*_string);
  const auto from = static_cast<std::size_t>(std::int64_t{_position} + 1);
  // Nothing comes back, and the position stays, when no character outside set remains.
  if (set == nullptr || from >= text.size()) return CL_String();
  const std::size_t stop = text.find_first_not_of(set, from);
  if (stop == std::string_view::npos) return CL_String();
  // The text starts at the position itself (the last character of the previous field);
  // before the first field there is none.
  CL_String scanned;
  if (_position >= 0)
    scanned = CL_String(text.data() + _position, static_cast<CL_Long>(stop) - _position);
  // Example: "ab  cd" after the field "ab" (position 1) with set " " returns "b  " and leaves
  // position 3, so the next field is "cd".
  _position = static_cast<CL_Long>(stop) - 1;
  return scanned;
}
