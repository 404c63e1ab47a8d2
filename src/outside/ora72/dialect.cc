// The dialect rewrite and the value forms of the client library.
#include "dialect.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace ora72 {
namespace {

// Token kinds Split produces: kQuoted is a double-quoted name, kString a single-quoted literal,
// kParam a colon followed by a name, and kPunct a single byte that fits no other kind.
enum class Tok { kSpace, kWord, kQuoted, kString, kNumber, kParam, kPunct };
// A token is a slice of the text, given as a start offset and a byte length, so Rewrite can copy a
// token's original spelling unchanged.
struct Token {
  Tok kind;
  size_t start;
  size_t length;
};

bool IsWordStart(char c) { return std::isalpha(static_cast<unsigned char>(c)) || c == '_'; }
// $ and # may continue a word but cannot start one, so "a$b" is one word while a lone "$" becomes
// punctuation, which Rewrite refuses.
bool IsWordChar(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '$' || c == '#';
}

// Uppercases byte by byte with toupper; used only to match keywords and reserved words, never for
// the text Rewrite writes out.
std::string Upper(std::string_view s) {
  std::string u(s);
  for (char& c : u) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return u;
}

// Splits text into tokens; an unterminated literal runs to the end (SQLite reports it).
std::vector<Token> Split(std::string_view t) {
  std::vector<Token> out;
  size_t i = 0;
  while (i < t.size()) {
    size_t s = i;
    char c = t[i];
    Tok k;
    if (std::isspace(static_cast<unsigned char>(c))) {
      while (i < t.size() && std::isspace(static_cast<unsigned char>(t[i]))) ++i;
      k = Tok::kSpace;
    } else if (IsWordStart(c)) {
      while (i < t.size() && IsWordChar(t[i])) ++i;
      k = Tok::kWord;
    } else if (c == '\'' || c == '"') {
      // Inside a literal a doubled quote character is part of the literal, so 'it''s' stays one
      // string token.
      ++i;
      while (i < t.size()) {
        if (t[i] == c) {
          if (i + 1 < t.size() && t[i + 1] == c) {
            i += 2;
            continue;
          }
          ++i;
          break;
        }
        ++i;
      }
      k = c == '\'' ? Tok::kString : Tok::kQuoted;
    } else if (std::isdigit(static_cast<unsigned char>(c)) ||
               (c == '.' && i + 1 < t.size() && std::isdigit(static_cast<unsigned char>(t[i + 1])))) {
      while (i < t.size() && (std::isalnum(static_cast<unsigned char>(t[i])) || t[i] == '.')) ++i;
      // A number runs over letters, digits and points, so 1e5 or 12abc is one token while 1e-5
      // splits at the minus sign.
      k = Tok::kNumber;
    } else if (c == ':' && i + 1 < t.size() && IsWordChar(t[i + 1])) {
      // A colon followed by a word character starts a bind name such as :name; a lone colon falls
      // through to punctuation.
      ++i;
      while (i < t.size() && IsWordChar(t[i])) ++i;
      k = Tok::kParam;
    } else {
      ++i;
      k = Tok::kPunct;
    }
    out.push_back({k, s, i - s});
  }
  return out;
}

// Words a CREATE TABLE column may not be named; Reserved compares an uppercased word against them
// one by one.
const char* const kReserved[] = {
    "ACCESS", "ADD",     "ALL",      "ALTER",   "AND",     "ANY",      "AS",      "ASC",
    "BETWEEN", "BY",     "CHAR",     "CHECK",   "CLUSTER", "COLUMN",   "COMMENT", "CREATE",
    "CURRENT", "DATE",   "DECIMAL",  "DEFAULT", "DELETE",  "DESC",     "DISTINCT", "DROP",
    "ELSE",   "EXISTS",  "FILE",     "FLOAT",   "FOR",     "FROM",     "GRANT",   "GROUP",
    "HAVING", "IN",      "INDEX",    "INSERT",  "INTEGER", "INTO",     "IS",      "LEVEL",
    "LIKE",   "LONG",    "MODE",     "NOT",     "NULL",    "NUMBER",   "OF",      "ON",
    "OR",     "ORDER",   "RAW",      "ROW",     "ROWID",   "ROWNUM",   "SELECT",  "SET",
    "SIZE",   "START",   "SYSDATE",  "TABLE",   "THEN",    "TO",       "UID",     "UNION",
    "UNIQUE", "UPDATE",  "USER",     "VALUES",  "VARCHAR", "VARCHAR2", "VIEW",    "WHERE",
    "WITH"};

bool Reserved(const std::string& upper) {
  for (const char* w : kReserved)
    if (upper == w) return true;
  return false;
}

}  // namespace

