// Engine fields: typed values with null words in contiguous slots, conversions between the
// types on get, set and convert, comparison with precision, copying and formats.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <string>

#include "datetime.h"
#include "field_impl.h"
#include "flowcore.h"
#include "scalar_types.h"
#include "stream_internal.h"
#include "tw/coding.h"
#include "tw/guard.h"

namespace twfc {

// Answers 0 for any type code not listed here, which CheckValue reports as TWFAIL_INVALID_TYPE.
uint32_t TypeSize(uint32_t type) {
  switch (type) {
    case TWTYPE_INT:
      return sizeof(int32_t);
    case TWTYPE_FLOAT:
      return sizeof(double);
    case TWTYPE_CURRENCY:
      return sizeof(TWCurrency);
    case TWTYPE_NUMERIC:
      return sizeof(TWNumeric);
    case TWTYPE_DATETIME:
      return sizeof(TWDatetime);
    case TWTYPE_TEXT:
    case TWTYPE_BINARY:
      return sizeof(TWStream);
    default:
      return 0;
  }
}

}  // namespace twfc

namespace {

using twfc::FieldOk;

// High flag bits of a value stream, left out when its flags are compared with the field's stream
// flags and when they are copied to another slot.
constexpr uint32_t kPrivateStreamBits = 0xFF000000u;
// The stream flags TWFieldSetFormatStream accepts; any other bit fails with TWFAIL_INVALID_FLAGS.
constexpr uint32_t kStreamFlagsMask = TWSTREAMF_FIXED | TWSTREAMF_TRUNCATE | TWSTREAMF_NO_CASE |
                                      TWSTREAMF_TRIM_BLANK | TWSTREAMF_EMPTY_NULL |
                                      TWSTREAMF_EMPTY_BLANK;
// The number format flags TWFieldSetFormatNumber accepts.
constexpr uint32_t kNumberFlagsMask =
    TWNUMBERF_UNSIGNED | TWNUMBERF_NUMERIC | TWNUMBERF_DECIMAL | TWNUMBERF_PACKED | TWNUMBERF_BIT;
// Any bit here means low precision: datetimes to the second on wall clocks, floats to
// TWFLOAT_LOW_PREC digits.
constexpr uint32_t kCompareLowBits = 0xF8;
constexpr int64_t kIntMax = std::numeric_limits<int32_t>::max();
constexpr int64_t kIntMin = std::numeric_limits<int32_t>::min();
// Ceiling of 2 GiB on one field's value bytes and null words together; AllocStorage throws
// std::bad_alloc above it.
constexpr uint64_t kMaxStorageBytes = uint64_t{1} << 31;
// Scratch data larger than this is released after use instead of being kept per thread.
constexpr uint32_t kScratchKeep = 64 * 1024;

bool IsStreamType(uint32_t type) {
  return type == TWTYPE_TEXT || type == TWTYPE_BINARY;
}
// Relies on the number types having consecutive codes from TWTYPE_INT to TWTYPE_NUMERIC.
bool IsNumberType(uint32_t type) {
  return type >= TWTYPE_INT && type <= TWTYPE_NUMERIC;
}
// A nonzero format without the binary bit names a character set that scalars can be written into
// as text.
bool IsCharset(uint32_t format) {
  return format != 0 && (format & TWSTREAMFMTF_BINARY) == 0;
}
// The three list formats; StoreBytes never cuts them.
bool IsListFormat(uint32_t format) {
  return format == TWSTREAMFMT_TEXT_LIST || format == TWSTREAMFMT_NUMBER_LIST ||
         format == TWSTREAMFMT_DATETIME_LIST;
}

// Two streams per thread for intermediate text, kept with their blocks so that converting a
// value allocates nothing once they have grown. Data beyond kScratchKeep that a conversion
// left is released at the next use, so a thread keeps at most one large value.
struct ScratchPair {
  // Stream 0 serves WriteStream and stream 1 serves Scalarize.
  TWStream s[2] = {};
  // The blocks are freed when the thread ends.
  ~ScratchPair() {
    TWStreamDataFree(&s[0]);
    TWStreamDataFree(&s[1]);
  }
};
TWStream* Scratch(int which) {
  thread_local ScratchPair pair;
  TWStream* s = &pair.s[which];
  // A large value stays valid until the next request for that stream, so a caller may still read
  // what the last conversion left.
  if (s->length > kScratchKeep) TWStreamDataFree(s);
  return s;
}

// Turns only TWFAIL_OVERFLOW into success, and only under TWFIELDF_TRUNC_DATA; every other status
// passes through.
uint32_t Permit(uint32_t status, uint32_t flags) {
  return status == TWFAIL_OVERFLOW && (flags & TWFIELDF_TRUNC_DATA) ? 0 : status;
}
// The status for dropped digits: success under TWFIELDF_TRUNC_PREC, else TWFAIL_PRECISION_LOSS.
uint32_t PrecisionLost(uint32_t flags) {
  return flags & TWFIELDF_TRUNC_PREC ? 0 : TWFAIL_PRECISION_LOSS;
}

unsigned char* SlotPtr(const TWFieldImpl* f, uint32_t index) {
  // Indexes are 1-based: index n starts (n − 1) × size bytes into the values array.
  return f->values.get() + static_cast<size_t>(index - 1) * f->size;
}
TWStream* StreamSlot(const TWFieldImpl* f, uint32_t index) {
  // Only for TEXT and BINARY fields, whose slots each hold a TWStream.
  return reinterpret_cast<TWStream*>(SlotPtr(f, index));
}

// Handle, type and index of a single value.
[[nodiscard]] uint32_t CheckValue(const TWFieldImpl* f, uint32_t index) {
  // Handle, type, zero index and range are checked in that order; the first failure decides the
  // status.
  if (!FieldOk(f)) return TWFAIL_INVALID_FIELD;
  if (twfc::TypeSize(f->type) == 0) return TWFAIL_INVALID_TYPE;
  if (index == 0) return TWFAIL_ZERO_INDEX;
  if (index > f->count) return TWFAIL_RECORD_INDEX;
  return 0;
}
[[nodiscard]] uint32_t CheckRun(const TWFieldImpl* f, uint32_t index, uint32_t count) {
  if (uint32_t st = CheckValue(f, index)) return st;
  if (count == 0) return TWFAIL_ZERO_COUNT;
  // Written as count − 1 against count − index so index + count cannot wrap; with 10 values and
  // index 8, count 3 covers 8 to 10 and passes, count 4 fails.
  if (count - 1 > f->count - index) return TWFAIL_RECORD_COUNT;
  return 0;
}

// A value as read from a slot or handed in by a caller.
struct Value {
  // The type decides which union member is live; for TEXT and BINARY only s is set.
  uint32_t type = TWTYPE_INVALID;
  uint32_t dtFlags = 0;  // halves left out when the datetime becomes text
  // Points at a slot or a caller's stream, not a copy, so it is valid only while that stream is
  // unchanged.
  const TWStream* s = nullptr;
  union {
    int32_t i;
    double f;
    TWCurrency c;
    TWNumeric n;
    TWDatetime d;
  };
};

Value ReadSlot(const TWFieldImpl* f, uint32_t index) {
  // Scalars are copied into the union byte for byte; a stream slot is referenced in place.
  Value v;
  v.type = f->type;
  const unsigned char* p = SlotPtr(f, index);
  switch (f->type) {
    case TWTYPE_INT:
      std::memcpy(&v.i, p, sizeof v.i);
      break;
    case TWTYPE_FLOAT:
      std::memcpy(&v.f, p, sizeof v.f);
      break;
    case TWTYPE_CURRENCY:
      std::memcpy(&v.c, p, sizeof v.c);
      break;
    case TWTYPE_NUMERIC:
      std::memcpy(&v.n, p, sizeof v.n);
      break;
    case TWTYPE_DATETIME:
      std::memcpy(&v.d, p, sizeof v.d);
      // The datetime carries its field's format flags, so halves the field leaves out stay hidden
      // when it becomes text or a list.
      v.dtFlags = f->dtFlags;
      break;
    default:
      v.s = reinterpret_cast<const TWStream*>(p);
      break;
  }
  return v;
}

// ---- numeric helpers

TWNumeric NumericFromInt64(int64_t value, int scale) {
  // The head's low byte holds the scale as a signed byte and bit 31 the sign; the magnitude fills
  // two words and the rest stay zero: −12,345 at scale 4 becomes magnitude 12,345, scale 4, sign
  // set.
  TWNumeric n{};
  // Negating in unsigned arithmetic also covers INT64_MIN, whose magnitude 2^63 has no positive
  // int64_t.
  uint64_t mag = value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
  n.head = static_cast<uint8_t>(static_cast<int8_t>(scale));
  if (value < 0) n.head |= 0x80000000u;
  n.magnitude[0] = static_cast<uint32_t>(mag);
  n.magnitude[1] = static_cast<uint32_t>(mag >> 32);
  return n;
}

// |n| * 10^k as a 64-bit magnitude: digits below the point are dropped (inexact tells whether
// any was not zero) or, with round, rounded half away from zero.
struct Scaled {
  uint64_t mag = 0;
  bool neg = false;
  bool inexact = false;
  bool overflow = false;
};
Scaled ScaleNumeric(const TWNumeric& n, int k, bool round) {
  // Works in eleven 32-bit words: scaling up multiplies by 10 per step, scaling down divides by 10
  // per step and keeps each remainder as the digit just dropped.
  Scaled out;
  uint32_t w[11];
  std::memcpy(w, n.magnitude, sizeof w);
  out.neg = (n.head >> 31) != 0;
  auto zero = [&w] {
    for (uint32_t x : w)
      if (x != 0) return false;
    return true;
  };
  // e is how many places the value moves: the target decimals k minus the numeric's own scale.
  int e = k - static_cast<int8_t>(n.head & 0xFF);
  bool up = false;
  if (e > 0) {
    for (int i = 0; i < e && !zero(); ++i) {
      uint64_t carry = 0;
      for (uint32_t& x : w) {
        uint64_t t = uint64_t{x} * 10 + carry;
        x = static_cast<uint32_t>(t);
        carry = t >> 32;
      }
      // The result must fit two words, so a carry out of the top or anything in the third word
      // ends the scaling as overflow.
      if (carry != 0 || w[2] != 0) {
        out.overflow = true;
        return out;
      }
    }
  } else if (e < 0) {
    uint32_t last = 0;
    for (int i = 0; i < -e; ++i) {
      if (last != 0) out.inexact = true;
      // Once the magnitude is zero only zeros would be dropped, so the loop stops.
      if (zero()) {
        last = 0;
        break;
      }
      uint64_t rem = 0;
      for (int j = 10; j >= 0; --j) {
        uint64_t cur = (rem << 32) | w[j];
        w[j] = static_cast<uint32_t>(cur / 10);
        rem = cur % 10;
      }
      last = static_cast<uint32_t>(rem);
    }
    if (last != 0) out.inexact = true;
    // Only the last digit dropped, the most significant one, decides rounding: 12,350 at scale 4
    // taken to two decimals drops 0 then 5 and rounds 123 up to 124, while 12,349 drops 9 then 4
    // and stays 123.
    up = round && last >= 5;
  }
  // Words 2 to 10 must be empty for the magnitude to fit 64 bits.
  for (int j = 2; j < 11; ++j)
    if (w[j] != 0) {
      out.overflow = true;
      return out;
    }
  out.mag = w[0] | (uint64_t{w[1]} << 32);
  if (up) {
    // Rounding up the largest magnitude would wrap to zero, so it counts as overflow.
    if (out.mag == UINT64_MAX) {
      out.overflow = true;
      return out;
    }
    ++out.mag;
  }
  // A result of zero loses its sign, so −0.004 at two decimals is plain 0.
  if (out.mag == 0) out.neg = false;
  return out;
}

// Whether a and b agree to digits significant digits (digits 0: exactly).
double RoundDigits(double v, int digits) {
  // Rounds v to digits significant digits by printing it in scientific notation and reading it
  // back: 1234.5678 with 3 digits prints 1.23e+03 and returns 1230; zero, non-finite values and
  // digits of 0 or less come back unchanged.
  if (digits <= 0 || !std::isfinite(v) || v == 0) return v;
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.*e", digits - 1, v);
  return std::strtod(buf, nullptr);
}

// ---- stream values to scalars

// Turns a stream value into the scalar it stands for: text stays text, a list gives its first
// entry (no entry: null; more than one: TWFAIL_OVERFLOW unless TWFIELDF_TRUNC_DATA, with out
// still set), other binary data has no scalar.
[[nodiscard]] uint32_t Scalarize(const Value& in, uint32_t flags, Value* out, bool* isNull) {
  *isNull = false;
  if (!IsStreamType(in.type)) {
    *out = in;
    return 0;
  }
  // entries counts list entries so that an empty list becomes null and a longer one an overflow
  // below.
  const TWStream* s = in.s;
  uint32_t entries = 0;
  uint32_t st = 0;
  switch (s->format) {
    case TWSTREAMFMT_NUMBER_LIST: {
      uint32_t ranges = 0;
      // A failing count or first-entry read returns its own status.
      if ((st = TWNumberListGetCount(s, &entries, &ranges))) return st;
      if (entries == 0) break;
      out->type = TWTYPE_FLOAT;
      if ((st = TWNumberListGetFirst(s, &out->f))) return st;
      break;
    }
    case TWSTREAMFMT_DATETIME_LIST: {
      uint32_t ranges = 0;
      if ((st = TWDatetimeListGetCount(s, &entries, &ranges))) return st;
      if (entries == 0) break;
      out->type = TWTYPE_DATETIME;
      if ((st = TWDatetimeListGetFirst(s, &out->d))) return st;
      break;
    }
    case TWSTREAMFMT_TEXT_LIST: {
      entries = TWTextListGetCount(s);
      if (entries == 0) {
        // The count answers 0 for malformed bytes as well as for an empty list.
        if (s->length >= 2 && s->data != nullptr && tw::get_u16(s->data) != 0)
          return TWFAIL_INVALID_TEXT_LIST;
        break;
      }
      // The first entry goes into scratch stream 1, so out->s stays valid only until that stream
      // is next requested.
      TWStream* first = Scratch(1);
      if ((st = TWTextListFetch(s, 1, TWSTREAMFMT_NATIVE, first, nullptr, nullptr))) return st;
      out->type = TWTYPE_TEXT;
      out->s = first;
      break;
    }
    case TWSTREAMFMT_COMPOSITE: {
      // A composite value converts whole to native text, so it is never null or more than one
      // entry.
      TWStream* text = Scratch(1);
      if ((st = TWStreamDataConvert(text, s, TWCONVERTF_PRESERVE, TWSTREAMFMT_NATIVE, nullptr,
                                    nullptr)))
        return st;
      out->type = TWTYPE_TEXT;
      out->s = text;
      return 0;
    }
    default:
      // Any other format without the binary bit is text already: out is in, retyped as TEXT even
      // when it came from a BINARY field.
      if (s->format & TWSTREAMFMTF_BINARY) return TWFAIL_INVALID_CONVERT;
      *out = in;
      out->type = TWTYPE_TEXT;
      return 0;
  }
  if (entries == 0) {
    *isNull = true;
    return 0;
  }
  // The first entry is already in out; extra entries decide only the status.
  return entries > 1 ? Permit(TWFAIL_OVERFLOW, flags) : 0;
}

[[nodiscard]] uint32_t NarrowInt(int64_t q, bool inexact, uint32_t flags, int32_t* out) {
  // Out of int32_t range, the nearer limit is written before Permit decides; precision is judged
  // only when the value fits.
  if (q > kIntMax || q < kIntMin) {
    *out = static_cast<int32_t>(q > 0 ? kIntMax : kIntMin);
    return Permit(TWFAIL_OVERFLOW, flags);
  }
  *out = static_cast<int32_t>(q);
  return inexact ? PrecisionLost(flags) : 0;
}

// Each target type's conversions: from a stream's text, and from a scalar of another type or
// its own (any other: TWFAIL_INVALID_CONVERT). Same statuses as To below.
[[nodiscard]] uint32_t FromText(const TWStream* s, int32_t* out) {
  return TWIntFromStream(out, s);
}
[[nodiscard]] uint32_t FromText(const TWStream* s, double* out) {
  return TWFloatFromStream(out, s);
}
[[nodiscard]] uint32_t FromText(const TWStream* s, TWCurrency* out) {
  return TWCurrencyFromStream(out, s);
}
[[nodiscard]] uint32_t FromText(const TWStream* s, TWNumeric* out) {
  *out = TWNumeric{};
  return TWNumericFromStream(out, s);
}
[[nodiscard]] uint32_t FromText(const TWStream* s, TWDatetime* out) {
  return TWDatetimeFromStream(out, s);
}

[[nodiscard]] uint32_t FromScalar(const Value& v, uint32_t flags, int32_t* out) {
  switch (v.type) {
    case TWTYPE_INT:
      *out = v.i;
      return 0;
    case TWTYPE_FLOAT: {
      // NaN has no integer and fails whatever the flags.
      if (std::isnan(v.f)) return TWFAIL_INVALID_FLOAT;
      // trunc cuts toward zero, so 2.7 and −2.7 give 2 and −2, each marked inexact.
      double t = std::trunc(v.f);
      // A double such as 1e300 has no int64_t, so an out-of-range value reaches NarrowInt as
      // ±INT64_MAX, which it clamps to the int32_t limit of that sign.
      if (t > static_cast<double>(kIntMax) || t < static_cast<double>(kIntMin))
        return NarrowInt(t > 0 ? INT64_MAX : -INT64_MAX, false, flags, out);
      return NarrowInt(static_cast<int64_t>(t), t != v.f, flags, out);
    }
    case TWTYPE_CURRENCY:
      // Currency holds ten-thousandths; division truncates toward zero, so −15,000 gives −1 and
      // −15,500 gives −1 with a fraction lost.
      return NarrowInt(v.c.value / 10000, v.c.value % 10000 != 0, flags, out);
    case TWTYPE_NUMERIC: {
      // Taken to zero decimals without rounding, so it cuts toward zero like the float and
      // currency paths.
      Scaled sc = ScaleNumeric(v.n, 0, false);
      if (sc.overflow || sc.mag > static_cast<uint64_t>(INT64_MAX))
        return NarrowInt(sc.neg ? -INT64_MAX : INT64_MAX, false, flags, out);
      int64_t q = static_cast<int64_t>(sc.mag);
      return NarrowInt(sc.neg ? -q : q, sc.inexact, flags, out);
    }
    default:
      return TWFAIL_INVALID_CONVERT;
  }
}

[[nodiscard]] uint32_t FromScalar(const Value& v, uint32_t flags, double* out) {
  switch (v.type) {
    case TWTYPE_INT:
      *out = v.i;
      return 0;
    case TWTYPE_FLOAT:
      *out = v.f;
      return 0;
    case TWTYPE_CURRENCY: {
      // Exactness is tested by the round trip: if the currency does not come back unchanged from
      // the double, digits were lost.
      if (uint32_t st = TWFloatFromCurrency(out, &v.c)) return st;
      TWCurrency back{};
      if (TWCurrencyFromFloat(&back, out) != 0 || back.value != v.c.value)
        return PrecisionLost(flags);
      return 0;
    }
    case TWTYPE_NUMERIC: {
      // A failed conversion returns at once; under TWFIELDF_TRUNC_DATA an overflow turns into
      // success with whatever the conversion left in out.
      if (uint32_t st = TWFloatFromNumeric(out, &v.n)) return Permit(st, flags);
      TWNumeric back{};
      int32_t r = 0;
      if (TWNumericFromFloat(&back, out) != 0 || TWNumericCompare(&back, &v.n, &r) != 0 || r != 0)
        return PrecisionLost(flags);
      return 0;
    }
    default:
      return TWFAIL_INVALID_CONVERT;
  }
}

[[nodiscard]] uint32_t FromScalar(const Value& v, uint32_t flags, TWCurrency* out) {
  switch (v.type) {
    case TWTYPE_INT:
      // int32_t times 10,000 always fits int64_t, so this is exact.
      out->value = int64_t{v.i} * 10000;
      return 0;
    case TWTYPE_FLOAT: {
      // Only an overflow from the conversion can be allowed, under TWFIELDF_TRUNC_DATA.
      if (uint32_t st = TWCurrencyFromFloat(out, &v.f)) return Permit(st, flags);
      // Binary noise below the 15th digit is not a lost fraction.
      double back = 0;
      // Both sides are rounded to 15 significant digits first, so 0.1 converts cleanly though the
      // double is not exactly one tenth.
      if (TWFloatFromCurrency(&back, out) != 0 || RoundDigits(back, 15) != RoundDigits(v.f, 15))
        return PrecisionLost(flags);
      return 0;
    }
    case TWTYPE_CURRENCY:
      *out = v.c;
      return 0;
    case TWTYPE_NUMERIC: {
      // Rounded half away from zero to four decimals: 1.23456 becomes 12,346.
      Scaled sc = ScaleNumeric(v.n, 4, true);
      // A negative result may reach 2^63, INT64_MIN's magnitude, one more than the positive limit.
      const uint64_t most = sc.neg ? uint64_t{1} << 63 : static_cast<uint64_t>(INT64_MAX);
      if (sc.overflow || sc.mag > most) {
        out->value = sc.neg ? INT64_MIN : INT64_MAX;
        return Permit(TWFAIL_OVERFLOW, flags);
      }
      // Negating in unsigned arithmetic lets a magnitude of 2^63 land on INT64_MIN.
      out->value = sc.neg ? static_cast<int64_t>(0 - sc.mag) : static_cast<int64_t>(sc.mag);
      return sc.inexact ? PrecisionLost(flags) : 0;
    }
    default:
      return TWFAIL_INVALID_CONVERT;
  }
}

[[nodiscard]] uint32_t FromScalar(const Value& v, uint32_t flags, TWNumeric* out) {
  switch (v.type) {
    case TWTYPE_INT:
      *out = NumericFromInt64(v.i, 0);
      return 0;
    case TWTYPE_FLOAT:
      *out = TWNumeric{};
      return Permit(TWNumericFromFloat(out, &v.f), flags);
    case TWTYPE_CURRENCY:
      *out = NumericFromInt64(v.c.value, 4);
      return 0;
    case TWTYPE_NUMERIC:
      *out = v.n;
      return 0;
    default:
      return TWFAIL_INVALID_CONVERT;
  }
}

[[nodiscard]] uint32_t FromScalar(const Value& v, uint32_t, TWDatetime* out) {
  // Numbers and every other type fail with TWFAIL_INVALID_CONVERT.
  if (v.type != TWTYPE_DATETIME) return TWFAIL_INVALID_CONVERT;
  *out = v.d;
  return 0;
}

// Converts in to the type of *out: 0, TWFAIL_OVERFLOW with *out clamped (never under
// TWFIELDF_TRUNC_DATA, which takes the clamped value silently), or another status with *out
// unspecified. A list's first entry converts; more entries give TWFAIL_OVERFLOW unless a
// conversion failure says more.
template <class T>
[[nodiscard]] uint32_t To(const Value& in, uint32_t flags, T* out, bool* isNull) {
  Value v;
  // Scalarize may already report null, a failure, or TWFAIL_OVERFLOW for several list entries with
  // the first one in v.
  uint32_t ls = Scalarize(in, flags, &v, isNull);
  // A null result is success with *out untouched; the caller decides what to store.
  if ((ls != 0 && ls != TWFAIL_OVERFLOW) || *isNull) return *isNull ? 0 : ls;
  uint32_t st =
      v.type == TWTYPE_TEXT ? Permit(FromText(v.s, out), flags) : FromScalar(v, flags, out);
  // A conversion failure outranks the list's overflow status.
  return st != 0 ? st : ls;
}

// ---- values to streams

// Stores bytes in target. A value longer than target's capacity is cut when target allows it
// (TWSTREAMF_TRUNCATE) or cut is set, else TWFAIL_OVERFLOW with target untouched; a list is
// never cut, since its bytes would no longer form one.
[[nodiscard]] uint32_t StoreBytes(TWStream* target, uint32_t format, const void* data,
                                  uint32_t length, bool cut) {
  bool add = false;
  // A maxLength of 0 sets no limit, and a target already flagged TWSTREAMF_TRUNCATE cuts on its
  // own.
  if (target->maxLength != 0 && length > target->maxLength &&
      (target->flags & TWSTREAMF_TRUNCATE) == 0) {
    if (!cut || IsListFormat(format)) return TWFAIL_OVERFLOW;
    add = true;
    target->flags |= TWSTREAMF_TRUNCATE;
  }
  uint32_t st = TWStreamDataSet(target, format, data, length);
  // The flag lives only for this one store, so the target's flags come out unchanged whether it
  // succeeds or not.
  if (add) target->flags &= ~uint32_t{TWSTREAMF_TRUNCATE};
  return st;
}

TWDatetime VisibleHalves(const TWDatetime& d, uint32_t dtFlags) {
  TWDatetime out = d;
  // The setters first turn an all-zero value into explicit nulls, so hiding one half of a cleared
  // datetime still leaves the other null.
  if (dtFlags & TWDATETIMEF_NO_TIME) TWDatetimeSetTicks(&out, TWDTNULL_TIME);
  if (dtFlags & TWDATETIMEF_NO_DATE) TWDatetimeSetJulian(&out, TWDTNULL_DATE);
  return out;
}

[[nodiscard]] uint32_t ScalarText(const Value& v, TWStream* out, uint32_t format) {
  // Streams have no scalar text here and fail with TWFAIL_INVALID_CONVERT.
  switch (v.type) {
    case TWTYPE_INT:
      return TWStreamFromInt(out, &v.i, format);
    case TWTYPE_FLOAT:
      return TWStreamFromFloat(out, &v.f, format);
    case TWTYPE_CURRENCY:
      return TWStreamFromCurrency(out, &v.c, format);
    case TWTYPE_NUMERIC:
      return TWStreamFromNumeric(out, &v.n, format);
    case TWTYPE_DATETIME: {
      TWDatetime d = VisibleHalves(v.d, v.dtFlags);
      return TWStreamFromDatetime(out, &d, format);
    }
    default:
      return TWFAIL_INVALID_CONVERT;
  }
}

// Writes v into target in format. A slot (slot set) keeps its old value on failure and may be
// cut under flags' TWFIELDF_TRUNC_DATA; a caller's stream follows its own rules.
[[nodiscard]] uint32_t WriteStream(const Value& v, uint32_t format, TWStream* target,
                                   uint32_t flags, bool slot) {
  // Cutting applies only to a slot, under TWFIELDF_TRUNC_DATA; a caller's stream is never cut on
  // the field's behalf.
  bool cut = slot && (flags & TWFIELDF_TRUNC_DATA) != 0;
  uint32_t st = 0;
  if (IsStreamType(v.type)) {
    const TWStream* src = v.s;
    // Same format, or none asked for: the bytes move unchanged.
    if (format == 0 || format == src->format) {
      if (src == target) return 0;
      if (!slot) return TWStreamDataCopy(target, src);
      // The slot keeps the value's format, else its own, else native text.
      uint32_t fmt = src->format != 0      ? src->format
                     : target->format != 0 ? target->format
                                           : TWSTREAMFMT_NATIVE;
      return StoreBytes(target, fmt, src->data, src->length, cut);
    }
    if (!slot)
      return TWStreamDataConvert(target, src, TWCONVERTF_PRESERVE, format, nullptr, nullptr);
    void* data = nullptr;
    uint32_t length = 0;
    // Converting into scratch stream 0 first means a failed conversion or an overflowing store
    // leaves the slot's old value in place.
    if ((st = TWStreamDataConvert(Scratch(0), src, TWCONVERTF_PRESERVE, format, &data, &length)))
      return st;
    return StoreBytes(target, format, data, length, cut);
  }
  if (IsCharset(format)) {
    // A caller's stream receives the text directly; a slot receives it through scratch so its
    // capacity is checked first.
    TWStream* out = slot ? Scratch(0) : target;
    if ((st = ScalarText(v, out, format))) return st;
    return slot ? StoreBytes(target, format, out->data, out->length, cut) : 0;
  }
  unsigned char buf[16];
  switch (format) {
    case TWSTREAMFMT_TEXT_LIST: {
      // A one-entry text list: a 2-byte count of 1, a 2-byte length, then the text, so "abc"
      // becomes 7 bytes.
      TWStream* text = Scratch(0);
      if ((st = ScalarText(v, text, TWSTREAMFMT_QMBCS))) return st;
      uint32_t n = text->length;
      // A longer text cannot be written in the 2-byte length.
      if (n > 0xFFFF) return TWFAIL_OVERFLOW;
      std::string list;  // a scalar's text fits the stack buffer; this only guards it
      unsigned char small[256];
      unsigned char* p = small;
      if (n + 4 > sizeof small) {
        list.resize(n + 4);
        p = reinterpret_cast<unsigned char*>(list.data());
      }
      tw::put_u16(p, 1);
      tw::put_u16(p + 2, static_cast<uint16_t>(n));
      if (n != 0) std::memcpy(p + 4, text->data, n);
      return StoreBytes(target, format, p, n + 4, cut);
    }
    case TWSTREAMFMT_NUMBER_LIST: {
      // Only number types go into a number list; text is rejected rather than parsed.
      if (!IsNumberType(v.type)) return TWFAIL_INVALID_CONVERT;
      double d = 0;
      bool isNull = false;
      // Currency or numeric that loses digits as a double fails here unless TWFIELDF_TRUNC_PREC
      // allows it.
      if ((st = To(v, flags, &d, &isNull))) return st;
      uint64_t bits;
      std::memcpy(&bits, &d, sizeof bits);
      // 12 bytes: a 2-byte count of 1, a 2-byte 0, then the double's 8 bytes.
      tw::put_u16(buf, 1);
      tw::put_u16(buf + 2, 0);
      tw::put_u64(buf + 4, bits);
      return StoreBytes(target, format, buf, 12, cut);
    }
    case TWSTREAMFMT_DATETIME_LIST: {
      if (v.type != TWTYPE_DATETIME) return TWFAIL_INVALID_CONVERT;
      // Hidden halves are nulled before the ticks and date words are written, so a date-only
      // field's list entry carries a null time.
      TWDatetime d = VisibleHalves(v.d, v.dtFlags);
      tw::put_u16(buf, 1);
      tw::put_u16(buf + 2, 0);
      tw::put_u32(buf + 4, d.ticks);
      tw::put_u32(buf + 8, d.date);
      return StoreBytes(target, format, buf, 12, cut);
    }
    default:
      return TWFAIL_INVALID_CONVERT;
  }
}

// ---- storing into slots

void MakeNull(TWFieldImpl* f, uint32_t index) {
  // Stream data is freed and scalars zeroed, so a slot later marked not null reads as empty or 0
  // rather than its old value.
  if (IsStreamType(f->type)) {
    TWStreamDataFree(StreamSlot(f, index));
  } else {
    std::memset(SlotPtr(f, index), 0, f->size);
  }
  f->nulls[index - 1] = 1;
}

// The format a stream slot receives v in: the field's declared format, else the value's own
// (text for a scalar in a TEXT field, a one-entry list in a BINARY field).
uint32_t SlotFormat(const TWFieldImpl* f, const Value& v) {
  // A declared format always wins; otherwise a stream keeps its own, a scalar in a TEXT field
  // becomes native text, and one in a BINARY field a one-entry datetime or number list.
  if (f->stFormat != 0) return f->stFormat;
  if (IsStreamType(v.type)) return v.s->format;
  if (f->type == TWTYPE_TEXT) return TWSTREAMFMT_NATIVE;
  return v.type == TWTYPE_DATETIME ? TWSTREAMFMT_DATETIME_LIST : TWSTREAMFMT_NUMBER_LIST;
}

// Converts v to T with the field's flags and writes it over the slot.
template <class T>
[[nodiscard]] uint32_t StoreScalar(TWFieldImpl* f, uint32_t index, const Value& v) {
  T out{};
  bool isNull = false;
  // Any failure, including TWFAIL_OVERFLOW the field's flags do not allow, returns before the slot
  // changes, so value and null word stay.
  if (uint32_t st = To(v, f->flags, &out, &isNull)) return st;
  // An empty list stores a null.
  if (isNull) {
    MakeNull(f, index);
    return 0;
  }
  std::memcpy(SlotPtr(f, index), &out, sizeof out);
  f->nulls[index - 1] = 0;
  return 0;
}

[[nodiscard]] uint32_t StoreValue(TWFieldImpl* f, uint32_t index, const Value& v) {
  // Scalar slots convert through To; stream slots through WriteStream in SlotFormat's format.
  switch (f->type) {
    case TWTYPE_INT:
      return StoreScalar<int32_t>(f, index, v);
    case TWTYPE_FLOAT:
      return StoreScalar<double>(f, index, v);
    case TWTYPE_CURRENCY:
      return StoreScalar<TWCurrency>(f, index, v);
    case TWTYPE_NUMERIC:
      return StoreScalar<TWNumeric>(f, index, v);
    case TWTYPE_DATETIME:
      return StoreScalar<TWDatetime>(f, index, v);
    case TWTYPE_TEXT:
    case TWTYPE_BINARY: {
      if (uint32_t st = WriteStream(v, SlotFormat(f, v), StreamSlot(f, index), f->flags, true))
        return st;
      // The null word is cleared only after the stream write succeeds.
      f->nulls[index - 1] = 0;
      return 0;
    }
    default:
      return TWFAIL_INVALID_TYPE;
  }
}

// Where a value of each scalar type sits in a Value.
template <class T>
constexpr T Value::*kMember = nullptr;
// Lets SetTyped place a caller's value in the right union member without a switch.
template <>
constexpr int32_t Value::*kMember<int32_t> = &Value::i;
template <>
constexpr double Value::*kMember<double> = &Value::f;
template <>
constexpr TWCurrency Value::*kMember<TWCurrency> = &Value::c;
template <>
constexpr TWNumeric Value::*kMember<TWNumeric> = &Value::n;
template <>
constexpr TWDatetime Value::*kMember<TWDatetime> = &Value::d;

template <class T>
[[nodiscard]] uint32_t SetTyped(TWFIELD field, uint32_t index, const T* value, uint32_t type) {
  return tw::guard([&]() -> uint32_t {
    // Validation runs before the value pointer is read.
    if (uint32_t st = CheckValue(field, index)) return st;
    if (value == nullptr) return TWFAIL_NULL_BUFFER;
    // Same type: the caller's bytes are stored as they are, without conversion or checks.
    if (field->type == type) {
      std::memcpy(SlotPtr(field, index), value, sizeof(T));
      field->nulls[index - 1] = 0;
      return 0;
    }
    Value v;
    v.type = type;
    // Otherwise the value takes the same conversions as one read from another field.
    v.*kMember<T> = *value;
    return StoreValue(field, index, v);
  });
}

template <class T>
[[nodiscard]] uint32_t GetTyped(TWFIELD field, uint32_t index, T* value, int32_t* isNull,
                                uint32_t type) {
  return tw::guard([&]() -> uint32_t {
    if (uint32_t st = CheckValue(field, index)) return st;
    if (value == nullptr) return TWFAIL_NULL_RESULT;
    // A null slot reads as a value-initialized T with isNull 1; isNull is optional.
    if (field->nulls[index - 1] != 0) {
      *value = T{};
      if (isNull) *isNull = 1;
      return 0;
    }
    if (field->type == type) {
      std::memcpy(value, SlotPtr(field, index), sizeof(T));
      if (isNull) *isNull = 0;
      return 0;
    }
    T out{};
    bool null = false;
    // The field's own flags apply, so TWFIELDF_TRUNC_DATA and TWFIELDF_TRUNC_PREC govern reads
    // too.
    uint32_t st = To(ReadSlot(field, index), field->flags, &out, &null);
    // TWFAIL_OVERFLOW still delivers the clamped or first-entry value along with the status; any
    // other failure leaves *value unchanged.
    if (st != 0 && st != TWFAIL_OVERFLOW) return st;
    *value = null ? T{} : out;
    if (isNull) *isNull = null ? 1 : 0;
    return st;
  });
}

// ---- comparison

enum class Kind { kNumber, kDatetime, kStream, kMismatch };

// Which comparison a pair of types takes; format is a BINARY side's stream format (0 when not
// known yet, which lets the pair through until values show it).
Kind PairKind(uint32_t ta, uint32_t fa, uint32_t tb, uint32_t fb) {
  // Two fields of one type compare as numbers, datetimes or text; two BINARY fields are settled
  // below by their formats.
  if (ta == tb && ta != TWTYPE_BINARY) {
    if (IsNumberType(ta)) return Kind::kNumber;
    if (ta == TWTYPE_DATETIME) return Kind::kDatetime;
    if (ta == TWTYPE_TEXT) return Kind::kStream;
    return Kind::kMismatch;
  }
  // After the swap the larger type code is in tb, and the checks below look for BINARY only there.
  if (ta > tb) {
    std::swap(ta, tb);
    std::swap(fa, fb);
  }
  if (tb != TWTYPE_BINARY)
    return IsNumberType(ta) && IsNumberType(tb) ? Kind::kNumber : Kind::kMismatch;
  // A number against BINARY compares only while the binary side is, or may yet be, a number list;
  // a datetime likewise needs a datetime list.
  if (IsNumberType(ta))
    return fb == 0 || fb == TWSTREAMFMT_NUMBER_LIST ? Kind::kNumber : Kind::kMismatch;
  if (ta == TWTYPE_DATETIME)
    return fb == 0 || fb == TWSTREAMFMT_DATETIME_LIST ? Kind::kDatetime : Kind::kMismatch;
  if (ta == TWTYPE_TEXT) return Kind::kStream;
  // Two BINARY sides compare as bytes when either format is unknown, both match, or either is a
  // blob.
  if (ta == TWTYPE_BINARY)
    return fa == 0 || fb == 0 || fa == fb || fa == TWSTREAMFMT_BLOB || fb == TWSTREAMFMT_BLOB
               ? Kind::kStream
               : Kind::kMismatch;
  return Kind::kMismatch;
}

uint32_t DeclaredFormat(const TWFieldImpl* f) {
  // Before any value is read, only a BINARY field's declared format is known.
  return f->type == TWTYPE_BINARY ? f->stFormat : 0;
}
uint32_t ValueFormat(const TWFieldImpl* f, const Value& v) {
  // Once a value is read, a BINARY field without a declared format is judged by that value's own
  // format.
  if (f->type != TWTYPE_BINARY) return 0;
  return f->stFormat != 0 ? f->stFormat : v.s->format;
}

int Sign(double a, double b) {
  // NaN sorts below every number and equal to another NaN.
  if (std::isnan(a) || std::isnan(b))
    return std::isnan(a) == std::isnan(b) ? 0 : std::isnan(a) ? -1 : 1;
  return a < b ? -1 : a > b ? 1 : 0;
}
template <class T>
int Sign3(T a, T b) {
  return a < b ? -1 : a > b ? 1 : 0;
}

// A number value as a double (a number list gives its first entry; none: null).
[[nodiscard]] uint32_t NumberAsDouble(const Value& v, double* out, bool* isNull) {
  *isNull = false;
  switch (v.type) {
    case TWTYPE_INT:
      *out = v.i;
      return 0;
    case TWTYPE_FLOAT:
      *out = v.f;
      return 0;
    case TWTYPE_CURRENCY:
      // A currency or numeric that does not fit a double fails with the conversion's status.
      return TWFloatFromCurrency(out, &v.c);
    case TWTYPE_NUMERIC:
      return TWFloatFromNumeric(out, &v.n);
    // Any other type here is a number list, whose first entry stands for it.
    default: {
      uint32_t n = 0, r = 0;
      if (uint32_t st = TWNumberListGetCount(v.s, &n, &r)) return st;
      if (n == 0) {
        *isNull = true;
        return 0;
      }
      return TWNumberListGetFirst(v.s, out);
    }
  }
}

// For INT, CURRENCY and NUMERIC only: 3 becomes scale 0 and currency 3.0000 scale 4, which compare
// equal.
TWNumeric ExactNumeric(const Value& v) {
  if (v.type == TWTYPE_INT) return NumericFromInt64(v.i, 0);
  if (v.type == TWTYPE_CURRENCY) return NumericFromInt64(v.c.value, 4);
  return v.n;
}

[[nodiscard]] uint32_t CompareNumbers(const Value& a, const Value& b, uint32_t flags, int32_t* r) {
  // A float or list on either side moves the comparison to doubles; otherwise it stays exact.
  bool floating = a.type == TWTYPE_FLOAT || b.type == TWTYPE_FLOAT || IsStreamType(a.type) ||
                  IsStreamType(b.type);
  if (!floating) {
    // Same-type integers and currencies compare directly, without building numerics.
    if (a.type == b.type && a.type == TWTYPE_INT) {
      *r = Sign3(a.i, b.i);
      return 0;
    }
    if (a.type == b.type && a.type == TWTYPE_CURRENCY) {
      *r = Sign3(a.c.value, b.c.value);
      return 0;
    }
    TWNumeric na = ExactNumeric(a), nb = ExactNumeric(b);
    return TWNumericCompare(&na, &nb, r);
  }
  double da = 0, db = 0;
  bool nullA = false, nullB = false;
  if (uint32_t st = NumberAsDouble(a, &da, &nullA)) return st;
  if (uint32_t st = NumberAsDouble(b, &db, &nullB)) return st;
  // An empty list is null and sorts below any number.
  if (nullA || nullB) {
    *r = nullA == nullB ? 0 : nullA ? -1 : 1;
    return 0;
  }
  // Without a precision flag doubles compare exactly; TWCOMPAREF_FLOAT_PREC rounds both to
  // TWMAX_FLOAT_PREC digits first, low precision to TWFLOAT_LOW_PREC.
  int digits = flags & kCompareLowBits         ? TWFLOAT_LOW_PREC
               : flags & TWCOMPAREF_FLOAT_PREC ? TWMAX_FLOAT_PREC
                                               : 0;
  *r = Sign(RoundDigits(da, digits), RoundDigits(db, digits));
  return 0;
}

[[nodiscard]] uint32_t DatetimeOf(const Value& v, TWDatetime* out, bool* isNull) {
  *isNull = false;
  // Any other value here is a datetime list, whose first entry stands for it.
  if (v.type == TWTYPE_DATETIME) {
    *out = v.d;
    return 0;
  }
  uint32_t n = 0, r = 0;
  if (uint32_t st = TWDatetimeListGetCount(v.s, &n, &r)) return st;
  if (n == 0) {
    *isNull = true;
    return 0;
  }
  return TWDatetimeListGetFirst(v.s, out);
}

uint32_t CompareDatetimes(const Value& a, const Value& b, uint32_t flags, int32_t* r) {
  TWDatetime da{}, db{};
  bool nullA = false, nullB = false;
  if (uint32_t st = DatetimeOf(a, &da, &nullA)) return st;
  if (uint32_t st = DatetimeOf(b, &db, &nullB)) return st;
  // Slots' null words are handled in CompareOne; here only an empty list is null, sorting below
  // any datetime.
  if (nullA || nullB) {
    *r = nullA == nullB ? 0 : nullA ? -1 : 1;
    return 0;
  }
  return twcore::CompareDatetimes(da, db, flags, r);
}

// ---- comparison as the coarser of two formats holds the values (TWCOMPAREF_FORMAT)
//
// A value written to the coarser side comes back rounded there, or cut, as that side's data
// source does it: a pair counts as equal when rounding both to the coarser unit, or cutting
// both, gives one value. A difference of a whole unit or more stays a difference.

// What a number field holds by its type and format: decimals after the point (-1: any) and
// the significant digits of a float (0: exact).
struct NumberHolding {
  // −1 means no limit on decimals.
  int decimals = -1;
  // 0 means exact, not a float held to some digits.
  int digits = 0;
};
NumberHolding HoldingOf(const TWFieldImpl* f) {
  NumberHolding h;
  const bool scaled = f->numScale != 0;
  // TWSCALE_ZERO marks an explicit scale of 0, since a numScale of 0 means no scale was set.
  const int32_t scale = f->numScale == static_cast<int32_t>(TWSCALE_ZERO) ? 0 : f->numScale;
  const bool decimal = (f->numFlags & (TWNUMBERF_NUMERIC | TWNUMBERF_DECIMAL)) != 0;
  switch (f->type) {
    case TWTYPE_INT:
      h.decimals = 0;
      break;
    case TWTYPE_CURRENCY:
      // A currency holds at most TWMAX_CURRENCY_SCALE decimals; an explicit smaller scale narrows
      // it.
      h.decimals =
          scaled && scale >= 0 && scale < TWMAX_CURRENCY_SCALE ? scale : TWMAX_CURRENCY_SCALE;
      break;
    case TWTYPE_NUMERIC:
      // Without a scale a numeric holds any number of decimals.
      if (scaled && scale >= 0) h.decimals = scale;
      break;
    case TWTYPE_FLOAT:
      // A float without decimal flags holds numPrecision significant digits when that is above 0
      // and below the maximum, else TWMAX_FLOAT_PREC; a decimal one keeps the full digits and
      // holds its scale as decimals.
      h.digits = !decimal && f->numPrecision > 0 && f->numPrecision < TWMAX_FLOAT_PREC
                     ? static_cast<int>(f->numPrecision)
                     : TWMAX_FLOAT_PREC;
      if (decimal && scaled && scale >= 0) h.decimals = scale;
      break;
    default:  // a number list holds doubles
      h.digits = TWMAX_FLOAT_PREC;
      break;
  }
  return h;
}

// The smaller count is the coarser, and a side with none is ignored: Coarser(2, 4, −1) is 2,
// Coarser(−1, 4, −1) is 4.
int Coarser(int x, int y, int none) {
  if (x == none) return y;
  if (y == none) return x;
  return x < y ? x : y;
}

// A value on a grid of decimals, rounded half away from zero and cut toward zero.
struct OnGrid {
  // The value times 10^decimals, rounded half away from zero.
  __int128 rounded = 0;
  // The same, cut toward zero.
  __int128 cut = 0;
};
// A finer grid falls back to the direct comparison.
constexpr int kMaxGridDecimals = 18;

// Called with exponents up to 36, and 10^36 fits signed 128 bits.
__int128 Pow10(int n) {
  __int128 p = 1;
  while (n-- > 0) p *= 10;
  return p;
}

// A double taken to digits significant digits, then to decimals; false when it does not fit.
bool FloatOnGrid(double v, int digits, int decimals, OnGrid* out) {
  // Infinities and NaN go to the direct comparison.
  if (!std::isfinite(v)) return false;
  if (v == 0) {
    *out = OnGrid{};
    return true;
  }
  char text[64];
  // The text's mantissa has digits digits: 1234.5678 with 6 digits prints 1.23457e+03, so mantissa
  // 123,457 and exponent 3; with 1 decimal the shift is 3 − 5 + 1 = −1, giving cut 12,345 and
  // rounded 12,346.
  std::snprintf(text, sizeof text, "%.*e", digits - 1, std::fabs(v));
  __int128 mantissa = 0;
  const char* p = text;
  for (; *p != 'e'; ++p)
    if (*p >= '0' && *p <= '9') mantissa = mantissa * 10 + (*p - '0');
  const int exponent = std::atoi(p + 1);
  // text is mantissa * 10^(exponent - digits + 1); shifted by decimals.
  const int shift = exponent - (digits - 1) + decimals;
  __int128 rounded = 0, cut = 0;
  if (shift >= 0) {
    // Fewer than 16 digits times 10^20 stays well inside 128 bits.
    if (shift > 20) return false;
    rounded = cut = mantissa * Pow10(shift);
  } else if (-shift <= 36) {
    const __int128 unit = Pow10(-shift);
    cut = mantissa / unit;
    // Half a unit or more of the dropped remainder rounds up; the mantissa is positive, the sign
    // comes after.
    rounded = cut + (mantissa % unit * 2 >= unit ? 1 : 0);
  }
  // More than 36 places below the grid, both forms stay 0.
  out->rounded = v < 0 ? -rounded : rounded;
  out->cut = v < 0 ? -cut : cut;
  return true;
}

bool ExactOnGrid(const Value& v, int decimals, OnGrid* out) {
  // Exact types scale without doubles; if either form overflows, the pair goes to the direct
  // comparison.
  const TWNumeric n = ExactNumeric(v);
  const Scaled rounded = ScaleNumeric(n, decimals, true);
  const Scaled cut = ScaleNumeric(n, decimals, false);
  if (rounded.overflow || cut.overflow) return false;
  out->rounded = rounded.neg ? -static_cast<__int128>(rounded.mag) : rounded.mag;
  out->cut = cut.neg ? -static_cast<__int128>(cut.mag) : cut.mag;
  return true;
}

[[nodiscard]] uint32_t CompareHeldNumbers(const TWFieldImpl* fa, const Value& a,
                                          const TWFieldImpl* fb, const Value& b, uint32_t flags,
                                          int32_t* r) {
  // Whole numbers on both sides hold each other exactly: the grid below would only scale them.
  if (fa->type == TWTYPE_INT && fb->type == TWTYPE_INT) {
    *r = Sign3(a.i, b.i);
    return 0;
  }
  // The coarser of the two holdings decides: fewer significant digits and fewer decimals.
  const NumberHolding ha = HoldingOf(fa), hb = HoldingOf(fb);
  int digits = Coarser(ha.digits, hb.digits, 0);
  // Low precision caps float digits at TWFLOAT_LOW_PREC but never makes a coarser holding finer.
  if (digits != 0 && (flags & kCompareLowBits) && digits > TWFLOAT_LOW_PREC)
    digits = TWFLOAT_LOW_PREC;
  const int decimals = Coarser(ha.decimals, hb.decimals, -1);
  // Without a usable decimal grid only float digits can still round the pair; with none, the
  // values compare directly.
  if (decimals < 0 || decimals > kMaxGridDecimals) {
    if (digits == 0) return CompareNumbers(a, b, flags, r);
    double da = 0, db = 0;
    bool nullA = false, nullB = false;
    if (uint32_t st = NumberAsDouble(a, &da, &nullA)) return st;
    if (uint32_t st = NumberAsDouble(b, &db, &nullB)) return st;
    // An empty number list leaves the null rule to CompareNumbers.
    if (nullA || nullB) return CompareNumbers(a, b, flags, r);
    *r = Sign(RoundDigits(da, digits), RoundDigits(db, digits));
    return 0;
  }
  // Example at two decimals: 1.005 and 1.0049 round to 101 and 100 but cut to 100 and 100, so they
  // count as equal; 1.00 and 1.01 differ both ways and stay different.
  OnGrid ga, gb;
  bool fits = false;
  if (digits == 0) {
    fits = ExactOnGrid(a, decimals, &ga) && ExactOnGrid(b, decimals, &gb);
  } else {
    double da = 0, db = 0;
    bool nullA = false, nullB = false;
    if (uint32_t st = NumberAsDouble(a, &da, &nullA)) return st;
    if (uint32_t st = NumberAsDouble(b, &db, &nullB)) return st;
    fits = !nullA && !nullB && FloatOnGrid(da, digits, decimals, &ga) &&
           FloatOnGrid(db, digits, decimals, &gb);
  }
  // A value off the grid's range is compared directly.
  if (!fits) return CompareNumbers(a, b, flags, r);
  *r = ga.rounded == gb.rounded || ga.cut == gb.cut ? 0 : Sign3(ga.rounded, gb.rounded);
  return 0;
}

// Hundredths in one unit of what a datetime field holds.
int64_t TicksHeld(const TWFieldImpl* f) {
  // A TWDATETIMEF_SECOND field holds whole seconds, 100 hundredths; TWDATETIMEF_TENTH tenths, 10;
  // otherwise hundredths.
  if (f->dtFlags & TWDATETIMEF_SECOND) return 100;
  if (f->dtFlags & TWDATETIMEF_TENTH) return 10;
  return 1;
}

[[nodiscard]] uint32_t CompareHeldDatetimes(const TWFieldImpl* fa, const Value& a,
                                            const TWFieldImpl* fb, const Value& b, uint32_t flags,
                                            int32_t* r) {
  TWDatetime va{}, vb{};
  bool nullA = false, nullB = false;
  if (uint32_t st = DatetimeOf(a, &va, &nullA)) return st;
  if (uint32_t st = DatetimeOf(b, &vb, &nullB)) return st;
  // An empty datetime list on either side goes to the plain comparison, where it sorts first.
  if (nullA || nullB) return CompareDatetimes(a, b, flags, r);
  twcore::DT da, db;
  if (uint32_t st = twcore::Decode(va, &da)) return st;
  if (uint32_t st = twcore::Decode(vb, &db)) return st;
  // A half either field leaves out is dropped on both sides, so a date-only field and a full
  // datetime compare by date alone.
  const uint32_t halves = fa->dtFlags | fb->dtFlags;
  for (twcore::DT* d : {&da, &db}) {
    if (halves & TWDATETIMEF_NO_TIME) d->time_null = true;
    if (halves & TWDATETIMEF_NO_DATE) d->date_null = true;
  }
  // The coarser field's unit applies to both values.
  const int64_t unit = std::max(TicksHeld(fa), TicksHeld(fb));
  // d is taken by copy, so each pass starts from the decoded value.
  auto held = [unit](twcore::DT d, bool round) {
    if (d.time_null || unit == 1) return twcore::Encode(d);
    // Example with unit 100: 10:00:00.50 and 10:00:00.49 round to 10:00:01 and 10:00:00 but both
    // cut to 10:00:00, so they are equal.
    d.ticks = (d.ticks + (round ? unit / 2 : 0)) / unit * unit;
    // Rounding past the end of the day carries into the next; on the last day or without a date
    // the time stays at the day's last unit instead.
    if (d.ticks >= twcore::kTicksPerDay) {
      d.ticks -= twcore::kTicksPerDay;
      if (!d.date_null && d.julian < twcore::kMaxJulian)
        ++d.julian;
      else
        d.ticks = twcore::kTicksPerDay - unit;
    }
    return twcore::Encode(d);
  };
  // Equal when either rounding or cutting gives one value; flags such as TWCOMPAREF_NO_ZONE apply
  // to both passes.
  if (uint32_t st = twcore::CompareDatetimes(held(da, true), held(db, true), flags, r)) return st;
  if (*r == 0) return 0;
  int32_t cut = 0;
  if (uint32_t st = twcore::CompareDatetimes(held(da, false), held(db, false), flags, &cut))
    return st;
  if (cut == 0) *r = 0;
  return 0;
}

// How the formats of two text fields hold the blanks that end their values: a fixed-width
// side pads them away; a side read without its last blank holds one blank fewer.
flowcore::Blanks BlanksHeld(const TWFieldImpl* fa, const TWFieldImpl* fb) {
  using flowcore::Blanks;
  auto has = [](const TWFieldImpl* f, uint32_t flag) {
    return f->type == TWTYPE_TEXT && (f->stFlags & flag) != 0;
  };
  // A fixed-width side wins over any trimming.
  if (has(fa, TWSTREAMF_FIXED) || has(fb, TWSTREAMF_FIXED)) return Blanks::kPadded;
  const bool trimmedA = has(fa, TWSTREAMF_TRIM_BLANK), trimmedB = has(fb, TWSTREAMF_TRIM_BLANK);
  if (trimmedA && trimmedB) return Blanks::kTrimmedEither;
  if (trimmedA) return Blanks::kTrimmedA;
  return trimmedB ? Blanks::kTrimmedB : Blanks::kExact;
}

// The key order of TWCOMPAREF_TRIM_BLANK: a text value of a field not read that way is
// taken without the one blank it ends in, as a TWSTREAMF_TRIM_BLANK field would read it.
flowcore::Blanks BlanksDropped(const TWFieldImpl* fa, const TWFieldImpl* fb) {
  using flowcore::Blanks;
  auto drops = [](const TWFieldImpl* f) {
    // Only TEXT fields drop a blank; other types compare as they are.
    return f->type == TWTYPE_TEXT && (f->stFlags & TWSTREAMF_TRIM_BLANK) == 0;
  };
  const bool dropA = drops(fa), dropB = drops(fb);
  if (dropA && dropB) return Blanks::kDropBoth;
  if (dropA) return Blanks::kDropA;
  return dropB ? Blanks::kDropB : Blanks::kExact;
}

bool HoldsEmptyAs(const TWFieldImpl* f, uint32_t flag) {
  // Whether f is a TEXT field with that stream flag set.
  return f->type == TWTYPE_TEXT && (f->stFlags & flag) != 0;
}

bool IsEmptyText(const TWFieldImpl* f, const Value& v) {
  // An empty text has length 0 and is not null.
  return f->type == TWTYPE_TEXT && v.s != nullptr && v.s->length == 0;
}

// Whether nulls, a field holding an empty text as null, holds as null the empty text at slot
// index of others.
bool EmptyHeldAsNull(const TWFieldImpl* nulls, const TWFieldImpl* others, uint32_t index) {
  // The other side's slot is read here, so only an empty text there counts, not a null.
  return HoldsEmptyAs(nulls, TWSTREAMF_EMPTY_NULL) && IsEmptyText(others, ReadSlot(others, index));
}

// Whether a value of blanks, a field holding an empty text as one blank, holds one blank
// written from the empty text other of the field others.
bool EmptyHeldAsBlank(const TWFieldImpl* blanks, const Value& v, const TWFieldImpl* others,
                      const Value& other) {
  // Matches only when the blank side holds exactly one blank, compared without blank rules.
  if (!HoldsEmptyAs(blanks, TWSTREAMF_EMPTY_BLANK) || !IsEmptyText(others, other)) return false;
  static constexpr uint8_t kBlank[] = {' '};
  const TWStream blank = flowcore::ViewOf(TWSTREAMFMT_NATIVE, kBlank, 1);
  int32_t res = 0;
  return flowcore::CompareStreams(v.s, &blank, flowcore::Blanks::kExact, &res) == TWSUCCESS &&
         res == 0;
}

[[nodiscard]] uint32_t CompareOne(const TWFieldImpl* fa, uint32_t ia, const TWFieldImpl* fb,
                                  uint32_t ib, uint32_t flags, int32_t* r) {
  // Null words come from the slots; a null sorts below any value that is not null.
  bool nullA = fa->nulls[ia - 1] != 0, nullB = fb->nulls[ib - 1] != 0;
  const bool held = (flags & TWCOMPAREF_FORMAT) != 0;
  if (nullA || nullB) {
    *r = nullA == nullB ? 0 : nullA ? -1 : 1;
    // A side that holds an empty text as null holds the other side's empty text so.
    if (held && *r != 0 && (nullA ? EmptyHeldAsNull(fa, fb, ib) : EmptyHeldAsNull(fb, fa, ia)))
      *r = 0;
    return 0;
  }
  // Two integers compare as they are under every flag (the commonest keys take no detour).
  if (fa->type == TWTYPE_INT && fb->type == TWTYPE_INT) {
    // Integers are read straight from the slots, skipping Value and PairKind.
    int32_t x = 0, y = 0;
    std::memcpy(&x, SlotPtr(fa, ia), sizeof x);
    std::memcpy(&y, SlotPtr(fb, ib), sizeof y);
    *r = Sign3(x, y);
    return 0;
  }
  Value a = ReadSlot(fa, ia), b = ReadSlot(fb, ib);
  // The pair is settled again with the values' own formats, since a BINARY field without a
  // declared format passed TWFieldCompare's check on format 0.
  switch (PairKind(fa->type, ValueFormat(fa, a), fb->type, ValueFormat(fb, b))) {
    case Kind::kNumber:
      return held ? CompareHeldNumbers(fa, a, fb, b, flags, r) : CompareNumbers(a, b, flags, r);
    case Kind::kDatetime:
      return held ? CompareHeldDatetimes(fa, a, fb, b, flags, r) : CompareDatetimes(a, b, flags, r);
    case Kind::kStream: {
      int32_t res = 0;
      flowcore::Blanks blanks = flowcore::Blanks::kExact;
      // TWCOMPAREF_FORMAT decides blanks from the fields' formats and overrides
      // TWCOMPAREF_TRIM_BLANK.
      if (held)
        blanks = BlanksHeld(fa, fb);
      else if ((flags & TWCOMPAREF_TRIM_BLANK) != 0)
        blanks = BlanksDropped(fa, fb);
      if (uint32_t st = flowcore::CompareStreams(a.s, b.s, blanks, &res)) return st;
      // A side that holds an empty text as one blank holds the other side's empty text so.
      if (held && res != 0 && (EmptyHeldAsBlank(fa, a, fb, b) || EmptyHeldAsBlank(fb, b, fa, a)))
        res = 0;
      *r = Sign3(res, 0);
      return 0;
    }
    default:
      return TWFAIL_TYPE_MISMATCH;
  }
}

// ---- storage

void AllocStorage(uint32_t type, uint32_t count, std::unique_ptr<unsigned char[]>* values,
                  std::unique_ptr<int32_t[]>* nulls) {
  // Counted in 64 bits so a count near 2^32 cannot wrap before the limit check.
  uint64_t bytes = uint64_t{count} * twfc::TypeSize(type);
  if (bytes + uint64_t{count} * sizeof(int32_t) > kMaxStorageBytes) throw std::bad_alloc();
  // A count of 0 still gets one byte and one null word; values start zeroed, so stream slots start
  // as zeroed TWStreams.
  values->reset(new unsigned char[bytes == 0 ? 1 : bytes]());
  nulls->reset(new int32_t[count == 0 ? 1 : count]);
  // Every value starts null.
  for (uint32_t i = 0; i < count; ++i) (*nulls)[i] = 1;
}

// Puts the field's stream format on its value streams. A stream holding data whose capacity
// or flags change is stored anew under the new words, so that a block the stream functions
// sized for the old ones is never used with the new; held data keeps its own format.
[[nodiscard]] uint32_t StampStreams(TWFieldImpl* f) {
  if (!IsStreamType(f->type)) return 0;
  for (uint32_t i = 1; i <= f->count; ++i) {
    TWStream* s = StreamSlot(f, i);
    // An empty stream just takes the new capacity, flags and format.
    if (s->data == nullptr) {
      s->maxLength = f->stMaxLength;
      s->flags = f->stFlags;
      s->format = f->stFormat;
      s->length = 0;
      continue;
    }
    // Data is stored anew only when capacity or public flags change; the private high bits are not
    // compared.
    if (s->maxLength != f->stMaxLength || (s->flags & ~kPrivateStreamBits) != f->stFlags) {
      // Copied out first, since TWStreamDataFree releases the bytes being kept.
      std::string held(static_cast<const char*>(s->data), s->length);
      uint32_t format = s->format;
      TWStreamDataFree(s);
      s->maxLength = f->stMaxLength;
      s->flags = f->stFlags;
      s->format = format;
      s->length = 0;
      if (!held.empty() && format != 0) {
        // Cutting is allowed, so data longer than a smaller capacity is cut; a list that would
        // need cutting fails with TWFAIL_OVERFLOW, leaving this slot empty and later slots
        // unstamped.
        uint32_t st = StoreBytes(s, format, held.data(), static_cast<uint32_t>(held.size()), true);
        if (st != 0) return st;
      }
    }
    // Only an empty stream takes the field's format; held data keeps its own.
    if (s->length == 0 && f->stFormat != 0) s->format = f->stFormat;
  }
  return 0;
}

void CopyDefinition(TWFieldImpl* dst, const TWFieldImpl* src) {
  // Copies format and flag words only; type, size, count, storage, references and list ownership
  // stay dst's.
  dst->flags = src->flags;
  dst->virtualCode = src->virtualCode;
  dst->numFlags = src->numFlags;
  dst->numSize = src->numSize;
  dst->numPrecision = src->numPrecision;
  dst->numScale = src->numScale;
  dst->dtFlags = src->dtFlags;
  dst->dtSize = src->dtSize;
  dst->stFlags = src->stFlags;
  dst->stMaxLength = src->stMaxLength;
  dst->stFormat = src->stFormat;
}

// dst (same type and count as src) takes src's values and null words; each value stream takes
// the words of src's, so a copy is exact even where a connector filled a stream beyond them.
[[nodiscard]] uint32_t CopyValues(TWFieldImpl* dst, const TWFieldImpl* src) {
  if (!IsStreamType(src->type)) {
    // Scalars and null words copy as raw bytes, which needs equal type and count.
    if (src->count != 0 && src->size != 0)
      std::memcpy(dst->values.get(), src->values.get(), size_t{src->count} * src->size);
    std::memcpy(dst->nulls.get(), src->nulls.get(), size_t{src->count} * sizeof(int32_t));
    return 0;
  }
  for (uint32_t i = 1; i <= src->count; ++i) {
    TWStream* d = StreamSlot(dst, i);
    const TWStream* s = StreamSlot(src, i);
    TWStreamDataFree(d);
    d->maxLength = s->maxLength;
    // The private high bits are not copied.
    d->flags = s->flags & ~kPrivateStreamBits;
    d->format = s->format;
    d->length = 0;
    dst->nulls[i - 1] = src->nulls[i - 1];
    if (s->length != 0 && s->format != 0) {
      // A failure stops the copy with this slot empty and later slots not yet copied.
      if (uint32_t st = StoreBytes(d, s->format, s->data, s->length, true)) return st;
    }
  }
  return 0;
}

}  // namespace

