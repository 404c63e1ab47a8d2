// Escapes, squeezing, the ZID tokenizer and formatting helpers of the text-file connector.
#include "text_util.h"

#include <cstdio>
#include <cstring>

namespace flatrec {

// Lengths are compared first, then each byte after AsciiUpper, so only a to z fold and every other
// byte must match exactly.
bool EqualsNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (AsciiUpper(a[i]) != AsciiUpper(b[i])) return false;
  return true;
}

namespace {

// -1 marks a byte that is not a hexadecimal digit and ends the digit loop of a \0x escape.
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::string ZPParseEscapes(std::string_view text) {
  std::string out;
  // The bar form is taken literally, with no escapes: "|a\nb|" gives the four characters a,
  // backslash, n, b, and "||" gives an empty text; a lone "|" goes through the backslash path.
  if (text.size() >= 2 && text.front() == '|' && text.back() == '|') {
    out.assign(text.substr(1, text.size() - 2));
  } else {
    out.reserve(text.size());
    size_t i = 0;
    while (i < text.size()) {
      char c = text[i++];
      if (c != '\\') {
        out.push_back(c);
        continue;
      }
      // A backslash that ends the text escapes nothing.
      if (i >= text.size()) break;
      char e = text[i++];
      // Each digit step keeps only the low 8 bits: "\0x1FF" runs 0x1, 0x1F, 0x1FF and stores 0xFF.
      unsigned value = 0;
      switch (e) {
        case 'a':
          out.push_back('\a');
          continue;
        case 'b':
          out.push_back('\b');
          continue;
        case 'f':
          out.push_back('\f');
          continue;
        case 'n':
          out.push_back('\n');
          continue;
        case 'r':
          out.push_back('\r');
          continue;
        case 't':
          out.push_back('\t');
          continue;
        case 'v':
          out.push_back('\v');
          continue;
        case '0':
          if (i < text.size() && (text[i] == 'x' || text[i] == 'X')) {
            ++i;
            while (i < text.size() && HexValue(text[i]) >= 0)
              value = (value * 16 + static_cast<unsigned>(HexValue(text[i++]))) & 0xFF;
          } else {
            // Whatever follows the 0 is dropped before the octal digits: "\0o101" skips 'o' and
            // reads 101 octal, 65 ('A'), while "\0101" skips the '1' and reads only "01".
            if (i < text.size()) ++i;  // the one character after the 0 is skipped
            while (i < text.size() && text[i] >= '0' && text[i] <= '7')
              value = (value * 8 + static_cast<unsigned>(text[i++] - '0')) & 0xFF;
          }
          // A \0 without digits yields a NUL byte, which then ends the result below.
          out.push_back(static_cast<char>(value));
          continue;
        default:
          break;
      }
      // Decimal, masked at each step: "\65" gives 65, and "\300" runs 3, 30, 300 & 0xFF = 44.
      if (e >= '1' && e <= '9') {
        value = static_cast<unsigned>(e - '0');
        while (i < text.size() && IsDigit(text[i]))
          value = (value * 10 + static_cast<unsigned>(text[i++] - '0')) & 0xFF;
        out.push_back(static_cast<char>(value));
        continue;
      }
      // Any other escaped byte, a backslash or a quote for instance, stands for itself.
      out.push_back(e);
    }
  }
  // Applies to the bar form as well: everything from the first NUL on is dropped.
  size_t nul = out.find('\0');
  if (nul != std::string::npos) out.resize(nul);
  return out;
}

std::string_view Trim(std::string_view text) {
  size_t b = 0, e = text.size();
  while (b < e && IsSpace(text[b])) ++b;
  while (e > b && IsSpace(text[e - 1])) --e;
  return text.substr(b, e - b);
}

// Expects already trimmed text: "a b" answers false, while "a  b" and "a\tb" answer true.
bool NeedsInnerSqueeze(std::string_view trimmed) {
  for (size_t i = 0; i < trimmed.size(); ++i) {
    if (!IsSpace(trimmed[i])) continue;
    if (trimmed[i] != ' ' || (i + 1 < trimmed.size() && IsSpace(trimmed[i + 1]))) return true;
  }
  return false;
}

std::string ZPSqueezeSpaces(std::string_view text) {
  std::string_view t = Trim(text);
  std::string out;
  out.reserve(t.size());
  bool inSpace = false;
  for (char c : t) {
    if (IsSpace(c)) {
      // Only the first byte of a run becomes a blank; trimming leaves no run at either end.
      if (!inSpace) out.push_back(' ');
      inSpace = true;
    } else {
      out.push_back(c);
      inSpace = false;
    }
  }
  return out;
}

// After the text is used up active_ stays false, so every later call answers false until Reset.
bool Tokenizer::zToken(std::string_view given, std::string_view* token) {
  if (!active_ || given.size() > 255) return false;
  // The set is written with escapes; it is resolved once for as long as it is the same.
  if (given != setGiven_) {
    setGiven_.assign(given);
    set_ = ZPParseEscapes(given);
  }
  const std::string_view delims = set_;
  if (given.empty()) {
    *token = rest_;
    rest_ = {};
    active_ = false;
    return true;
  }
  auto in = [](std::string_view set, char c) {
    return std::memchr(set.data(), static_cast<unsigned char>(c), set.size()) != nullptr;
  };
  size_t i = 0;
  while (i < rest_.size() && in(delims, rest_[i])) ++i;
  // Only delimiters remain: the rest is emptied and the scanner stops.
  if (i == rest_.size()) {
    rest_ = {};
    active_ = false;
    return false;
  }
  char endChars[3];
  std::string_view ends = delims;
  // With the default set, for ` "ab c" d` the last skipped byte is '"', so the token is `ab c` and
  // that quote is consumed; for ` ab\tc` the last skipped byte is a blank, so the token ends at
  // the tab and is "ab".
  if (i > 0) {
    char last = rest_[i - 1];
    if (IsSpace(last)) {
      endChars[0] = '\t';
      endChars[1] = ' ';
      endChars[2] = last;
      ends = std::string_view(endChars, 3);
    } else {
      endChars[0] = last;
      ends = std::string_view(endChars, 1);
    }
  }
  size_t j = i;
  while (j < rest_.size() && !in(ends, rest_[j])) ++j;
  *token = rest_.substr(i, j - i);
  // Without an end byte the rest becomes empty but the scanner stays active; the next call then
  // finds nothing and answers false.
  rest_ = j < rest_.size() ? rest_.substr(j + 1) : std::string_view();
  return true;
}

std::string FormatV(const char* format, va_list args) {
  char small[512];
  va_list copy;
  // vsnprintf consumes a va_list, so the first try uses a copy and the original stays usable for
  // the second.
  va_copy(copy, args);
  int n = std::vsnprintf(small, sizeof small, format, copy);
  va_end(copy);
  if (n < 0) return std::string();
  if (static_cast<size_t>(n) < sizeof small) return std::string(small, static_cast<size_t>(n));
  // n excludes the terminator; passing size + 1 lets vsnprintf write it into the NUL that
  // std::string keeps after its data.
  std::string out(static_cast<size_t>(n), '\0');
  std::vsnprintf(out.data(), out.size() + 1, format, args);
  return out;
}

std::string Format(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string out = FormatV(format, args);
  va_end(args);
  return out;
}

}  // namespace flatrec