// Rewrites statement text token by token into SQLite's dialect, filling r.sql and the select, ddl
// and forUpdate flags, or stopping at the first token it refuses with r.rc and r.offset set.
// Tokens no rule replaces are copied exactly as written.
Rewritten Rewrite(std::string_view text) {
  Rewritten r;
  std::vector<Token> toks = Split(text);
  auto word = [&](size_t i) { return Upper(text.substr(toks[i].start, toks[i].length)); };
  // Index of the next non-blank token after i, or toks.size().
  auto next = [&](size_t i) {
    for (++i; i < toks.size() && toks[i].kind == Tok::kSpace; ++i) {
    }
    return i;
  };
  // Passing -1 makes next's increment start its scan at index 0, giving the first non-blank token.
  size_t first = next(static_cast<size_t>(-1));
  // Text that is empty or only blanks answers 900, which OraErrorText words as an invalid SQL
  // statement.
  if (first == toks.size()) {
    r.rc = 900;
    return r;
  }
  std::string head = toks[first].kind == Tok::kWord ? word(first) : std::string();
  // PL/SQL blocks are refused with 6550, with the offset at the opening keyword.
  if (head == "BEGIN" || head == "DECLARE") {
    r.rc = 6550;
    r.offset = static_cast<uint16_t>(toks[first].start);
    return r;
  }
  r.select = head == "SELECT";
  // TRUNCATE counts as data definition, so OraParse commits around it even though it becomes a
  // DELETE.
  r.ddl = head == "CREATE" || head == "DROP" || head == "ALTER" || head == "TRUNCATE";
  size_t i = 0;
  // TRUNCATE TABLE t writes "DELETE FROM" and resumes copying at the token after TABLE, the blank,
  // giving "DELETE FROM t"; without TABLE the answer is 900 at the offending word, or at the end
  // of the text.
  if (head == "TRUNCATE") {
    size_t t = next(first);
    if (t == toks.size() || word(t) != "TABLE") {
      r.rc = 900;
      r.offset = static_cast<uint16_t>(t == toks.size() ? text.size() : toks[t].start);
      return r;
    }
    r.sql = "DELETE FROM";
    i = t + 1;
  }
  // Only CREATE TABLE tracks column definitions; every other CREATE is copied through.
  bool createTable = false;
  if (head == "CREATE") {
    size_t t = next(first);
    createTable = t < toks.size() && word(t) == "TABLE";
  }
  // depth counts open parentheses: 1 is inside the column list, 2 inside a column type's size.
  int depth = 0;
  bool columnStart = false;  // the next word at depth 1 names a column (CREATE TABLE)
  bool typeNext = false;     // the next word is that column's type
  // A column whose type has a length the server enforces (1401): its name, and the length
  // once read from the type's parentheses.
  std::string sizedColumn;
  std::string sizedLength;
  // A NUMBER column with a precision, which the server enforces as well (1438): its name,
  // and the precision and scale once read.
  std::string numberColumn;
  std::vector<long> numberSizes;
  for (; i < toks.size(); ++i) {
    const Token& k = toks[i];
    std::string_view s = text.substr(k.start, k.length);
    switch (k.kind) {
      case Tok::kString:
        // Only the exact empty literal becomes NULL, matching BindOne, which binds empty text as
        // NULL; a literal with content is copied.
        if (s == "''") {
          r.sql += "NULL";
          continue;
        }
        break;
      case Tok::kPunct:
        if (s == "(") {
          ++depth;
          if (createTable && depth == 1) columnStart = true;
        } else if (s == ")") {
          --depth;
          // The ")" closing a sized type: name VARCHAR2(10) becomes "name VARCHAR2(10) CONSTRAINT
          // ora72_size CHECK (length(CAST(name AS BLOB)) <= 10)", a check on the byte length;
          // continue skips copying the ")" already written, and MapError maps the constraint name
          // to ORA_RC_TOO_LARGE.
          if (depth == 1 && !sizedColumn.empty() && !sizedLength.empty()) {
            r.sql += ") CONSTRAINT ora72_size CHECK (length(CAST(" + sizedColumn +
                     " AS BLOB)) <= " + sizedLength + ")";
            sizedColumn.clear();
            continue;
          }
          // For x NUMBER(5,2) this writes ") CONSTRAINT ora72_precision CHECK (abs(round(x, 2)) <
          // 1e3)"; NUMBER(5) takes scale 0 and so 1e5; MapError maps the name to ORA_RC_PRECISION.
          if (depth == 1 && !numberColumn.empty() && !numberSizes.empty()) {
            // A value is rounded to the scale and must then have no more digits before
            // the point than the precision leaves.
            const long scale = numberSizes.size() > 1 ? numberSizes[1] : 0;
            r.sql += ") CONSTRAINT ora72_precision CHECK (abs(round(" + numberColumn + ", " +
                     std::to_string(scale) + ")) < 1e" + std::to_string(numberSizes[0] - scale) +
                     ")";
            numberColumn.clear();
            continue;
          }
        } else if (s == "," && createTable && depth == 1) {
          // A comma in the column list starts the next definition and drops any size still pending
          // from the previous one.
          columnStart = true;
          sizedColumn.clear();
          numberColumn.clear();
        } else if (s == ";" || s == "?" || s == "@" || s == "`" || s == "[" || s == "]" ||
                   s == "{" || s == "}" || s == "\\" || s == "#" || s == "$") {
          // These bytes are refused with 911, the invalid character code, at their offset; the
          // semicolon among them, so one parse carries one statement.
          r.rc = 911;
          r.offset = static_cast<uint16_t>(k.start);
          return r;
        }
        break;
      case Tok::kWord: {
        std::string u = Upper(s);
        // The first word of a column definition; a definition that starts with CONSTRAINT,
        // PRIMARY, UNIQUE, CHECK or FOREIGN is a table constraint and is copied without column
        // tracking.
        if (columnStart) {
          columnStart = false;
          if (u != "CONSTRAINT" && u != "PRIMARY" && u != "UNIQUE" && u != "CHECK" &&
              u != "FOREIGN") {
            // Names longer than 30 bytes or in kReserved fail with 904, the invalid column name
            // code, at the name.
            if (s.size() > 30 || Reserved(u)) {
              r.rc = 904;
              r.offset = static_cast<uint16_t>(k.start);
              return r;
            }
            typeNext = true;
            // Both candidate names are set here; the type word that follows clears whichever does
            // not apply.
            sizedColumn = std::string(s);
            sizedLength.clear();
            numberColumn = std::string(s);
            numberSizes.clear();
          }
          break;
        }
        if (typeNext) {
          typeNext = false;
          // Only the four length-bearing types keep sizedColumn, and only NUMBER keeps
          // numberColumn.
          if (u != "VARCHAR2" && u != "VARCHAR" && u != "CHAR" && u != "RAW") sizedColumn.clear();
          if (u != "NUMBER") numberColumn.clear();
          // Keep the declared type for describe, and keep SQLite from changing the bytes of
          // long and raw values: their affinity becomes text or none.
          size_t n = next(i);
          // i = n moves past RAW so the second word is not copied again after "LONG RAW BLOB" has
          // been written.
          if (u == "LONG" && n < toks.size() && toks[n].kind == Tok::kWord && word(n) == "RAW") {
            r.sql += "LONG RAW BLOB";
            i = n;
            continue;
          }
          if (u == "LONG") {
            r.sql += "LONG TEXT";
            continue;
          }
          if (u == "RAW") {
            r.sql += "RAW BLOB";
            continue;
          }
          break;
        }
        // A bare SYSDATE becomes a call of the SYSDATE function OraLogon registers; one already
        // followed by "(" is copied as written.
        if (u == "SYSDATE") {
          size_t n = next(i);
          if (n == toks.size() || text.substr(toks[n].start, toks[n].length) != "(") {
            r.sql += "SYSDATE()";
            continue;
          }
        }
        // FOR UPDATE outside parentheses ends the rewrite: forUpdate is set, everything from FOR
        // on is dropped together with the blanks before it, and the tokens after are never
        // checked.
        if (u == "FOR" && depth == 0) {
          size_t n = next(i);
          if (n < toks.size() && toks[n].kind == Tok::kWord && word(n) == "UPDATE") {
            r.forUpdate = true;
            while (!r.sql.empty() && r.sql.back() == ' ') r.sql.pop_back();
            return r;
          }
        }
        break;
      }
      case Tok::kNumber:
        // The first number inside a sized type's parentheses is its length, with leading zeros
        // stripped, so "010" gives "10" and "000" gives "0".
        if (!sizedColumn.empty() && depth == 2 && sizedLength.empty()) {
          size_t nz = s.find_first_not_of('0');
          sizedLength = nz == std::string_view::npos ? "0" : std::string(s.substr(nz));
        }
        // A NUMBER type keeps at most two numbers, its precision and then its scale.
        if (!numberColumn.empty() && depth == 2 && numberSizes.size() < 2)
          numberSizes.push_back(std::strtol(std::string(s).c_str(), nullptr, 10));
        break;
      default:
        break;
    }
    r.sql.append(s);
  }
  return r;
}