// ---- internal interface

TWFieldImpl::~TWFieldImpl() {
  // The magic word is overwritten first, then each slot's stream data freed; the values and null
  // arrays go with their unique_ptrs.
  magic = twfc::kDeadMagic;
  if (IsStreamType(type) && values) {
    for (uint32_t i = 1; i <= count; ++i) TWStreamDataFree(StreamSlot(this, i));
  }
}

namespace twfc {

TWFieldImpl* NewField(uint32_t type, uint32_t count, uint32_t flags, bool listOwned) {
  // A std::bad_alloc from AllocStorage frees the half-built field through the unique_ptr.
  std::unique_ptr<TWFieldImpl> f(new TWFieldImpl);
  AllocStorage(type, count, &f->values, &f->nulls);
  f->type = type;
  f->size = TypeSize(type);
  f->count = count;
  f->flags = flags;
  f->listOwned = listOwned;
  return f.release();
}

void Release(TWFieldImpl* f) {
  // Drops one reference; whichever call drops the last deletes the field.
  if (f != nullptr && f->refs.fetch_sub(1, std::memory_order_acq_rel) == 1) delete f;
}

uint32_t CloneField(const TWFieldImpl* source, TWFieldImpl** out) {
  // A clone is always list-owned, so TWFieldFree refuses it.
  std::unique_ptr<TWFieldImpl> f(NewField(source->type, source->count, source->flags, true));
  CopyDefinition(f.get(), source);
  // On failure the unique_ptr frees the partial clone and out is not written.
  if (uint32_t st = CopyValues(f.get(), source)) return st;
  *out = f.release();
  return 0;
}

}  // namespace twfc

