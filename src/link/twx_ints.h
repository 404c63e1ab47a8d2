// Integer columns made from integer fields: a plain integer field is sized by the bytes of
// its source, never by the digit count a describe gave it (an ODBC INTEGER is described with
// 9 digits yet holds 10), so a made column holds every value its source column can.
#ifndef TW_LINK_TWX_INTS_H_
#define TW_LINK_TWX_INTS_H_

#include <cstdint>

#include "flowcore.h"

namespace twx {

// Whether an INT field mirrors a decimal column (NUMERIC or DECIMAL in its source), whose
// precision is a real limit of its values.
inline bool IsDecimalInteger(uint32_t numberFlags) {
  return (numberFlags & (TWNUMBERF_NUMERIC | TWNUMBERF_DECIMAL)) != 0;
}

// The bits a signed column needs for every value of a plain integer of byteSize bytes: 0, 3
// and anything unusual are the engine's own 32-bit integer; an unsigned source needs a bit
// more.
inline uint32_t SignedBitsOfInteger(uint32_t byteSize, uint32_t numberFlags) {
  const uint32_t bytes = byteSize == 1 || byteSize == 2 || byteSize == 8 ? byteSize : 4;
  return bytes * 8 + ((numberFlags & TWNUMBERF_UNSIGNED) != 0 ? 1 : 0);
}

// The decimal digits of the widest value of a plain integer of byteSize bytes (a 4-byte one
// reaches 2147483647: 10 digits).
inline uint32_t DigitsOfInteger(uint32_t byteSize, uint32_t numberFlags) {
  switch (SignedBitsOfInteger(byteSize, numberFlags)) {
    case 8:
    case 9:
      return 3;
    case 16:
    case 17:
      return 5;
    case 32:
    case 33:
      return 10;
    case 64:
      return 19;
    default:
      return 20;
  }
}

// The decimal digits of value.
inline uint32_t DigitsOf(int64_t value) {
  uint64_t magnitude = value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
  uint32_t digits = 1;
  while (magnitude >= 10) {
    magnitude /= 10;
    ++digits;
  }
  return digits;
}

}  // namespace twx

#endif  // TW_LINK_TWX_INTS_H_