// Maps a declared column type, as SQLite reports it, to the type code, size, precision and scale
// that describe answers. name is the uppercased text before any "(", trailing blanks removed, and
// n counts the numbers read from the parentheses.
ColumnType TypeOfDeclared(std::string_view declared) {
  ColumnType c;
  std::string u = Upper(declared);
  size_t paren = u.find('(');
  std::string name = u.substr(0, paren);
  while (!name.empty() && name.back() == ' ') name.pop_back();
  int a = 0, b = 0;
  int n = paren == std::string::npos ? 0 : std::sscanf(u.c_str() + paren, "(%d , %d", &a, &b);
  if (n < 1) n = paren == std::string::npos ? 0 : std::sscanf(u.c_str() + paren, "(%d,%d", &a, &b);
  // Prefix tests run in order, so "LONG RAW BLOB" is caught by "LONG RAW" before "LONG"; "INT"
  // covers INTEGER as well.
  auto starts = [&](const char* w) { return name.rfind(w, 0) == 0; };
  if (starts("VARCHAR")) {
    c.type = 1;
    // Without a length in parentheses VARCHAR types size 2000, CHAR 1 and RAW 255.
    c.size = n >= 1 ? a : 2000;
  } else if (starts("CHAR")) {
    c.type = 96;
    c.size = n >= 1 ? a : 1;
  } else if (starts("NUMBER")) {
    c.type = 2;
    c.size = 22;
    c.precision = static_cast<int16_t>(n >= 1 ? a : 0);
    c.scale = static_cast<int16_t>(n >= 2 ? b : 0);
  } else if (starts("INT")) {
    c.type = 2;
    c.size = 22;
    c.precision = 38;
  } else if (starts("FLOAT")) {
    c.type = 2;
    c.size = 22;
    c.precision = static_cast<int16_t>(n >= 1 ? a : 126);
    c.scale = -127;
  } else if (starts("DATE")) {
    c.type = 12;
    c.size = 7;
  } else if (starts("LONG RAW")) {
    c.type = 24;
  } else if (starts("LONG")) {
    c.type = 8;
  } else if (starts("RAW")) {
    c.type = 23;
    c.size = n >= 1 ? a : 255;
  } else if (starts("ROWID")) {
    c.type = 11;
    c.size = 18;
  } else {
    // Any type no prefix matches answers code 1 with size 0.
    c.type = 1;
    c.size = 0;
  }
  return c;
}