// ---- the API

extern "C" {

TW_API uint32_t TWFieldAlloc(TWFIELD* field, uint32_t type, uint32_t valueCount) {
  return tw::guard([&]() -> uint32_t {
    if (field == nullptr) return TWFAIL_NULL_RESULT;
    *field = TWNULLHANDLE;
    if (type < TWTYPE_INT || type > TWTYPE_MAX) return TWFAIL_INVALID_TYPE;
    if (valueCount == 0) return TWFAIL_ZERO_COUNT;
    *field = twfc::NewField(type, valueCount, 0, false);
    return 0;
  });
}

TW_API uint32_t TWFieldFree(TWFIELD field) {
  return tw::guard([&]() -> uint32_t {
    // Freeing the null handle is a no-op.
    if (field == TWNULLHANDLE) return 0;
    if (!FieldOk(field) || field->listOwned) return TWFAIL_INVALID_FIELD;
    twfc::Release(field);
    return 0;
  });
}

TW_API uint32_t TWFieldCompare(TWFIELD field, uint32_t thisIndex, TWFIELD base, uint32_t baseIndex,
                               uint32_t valueCount, uint32_t flags, int32_t* result) {
  return tw::guard([&]() -> uint32_t {
    // Both runs are checked before result, so a bad run is reported even with a null result
    // pointer.
    if (uint32_t st = CheckRun(field, thisIndex, valueCount)) return st;
    if (uint32_t st = CheckRun(base, baseIndex, valueCount)) return st;
    if (result == nullptr) return TWFAIL_NULL_RESULT;
    // Accepted: the low byte plus TWCOMPAREF_FORMAT and TWCOMPAREF_TRIM_BLANK.
    if (flags & ~uint32_t{0xFF | TWCOMPAREF_FORMAT | TWCOMPAREF_TRIM_BLANK})
      return TWFAIL_INVALID_FLAGS;
    // Low precision is spelled out as its three flags.
    if (flags & kCompareLowBits)
      flags |= TWCOMPAREF_NO_ZONE | TWCOMPAREF_SECOND | TWCOMPAREF_FLOAT_PREC;
    // A mismatch known from declared types and formats fails before any value is read.
    if (PairKind(field->type, DeclaredFormat(field), base->type, DeclaredFormat(base)) ==
        Kind::kMismatch)
      return TWFAIL_TYPE_MISMATCH;
    int32_t r = 0;
    // Pairs compare like a key: the first pair that differs decides, and a run equal throughout
    // gives 0.
    for (uint32_t k = 0; k < valueCount && r == 0; ++k) {
      if (uint32_t st = CompareOne(field, thisIndex + k, base, baseIndex + k, flags, &r)) return st;
    }
    *result = r;
    return 0;
  });
}

TW_API uint32_t TWFieldConvert(TWFIELD field, uint32_t thisIndex, TWFIELD source,
                               uint32_t sourceIndex, uint32_t valueCount) {
  return tw::guard([&]() -> uint32_t {
    if (uint32_t st = CheckRun(field, thisIndex, valueCount)) return st;
    if (uint32_t st = CheckRun(source, sourceIndex, valueCount)) return st;
    // Within one field, a run moving up is copied from its end so that no value is read after
    // it was overwritten.
    bool backward = field == source && thisIndex > sourceIndex;
    // Example: slots 1 to 3 into 2 to 4 of one field copy 3→4, 2→3, then 1→2, each from a value
    // not yet overwritten.
    for (uint32_t n = 0; n < valueCount; ++n) {
      uint32_t k = backward ? valueCount - 1 - n : n;
      uint32_t to = thisIndex + k, from = sourceIndex + k;
      // A slot converted onto itself is left as it is.
      if (field == source && to == from) continue;
      if (source->nulls[from - 1] != 0) {
        MakeNull(field, to);
        continue;
      }
      // Same scalar type: raw bytes, no conversion.
      if (field->type == source->type && !IsStreamType(field->type)) {
        std::memcpy(SlotPtr(field, to), SlotPtr(source, from), field->size);
        field->nulls[to - 1] = 0;
        continue;
      }
      // A failure stops the run; slots already converted keep their new values.
      if (uint32_t st = StoreValue(field, to, ReadSlot(source, from))) return st;
    }
    return 0;
  });
}

TW_API uint32_t TWFieldCopy(TWFIELD field, TWFIELD source) {
  return tw::guard([&]() -> uint32_t {
    if (!FieldOk(field) || !FieldOk(source)) return TWFAIL_INVALID_FIELD;
    // Copying a field onto itself changes nothing.
    if (field == source) return 0;
    // Same shape: values are replaced in place, then the definition.
    if (field->type == source->type && field->count == source->count) {
      if (uint32_t st = CopyValues(field, source)) return st;
      CopyDefinition(field, source);
      return 0;
    }
    // A list-owned field keeps its shape, so another type or count cannot come in.
    if (field->listOwned)
      return field->type != source->type ? TWFAIL_INVALID_CONVERT : TWFAIL_RECORD_COUNT;
    // A standalone field takes source's shape; its old values leave with the temporary.
    std::unique_ptr<TWFieldImpl> fresh(twfc::NewField(source->type, source->count, 0, false));
    // Values fill fresh storage first, so a failure leaves field as it was.
    if (uint32_t st = CopyValues(fresh.get(), source)) return st;
    // Type, size and count move with the arrays, so fresh's destructor frees the old stream data
    // with the old type and count.
    std::swap(field->type, fresh->type);
    std::swap(field->size, fresh->size);
    std::swap(field->count, fresh->count);
    std::swap(field->values, fresh->values);
    std::swap(field->nulls, fresh->nulls);
    CopyDefinition(field, source);
    return 0;
  });
}

TW_API uint32_t TWFieldGetBuffer(TWFIELD field, uint32_t index, void** value, int32_t** isNull) {
  // The pointers lead straight into storage and stay valid until it is replaced, as TWFieldCopy
  // does when the shape changes.
  return tw::guard([&]() -> uint32_t {
    if (uint32_t st = CheckValue(field, index)) return st;
    if (value) *value = SlotPtr(field, index);
    if (isNull) *isNull = &field->nulls[index - 1];
    return 0;
  });
}

// TWFieldGetInt, TWFieldSetInt, ... TWFieldGetDatetime, TWFieldSetDatetime.
#define TW_FIELD_TYPED(Name, T, type)                                                          \
  TW_API uint32_t TWFieldGet##Name(TWFIELD field, uint32_t index, T* value, int32_t* isNull) { \
    return GetTyped(field, index, value, isNull, type);                                        \
  }                                                                                            \
  TW_API uint32_t TWFieldSet##Name(TWFIELD field, uint32_t index, const T* value) {            \
    return SetTyped(field, index, value, type);                                                \
  }
