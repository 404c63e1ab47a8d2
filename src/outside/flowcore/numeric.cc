// Numeric values: up to 88 decimal digits with a scale from -127 to 127, kept as a 352-bit
// binary magnitude. Arithmetic runs on base-10^9 limbs, wide enough for two operands whose
// scales lie 254 digits apart; nothing here allocates.
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <system_error>

#include "flowcore.h"
#include "tw/guard.h"
#include "value_text.h"

namespace twcore {
namespace {

// Each limb holds nine decimal digits (0 to 999999999), so a limb times any multiplier used here,
// plus a carry, fits in 64 bits.
constexpr uint32_t kBase = 1000000000;
constexpr int kMaxDigits = TWMAX_NUMERIC_PREC;
constexpr int kMaxScale = TWMAX_NUMERIC_SCALE;
// Fifty limbs give 450 digits of room: an 88-digit magnitude shifted up by the widest scale gap of
// 254 places needs 342 digits, plus carries.
constexpr int kLimbs = 50;
// Eleven 32-bit words make the 352-bit binary magnitude stored in a TWNumeric.
constexpr int kWords = 11;
// Indexed by k % 9 to shift by fewer digits than one limb; the last entry equals kBase.
constexpr uint32_t kPow10[10] = {1,      10,      100,      1000,      10000,
                                 100000, 1000000, 10000000, 100000000, 1000000000};

// An unsigned decimal magnitude, least significant limb first; n == 0 is zero.
struct Dec {
  // Only the first n limbs are meaningful; the rest are never initialized, so every routine bounds
  // its reads by n.
  uint32_t limb[kLimbs];
  int n = 0;

