// webrun's CGI request: CONTENT_LENGTH, decoding, splitting and grouping, reading by method,
// and the text lists of repeated names.
#include "cgi_input.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "plat_test_util.h"
#include "platform.h"
#include "tw/coding.h"

namespace {

using tw::server::CgiProperty;
using tw::server::ContentLength;

// The cases pin that leading blanks and a plus sign are skipped, and reading stops at the first
// non-digit ("5x" gives 5). Zero, empty, negative or non-numeric text give none. Anything over
// 1048576 is too_large, even text too long for 32 bits. The length is expected to stay 0 for every
// kind but ok.
TEST(CgiInputTest, ContentLengthIsReadAsAPositiveBoundedLeadingNumber) {
  struct Case {
    const char* text;
    ContentLength kind;
    uint32_t length;
  };
  const Case cases[] = {
      {"17", ContentLength::ok, 17},
      {"0001", ContentLength::ok, 1},
      {"1048576", ContentLength::ok, 1048576},
      {"1048577", ContentLength::too_large, 0},
      {"99999999999999999999999999", ContentLength::too_large, 0},
      {"4294967313", ContentLength::too_large, 0},  // 2^32 + 17 must not wrap to 17
      {"0", ContentLength::none, 0},
      {"", ContentLength::none, 0},
      {"-5", ContentLength::none, 0},
      {"+5", ContentLength::ok, 5},
      {" \t5", ContentLength::ok, 5},
      {"5x", ContentLength::ok, 5},
      {"x5", ContentLength::none, 0},
      {"- 5", ContentLength::none, 0},
  };
  for (const Case& c : cases) {
    // Reset each round so that a length left by an earlier case cannot pass for a later one.
    uint32_t length = 0;
    EXPECT_EQ(tw::server::ParseContentLength(c.text, &length), c.kind) << c.text;
    EXPECT_EQ(length, c.length) << c.text;
  }
}

// A plus becomes a space and %XX becomes one byte. The cases pin that an escape cut short by the
// end is dropped ("50%" gives "50"). They also pin that a character that is not a hex digit counts
// as zero, so "%4g" gives 0x40 '@' and "%%41" gives 0x04 and then "1".
TEST(CgiInputTest, PartsAreDecoded) {
  struct Case {
    const char* part;
    std::string decoded;
  };
  const Case cases[] = {
      {"x+y%21", "x y!"},
      {"%41%62%7e%7E", "Ab~~"},
      {"%e2%82%AC", "\xe2\x82\xac"},
      {"%00z", std::string("\0z", 2)},
      {"%2B+", "+ "},
      {"50%", "50"},
      {"%4", ""},
      {"a%", "a"},
      {"%zz%4g", std::string("\0@", 2)},
      {"%g4x", "\x04x"},
      {"%%41", std::string("\x04") + "1"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(tw::server::DecodeCgiPart(c.part), c.decoded) << c.part;
}

// Splitting at '&' comes before decoding, so an encoded '=' stays in the name ("p%3Dq" names
// "p=q") and only the first raw '=' splits ("eq=a=b" has value "a=b"). A part without '=' is
// dropped. Names are grouped case-blind after decoding, keeping the first spelling and the order
// of first appearance.
TEST(CgiInputTest, PairsAreSplitAtAmpersandsFirstAndGroupedByName) {
  struct Case {
    const char* input;
    std::vector<CgiProperty> properties;
  };
  const Case cases[] = {
      {"a=1&a=2&b=x+y%21&a=3", {CgiProperty{"a", {"1", "2", "3"}}, CgiProperty{"b", {"x y!"}}}},
      {"a=1&tail", {CgiProperty{"a", {"1"}}}},
      {"lead&a=1", {CgiProperty{"a", {"1"}}}},
      {"a=1&&=e&b=", {CgiProperty{"a", {"1"}}, CgiProperty{"", {"e"}}, CgiProperty{"b", {""}}}},
      {"Name=1&NAME=2&n%61me=3", {CgiProperty{"Name", {"1", "2", "3"}}}},
      {"eq=a=b&p%3Dq=1", {CgiProperty{"eq", {"a=b"}}, CgiProperty{"p=q", {"1"}}}},
      {"&&&", {}},
      {"", {}},
  };
  for (const Case& c : cases) {
    std::vector<CgiProperty> got = tw::server::ParseCgiInput(c.input);
    // ASSERT so that the index loop below never reads past the shorter of the two vectors.
    ASSERT_EQ(got.size(), c.properties.size()) << c.input;
    for (size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].name, c.properties[i].name) << c.input;
      EXPECT_EQ(got[i].values, c.properties[i].values) << c.input;
    }
  }
}

// Sets the CGI variables for the scope; null unsets one.
struct CgiEnv {
  CgiEnv(const char* length, const char* method, const char* query)
      : length_("CONTENT_LENGTH", length),
        method_("REQUEST_METHOD", method),
        query_("QUERY_STRING", query) {}
  twtest::ScopedEnv length_, method_, query_;
};

// body as the input of a read.
struct Body {
  // The whole body is written and the write end closed before anything reads, so a read sees
  // exactly these bytes and then end of file. The body must therefore fit in the pipe's buffer, or
  // this write would block.
  explicit Body(const std::string& bytes) {
    int fds[2];
    EXPECT_EQ(::pipe(fds), 0);
    EXPECT_EQ(::write(fds[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    ::close(fds[1]);
    file = ::fdopen(fds[0], "r");
  }
  // Closing the stream also closes the pipe's read end that fdopen handed to it.
  ~Body() { std::fclose(file); }
  FILE* file;
};

// POST reads CONTENT_LENGTH bytes from the stream, and GET takes the first CONTENT_LENGTH
// characters of QUERY_STRING, with the method matched case-blind. "5" on "a=1&b=2" gives "a=1&b",
// and a length past the query's end gives it whole. A short body, a missing, zero or negative
// length, or another method give empty input with status 0.
TEST(CgiInputTest, TheMethodDecidesWhereTheTextComesFrom) {
  struct Case {
    const char* length;
    const char* method;
    const char* query;
    std::string body;
    uint32_t status;
    std::string input;
  };
  const Case cases[] = {
      {"7", "POST", "q=1", "a=1&b=2", 0, "a=1&b=2"},
      {"3", "post", nullptr, "a=1&b=2", 0, "a=1"},
      {"9", "Post", nullptr, "a=1&b=2", 0, ""},  // a shorter body is dropped
      {"5", "GET", "a=1&b=2", "", 0, "a=1&b"},
      {"50", "get", "a=1&b=2", "", 0, "a=1&b=2"},
      {"5", "GET", nullptr, "", 0, ""},
      {nullptr, "GET", "a=1", "", 0, ""},  // a query is read only with CONTENT_LENGTH
      {"5", nullptr, "a=1", "a=1", 0, ""},
      {"5", "PUT", "a=1", "a=1", 0, ""},
      {"0", "POST", "a=1", "a=1", 0, ""},
      {"-1", "POST", "a=1", "a=1", 0, ""},
      {"2000000", "POST", "a=1", "a=1", TWFAIL_OVERFLOW, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.length ? c.length : "(none)");
    CgiEnv env(c.length, c.method, c.query);
    Body body(c.body);
    // Starting from "stale" shows that every case, failing ones included, replaces the output with
    // what was read.
    std::string input = "stale";
    EXPECT_EQ(tw::server::ReadCgiInput(body.file, &input), c.status);
    EXPECT_EQ(input, c.input);
  }
}

// A list is a 16-bit count, then one 16-bit length for each text, then the texts back to back, low
// byte first. {"ab","","c"} gives 03 00, 02 00, 00 00, 01 00 and "abc", 2 + 6 + 3 = 11 bytes.
TEST(CgiInputTest, TextListsKeepTheirCountsAndLengthsWithin16Bits) {
  std::string list;
  ASSERT_EQ(tw::server::EncodeTextList({"ab", "", "c"}, &list), TWSUCCESS);
  EXPECT_EQ(list, std::string("\x03\x00\x02\x00\x00\x00\x01\x00"
                              "abc",
                              11));

  // 0xFFFF texts is the largest count that fits; one more must fail rather than wrap the count to
  // 0.
  std::vector<std::string> many(0xFFFF, "v");
  ASSERT_EQ(tw::server::EncodeTextList(many, &list), TWSUCCESS);
  EXPECT_EQ(tw::get_u16(list.data()), 0xFFFF);
  many.push_back("v");
  EXPECT_EQ(tw::server::EncodeTextList(many, &list), TWFAIL_OVERFLOW);

  std::vector<std::string> longest{std::string(0xFFFF, 'x'), "y"};
  ASSERT_EQ(tw::server::EncodeTextList(longest, &list), TWSUCCESS);
  // Offset 2 skips the count, so this reads the first text's length.
  EXPECT_EQ(tw::get_u16(list.data() + 2), 0xFFFF);
  longest[0] += 'x';
  // A copy of the last good list shows that a failing encode leaves the output as it was.
  std::string kept = list;
  EXPECT_EQ(tw::server::EncodeTextList(longest, &list), TWFAIL_OVERFLOW);
  EXPECT_EQ(list, kept);
}

}  // namespace