// Expands TW_FIELD_TYPED once per entry of TW_SCALAR_TYPES, giving a getter and a setter for each
// scalar type.
TW_SCALAR_TYPES(TW_FIELD_TYPED)
#undef TW_FIELD_TYPED

TW_API uint32_t TWFieldGetStream(TWFIELD field, uint32_t index, uint32_t format, TWStream* dest,
                                 int32_t* isNull) {
  return tw::guard([&]() -> uint32_t {
    if (uint32_t st = CheckValue(field, index)) return st;
    if (dest == nullptr) return TWFAIL_NULL_RESULT;
    // A null value empties dest and reports isNull 1.
    if (field->nulls[index - 1] != 0) {
      TWStreamDataFree(dest);
      if (isNull) *isNull = 1;
      return 0;
    }
    Value v = ReadSlot(field, index);
    // A scalar asked for with format 0 becomes native text; a stream with format 0 is copied in
    // its own format.
    if (format == 0 && !IsStreamType(v.type)) format = TWSTREAMFMT_NATIVE;
    // dest follows its own capacity rules; the field's TWFIELDF_TRUNC_DATA does not cut it.
    if (uint32_t st = WriteStream(v, format, dest, field->flags, false)) return st;
    if (isNull) *isNull = 0;
    return 0;
  });
}