  bool zero() const { return n == 0; }
  // Keeps the top limb non-zero, which Cmp relies on when it orders magnitudes by limb count
  // first, and makes n == 0 the only zero.
  void trim() {
    while (n > 0 && limb[n - 1] == 0) --n;
  }
};

// Nine digits per full limb plus the digits of the top limb. Example: limbs {5, 12} give 9 + 2 =
// 11 digits (12000000005).
int Digits(const Dec& d) {
  if (d.n == 0) return 0;
  int k = 1;
  for (uint32_t top = d.limb[d.n - 1]; top >= 10; top /= 10) ++k;
  return (d.n - 1) * 9 + k;
}

// Multiplies by m no larger than kBase, so the final carry is below kBase and fits in one new
// limb. A zero Dec (n == 0) stays zero.
void MulSmall(Dec& d, uint32_t m) {
  uint64_t carry = 0;
  for (int i = 0; i < d.n; ++i) {
    uint64_t cur = uint64_t{d.limb[i]} * m + carry;
    d.limb[i] = static_cast<uint32_t>(cur % kBase);
    carry = cur / kBase;
  }
  if (carry != 0) d.limb[d.n++] = static_cast<uint32_t>(carry);
}

// Stops as soon as the carry dies out; on a zero Dec a non-zero v becomes the single limb, so v
// must be below kBase.
void AddSmall(Dec& d, uint32_t v) {
  uint64_t carry = v;
  for (int i = 0; i < d.n && carry != 0; ++i) {
    uint64_t cur = uint64_t{d.limb[i]} + carry;
    d.limb[i] = static_cast<uint32_t>(cur % kBase);
    carry = cur / kBase;
  }
  if (carry != 0) d.limb[d.n++] = static_cast<uint32_t>(carry);
}

// Long division from the top limb down; returns the remainder. Example: {0, 1} (10^9) divided by
// 10 gives limb 10^8, remainder 0, and trim drops the emptied top limb.
uint32_t DivSmall(Dec& d, uint32_t m) {
  uint64_t rem = 0;
  for (int i = d.n - 1; i >= 0; --i) {
    uint64_t cur = rem * kBase + d.limb[i];
    d.limb[i] = static_cast<uint32_t>(cur / m);
    rem = cur % m;
  }
  d.trim();
  return static_cast<uint32_t>(rem);
}

// d *= 10^k; the caller has checked that the result fits the limbs.
void ShiftUp(Dec& d, int k) {
  // Whole limbs move up by memmove (the ranges overlap) and are zero-filled, then the leftover k %
  // 9 digits go through MulSmall. Example: k = 11 moves one limb up, then multiplies by 100.
  if (d.zero() || k <= 0) return;
  int whole = k / 9;
  if (whole > 0) {
    std::memmove(d.limb + whole, d.limb, sizeof(uint32_t) * d.n);
    std::memset(d.limb, 0, sizeof(uint32_t) * whole);
    d.n += whole;
  }
  if (k % 9 != 0) MulSmall(d, kPow10[k % 9]);
}

// d /= 10^k, truncated.
void TruncDown(Dec& d, int64_t k) {
  // k is 64-bit because scale gaps can exceed the int range before fitting; dropping as many whole
  // limbs as there are leaves zero.
  if (k <= 0) return;
  if (k / 9 >= d.n) {
    d.n = 0;
    return;
  }
  int whole = static_cast<int>(k / 9);
  if (whole > 0) {
    std::memmove(d.limb, d.limb + whole, sizeof(uint32_t) * (d.n - whole));
    d.n -= whole;
  }
  if (k % 9 != 0) DivSmall(d, kPow10[k % 9]);
}

// d /= 10^k, rounded half away from zero (on a magnitude: half up).
void RoundDown(Dec& d, int64_t k) {
  // Truncates all but the last dropped digit, which alone decides rounding. Example: 12355 with k
  // = 2 becomes 1235, then 123 remainder 5, rounded up to 124; 12345 gives 123.
  if (k <= 0) return;
  TruncDown(d, k - 1);
  if (DivSmall(d, 10) >= 5) AddSmall(d, 1);
}

// Both operands must be trimmed; equal lengths fall through to limb-by-limb comparison from the
// top.
int Cmp(const Dec& a, const Dec& b) {
  if (a.n != b.n) return a.n < b.n ? -1 : 1;
  for (int i = a.n - 1; i >= 0; --i)
    if (a.limb[i] != b.limb[i]) return a.limb[i] < b.limb[i] ? -1 : 1;
  return 0;
}

// Limb sums stay below 2 * 10^9, which fits in uint32, so the carry test needs no wider type.
void Add(Dec& a, const Dec& b) {
  uint32_t carry = 0;
  int n = a.n > b.n ? a.n : b.n;
  for (int i = 0; i < n; ++i) {
    uint32_t x = i < a.n ? a.limb[i] : 0;
    uint32_t y = i < b.n ? b.limb[i] : 0;
    uint32_t s = x + y + carry;
    carry = s >= kBase;
    a.limb[i] = carry ? s - kBase : s;
  }
  a.n = n;
  if (carry) a.limb[a.n++] = 1;
}

// a -= b where a >= b.
void Sub(Dec& a, const Dec& b) {
  int64_t borrow = 0;
  // Loops over a's limbs only: with a >= b, b has no more limbs than a and the last borrow is
  // zero.
  for (int i = 0; i < a.n; ++i) {
    int64_t s = int64_t{a.limb[i]} - (i < b.n ? b.limb[i] : 0) - borrow;
    borrow = s < 0;
    a.limb[i] = static_cast<uint32_t>(borrow ? s + kBase : s);
  }
  a.trim();
}

// d = 10^e.
void SetPow10(Dec& d, int e) {
  // Example: e = 10 gives two limbs, {0, 10}.
  d.n = e / 9 + 1;
  std::memset(d.limb, 0, sizeof(uint32_t) * d.n);
  d.limb[d.n - 1] = kPow10[e % 9];
}

// d = 10^e - 1.
void SetNines(Dec& d, int e) {
  // Example: e = 3 gives 1000 - 1 = 999.
  SetPow10(d, e);
  Dec one;
  one.limb[0] = 1;
  one.n = 1;
  Sub(d, one);
}

// Checks the digit count, then that the low limbs are zero, then the top limb. Example: e = 10
// requires 11 digits, limb 0 equal to 0 and limb 1 equal to 10.
bool IsPow10(const Dec& d, int e) {
  if (Digits(d) != e + 1) return false;
  for (int i = 0; i < d.n - 1; ++i)
    if (d.limb[i] != 0) return false;
  return d.limb[d.n - 1] == kPow10[e % 9];
}

// The value is mag * 10^-scale; scale is 64-bit so that exponents read from text fit before Fit
// brings them into range.
struct Num {
  bool neg = false;
  int64_t scale = 0;
  Dec mag;
};

// |v| <= 10^127.
bool WithinLimit(const Num& v) {
  // Tests mag <= 10^(127 + scale). A negative e means any non-zero mag times 10^-scale exceeds
  // 10^127. Example: scale -125 gives e = 2, so 99 and 100 pass and 101 fails.
  if (v.mag.zero()) return true;
  int64_t e = kMaxScale + v.scale;
  if (e < 0) return false;
  int d = Digits(v.mag);
  return d <= e || (d == e + 1 && IsPow10(v.mag, static_cast<int>(e)));
}

// A declaration read from a record that is about to receive a value. A head that is not a
// valid declaration counts as none.
struct Declared {
  int precision = 0;
  int scale = 0;
};
// The head keeps the signed scale in its low byte and the precision in the next byte; bits 16 to
// 30 must be clear and bit 31 (the sign) is ignored. Precision 0 means no declaration.
Declared DeclaredOf(const TWNumeric& v) {
  Declared d;
  int precision = static_cast<int>((v.head >> 8) & 0xFF);
  int scale = static_cast<int8_t>(v.head & 0xFF);
  if ((v.head & 0x7FFF0000u) == 0 && precision >= 1 && precision <= kMaxDigits && scale != -128) {
    d.precision = precision;
    d.scale = scale;
  }
  return d;
}

// Validates the head, then turns the binary words into base-10^9 limbs by repeatedly dividing the
// word array by kBase, each remainder becoming the next limb, least significant first. Values with
// more than 88 digits, more than the declared precision or beyond 10^127 are rejected.
bool Decode(const TWNumeric& v, Num* out, int* precision) {
  int scale = static_cast<int8_t>(v.head & 0xFF);
  int prec = static_cast<int>((v.head >> 8) & 0xFF);
  if (scale == -128 || prec > kMaxDigits || (v.head & 0x7FFF0000u) != 0) return false;
  uint32_t w[kWords];
  // Works on a copy because the division overwrites the words.
  std::memcpy(w, v.magnitude, sizeof w);
  Dec& d = out->mag;
  d.n = 0;
  int top = kWords;
  while (top > 0 && w[top - 1] == 0) --top;
  while (top > 0) {
    if (d.n == 13) return false;  // 13 limbs hold more than 88 digits already
    uint64_t rem = 0;
    for (int i = top - 1; i >= 0; --i) {
      // rem is below kBase, under 2^30, so shifting it by 32 and adding a word fits in 64 bits.
      uint64_t cur = (rem << 32) | w[i];
      w[i] = static_cast<uint32_t>(cur / kBase);
      rem = cur % kBase;
    }
    d.limb[d.n++] = static_cast<uint32_t>(rem);
    while (top > 0 && w[top - 1] == 0) --top;
  }
  d.trim();
  int digits = Digits(d);
  if (digits > kMaxDigits || (prec != 0 && digits > prec)) return false;
  out->scale = scale;
  // A negative sign on a zero magnitude is dropped, so zero always reads as positive.
  out->neg = (v.head >> 31) != 0 && !d.zero();
  if (!WithinLimit(*out)) return false;
  if (precision != nullptr) *precision = prec;
  return true;
}

// Horner's rule in base 2^32: for each limb from the top, the word array is multiplied by kBase
// and the limb is added as the initial carry.
void Encode(const Num& v, int precision, TWNumeric* out) {
  uint32_t w[kWords] = {};
  for (int i = v.mag.n - 1; i >= 0; --i) {
    uint64_t carry = v.mag.limb[i];
    for (int j = 0; j < kWords; ++j) {
      uint64_t cur = uint64_t{w[j]} * kBase + carry;
      w[j] = static_cast<uint32_t>(cur);
      carry = cur >> 32;
    }
  }
  // Scale as a two's-complement byte, precision in the next byte, and the sign bit only for a
  // non-zero magnitude.
  out->head = static_cast<uint32_t>(static_cast<uint8_t>(static_cast<int8_t>(v.scale))) |
              (static_cast<uint32_t>(precision) << 8) | (v.neg && !v.mag.zero() ? 0x80000000u : 0u);
  std::memcpy(out->magnitude, w, sizeof w);
}

// Brings v to a representable value: the declared scale and precision when there is a
// declaration, else its own scale with the fraction shortened to fit 88 digits.
// TWFAIL_OVERFLOW leaves v clamped: to the largest declared value, to 10^127, or (too many
// digits without a declaration) to the value rounded to 88 significant digits.
[[nodiscard]] uint32_t Fit(Num& v, Declared decl) {
  bool over = false;
  // Declared: rescale to S. Example (5,2): 123.456 (mag 123456, scale 3) rounds to 12346 at scale
  // 2, which fits; 1234.5 needs 5 + 1 = 6 digits and overflows.
  if (decl.precision > 0) {
    const int S = decl.scale;
    if (v.scale > S) {
      RoundDown(v.mag, v.scale - S);
    } else if (v.scale < S && !v.mag.zero()) {
      if (Digits(v.mag) + (S - v.scale) > decl.precision)
        over = true;
      else
        ShiftUp(v.mag, static_cast<int>(S - v.scale));
    }
    v.scale = S;
    // Rounding can add a digit: 999.995 at (5,2) becomes 100000, six digits, so it overflows.
    if (!over) over = Digits(v.mag) > decl.precision || !WithinLimit(v);
    if (over) {
      // Clamps to precision nines at scale S unless 10^127 is smaller. Example: S = -120,
      // precision 10: 127 - 120 = 7 < 10, so mag 10^7 at scale -120, i.e. 10^127. The sign is
      // kept.
      if (kMaxScale + S < decl.precision)
        SetPow10(v.mag, kMaxScale + S);
      else
        SetNines(v.mag, decl.precision);
    }
  } else {
    // Undeclared: more fraction digits than scale 127 allows are rounded off first.
    if (v.scale > kMaxScale) {
      RoundDown(v.mag, v.scale - kMaxScale);
      v.scale = kMaxScale;
    }
    // A zero may take any scale, so an out-of-range one is reset to fit the stored byte.
    if (v.mag.zero() && v.scale < -kMaxScale) v.scale = 0;
    // Only fraction digits may go to make room; integer digits beyond 88 are an overflow.
    for (int pass = 0; pass < 2 && Digits(v.mag) > kMaxDigits && v.scale > 0; ++pass) {
      int64_t drop = Digits(v.mag) - kMaxDigits;
      // Only fraction digits are dropped here, so the integer part is never rounded in this loop.
      if (drop > v.scale) drop = v.scale;
      RoundDown(v.mag, drop);
      v.scale -= drop;
    }
    if (!WithinLimit(v)) {
      over = true;
      // Clamps to 10^127 as magnitude 1 at scale -127.
      SetPow10(v.mag, 0);
      v.scale = -kMaxScale;
    } else if (Digits(v.mag) > kMaxDigits) {
      over = true;
      for (int pass = 0; pass < 2 && Digits(v.mag) > kMaxDigits; ++pass) {
        int drop = Digits(v.mag) - kMaxDigits;
        RoundDown(v.mag, drop);
        v.scale -= drop;
      }
    }
  }
  // A value rounded to zero loses its sign.
  if (v.mag.zero()) v.neg = false;
  return over ? TWFAIL_OVERFLOW : TWSUCCESS;
}

// The number read from text, before fitting. Without a declaration a negative scale (an
// exponent) is widened to 0 when the digits allow, so "1e3" reads as 1000 with scale 0.
void FromScanned(const Scanned& s, bool declared, Num* v) {
  v->neg = s.neg;
  v->scale = -s.exponent;
  Dec& d = v->mag;
  d.n = 0;
  for (int i = 0; i < s.count; ++i) {
    if (d.n == 0) {
      d.limb[0] = 0;
      d.n = 1;
    }
    MulSmall(d, 10);
    AddSmall(d, s.digits[i]);
  }
  d.trim();
  // Example: "1e3" gives digit {1} and scale -3; 1 + 3 = 4 digits fits, so mag 1000 at scale 0. A
  // declared read leaves rescaling to Fit.
  if (!declared && v->scale < 0 && (d.zero() || Digits(d) - v->scale <= kMaxDigits)) {
    ShiftUp(d, static_cast<int>(-v->scale));
    v->scale = 0;
  }
}

[[nodiscard]] uint32_t FromDouble(double f, Declared decl, Num* v) {
  if (!std::isfinite(f)) return TWFAIL_INVALID_FLOAT;
  v->neg = f < 0;
  v->mag.n = 0;
  double a = std::fabs(f);
  // Beyond the maximum: magnitude 10 at scale -127 is 10^128, which Fit clamps and reports as
  // overflow.
  if (a > TWMAX_NUMERIC_PVALUE) {
    // Certainly beyond the limit: let Fit clamp it.
    SetPow10(v->mag, 1);
    v->scale = -kMaxScale;
    return Fit(*v, decl);
  }
  // Below the minimum: zero at the declared scale, or at 0, with no error.
  if (a < TWMIN_NUMERIC_PVALUE) {
    v->neg = false;
    v->scale = decl.precision > 0 ? decl.scale : 0;
    return TWSUCCESS;
  }
  // Scientific form with TWMAX_FLOAT_PREC significant digits, scanned with PlainIntl so the '.'
  // always parses whatever the platform format.
  char buf[40];
  auto res =
      std::to_chars(buf, buf + sizeof buf, f, std::chars_format::scientific, TWMAX_FLOAT_PREC - 1);
  Scanned s;
  if (!ScanNumber(std::string_view(buf, res.ptr - buf), PlainIntl(), {.exponent = true}, &s))
    return TWFAIL_INVALID_FLOAT;
  // Trailing mantissa zeros move into the exponent: 1.5 scans as 1, 5, 0, ... and ends as digits
  // 15 with exponent -1.
  while (s.count > 1 && s.digits[s.count - 1] == 0) {
    --s.count;
    ++s.exponent;
  }
  FromScanned(s, decl.precision > 0, v);
  return Fit(*v, decl);
}

// Writes the digits of a magnitude, most significant first; "0" for zero.
int DigitText(const Dec& d, char* out) {
  if (d.zero()) {
    out[0] = '0';
    return 1;
  }
  char* p = std::to_chars(out, out + 10, d.limb[d.n - 1]).ptr;
  for (int i = d.n - 2; i >= 0; --i) {
    uint32_t l = d.limb[i];
    for (int j = 8; j >= 0; --j) {
      p[j] = static_cast<char>('0' + l % 10);
      l /= 10;
    }
    p += 9;
  }
  return static_cast<int>(p - out);
}

// Examples: mag 12345 at scale 2 gives "123.45", mag 5 at scale 3 gives "0.005", mag 12 at scale
// -2 gives "1200", and zero at scale 2 gives "0.00".
size_t FormatNumeric(const Num& v, char* out) {
  char digits[kMaxDigits + 10];
  int nd = DigitText(v.mag, digits);
  char* p = out;
  if (v.neg) *p++ = '-';
  if (v.scale <= 0) {
    std::memcpy(p, digits, nd);
    p += nd;
    // Zero prints as a single "0" whatever its negative scale.
    if (!v.mag.zero())
      for (int64_t i = 0; i < -v.scale; ++i) *p++ = '0';
  } else if (nd > v.scale) {
    int whole = nd - static_cast<int>(v.scale);
    std::memcpy(p, digits, whole);
    p += whole;
    *p++ = '.';
    std::memcpy(p, digits + whole, nd - whole);
    p += nd - whole;
  } else {
    *p++ = '0';
    *p++ = '.';
    if (v.mag.zero()) nd = 0;
    for (int64_t i = 0; i < v.scale - nd; ++i) *p++ = '0';
    std::memcpy(p, digits, nd);
    p += nd;
  }
  return static_cast<size_t>(p - out);
}

// Builds "digits e -scale" text so that from_chars does the rounding to a double.
double DoubleFromNum(const Num& v) {
  if (v.mag.zero()) return 0.0;
  char buf[kMaxDigits + 24];
  char* p = buf;
  if (v.neg) *p++ = '-';
  p += DigitText(v.mag, p);
  *p++ = 'e';
  p = std::to_chars(p, buf + sizeof buf, -v.scale).ptr;
  double d = 0;
  std::from_chars(buf, p, d);
  return d;
}

// Aligns b to a's scale or the reverse, whichever is larger: both then share one scale.
void Align(Num& a, Num& b) {
  // The larger scale wins and the other magnitude is shifted up. Example: 1.5 (15, scale 1) and
  // 2.25 (225, scale 2) become 150 and 225 at scale 2. Decoded scales lie within ±127, so the
  // shift is at most 254 digits.
  if (a.scale < b.scale) {
    ShiftUp(a.mag, static_cast<int>(b.scale - a.scale));
    a.scale = b.scale;
  } else if (b.scale < a.scale) {
    ShiftUp(b.mag, static_cast<int>(a.scale - b.scale));
    b.scale = a.scale;
  }
}

// Takes copies because Align changes them. Differing signs decide at once; Decode never yields a
// negative zero, so that test is exact.
int CompareNums(Num a, Num b) {
  if (a.neg != b.neg) return a.neg ? -1 : 1;
  Align(a, b);
  int c = Cmp(a.mag, b.mag);
  return a.neg ? -c : c;
}

// Subtraction is addition of the negated b. With unlike signs, the smaller magnitude comes off the
// larger, which also gives the sign. Example: 3 + (-5) gives 5 - 3 = 2, negative.
[[nodiscard]] uint32_t Combine(TWNumeric* result, const TWNumeric* a, const TWNumeric* b,
                               bool subtract) {
  if (result == nullptr) return TWFAIL_NULL_RESULT;
  if (a == nullptr || b == nullptr) return TWFAIL_NULL_BUFFER;
  Num x;
  Num y;
  if (!Decode(*a, &x, nullptr) || !Decode(*b, &y, nullptr)) return TWFAIL_INVALID_NUMERIC;
  // Zero is not negated, so no negative zero reaches Fit.
  if (subtract && !y.mag.zero()) y.neg = !y.neg;
  Align(x, y);
  if (x.neg == y.neg) {
    Add(x.mag, y.mag);
  } else if (Cmp(x.mag, y.mag) >= 0) {
    Sub(x.mag, y.mag);
  } else {
    Sub(y.mag, x.mag);
    x.mag = y.mag;
    x.neg = y.neg;
  }
  // The declaration comes from the result record's current head. On overflow, Fit's status is
  // returned before Encode and the result keeps its old contents.
  Declared decl = DeclaredOf(*result);
  if (uint32_t st = Fit(x, decl)) return st;
  Encode(x, decl.precision, result);
  return TWSUCCESS;
}

}  // namespace
}  // namespace twcore

