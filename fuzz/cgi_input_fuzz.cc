// webrun's CGI decoding over any request: decoding undoes encoding, the parsed properties
// encode back to a request that parses to the same properties, their values survive the
// runner's text-list layout, CONTENT_LENGTH is read as the decimal number it spells, and the
// request text is read from standard input or QUERY_STRING exactly as far as it says.
#include <fuzzer/FuzzedDataProvider.h>
#include <stdlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "cgi_input.h"
#include "fuzz_util.h"
#include "platform.h"
#include "tw/coding.h"

namespace {

using tw::server::CgiProperty;
using tw::server::ContentLength;

// Percent-encodes every byte except ASCII letters and digits, and turns space into '+', using
// uppercase hex from each nibble; for example "a b&" becomes "a+b%26", since '&' is 0x26 and its
// nibbles index '2' and '6'.
std::string Encode(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : text) {
    if (c == ' ') {
      out += '+';
    } else if ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

char Lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}
// ASCII-only lowercasing, so property names and request methods compare without regard to case.
std::string Folded(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = Lower(c);
  return out;
}

// Names and value lists must match exactly and in order, with case kept.
bool Same(const std::vector<CgiProperty>& a, const std::vector<CgiProperty>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (a[i].name != b[i].name || a[i].values != b[i].values) return false;
  return true;
}

void CheckProperties(std::string_view input, const std::vector<CgiProperty>& props) {
  // Counts the '&'-separated pieces that hold an '='; "a=1&b&&c=2=3" gives 2, because "b" and the
  // empty piece have none.
  size_t parts = 0;
  std::string_view rest = input;
  while (!rest.empty()) {
    const size_t amp = rest.find('&');
    if (rest.substr(0, amp).find('=') != std::string_view::npos) ++parts;
    rest.remove_prefix(amp == std::string_view::npos ? rest.size() : amp + 1);
  }
  size_t values = 0;
  // Every property needs at least one value and a name unique under case folding, and the values
  // add up to the counted pieces, so each piece with '=' yields exactly one value.
  for (size_t i = 0; i < props.size(); ++i) {
    FUZZ_CHECK(!props[i].values.empty());
    values += props[i].values.size();
    for (size_t j = 0; j < i; ++j) FUZZ_CHECK(Folded(props[i].name) != Folded(props[j].name));
  }
  FUZZ_CHECK(values == parts);

  // Rebuilds a request that sends each value as its own encoded name=value pair; parsing it must
  // group repeated names back into the same properties.
  std::string again;
  for (const CgiProperty& p : props)
    for (const std::string& v : p.values)
      again += (again.empty() ? "" : "&") + Encode(p.name) + "=" + Encode(v);
  FUZZ_CHECK(Same(tw::server::ParseCgiInput(again), props));
}

// The runner's text list of values: u16 count, u16 lengths, the values back to back.
void CheckTextList(const std::vector<CgiProperty>& props) {
  std::vector<std::string> entries;
  for (const CgiProperty& p : props)
    entries.insert(entries.end(), p.values.begin(), p.values.end());
  std::string list;
  FUZZ_CHECK(tw::server::EncodeTextList(entries, &list) == TWSUCCESS);
  FUZZ_CHECK(list.size() >= 2 && tw::get_u16(list.data()) == entries.size());
  // Values start after the count and one length per entry; for "ab" and "c", the lengths 2 and 1
  // sit at bytes 2 to 5, the data at 6, and the total is 9.
  size_t at = 2 + 2 * entries.size();
  for (size_t i = 0; i < entries.size(); ++i) {
    const size_t length = tw::get_u16(list.data() + 2 + 2 * i);
    FUZZ_CHECK(list.compare(at, length, entries[i]) == 0 && length == entries[i].size());
    at += length;
  }
  FUZZ_CHECK(at == list.size());
}

void CheckContentLength(const std::string& text) {
  uint32_t length = 0;
  const ContentLength got = tw::server::ParseContentLength(text, &length);
  // As atoi reads it: leading blanks, a sign, the digits up to the first other character.
  size_t i = std::min(text.find_first_not_of(" \t\n\r\f\v"), text.size());
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  const size_t end = std::min(text.find_first_not_of("0123456789", i), text.size());
  const std::string number = text.substr(i, end - i);
  // Leading zeros are dropped, so "0007" reads as 7 and "000" leaves no digits, which expects
  // none.
  const size_t lead = number.find_first_not_of('0');
  const std::string digits = lead == std::string::npos ? "" : number.substr(lead);
  if (digits.empty() || negative) {
    FUZZ_CHECK(got == ContentLength::none);
  } else if (digits.size() > 7 || std::stoul(digits) > tw::server::kMaxCgiInput) {
    FUZZ_CHECK(got == ContentLength::too_large);
  } else {
    FUZZ_CHECK(got == ContentLength::ok && length == std::stoul(digits));
  }
}

void SetOrUnset(const char* name, bool set, const std::string& value) {
  if (set)
    ::setenv(name, value.c_str(), 1);
  else
    ::unsetenv(name);
}

bool IsMethod(const std::string& method, std::string_view word) {
  return Folded(method) == word;
}

// The environment and body come from the fuzz bytes in this fixed order of consumption.
void CheckRead(FuzzedDataProvider& in) {
  const bool hasLength = in.ConsumeBool();
  const std::string lengthText = twfuzz::CString(in.ConsumeRandomLengthString(12));
  static const char* const kMethods[] = {"post", "POST", "Post", "get", "GET", "gEt", "PUT", ""};
  const bool hasMethod = in.ConsumeBool();
  std::string method = kMethods[in.ConsumeIntegralInRange<size_t>(0, 7)];
  // Index 7 is the empty entry, which stands for a random method text.
  if (method.empty()) method = twfuzz::CString(in.ConsumeRandomLengthString(15));
  const bool hasQuery = in.ConsumeBool();
  const std::string query = twfuzz::CString(in.ConsumeRandomLengthString(64));
  std::string body = in.ConsumeRemainingBytesAsString();
  SetOrUnset("CONTENT_LENGTH", hasLength, lengthText);
  SetOrUnset("REQUEST_METHOD", hasMethod, method);
  SetOrUnset("QUERY_STRING", hasQuery, query);

  // An empty body reads from /dev/null, so fmemopen is never given a zero-size buffer.
  FILE* stdinLike =
      body.empty() ? std::fopen("/dev/null", "rb") : ::fmemopen(body.data(), body.size(), "rb");
  FUZZ_CHECK(stdinLike != nullptr);
  // Starting from "stale" shows whether the read clears its output, since expect stays empty
  // whenever nothing should be read.
  std::string input = "stale";
  const uint32_t st = tw::server::ReadCgiInput(stdinLike, &input);
  std::fclose(stdinLike);

  uint32_t length = 0;
  const ContentLength cl =
      hasLength ? tw::server::ParseContentLength(lengthText, &length) : ContentLength::none;
  std::string expect;
  if (cl == ContentLength::too_large) {
    FUZZ_CHECK(st == TWFAIL_OVERFLOW);
  } else {
    FUZZ_CHECK(st == TWSUCCESS);
    if (cl == ContentLength::ok && hasMethod && IsMethod(method, "post")) {
      // POST takes exactly length bytes; a shorter body expects nothing, so length 5 over "abc"
      // gives "".
      if (body.size() >= length) expect = body.substr(0, length);
    } else if (cl == ContentLength::ok && hasMethod && IsMethod(method, "get") && hasQuery) {
      // GET cuts QUERY_STRING at the length: length 3 over "a=1&b=2" gives "a=1", and a shorter
      // query is kept whole.
      expect = query.substr(0, length);
    }
  }
  FUZZ_CHECK(input == expect);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view whole(reinterpret_cast<const char*>(data), size);
  FUZZ_CHECK(tw::server::DecodeCgiPart(Encode(whole)) == whole);
  // Decoding never lengthens, since each %XX takes three bytes down to one.
  FUZZ_CHECK(tw::server::DecodeCgiPart(whole).size() <= whole.size());

  const std::vector<CgiProperty> props = tw::server::ParseCgiInput(whole);
  CheckProperties(whole, props);
  CheckTextList(props);
  // Only the first 24 bytes are parsed as CONTENT_LENGTH.
  CheckContentLength(std::string(whole.substr(0, 24)));

  // The provider reads the same bytes again from their start.
  FuzzedDataProvider in(data, size);
  CheckRead(in);
  return 0;
}