TW_API uint32_t TWFieldSetStream(TWFIELD field, uint32_t index, const TWStream* value) {
  return tw::guard([&]() -> uint32_t {
    if (uint32_t st = CheckValue(field, index)) return st;
    if (value == nullptr) return TWFAIL_NULL_BUFFER;
    // An empty stream may lack data, but any length needs data.
    if (value->length != 0 && value->data == nullptr) return TWFAIL_NULL_BUFFER;
    Value v;
    v.type = TWTYPE_TEXT;
    v.s = value;
    // The format's binary bit, not the field, decides whether the value is passed as TEXT or
    // BINARY.
    if (value->format & TWSTREAMFMTF_BINARY) v.type = TWTYPE_BINARY;
    return StoreValue(field, index, v);
  });
}

TW_API uint32_t TWFieldSetNull(TWFIELD field, uint32_t index, int32_t isNull) {
  return tw::guard([&]() -> uint32_t {
    if (uint32_t st = CheckValue(field, index)) return st;
    // Setting null frees stream data or zeroes a scalar; clearing it only resets the null word and
    // keeps whatever the slot holds.
    if (isNull != 0) {
      MakeNull(field, index);
    } else {
      field->nulls[index - 1] = 0;
    }
    return 0;
  });
}

TW_API int32_t TWFieldIsNull(TWFIELD field, uint32_t index) {
  return tw::guard_value<int32_t>(1, [&]() -> int32_t {
    // A bad handle or index reads as null rather than as an error.
    if (!FieldOk(field) || index == 0 || index > field->count) return 1;
    return field->nulls[index - 1] != 0 ? 1 : 0;
  });
}

