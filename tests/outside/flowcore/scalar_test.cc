// Integers and doubles to and from text: syntax, limits, rounding, the international
// separators, and the stream formats a value can be read from or written into.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>

#include "flowcore.h"
#include "value_test_util.h"

namespace {

using twtest::Text;

// Sentinel start value for the integer table: a row expecting kUnset proves that a failed read
// leaves the target untouched, while overflow rows expect the clamped limit instead.
constexpr int32_t kUnset = 12345;

// The rows show four rules. Fractions truncate toward zero, so "-12.9" gives -12 and "-0.9" gives
// 0. Commas are accepted only between digit groups. Overflow reports TWFAIL_OVERFLOW but still
// stores the nearest limit. Any syntax error, including exponents and "0x", leaves the target
// alone.
TEST(IntText, ReadsTable) {
  struct Case {
    const char* text;
    uint32_t status;
    int32_t value;  // kUnset: left as it was
  } cases[] = {
      {"0", TWSUCCESS, 0},
      {"  -42\t", TWSUCCESS, -42},
      {"+7", TWSUCCESS, 7},
      {"1,234,567", TWSUCCESS, 1234567},
      {"12.9", TWSUCCESS, 12},
      {"-12.9", TWSUCCESS, -12},
      {"-0.9", TWSUCCESS, 0},
      {".5", TWSUCCESS, 0},
      {"2147483647", TWSUCCESS, 2147483647},
      {"-2147483647", TWSUCCESS, -2147483647},
      {"2147483648", TWFAIL_OVERFLOW, 2147483647},
      // Every value of the 32 bits is an integer; one past either end is not.
      {"-2147483648", TWSUCCESS, INT32_MIN},
      {"-2147483648.9", TWSUCCESS, INT32_MIN},
      {"-2147483649", TWFAIL_OVERFLOW, INT32_MIN},
      {"-99999999999999999999999", TWFAIL_OVERFLOW, INT32_MIN},
      {"0000000000000000000012", TWSUCCESS, 12},
      {"", TWFAIL_INVALID_INT, kUnset},
      {"-", TWFAIL_INVALID_INT, kUnset},
      {"abc", TWFAIL_INVALID_INT, kUnset},
      {"1e3", TWFAIL_INVALID_INT, kUnset},
      {"12 34", TWFAIL_INVALID_INT, kUnset},
      {"1,,234", TWFAIL_INVALID_INT, kUnset},
      {",123", TWFAIL_INVALID_INT, kUnset},
      {"123,", TWFAIL_INVALID_INT, kUnset},
      {"1.2.3", TWFAIL_INVALID_INT, kUnset},
      {"0x10", TWFAIL_INVALID_INT, kUnset},
  };
  // A fresh Text and a reset v for every row, so no row's result can be mistaken for the next
  // one's.
  for (const Case& c : cases) {
    Text t(c.text);
    int32_t v = kUnset;
    // The quotes around the text make empty input and leading or trailing whitespace visible in a
    // failure message.
    EXPECT_EQ(TWIntFromStream(&v, t.get()), c.status) << '"' << c.text << '"';
    EXPECT_EQ(v, c.value) << '"' << c.text << '"';
  }
}

// The native writer must produce exactly std::to_string's form, INT32_MIN included, and the reader
// must take that text back to the same value.
TEST(IntText, WritesAndReadsBack) {
  for (int32_t v : {0, 1, -1, 2147483647, INT32_MIN, 1000000}) {
    Text t;
    ASSERT_EQ(TWStreamFromInt(t.get(), &v, TWSTREAMFMT_NATIVE), TWSUCCESS);
    EXPECT_EQ(t.str(), std::to_string(v));
    int32_t back = 0;
    EXPECT_EQ(TWIntFromStream(&back, t.get()), TWSUCCESS);
    EXPECT_EQ(back, v);
  }
}

// Failed rows expect 7.0, the starting value, so invalid text leaves the target unchanged.
// Overflow clamps to plus or minus kMax with TWFAIL_OVERFLOW. Underflow such as 1e-400 succeeds as
// 0.0. The 55-digit row is the exact binary value of 0.1 and must map to that same double.
TEST(FloatText, ReadsTable) {
  const double kMax = std::numeric_limits<double>::max();
  struct Case {
    const char* text;
    uint32_t status;
    double value;
  } cases[] = {
      {"1.5", TWSUCCESS, 1.5},
      {" -2.5e-3 ", TWSUCCESS, -0.0025},
      {"1,000.25", TWSUCCESS, 1000.25},
      {"1.", TWSUCCESS, 1.0},
      {".5", TWSUCCESS, 0.5},
      {"1E+2", TWSUCCESS, 100.0},
      {"0.1000000000000000055511151231257827021181583404541015625", TWSUCCESS, 0.1},
      {"1e308", TWSUCCESS, 1e308},
      {"1.7976931348623157e308", TWSUCCESS, kMax},
      {"1e309", TWFAIL_OVERFLOW, kMax},
      {"-1e99999999", TWFAIL_OVERFLOW, -kMax},
      {"1e-400", TWSUCCESS, 0.0},
      {"inf", TWFAIL_INVALID_FLOAT, 7.0},
      {"nan", TWFAIL_INVALID_FLOAT, 7.0},
      {"0x1p3", TWFAIL_INVALID_FLOAT, 7.0},
      {"1e", TWFAIL_INVALID_FLOAT, 7.0},
      {"1e+", TWFAIL_INVALID_FLOAT, 7.0},
      {"e5", TWFAIL_INVALID_FLOAT, 7.0},
      {"", TWFAIL_INVALID_FLOAT, 7.0},
  };
  for (const Case& c : cases) {
    Text t(c.text);
    // No successful row yields 7.0, so an unchanged v can only mean the read left it alone.
    double v = 7.0;
    EXPECT_EQ(TWFloatFromStream(&v, t.get()), c.status) << c.text;
    EXPECT_EQ(v, c.value) << c.text;
  }
}

// 2^53 + 1 lies exactly between two doubles: digits far beyond what is kept must still
// decide the rounding.
TEST(FloatText, DigitsBeyondTheKeptOnesStillRound) {
  // Three hundred zeros push the deciding digit far past the 17 digits a double can distinguish.
  // The exact tie lands on 9007199254740992, the neighbour with the even last bit. The trailing 1
  // makes the text lie above halfway, so it rounds up to 9007199254740994.
  const std::string zeros(300, '0');
  Text halfway("9007199254740993." + zeros);
  Text above("9007199254740993." + zeros + "1");
  double v = 0;
  ASSERT_EQ(TWFloatFromStream(&v, halfway.get()), TWSUCCESS);
  EXPECT_EQ(v, 9007199254740992.0);
  ASSERT_EQ(TWFloatFromStream(&v, above.get()), TWSUCCESS);
  EXPECT_EQ(v, 9007199254740994.0);
}

// Output keeps 15 significant digits: 1/3 gives fifteen 3s and 123456789012345678 becomes
// 123456789012346000. Small values switch to a two-digit exponent ("1e-05"). Negative zero is
// written as plain "0".
TEST(FloatText, WritesTable) {
  struct Case {
    double value;
    const char* text;
  } cases[] = {
      {0.0, "0"},
      {-0.0, "0"},
      {1.5, "1.5"},
      {0.1, "0.1"},
      {-2.0, "-2"},
      {100000.0, "100000"},
      {1.0 / 3, "0.333333333333333"},
      {0.0001, "0.0001"},
      {0.00001, "1e-05"},
      {1e15, "1e+15"},
      {123456789012345678.0, "123456789012346000"},
      {-2.5e-300, "-2.5e-300"},
      {DBL_MAX, "1.79769313486232e+308"},
      {5e-324, "4.94065645841247e-324"},
  };
  for (const Case& c : cases) {
    Text t;
    ASSERT_EQ(TWStreamFromFloat(t.get(), &c.value, TWSTREAMFMT_NATIVE), TWSUCCESS);
    EXPECT_EQ(t.str(), c.text);
    // The longest forms, such as the 21-character DBL_MAX text, must still fit below
    // TWMAXLEN_FLOAT_TEXT.
    EXPECT_LT(t.str().size(), size_t{TWMAXLEN_FLOAT_TEXT});
  }
}

// Each value has at most 15 significant digits, so the 15-digit output must parse back to the
// identical double, exponent forms included.
TEST(FloatText, FifteenDigitValuesReadBackExactly) {
  for (double v : {0.1, 123.456, -9.87654321012345e-100, 1.5e300, 299792458.0, 1e-5}) {
    Text t;
    ASSERT_EQ(TWStreamFromFloat(t.get(), &v, TWSTREAMFMT_NATIVE), TWSUCCESS);
    double back = 0;
    ASSERT_EQ(TWFloatFromStream(&back, t.get()), TWSUCCESS) << t.str();
    EXPECT_EQ(back, v) << t.str();
  }
}

// NaN and both infinities fail with TWFAIL_INVALID_FLOAT, and the target keeps "keep", so a
// failure writes nothing.
TEST(FloatText, NonFiniteValuesAreNotWritten) {
  for (double v : {std::nan(""), HUGE_VAL, -HUGE_VAL}) {
    Text t("keep");
    EXPECT_EQ(TWStreamFromFloat(t.get(), &v, TWSTREAMFMT_NATIVE), TWFAIL_INVALID_FLOAT);
    EXPECT_EQ(t.str(), "keep");
  }
}

// Readers take the record's separators as well as "."; writers never use them.
TEST(ScalarText, HonoursTheInternationalSeparators) {
  // For the lifetime of intl the decimal point is "," and the thousands separator a space.
  twtest::ScopedIntl intl([](TWIntlFormat& f) {
    twtest::ScopedIntl::SetText(&f.decimal, ",");
    twtest::ScopedIntl::SetText(&f.thousands, " ");
  });
  struct Case {
    const char* text;
    uint32_t status;
    double value;
  } cases[] = {
      {"1,5", TWSUCCESS, 1.5},
      {"1.5", TWSUCCESS, 1.5},
      {"1 234,25", TWSUCCESS, 1234.25},
      {"1 234.25", TWSUCCESS, 1234.25},
      {"1,234,5", TWFAIL_INVALID_FLOAT, 0},
  };
  // "1,234,5" fails because "," is now the point and cannot appear twice. Its expected 0 equals
  // the start value, so the failure left v alone. "1 234.25" shows that "." still works beside the
  // space separator.
  for (const Case& c : cases) {
    Text t(c.text);
    double v = 0;
    EXPECT_EQ(TWFloatFromStream(&v, t.get()), c.status) << c.text;
    EXPECT_EQ(v, c.value) << c.text;
  }
  // The writer ignores the record and uses "." with no grouping.
  double d = 1234.5;
  Text out;
  ASSERT_EQ(TWStreamFromFloat(out.get(), &d, TWSTREAMFMT_NATIVE), TWSUCCESS);
  EXPECT_EQ(out.str(), "1234.5");
}

// With "." as the thousands separator "1.5" would be ambiguous; "." stays the point.
TEST(ScalarText, PointIsNeverAThousandsSeparator) {
  // Here "." is configured as thousands separator, yet "1.500" must read as 1.5, not 1500.
  twtest::ScopedIntl intl([](TWIntlFormat& f) {
    twtest::ScopedIntl::SetText(&f.decimal, ",");
    twtest::ScopedIntl::SetText(&f.thousands, ".");
  });
  Text t("1.500");
  double v = 0;
  ASSERT_EQ(TWFloatFromStream(&v, t.get()), TWSUCCESS);
  EXPECT_EQ(v, 1.5);
}

// Each row builds a stream in another format and reads it as an int. Two-byte text is trimmed like
// native text, but a character outside ASCII makes it invalid. A number list's 7.9 truncates to 7,
// as text does. A 1e10 entry clamps with TWFAIL_OVERFLOW. Malformed lists give their own list
// errors, and datetime lists and binary give TWFAIL_INVALID_CONVERT.
TEST(ScalarStreams, ReadsOtherFormatsAndLists) {
  struct Case {
    const char* name;
    uint32_t format;
    std::string bytes;
    uint32_t status;
    int32_t value;
  };
  // The number-list bytes are a four-byte prefix followed by the two doubles in their in-memory
  // representation.
  const double nums[] = {7.9, 3.0};
  std::string number_list("\x02\x00\x00\x00", 4);
  number_list.append(reinterpret_cast<const char*>(nums), sizeof nums);
  const double huge = 1e10;
  // A datetime value that only shows a datetime list cannot become an integer.
  const TWDatetime dt{0, 2451545};
  Case cases[] = {
      {"two-byte text", TWSTREAMFMT_UNICODE, twtest::Wide(" -31 "), TWSUCCESS, -31},
      {"two-byte text beyond ASCII", TWSTREAMFMT_UNICODE,
       std::string("\xE9\x00"
                   "5\x00",
                   4),
       TWFAIL_INVALID_INT, kUnset},
      {"Latin-1 text", TWSTREAMFMT_ISO88591, "-5", TWSUCCESS, -5},
      {"text list", TWSTREAMFMT_TEXT_LIST,
       std::string("\x02\x00\x02\x00\x01\x00"
                   "429",
                   9),
       TWSUCCESS, 42},
      {"empty text list", TWSTREAMFMT_TEXT_LIST, std::string("\x00\x00", 2), TWFAIL_INVALID_INT,
       kUnset},
      {"short text list", TWSTREAMFMT_TEXT_LIST,
       std::string("\x01\x00\x05\x00"
                   "12",
                   6),
       TWFAIL_INVALID_TEXT_LIST, kUnset},
      {"number list", TWSTREAMFMT_NUMBER_LIST, number_list, TWSUCCESS, 7},
      {"number list beyond int", TWSTREAMFMT_NUMBER_LIST, twtest::OneEntry(&huge, sizeof huge),
       TWFAIL_OVERFLOW, 2147483647},
      {"short number list", TWSTREAMFMT_NUMBER_LIST, std::string("\x01\x00\x00\x00\x01", 5),
       TWFAIL_INVALID_NUMBER_LIST, kUnset},
      {"datetime list", TWSTREAMFMT_DATETIME_LIST, twtest::OneEntry(&dt, sizeof dt),
       TWFAIL_INVALID_CONVERT, kUnset},
      {"binary", TWSTREAMFMT_BLOB, "12", TWFAIL_INVALID_CONVERT, kUnset},
  };
  // v is reset to kUnset per row, and the row's name labels any failure.
  for (const Case& c : cases) {
    Text t(c.bytes, c.format);
    int32_t v = kUnset;
    EXPECT_EQ(TWIntFromStream(&v, t.get()), c.status) << c.name;
    EXPECT_EQ(v, c.value) << c.name;
  }
}

// Every text format yields "42" in its own encoding. The number list gets the single double 42.0.
// Datetime lists, binary and format 0 must fail and leave the old content.
TEST(ScalarStreams, WritesOtherFormatsAndLists) {
  const int32_t v = 42;
  const double d = 42.0;
  struct Case {
    uint32_t format;
    uint32_t status;
    std::string bytes;
  } cases[] = {
      {TWSTREAMFMT_QMBCS, TWSUCCESS, "42"},
      {TWSTREAMFMT_UNICODE, TWSUCCESS, twtest::Wide("42")},
      {TWSTREAMFMT_ISO88591, TWSUCCESS, "42"},
      {TWSTREAMFMT_TEXT_LIST, TWSUCCESS,
       std::string("\x01\x00\x02\x00"
                   "42",
                   6)},
      {TWSTREAMFMT_NUMBER_LIST, TWSUCCESS, twtest::OneEntry(&d, sizeof d)},
      {TWSTREAMFMT_DATETIME_LIST, TWFAIL_INVALID_CONVERT, "old"},
      {TWSTREAMFMT_BLOB, TWFAIL_INVALID_CONVERT, "old"},
      {0, TWFAIL_ZERO_FORMAT, "old"},
  };
  for (const Case& c : cases) {
    // Every row starts from "old", so failing rows prove the target was not overwritten.
    Text t("old");
    EXPECT_EQ(TWStreamFromInt(t.get(), &v, c.format), c.status) << std::hex << c.format;
    EXPECT_EQ(t.str(), c.bytes) << std::hex << c.format;
  }
}

// A stream's capacity holds for the text written into it.
TEST(ScalarStreams, CapacityOfTheTargetHolds) {
  // A stream created with a maximum length of 3. The six digits of 123456 overflow it, while "-12"
  // fits exactly. maxLength staying 3 shows the writer does not enlarge the stream.
  TWStream s;
  ASSERT_EQ(TWStreamCreate(&s, 3, 0, TWSTREAMFMT_NATIVE), TWSUCCESS);
  const int32_t big = 123456;
  EXPECT_EQ(TWStreamFromInt(&s, &big, TWSTREAMFMT_NATIVE), TWFAIL_OVERFLOW);
  const int32_t small = -12;
  ASSERT_EQ(TWStreamFromInt(&s, &small, TWSTREAMFMT_NATIVE), TWSUCCESS);
  EXPECT_EQ(std::string(static_cast<const char*>(s.data), s.length), "-12");
  EXPECT_EQ(s.maxLength, 3u);
  TWStreamDataFree(&s);
}

TEST(ScalarStreams, NullArguments) {
  Text t("1");
  int32_t i = 0;
  double d = 0;
  // A stream whose pointer member is null; readers treat it like a null stream and report
  // TWFAIL_NULL_BUFFER.
  TWStream broken{0, 0, TWSTREAMFMT_NATIVE, 4, nullptr};
  // A null destination reports TWFAIL_NULL_RESULT and a null source reports TWFAIL_NULL_BUFFER;
  // for the writers the stream is the destination.
  EXPECT_EQ(TWIntFromStream(nullptr, t.get()), TWFAIL_NULL_RESULT);
  EXPECT_EQ(TWIntFromStream(&i, nullptr), TWFAIL_NULL_BUFFER);
  EXPECT_EQ(TWIntFromStream(&i, &broken), TWFAIL_NULL_BUFFER);
  EXPECT_EQ(TWFloatFromStream(nullptr, t.get()), TWFAIL_NULL_RESULT);
  EXPECT_EQ(TWFloatFromStream(&d, nullptr), TWFAIL_NULL_BUFFER);
  EXPECT_EQ(TWStreamFromInt(nullptr, &i, TWSTREAMFMT_NATIVE), TWFAIL_NULL_RESULT);
  EXPECT_EQ(TWStreamFromInt(t.get(), nullptr, TWSTREAMFMT_NATIVE), TWFAIL_NULL_BUFFER);
  EXPECT_EQ(TWStreamFromFloat(nullptr, &d, TWSTREAMFMT_NATIVE), TWFAIL_NULL_RESULT);
  EXPECT_EQ(TWStreamFromFloat(t.get(), nullptr, TWSTREAMFMT_NATIVE), TWFAIL_NULL_BUFFER);
  // A cleared stream is empty text.
  Text empty;
  // A cleared stream is not a null buffer: it reads as empty text and so as an invalid integer.
  EXPECT_EQ(TWIntFromStream(&i, empty.get()), TWFAIL_INVALID_INT);
}

// The forms a caller reads as a number: the value, or 0 when there is none to give.
TEST(ScalarStreams, ConversionsAnswerTheNumber) {
  // The one-argument forms return the number itself and 0 when no value can be given. "1e3" is
  // therefore 0 as an int but 1000 as a double. 99999999999 gives 0 as an int rather than the
  // clamped limit the status form stores.
  struct Case {
    const char* text;  // null: no stream
    int32_t asInt;
    double asFloat;
  } cases[] = {
      {" 42 ", 42, 42},
      {"-2.5", -2, -2.5},
      {"1e3", 0, 1000},
      {"not a number", 0, 0},
      {"99999999999", 0, 99999999999.0},
      {"", 0, 0},
      {nullptr, 0, 0},
  };
  for (const Case& c : cases) {
    // The null row still builds a Text, but s is nullptr, so the null-stream path is exercised.
    Text t(c.text != nullptr ? c.text : "");
    const TWStream* s = c.text != nullptr ? t.get() : nullptr;
    EXPECT_EQ(TWIntFromStream(s), c.asInt) << (c.text ? c.text : "(none)");
    EXPECT_EQ(TWFloatFromStream(s), c.asFloat) << (c.text ? c.text : "(none)");
  }
  // -125000 reads as -12.5, so the currency integer counts ten-thousandths.
  const TWCurrency cy{-125000};
  EXPECT_EQ(TWFloatFromCurrency(&cy), -12.5);
  EXPECT_EQ(TWFloatFromCurrency(nullptr), 0);
  // 0.25 is exact in binary, so the numeric round trip can be compared with ==; a null numeric
  // reads as 0.
  TWNumeric n{};
  const double third = 0.25;
  ASSERT_EQ(TWNumericFromFloat(&n, &third), TWSUCCESS);
  EXPECT_EQ(TWFloatFromNumeric(&n), 0.25);
  EXPECT_EQ(TWFloatFromNumeric(nullptr), 0);
}

}  // namespace