using twcore::Num;

extern "C" {

// The declaration is read from *value before it is overwritten. A number-list source goes through
// FromDouble, text through ScanNumber with the current international format.
TW_API uint32_t TWNumericFromStream(TWNumeric* value, const TWStream* stream) {
  return tw::guard([&]() -> uint32_t {
    if (value == nullptr) return TWFAIL_NULL_RESULT;
    twcore::Source src;
    if (uint32_t st = src.Open(stream)) return st;
    twcore::Declared decl = twcore::DeclaredOf(*value);
    Num v;
    uint32_t st = TWSUCCESS;
    if (src.kind() == twcore::Source::Kind::number) {
      st = twcore::FromDouble(src.number(), decl, &v);
      // A non-finite double is reported with the numeric error code here.
      if (st == TWFAIL_INVALID_FLOAT) return TWFAIL_INVALID_NUMERIC;
    } else if (src.kind() == twcore::Source::Kind::datetime) {
      return TWFAIL_INVALID_CONVERT;
    } else {
      twcore::Scanned s;
      if (!twcore::ScanNumber(src.text(), twcore::CurrentIntl(), {.exponent = true}, &s))
        return TWFAIL_INVALID_NUMERIC;
      twcore::FromScanned(s, decl.precision > 0, &v);
      st = twcore::Fit(v, decl);
    }
    // Reached only with success or overflow, so an overflowing input is still stored, clamped.
    twcore::Encode(v, decl.precision, value);
    return st;
  });
}

TW_API uint32_t TWStreamFromNumeric(TWStream* stream, const TWNumeric* value, uint32_t format) {
  return tw::guard([&]() -> uint32_t {
    if (stream == nullptr) return TWFAIL_NULL_RESULT;
    if (value == nullptr) return TWFAIL_NULL_BUFFER;
    Num v;
    if (!twcore::Decode(*value, &v, nullptr)) return TWFAIL_INVALID_NUMERIC;
    char buf[TWMAXLEN_NUMERIC_TEXT];
    size_t n = twcore::FormatNumeric(v, buf);
    double number = twcore::DoubleFromNum(v);
    // The double is passed along so that a number-list format can store it as a binary value.
    return twcore::WriteText(stream, format, std::string_view(buf, n), {.number = &number});
  });
}

}  // extern "C"