TW_API uint32_t TWFieldGetType(TWFIELD field) {
  // These getters answer 0 for an invalid handle.
  return FieldOk(field) ? field->type : 0;
}
TW_API uint32_t TWFieldGetTypeSize(TWFIELD field) {
  return FieldOk(field) ? field->size : 0;
}
TW_API uint32_t TWFieldGetValueCount(TWFIELD field) {
  return FieldOk(field) ? field->count : 0;
}
TW_API uint32_t TWFieldGetFlags(TWFIELD field) {
  return FieldOk(field) ? field->flags : 0;
}
TW_API uint32_t TWFieldGetVirtualCode(TWFIELD field) {
  return FieldOk(field) ? field->virtualCode : 0;
}

TW_API uint32_t TWFieldSetFlags(TWFIELD field, uint32_t flags) {
  if (!FieldOk(field)) return TWFAIL_INVALID_FIELD;
  // Flags outside twfc::kFieldFlagsMask fail and leave the field's flags unchanged.
  if (flags & ~twfc::kFieldFlagsMask) return TWFAIL_INVALID_FLAGS;
  field->flags = flags;
  return 0;
}

TW_API uint32_t TWFieldSetVirtualCode(TWFIELD field, uint32_t code) {
  if (!FieldOk(field)) return TWFAIL_INVALID_FIELD;
  // Bits outside TWMASK_LINK_CODE are dropped without an error.
  field->virtualCode = code & TWMASK_LINK_CODE;
  return 0;
}