// Encodes decimal text into the 22-byte number form: out[0] counts the bytes after it, out[1]
// carries the sign and a base-100 exponent, then one byte per pair of digits. Blanks around, an
// optional sign, digits with at most one point and an optional exponent are accepted; anything
// else answers false.
bool VarnumFromText(std::string_view text, unsigned char out[22]) {
  size_t i = 0;
  bool negative = false;
  while (i < text.size() && text[i] == ' ') ++i;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
  std::string digits;
  long point = -1;
  bool any = false;
  for (; i < text.size(); ++i) {
    char c = text[i];
    if (std::isdigit(static_cast<unsigned char>(c))) {
      digits += c;
      any = true;
    } else if (c == '.' && point < 0) {
      point = static_cast<long>(digits.size());
    } else {
      break;
    }
  }
  if (!any) return false;
  if (point < 0) point = static_cast<long>(digits.size());
  // An exponent moves the point: "1.5e3" has point 1 and becomes point 4.
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    int e = 0;
    int used = 0;
    if (std::sscanf(std::string(text.substr(i + 1)).c_str(), "%d%n", &e, &used) != 1) return false;
    point += e;
    i += 1 + static_cast<size_t>(used);
  }
  while (i < text.size() && text[i] == ' ') ++i;
  if (i != text.size()) return false;
  size_t lead = digits.find_first_not_of('0');
  // Digits that are all zero, of either sign, encode as the two bytes 1 and 0x80.
  if (lead == std::string::npos) {
    out[0] = 1;
    out[1] = 0x80;
    return true;
  }
  // Leading zeros go and the point shifts with them: "0.05" has digits "005" and point 1, and
  // becomes "5" with point -1.
  digits.erase(0, lead);
  point -= static_cast<long>(lead);
  while (digits.back() == '0') digits.pop_back();
  // Pairs align on the point: 123.45 gives "12345" with point 3, padded to "012345" with point 4,
  // so exponent 1 and pairs 01, 23, 45, encoded as 4, 194, 2, 24, 46.
  if (point % 2 != 0) {
    digits.insert(digits.begin(), '0');
    ++point;
  }
  if (digits.size() % 2 != 0) digits += '0';
  long e = point / 2 - 1;
  // Exponents outside -65..62 cannot be encoded and answer false.
  if (e > 62 || e < -65) return false;
  // At most 20 pairs (40 digits) are kept; later digits are dropped, not rounded, and zero pairs
  // ending the kept ones are trimmed.
  size_t pairs = std::min<size_t>(digits.size() / 2, 20);
  while (pairs > 1 && digits[2 * pairs - 2] == '0' && digits[2 * pairs - 1] == '0') --pairs;
  size_t n = 1;
  // A positive value stores 193+e and each pair plus one; a negative value stores 62-e and 101
  // minus each pair, ended by 102 when under 20 pairs, so -5 encodes as 3, 62, 96, 102.
  out[n++] = static_cast<unsigned char>(negative ? 62 - e : 193 + e);
  for (size_t p = 0; p < pairs; ++p) {
    int d = (digits[2 * p] - '0') * 10 + (digits[2 * p + 1] - '0');
    out[n++] = static_cast<unsigned char>(negative ? 101 - d : d + 1);
  }
  if (negative && pairs < 20) out[n++] = 102;
  out[0] = static_cast<unsigned char>(n - 1);
  return true;
}