// A C++ overload with an output pointer; the extern "C" function of the same name below wraps it.
TW_API uint32_t TWFloatFromNumeric(double* value, const TWNumeric* numeric) {
  return tw::guard([&]() -> uint32_t {
    if (value == nullptr) return TWFAIL_NULL_RESULT;
    if (numeric == nullptr) return TWFAIL_NULL_BUFFER;
    Num v;
    if (!twcore::Decode(*numeric, &v, nullptr)) return TWFAIL_INVALID_NUMERIC;
    *value = twcore::DoubleFromNum(v);
    return TWSUCCESS;
  });
}

extern "C" {

TW_API double TWFloatFromNumeric(const TWNumeric* numeric) {
  double value = 0;  // stays 0 when there is no number to give
  // Any failure reads as 0.
  return TWFloatFromNumeric(&value, numeric) == TWSUCCESS ? value : 0;
}

TW_API uint32_t TWNumericFromFloat(TWNumeric* value, const double* source) {
  return tw::guard([&]() -> uint32_t {
    if (value == nullptr) return TWFAIL_NULL_RESULT;
    if (source == nullptr) return TWFAIL_NULL_BUFFER;
    twcore::Declared decl = twcore::DeclaredOf(*value);
    Num v;
    uint32_t st = twcore::FromDouble(*source, decl, &v);
    // Unlike the stream path, a non-finite double is returned as TWFAIL_INVALID_FLOAT; overflow is
    // still stored clamped.
    if (st != TWSUCCESS && st != TWFAIL_OVERFLOW) return st;
    twcore::Encode(v, decl.precision, value);
    return st;
  });
}

TW_API uint32_t TWNumericAdd(TWNumeric* result, const TWNumeric* a, const TWNumeric* b) {
  return tw::guard([&] { return twcore::Combine(result, a, b, false); });
}

TW_API uint32_t TWNumericSubtract(TWNumeric* result, const TWNumeric* a, const TWNumeric* b) {
  return tw::guard([&] { return twcore::Combine(result, a, b, true); });
}

TW_API uint32_t TWNumericClear(TWNumeric* value) {
  if (value == nullptr) return TWFAIL_NULL_RESULT;
  // An all-zero head means scale 0 and no declared precision, with a zero magnitude.
  std::memset(value, 0, sizeof *value);
  return TWSUCCESS;
}

TW_API uint32_t TWNumericCompare(const TWNumeric* value, const TWNumeric* base, int32_t* result) {
  return tw::guard([&]() -> uint32_t {
    if (result == nullptr) return TWFAIL_NULL_RESULT;
    if (value == nullptr || base == nullptr) return TWFAIL_NULL_BUFFER;
    Num a;
    Num b;
    if (!twcore::Decode(*value, &a, nullptr) || !twcore::Decode(*base, &b, nullptr))
      return TWFAIL_INVALID_NUMERIC;
    *result = twcore::CompareNums(a, b);
    return TWSUCCESS;
  });
}

TW_API uint32_t TWNumericCopy(TWNumeric* dest, const TWNumeric* source) {
  if (dest == nullptr) return TWFAIL_NULL_RESULT;
  if (source == nullptr) return TWFAIL_NULL_BUFFER;
  // memmove lets dest and source be the same record.
  std::memmove(dest, source, sizeof *dest);
  return TWSUCCESS;
}

TW_API uint32_t TWNumericCreate(TWNumeric* value, uint32_t precision, int32_t scale) {
  if (value == nullptr) return TWFAIL_NULL_RESULT;
  // TWSCALE_ZERO is taken as scale 0 before the range check.
  if (scale == TWSCALE_ZERO) scale = 0;
  if (precision > TWMAX_NUMERIC_PREC || scale < -TWMAX_NUMERIC_SCALE || scale > TWMAX_NUMERIC_SCALE)
    return TWFAIL_INVALID_NUMERIC;
  // Precision 0 is accepted and leaves the record without a declaration; the magnitude starts at
  // zero.
  std::memset(value, 0, sizeof *value);
  value->head =
      static_cast<uint32_t>(static_cast<uint8_t>(static_cast<int8_t>(scale))) | (precision << 8);
  return TWSUCCESS;
}

TW_API int32_t TWNumericGetPrecision(const TWNumeric* value) {
  return tw::guard_value<int32_t>(0, [&]() -> int32_t {
    if (value == nullptr) return 0;
    Num v;
    int precision = 0;
    if (!twcore::Decode(*value, &v, &precision)) return 0;
    // Undeclared: the digit count of the magnitude, with zero counting as one digit; undecodable
    // values give 0.
    if (precision != 0) return precision;
    int d = twcore::Digits(v.mag);
    return d == 0 ? 1 : d;
  });
}

TW_API int32_t TWNumericGetScale(const TWNumeric* value) {
  if (value == nullptr) return 0;
  // Reads the scale byte without validating the rest of the head.
  return static_cast<int8_t>(value->head & 0xFF);
}

}  // extern "C"