TW_API uint32_t TWFieldSetFormatNumber(TWFIELD field, uint32_t flags, uint32_t size,
                                       uint32_t precision, int32_t scale) {
  if (!FieldOk(field)) return TWFAIL_INVALID_FIELD;
  // Only the flags are checked; size, precision and scale are stored as given and read by
  // HoldingOf under TWCOMPAREF_FORMAT.
  if (flags & ~kNumberFlagsMask) return TWFAIL_INVALID_FLAGS;
  field->numFlags = flags;
  field->numSize = size;
  field->numPrecision = precision;
  field->numScale = scale;
  return 0;
}

TW_API uint32_t TWFieldGetFormatNumber(TWFIELD field, uint32_t* flags, uint32_t* size,
                                       uint32_t* precision, int32_t* scale) {
  if (!FieldOk(field)) return TWFAIL_INVALID_FIELD;
  if (flags) *flags = field->numFlags;
  if (size) *size = field->numSize;
  if (precision) *precision = field->numPrecision;
  if (scale) *scale = field->numScale;
  return 0;
}

TW_API uint32_t TWFieldSetFormatDatetime(TWFIELD field, uint32_t flags, uint32_t size) {
  if (!FieldOk(field)) return TWFAIL_INVALID_FIELD;
  constexpr uint32_t both = TWDATETIMEF_NO_DATE | TWDATETIMEF_NO_TIME;
  constexpr uint32_t units = TWDATETIMEF_SECOND | TWDATETIMEF_TENTH;
  // A source with neither half, or with two time units, describes nothing.
  if ((flags & ~(both | units)) != 0 || (flags & both) == both || (flags & units) == units)
    return TWFAIL_INVALID_FLAGS;
  // The unit and halves set here decide how CompareHeldDatetimes rounds and which halves text and
  // lists show.
  field->dtFlags = flags;
  field->dtSize = size;
  return 0;
}