// Decodes the number form into plain decimal text without exponent, the inverse of VarnumFromText;
// an empty, too short or zero value gives "0".
std::string VarnumToText(const unsigned char* v, size_t length) {
  if (length < 2 || v[0] < 1) return "0";
  // n is the index of the last byte used, bounded by the bytes actually given.
  size_t n = std::min<size_t>(v[0], length - 1);
  if (n == 1 && v[1] == 0x80) return "0";
  // An exponent byte below 128 marks a negative value, whose pairs stop at the 102 terminator.
  bool negative = v[1] < 128;
  long e = negative ? 62 - static_cast<long>(v[1]) : static_cast<long>(v[1]) - 193;
  std::string pairs;
  for (size_t i = 2; i <= n; ++i) {
    if (negative && v[i] == 102) break;
    int d = negative ? 101 - v[i] : v[i] - 1;
    // A byte outside the digit range decodes as the pair 00.
    if (d < 0 || d > 99) d = 0;
    pairs += static_cast<char>('0' + d / 10);
    pairs += static_cast<char>('0' + d % 10);
  }
  // point is the count of digits before the decimal point: exponent 1 gives 4, so "012345" becomes
  // "0123.45"; a point of 0 or less puts zeros after "0." instead.
  long point = 2 * (e + 1);
  std::string s;
  if (point <= 0) {
    s = "0." + std::string(static_cast<size_t>(-point), '0') + pairs;
  } else if (static_cast<size_t>(point) >= pairs.size()) {
    s = pairs + std::string(static_cast<size_t>(point) - pairs.size(), '0');
  } else {
    s = pairs.substr(0, static_cast<size_t>(point)) + "." + pairs.substr(static_cast<size_t>(point));
  }
  // Only a fraction loses its trailing zeros, and then a point left bare; a whole number keeps its
  // trailing zeros.
  if (s.find('.') != std::string::npos) {
    while (s.back() == '0') s.pop_back();
    if (s.back() == '.') s.pop_back();
  }
  size_t lead = 0;
  while (lead + 1 < s.size() && s[lead] == '0' && s[lead + 1] != '.') ++lead;
  s.erase(0, lead);
  return negative ? "-" + s : s;
}