TW_API uint32_t TWFieldGetFormatDatetime(TWFIELD field, uint32_t* flags, uint32_t* size) {
  if (!FieldOk(field)) return TWFAIL_INVALID_FIELD;
  if (flags) *flags = field->dtFlags;
  if (size) *size = field->dtSize;
  return 0;
}

TW_API uint32_t TWFieldSetFormatStream(TWFIELD field, uint32_t flags, uint32_t maxLength,
                                       uint32_t format) {
  return tw::guard([&]() -> uint32_t {
    if (!FieldOk(field)) return TWFAIL_INVALID_FIELD;
    if (flags & ~kStreamFlagsMask) return TWFAIL_INVALID_FLAGS;
    // A fixed-width stream needs a nonzero maxLength.
    if ((flags & TWSTREAMF_FIXED) && maxLength == 0) return TWFAIL_FIXED_LENGTH;
    // The words are stored before StampStreams runs, so if it fails the field keeps them with some
    // streams not yet restamped.
    field->stFlags = flags;
    field->stMaxLength = maxLength;
    field->stFormat = format;
    // Existing value streams take the new words at once.
    return StampStreams(field);
  });
}

TW_API uint32_t TWFieldGetFormatStream(TWFIELD field, uint32_t* flags, uint32_t* maxLength,
                                       uint32_t* format) {
  if (!FieldOk(field)) return TWFAIL_INVALID_FIELD;
  if (flags) *flags = field->stFlags;
  if (maxLength) *maxLength = field->stMaxLength;
  if (format) *format = field->stFormat;
  return 0;
}

}  // extern "C"