namespace {
bool ValidParts(int y, int mo, int d, int h, int mi, int s) {
  // Checks field ranges only; a day up to 31 passes in every month.
  return y >= 1 && y <= 9999 && mo >= 1 && mo <= 12 && d >= 1 && d <= 31 && h >= 0 && h <= 23 &&
         mi >= 0 && mi <= 59 && s >= 0 && s <= 59;
}
std::string PartsText(int y, int mo, int d, int h, int mi, int s) {
  char b[32];
  // The canonical date text, which DateFromText reads and TO_DATE and SYSDATE produce.
  std::snprintf(b, sizeof b, "%04d-%02d-%02d %02d:%02d:%02d", y, mo, d, h, mi, s);
  return b;
}
}  // namespace

// Reads canonical text, the time optional and then midnight, into 7 bytes: century and year each
// plus 100, month, day, then hour, minute and second each plus one, so the year 1987 gives 119 and
// 187.
bool DateFromText(std::string_view text, unsigned char out[7]) {
  int y, mo, d, h = 0, mi = 0, s = 0;
  std::string t(text);
  int n = std::sscanf(t.c_str(), "%4d-%2d-%2d %2d:%2d:%2d", &y, &mo, &d, &h, &mi, &s);
  if ((n != 3 && n != 6) || !ValidParts(y, mo, d, h, mi, s)) return false;
  out[0] = static_cast<unsigned char>(y / 100 + 100);
  out[1] = static_cast<unsigned char>(y % 100 + 100);
  out[2] = static_cast<unsigned char>(mo);
  out[3] = static_cast<unsigned char>(d);
  out[4] = static_cast<unsigned char>(h + 1);
  out[5] = static_cast<unsigned char>(mi + 1);
  out[6] = static_cast<unsigned char>(s + 1);
  return true;
}

std::string DateToText(const unsigned char in[7]) {
  // The inverse of DateFromText's layout, without checking the bytes.
  return PartsText((in[0] - 100) * 100 + (in[1] - 100), in[2], in[3], in[4] - 1, in[5] - 1,
                   in[6] - 1);
}

// Only three formats, compared without regard to case, are understood; the result is canonical
// text, and any other format answers false, which ToDateFn reports as ORA-01861.
bool ToDate(std::string_view text, std::string_view format, std::string& out) {
  std::string t(text);
  std::string f = Upper(format);
  int y, mo, d, h = 0, mi = 0, s = 0;
  if (f == "YYYY MM DD HH MI SS AM") {
    char ampm[3] = {};
    int used = 0;
    // In the 12-hour format the hour must be 1..12 with AM or PM after it and only blanks
    // following; 12 AM becomes 0, 12 PM stays 12 and 1 PM becomes 13.
    if (std::sscanf(t.c_str(), "%d %d %d %d %d %d %2s%n", &y, &mo, &d, &h, &mi, &s, ampm, &used) !=
            7 ||
        t.find_first_not_of(' ', static_cast<size_t>(used)) != std::string::npos || h < 1 || h > 12)
      return false;
    std::string m = Upper(ampm);
    if (m == "AM") {
      if (h == 12) h = 0;
    } else if (m == "PM") {
      if (h != 12) h += 12;
    } else {
      return false;
    }
  } else if (f == "YYYY-MM-DD HH24:MI:SS") {
    if (std::sscanf(t.c_str(), "%d-%d-%d %d:%d:%d", &y, &mo, &d, &h, &mi, &s) != 6) return false;
  } else if (f == "YYYY-MM-DD") {
    if (std::sscanf(t.c_str(), "%d-%d-%d", &y, &mo, &d) != 3) return false;
  } else {
    return false;
  }
  if (!ValidParts(y, mo, d, h, mi, s)) return false;
  out = PartsText(y, mo, d, h, mi, s);
  return true;
}

}  // namespace ora72
