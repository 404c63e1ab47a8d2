// Value transfer of the Oracle connector: merging a caller's field list with a description,
// fetching rows through define buffers (arrays of up to 32767 rows, long values in pieces),
// and binding records to the placeholders of INSERT, UPDATE and DELETE, one by one or as
// arrays.
//
// Every bound value is copied into buffers of this unit's own before the statement runs, and
// every placeholder is bound anew for each execution: the binds in force are always those of
// the record or array being written.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "connection.h"
#include "sql_text.h"
#include "twx_chars.h"
#include "twx_props.h"

namespace oracle {
namespace {

// The most rows one call to the server fetches.
constexpr uint32_t kMaxRows = 0x7FFF;
// The piece size of long values, and the bytes of a long value its define buffer holds.
constexpr uint32_t kPiece = 0xFFFD;
// Datetimes on the server carry no zone: they are the machine's wall clock.
constexpr uint32_t kLocal = TWPARTSF_LOCAL;

// The decimal text of a VARNUM: "-", digit pairs, "." where the exponent reaches below the
// units, leading and trailing zero pairs as the exponent asks; "0" for zero.
std::string VarnumText(const unsigned char* v) {
  // The first byte counts the bytes after it: an exponent byte, then one byte per base-100 digit
  // pair.
  const unsigned length = v[0];
  // Zero has either no bytes after the length or the single exponent byte 0x80.
  if (length < 2 && (length == 0 || v[1] == 0x80)) return "0";
  const bool negative = v[1] < 128;
  // Worked example: 12.5 arrives as [3, 193, 13, 51]; 193 gives exponent 0, so the first pair (13
  // - 1 = 12) is the units and the next (51 - 1 = 50) the hundredths, giving "12.50" and, once
  // trimmed, "12.5". A negative exponent byte counts down from 62 instead.
  int exponent = negative ? 62 - v[1] : v[1] - 193;  // power of 100 of the first pair
  std::vector<int> pairs;
  // Pairs run from v[2] through v[length]; the i < 22 bound keeps reads inside the 22-byte form
  // whatever the length byte says.
  for (unsigned i = 2; i <= length && i < 22; ++i) {
    // A negative number may end with the byte 102, which is a terminator rather than a digit pair.
    if (negative && v[i] == 102) break;
    int d = negative ? 101 - v[i] : v[i] - 1;
    // Negative pairs are stored as 101 minus the pair and positive ones as the pair plus 1; a byte
    // outside 0..99 after undoing this is read as 00.
    pairs.push_back(d < 0 || d > 99 ? 0 : d);
  }
  if (pairs.empty()) return "0";
  std::string out = negative ? "-" : "";
  // Every pair prints two digits except a leading pair below 10, so 5 in front reads "5", not
  // "05".
  auto pair = [&](int d, bool first) {
    if (!(first && d < 10)) out += static_cast<char>('0' + d / 10);
    out += static_cast<char>('0' + d % 10);
  };
  // Below the units, e.g. 0.007 = [2, 191, 71]: exponent -2, so "0." is followed by one "00" pair
  // of padding, then "70", giving "0.0070" and then "0.007" after trimming.
  if (exponent < 0) {
    out += "0.";
    for (int z = exponent + 1; z < 0; ++z) out += "00";
    for (int d : pairs) pair(d, false);
  } else {
    // The loop runs past the stored pairs until the units pair is printed, so 1200 = [2, 194, 13]
    // prints "12" then a padding "00".
    for (size_t i = 0; i < pairs.size() || static_cast<int>(i) <= exponent; ++i) {
      if (static_cast<int>(i) == exponent + 1) out += ".";
      pair(i < pairs.size() ? pairs[i] : 0, i == 0);
    }
  }
  // Trailing zeros are trimmed only after a point, so the padding zeros of an integer such as 1200
  // survive.
  if (out.find('.') != std::string::npos) {
    while (out.back() == '0') out.pop_back();
    if (out.back() == '.') out.pop_back();
  }
  return out;
}

// The VARNUM of a decimal text ("-12.50", "0.007") into v (22 bytes): at most 38 digits, the
// rest cut; 12801 when the exponent leaves the byte, unless truncate pins it to its end.
uint32_t VarnumOf(std::string_view text, bool truncate, unsigned char* v) {
  // Leading blanks are skipped; a '-' after them sets the sign.
  size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  const bool negative = i < text.size() && text[i] == '-';
  if (negative) ++i;
  std::string whole, part;
  bool point = false;
  // Digits before the first '.' go to the whole part, and later digits go to the fraction. Any
  // other character ends the scan, so an exponent suffix such as "e5" is ignored.
  for (; i < text.size(); ++i) {
    const char ch = text[i];
    if (ch == '.') {
      point = true;
    } else if (ch >= '0' && ch <= '9') {
      (point ? part : whole) += ch;
    } else {
      break;
    }
  }
  whole.erase(0, std::min(whole.find_first_not_of('0'), whole.size()));
  // When the fraction is all zeros, find_last_not_of gives npos and npos + 1 wraps to 0, so the
  // whole fraction is erased.
  part.erase(part.find_last_not_of('0') + 1);
  // Zero in any spelling ("0", "-0.00", "") is written as the length 1 followed by the exponent
  // byte 0x80.
  if (whole.empty() && part.empty()) {
    v[0] = 1;
    v[1] = 0x80;
    return TWSUCCESS;
  }
  // Both parts are padded to whole pairs away from the point: "5" becomes "05" in the whole part
  // and "50" in the fraction.
  if (whole.size() % 2 != 0) whole.insert(0, "0");
  if (part.size() % 2 != 0) part += '0';
  // The exponent is the power of 100 of the first whole pair: "1234" has two pairs, so the
  // exponent is 1.
  int exponent = static_cast<int>(whole.size() / 2) - 1;
  std::string digits = whole + part;
  // With no whole part, leading "00" pairs of the fraction only move the exponent. For "0.007",
  // the fraction "0070" loses one "00", leaving the digits "70" and an exponent of -2.
  if (whole.empty()) {
    size_t zeros = 0;
    while (zeros + 1 < part.size() && part[zeros] == '0' && part[zeros + 1] == '0') zeros += 2;
    digits = part.substr(zeros);
    exponent = -static_cast<int>(zeros / 2) - 1;
  }
  // At most 19 pairs are kept; further digits are cut, not rounded.
  if (digits.size() > 38) digits.resize(38);
  // Trailing "00" pairs carry no value and are dropped: "1200" becomes the single pair 12 with
  // exponent 1.
  while (digits.size() >= 2 && digits.compare(digits.size() - 2, 2, "00") == 0)
    digits.resize(digits.size() - 2);
  // Worked example: -12.50 gives exponent byte 62 - 0 = 62, pairs 101 - 12 = 89 and 101 - 50 = 51,
  // then the terminator, giving [4, 62, 89, 51, 102].
  int byte = negative ? 62 - exponent : 193 + exponent;
  // An exponent outside the byte's range fails with TWFAIL_OVERFLOW, unless truncate is set; then
  // the byte is pinned to 0 or 255.
  if (byte < 0 || byte > 255) {
    if (!truncate) return TWFAIL_OVERFLOW;
    byte = byte < 0 ? 0 : 255;
  }
  size_t n = 1;
  v[n++] = static_cast<unsigned char>(byte);
  for (size_t k = 0; k < digits.size(); k += 2) {
    const int d = (digits[k] - '0') * 10 + (digits[k + 1] - '0');
    v[n++] = static_cast<unsigned char>(negative ? 101 - d : d + 1);
  }
  // The terminator of a negative number is added only while the 22 bytes have room.
  if (negative && n < 22) v[n++] = 102;
  // The length byte counts the exponent byte and the pairs, but not itself.
  v[0] = static_cast<unsigned char>(n - 1);
  return TWSUCCESS;
}

// A stream record showing bytes owned elsewhere (never freed).
TWStream Showing(const void* bytes, size_t length, uint32_t format) {
  // The record is zero-initialized, so every member not set below is 0.
  TWStream s{};
  s.format = format;
  // The stream's data member is not const, so const is cast away here. The bytes must stay alive
  // for as long as the record is used.
  s.data = const_cast<void*>(bytes);
  s.length = static_cast<uint32_t>(length);
  return s;
}

// Only the stream format is asked for; if the call fails, the answer stays 0.
uint32_t StreamFormatOf(TWFIELD f) {
  uint32_t format = 0;
  (void)TWFieldGetFormatStream(f, nullptr, nullptr, &format);
  return format;
}

// The check of a merged field against its column: 0, 12802 (precision loss, unless the field
// allows it), 12546 (mismatch) or 12810 (a column no field can take).
uint32_t CheckType(TWFIELD f, const Column& c, bool fetching, bool selection, uint32_t* shown) {
  // The answer depends on three things: the column's external type, the field's type (and stream
  // format), and the direction of travel.
  const uint32_t type = TWFieldGetType(f);
  uint32_t format = type == TWTYPE_TEXT || type == TWTYPE_BINARY ? StreamFormatOf(f) : 0;
  // For the selection slot, only the BLOB format counts, and any other binary field is treated as
  // unformatted, so it cannot take a string or raw column.
  if (selection && format != TWSTREAMFMT_BLOB) format = 0;
  *shown = type == TWTYPE_BINARY ? format : type;
  const bool numberList = type == TWTYPE_BINARY && format == TWSTREAMFMT_NUMBER_LIST;
  const bool datetimeList = type == TWTYPE_BINARY && format == TWSTREAMFMT_DATETIME_LIST;
  // loss becomes 0 when the field carries TWFIELDF_TRUNC_PREC, so every "loss" outcome below turns
  // into success for such a field.
  const uint32_t loss = (TWFieldGetFlags(f) & TWFIELDF_TRUNC_PREC) ? 0u : TWFAIL_PRECISION_LOSS;
  const bool textLike = type == TWTYPE_TEXT || (type == TWTYPE_BINARY && format != 0);
  switch (c.external) {
    // An integer column can be fetched into a float, currency, numeric or number-list field
    // without loss. Writing any of those into it counts as a loss.
    case ORA_INTEGER:
      if (type == TWTYPE_INT) return 0;
      if (type == TWTYPE_FLOAT || type == TWTYPE_CURRENCY || type == TWTYPE_NUMERIC || numberList)
        return fetching ? 0 : loss;
      return TWFAIL_TYPE_MISMATCH;
    case ORA_FLOAT:
      if (type == TWTYPE_FLOAT || numberList) return 0;
      // An integer field can read a float column only with possible loss, but writing an integer
      // into a float column is exact.
      if (type == TWTYPE_INT) return fetching ? loss : 0;
      if (type == TWTYPE_CURRENCY || type == TWTYPE_NUMERIC) return loss;
      return TWFAIL_TYPE_MISMATCH;
    case ORA_VARNUM:
      if (type == TWTYPE_NUMERIC) return 0;
      if (type == TWTYPE_INT) return fetching ? loss : 0;
      if (type == TWTYPE_FLOAT || type == TWTYPE_CURRENCY || numberList) return loss;
      return TWFAIL_TYPE_MISMATCH;
    case ORA_DATE:
      // A DATE column pairs with a datetime or a datetime-list field; writing to it counts as a
      // loss.
      if (type == TWTYPE_DATETIME || datetimeList) return fetching ? 0 : loss;
      return TWFAIL_TYPE_MISMATCH;
    case ORA_STRING:
    case ORA_RAW:
      // Strings and raw columns accept text and any binary field with a stream format.
      return textLike ? 0 : TWFAIL_TYPE_MISMATCH;
    default:
      return TWFAIL_INVALID_TYPE;
  }
}

// The kind a column shows in a mismatch entry.
uint32_t KindOf(const Column& c) {
  // Every numeric column shows as TWTYPE_FLOAT, raw as TWSTREAMFMT_BLOB, DATE as TWTYPE_DATETIME,
  // and anything else as text.
  switch (c.external) {
    case ORA_INTEGER:
    case ORA_FLOAT:
    case ORA_VARNUM:
      return TWTYPE_FLOAT;
    case ORA_DATE:
      return TWTYPE_DATETIME;
    case ORA_RAW:
      return TWSTREAMFMT_BLOB;
    default:
      return TWTYPE_TEXT;
  }
}

// The 7-byte DATE of a datetime (a null time is midnight).
uint32_t DateBytes(const TWDatetime& value, unsigned char out[7]) {
  TWDatetimeParts p{};
  // The parts are local wall-clock time, and TWPARTSF_NULL_MIN gives a missing time part its
  // minimum.
  if (uint32_t st = TWDatetimeGetParts(&value, kLocal | TWPARTSF_NULL_MIN, &p)) return st;
  // Years outside 1..9999 fail with TWFAIL_OVERFLOW before any byte is written.
  if (p.year < 1 || p.year > 9999) return TWFAIL_OVERFLOW;
  // Century and year-of-century are each stored plus 100, so 2024 becomes 120 and 124. Hour,
  // minute and second are stored plus 1, so 13:05:00 becomes 14, 6, 1.
  out[0] = static_cast<unsigned char>(p.year / 100 + 100);
  out[1] = static_cast<unsigned char>(p.year % 100 + 100);
  out[2] = static_cast<unsigned char>(p.month);
  out[3] = static_cast<unsigned char>(p.day);
  out[4] = static_cast<unsigned char>(p.hour + 1);
  out[5] = static_cast<unsigned char>(p.minute + 1);
  out[6] = static_cast<unsigned char>(p.second + 1);
  return TWSUCCESS;
}

}  // namespace

// This is the inverse of DateBytes. The bytes 120, 124 give a year of 120 * 100 + 124 - 10100 =
// 2024. No range is checked here; TWDatetimeSetParts decides whether the parts are valid.
uint32_t DatetimeOfDate(const unsigned char date[7], TWDatetime* out) {
  TWDatetimeParts p{};
  p.year = date[0] * 100 + date[1] - 10100;
  p.month = date[2];
  p.day = date[3];
  p.hour = date[4] - 1;
  p.minute = date[5] - 1;
  p.second = date[6] - 1;
  return TWDatetimeSetParts(out, &p, kLocal);
}

namespace {

// One placeholder of a write: the merged entry it takes its value from and how it travels.
struct Param {
  std::string name;    // ":00001", ":ROW_ID"
  uint32_t entry = 0;  // merged entry (from 1); 0 for the ROWID
  // This is the field of the merged list (or key list) that supplies the values.
  TWFIELD field = TWNULLHANDLE;
  // A copy of the paired column's description; ChooseExternal and EncodeValue read its type, size
  // and isLong.
  Column column;
  // The Oracle external type the bind is made with; ChooseExternal sets it.
  int external = 0;
  uint32_t element = 0;  // bytes of one value in an array
  // This holds one value, or rows × element bytes for an array, one element per row.
  std::vector<unsigned char> buffer;
  // There is one indicator per row: -1 marks a null, and 0 marks a value.
  std::vector<int16_t> indicators;
};

// How a field's values travel to column c: the external type, and the element an array
// needs. array: every text and raw value carries a 2-byte length.
void ChooseExternal(Param& p, bool array) {
  // The field's type decides first; only text and binary fields fall through to the column's type
  // and the declared length.
  const uint32_t type = TWFieldGetType(p.field);
  uint32_t declared = 0, format = 0;
  if (type == TWTYPE_TEXT || type == TWTYPE_BINARY)
    (void)TWFieldGetFormatStream(p.field, nullptr, &declared, &format);
  const int col = p.column.external;
  // Number lists can travel only into integer or float columns, and datetime lists only into DATE.
  const bool numberColumn = col == ORA_INTEGER || col == ORA_FLOAT;
  switch (type) {
    // Integers travel as 4-byte ORA_INTEGER and floats as 8-byte ORA_FLOAT, whatever the column.
    case TWTYPE_INT:
      p.external = ORA_INTEGER;
      p.element = 4;
      return;
    case TWTYPE_FLOAT:
      p.external = ORA_FLOAT;
      p.element = 8;
      return;
    case TWTYPE_CURRENCY:
    case TWTYPE_NUMERIC:
      // An array holds the server's own number form; a single value goes as its text.
      p.external = array ? ORA_VARNUM : ORA_CHAR;
      // An array element is the 22-byte VARNUM; a single value's element is a 2-byte length plus
      // the longest numeric text.
      p.element = array ? 22 : 2 + TWMAXLEN_NUMERIC_TEXT;
      return;
    case TWTYPE_DATETIME:
      p.external = ORA_DATE;
      p.element = 7;
      return;
    default:
      break;
  }
  // A number list travels as its first value, as an 8-byte float.
  if (format == TWSTREAMFMT_NUMBER_LIST && numberColumn) {
    p.external = ORA_FLOAT;
    p.element = 8;
    return;
  }
  if (format == TWSTREAMFMT_DATETIME_LIST && col == ORA_DATE) {
    p.external = ORA_DATE;
    p.element = 7;
    return;
  }
  const bool raw = col == ORA_RAW;
  // The element is a 2-byte length plus the column size, or plus kPiece when the column is LONG or
  // reports no size.
  p.element = 2 + (p.column.isLong || p.column.size == 0 ? kPiece : p.column.size);
  // Arrays, and declared lengths 256..kPiece, use the 2-byte-length VARCHAR/VARRAW forms. Lengths
  // 1..255 use fixed CHAR/RAW. A declared length of 0, or one above kPiece, uses the 4-byte-length
  // LONG forms.
  if (array || (declared > 255 && declared <= kPiece))
    p.external = raw ? ORA_VARRAW : ORA_VARCHAR;
  else if (declared >= 1 && declared <= 255)
    p.external = raw ? ORA_RAW : ORA_CHAR;
  else
    p.external = raw ? ORA_LONGVARRAW : ORA_LONGVARCHAR;
}

}  // namespace

// Logs status together with the name of entry index of list, and returns what the activity log
// returns.
uint32_t Connection::LogField(uint32_t status, TWFIELDLIST list, uint32_t index) {
  flowcore::StreamData name;
  // If the name cannot be read, the stream is freed, so the log entry carries no partial name.
  if (TWFieldlistGetName(list, index, static_cast<uint32_t>(props.textFormat), name.get()) !=
      TWSUCCESS)
    name.Free();
  return TWActivityLogEx(status, 0, 0, 0, name.get(), nullptr, nullptr);
}

uint32_t Connection::OpenSlot(Slot& slot) {
  // A slot's cursor is opened once; later calls return at once. A failed open logs the login
  // area's code and leaves the slot closed.
  if (slot.open) return TWSUCCESS;
  if (OraOpen(&slot.cursor, &lda_, nullptr, -1, -1, nullptr, -1) != 0) return LogError(lda_.rc);
  slot.open = true;
  return TWSUCCESS;
}

uint32_t Connection::MergeInto(Slot& slot, TWFIELDLIST list, bool fetching) {
  // Unpreparing first means that any re-merge, failed or not, forces the statement to be parsed
  // again.
  slot.Unprepare();
  // Only the removal slot accepts a null list. It gets an empty merged list and sequence 0, and
  // PrepareWrite then needs a CONDITION.
  if (list == TWNULLHANDLE && &slot == &remove_) {
    // A removal without keys names no field: it works by CONDITION alone.
    flowcore::FieldlistPtr empty;
    if (uint32_t st = TWFieldlistAlloc(flowcore::Out(empty), 0, 0)) return st;
    slot.merged = std::move(empty);
    slot.columnOf.clear();
    slot.sequence = 0;
    return TWSUCCESS;
  }
  if (list == TWNULLHANDLE) return TWFAIL_INVALID_FIELDLIST;
  if (TWFieldlistGetCount(list) == 0) return TWFAIL_EMPTY_FIELDLIST;
  if (TWFieldlistGetRecordCount(list) == 0) return TWFAIL_NAME_FIELDLIST;
  const Description& d = *slot.description;
  uint32_t flags = slot.mergeFlag | TWMERGEF_NAME_LOSS | (props.mapName ? TWMERGEF_MAP_NAME : 0u);
  // Key merging is asked for only by updates and removals that find their rows by key rather than
  // by a fetched row.
  if ((&slot == &update_ || &slot == &remove_) && !props.writeBack) flags |= TWMERGEF_KEY;
  flowcore::FieldlistPtr merged;
  if (uint32_t st = TWFieldlistMerge(flowcore::Out(merged), d.fields.get(), list, flags)) return st;
  const uint32_t count = TWFieldlistGetCount(merged.get());
  const uint32_t columns = static_cast<uint32_t>(d.columns.size());
  // A merge that yields more fields than the table has columns is logged with both counts.
  if (count > columns)
    return TWActivityLogEx(TWFAIL_FIELD_COUNT_MISMATCH, count, columns, 0, nullptr, nullptr,
                           nullptr);
  // columnOf[i - 1] holds the zero-based column index of merged entry i.
  std::vector<uint32_t> columnOf;
  for (uint32_t i = 1; i <= count; ++i) {
    TWFIELD f = TWNULLHANDLE;
    uint32_t position = 0;
    if (uint32_t st = TWFieldlistGetField(merged.get(), i, 0, &f, nullptr)) return st;
    if (uint32_t st = TWFieldlistGetPosition(merged.get(), i, &position)) return st;
    // The column is the one the merge paired the field with, not its place in the view.
    if (position == 0 || position > columns)
      return TWActivityLogEx(TWFAIL_FIELD_COUNT_MISMATCH, count, columns, 0, nullptr, nullptr,
                             nullptr);
    const Column& c = d.columns[position - 1];
    uint32_t shown = 0;
    // Only the selection slot passes true for selection, which narrows binary formats to BLOB.
    uint32_t st = CheckType(f, c, fetching, &slot == &selection_, &shown);
    // A mismatch is logged with the field's kind, the column's kind and the field's name.
    if (st == TWFAIL_TYPE_MISMATCH) {
      flowcore::StreamData name;
      (void)TWFieldlistGetName(merged.get(), i, static_cast<uint32_t>(props.textFormat),
                               name.get());
      return TWActivityLogEx(st, shown, KindOf(c), 0, name.get(), nullptr, nullptr);
    }
    // Other failures, such as precision loss or an unusable column type, are logged with the
    // field's name.
    if (st != TWSUCCESS) return LogField(st, merged.get(), i);
    columnOf.push_back(position - 1);
  }
  // The merged list, the mapping and the sequence are stored only after every field has passed. A
  // failure leaves the slot unprepared with whatever it held before.
  slot.merged = std::move(merged);
  slot.columnOf = std::move(columnOf);
  // The caller's sequence is recorded, so Fetch and PrepareWrite can tell when the list has
  // changed and a re-merge is due.
  slot.sequence = TWFieldlistGetSequence(list);
  return TWSUCCESS;
}

// ---------------------------------------------------------------- fetch ---------------

uint32_t Connection::DefineRows(uint32_t rows) {
  // Buffers are laid out column by column: the indicator and length of row r of column i sit at i
  // * rows + r, and its value at r * stride in defines_[i].
  const Description& d = *selection_.description;
  const size_t columns = d.columns.size();
  // Every call rebuilds all buffers, so earlier defines no longer point into live memory and are
  // all made again.
  defines_.assign(columns, {});
  indicators_.assign(columns * rows, 0);
  lengths_.assign(columns * rows, 0);
  // rowsDefined_ stays 0 until every define succeeds, so a failed call forces Fetch to define
  // again.
  rowsDefined_ = 0;
  for (size_t i = 0; i < columns; ++i) {
    const Column& c = d.columns[i];
    defines_[i].assign(static_cast<size_t>(c.stride) * rows, 0);
    // Returned lengths are kept only for string and raw columns; other types have fixed sizes.
    const bool lengths = c.external == ORA_STRING || c.external == ORA_RAW;
    if (OraDefine(&selection_.cursor, static_cast<int>(i + 1), defines_[i].data(),
                  static_cast<int32_t>(c.stride), c.external, -1, &indicators_[i * rows], nullptr,
                  -1, -1, lengths ? &lengths_[i * rows] : nullptr, nullptr) != 0)
      return LogError(selection_.cursor.rc);
  }
  // The ROWID has a single buffer, not one per row, which is why Fetch asks for one row at a time
  // when it is defined.
  if (rowidPosition_ != 0 &&
      OraDefine(&selection_.cursor, static_cast<int>(rowidPosition_), rowid_, sizeof rowid_,
                ORA_VARCHAR2, -1, nullptr, nullptr, -1, -1, &rowidLength_, nullptr) != 0)
    return LogError(selection_.cursor.rc);
  rowsDefined_ = rows;
  return TWSUCCESS;
}

// The define buffer already holds the first kPiece bytes, so reading starts at offset kPiece and
// appends pieces to value until one comes back short.
uint32_t Connection::ReadLong(uint32_t position, bool raw, std::string& value) {
  std::vector<unsigned char> piece(kPiece);
  for (uint32_t offset = kPiece;; offset += kPiece) {
    uint32_t got = 0;
    if (OraLongPiece(&selection_.cursor, static_cast<int>(position), piece.data(),
                     static_cast<int32_t>(kPiece), raw ? ORA_LONGRAW : ORA_LONG, &got, offset) != 0)
      return LogError(selection_.cursor.rc);
    value.append(reinterpret_cast<const char*>(piece.data()), got);
    // Example: a 150000-byte value holds 65533 bytes from the define, then 65533 at offset 65533,
    // then 18934 at offset 131066. The short piece ends the loop. A length that is an exact
    // multiple of kPiece ends with an empty piece.
    if (got < kPiece) return TWSUCCESS;
  }
}

// Converts row row of the define buffers into record record of the selection's merged list, field
// by field, through columnOf.
uint32_t Connection::MoveRow(uint32_t row, uint32_t record) {
  const Description& d = *selection_.description;
  TWFIELDLIST list = selection_.merged.get();
  const uint32_t count = TWFieldlistGetCount(list);
  const uint32_t textFormat = static_cast<uint32_t>(props.textFormat);
  for (uint32_t i = 1; i <= count; ++i) {
    TWFIELD f = TWNULLHANDLE;
    if (uint32_t st = TWFieldlistGetField(list, i, 0, &f, nullptr)) return st;
    const uint32_t col = selection_.columnOf[i - 1];
    const Column& c = d.columns[col];
    const size_t at = static_cast<size_t>(col) * rowsDefined_ + row;
    const int16_t indicator = indicators_[at];
    const unsigned char* element = defines_[col].data() + static_cast<size_t>(row) * c.stride;
    const uint32_t flags = TWFieldGetFlags(f);
    // An indicator of -1 marks a null, which sets the field null and skips the value.
    if (indicator == -1) {
      if (uint32_t st = TWFieldSetNull(f, record, 1)) return LogField(st, list, i);
      continue;
    }
    // A positive indicator or -2 means the server cut the value to the buffer.
    const bool truncated = indicator == -2 || indicator > 0;
    // A cut non-LONG value fails unless the field allows data truncation; a cut LONG value is
    // completed from pieces below.
    if (truncated && !c.isLong && !(flags & TWFIELDF_TRUNC_DATA))
      return LogField(TWFAIL_OVERFLOW, list, i);
    uint32_t st = TWSUCCESS;
    const uint32_t type = TWFieldGetType(f);
    double number = 0;
    std::string decimal;
    // Numeric columns are decoded once into a double. VARNUM also keeps its decimal text, so
    // currency and numeric fields get every digit.
    switch (c.external) {
      case ORA_INTEGER: {
        int32_t v;
        std::memcpy(&v, element, 4);
        number = v;
        break;
      }
      case ORA_FLOAT:
        std::memcpy(&number, element, 8);
        break;
      case ORA_VARNUM:
        decimal = VarnumText(element);
        number = std::strtod(decimal.c_str(), nullptr);
        break;
      default:
        break;
    }
    switch (type) {
      case TWTYPE_INT: {
        if (c.external == ORA_INTEGER) {
          int32_t v = static_cast<int32_t>(number);
          st = TWFieldSetInt(f, record, &v);
          break;
        }
        if (c.external != ORA_FLOAT && c.external != ORA_VARNUM) {
          st = TWFAIL_INVALID_TYPE;
          break;
        }
        const double limit = std::numeric_limits<int32_t>::max();
        // TRUNC_DATA lets a FLOAT column's value be cut into range; a VARNUM beyond it is
        // an overflow whatever the field allows.
        if (std::fabs(number) > limit &&
            (c.external == ORA_VARNUM || !(flags & TWFIELDF_TRUNC_DATA))) {
          int32_t clamped = number < 0 ? -std::numeric_limits<int32_t>::max()
                                       : std::numeric_limits<int32_t>::max();
          (void)TWFieldSetInt(f, record, &clamped);
          st = TWFAIL_OVERFLOW;
          break;
        }
        // In range, the value is truncated toward zero, so -2.7 becomes -2.
        int32_t v = static_cast<int32_t>(std::clamp(std::trunc(number), -limit, limit));
        st = TWFieldSetInt(f, record, &v);
        break;
      }
      case TWTYPE_FLOAT:
        st = c.external == ORA_INTEGER || c.external == ORA_FLOAT || c.external == ORA_VARNUM
                 ? TWFieldSetFloat(f, record, &number)
                 : TWFAIL_INVALID_TYPE;
        break;
      case TWTYPE_CURRENCY:
      case TWTYPE_NUMERIC: {
        if (c.external != ORA_INTEGER && c.external != ORA_FLOAT && c.external != ORA_VARNUM) {
          st = TWFAIL_INVALID_TYPE;
          break;
        }
        // Integer and float columns reach currency and numeric fields through the double.
        if (c.external != ORA_VARNUM) {
          if (type == TWTYPE_CURRENCY) {
            TWCurrency v{};
            st = TWCurrencyFromFloat(&v, &number);
            if (st == TWSUCCESS) st = TWFieldSetCurrency(f, record, &v);
          } else {
            TWNumeric v{};
            st = TWNumericFromFloat(&v, &number);
            if (st == TWSUCCESS) st = TWFieldSetNumeric(f, record, &v);
          }
          break;
        }
        // VARNUM text goes through the native stream form, so digits beyond a double's precision
        // survive.
        TWStream text = Showing(decimal.data(), decimal.size(), TWSTREAMFMT_NATIVE);
        if (type == TWTYPE_CURRENCY) {
          TWCurrency v{};
          st = TWCurrencyFromStream(&v, &text);
          if (st == TWSUCCESS) st = TWFieldSetCurrency(f, record, &v);
        } else {
          TWNumeric v{};
          st = TWNumericFromStream(&v, &text);
          if (st == TWSUCCESS) st = TWFieldSetNumeric(f, record, &v);
        }
        break;
      }
      case TWTYPE_DATETIME: {
        if (c.external != ORA_DATE) {
          st = TWFAIL_INVALID_TYPE;
          break;
        }
        TWDatetime v{};
        st = DatetimeOfDate(element, &v);
        if (st == TWSUCCESS) st = TWFieldSetDatetime(f, record, &v);
        break;
      }
      case TWTYPE_TEXT:
      case TWTYPE_BINARY: {
        if (c.external != ORA_STRING && c.external != ORA_RAW) {
          st = TWFAIL_INVALID_TYPE;
          break;
        }
        const bool raw = c.external == ORA_RAW;
        // The returned length is bounded by the column's stride.
        size_t length = std::min<size_t>(lengths_[at], c.stride);
        std::string whole;
        const unsigned char* bytes = element;
        // A cut LONG value starts from the kPiece bytes in the define buffer, and ReadLong appends
        // the rest. The column's position is its index plus 1.
        if (c.isLong && truncated) {
          whole.assign(reinterpret_cast<const char*>(element), kPiece);
          st = ReadLong(col + 1, raw, whole);
          // ReadLong has already logged the server's code, so its status goes up unchanged.
          if (st != TWSUCCESS) return st;
          bytes = reinterpret_cast<const unsigned char*>(whole.data());
          length = whole.size();
        }
        // Only CHAR columns come padded: the blanks of VARCHAR2 and LONG values are data.
        if (c.internal == ORA_CHAR)
          while (length > 0 && bytes[length - 1] == ' ') --length;
        // The stream shows either the define buffer or whole, both of which live past
        // TWFieldSetStream.
        TWStream value = Showing(bytes, length, raw ? TWSTREAMFMT_BLOB : textFormat);
        st = TWFieldSetStream(f, record, &value);
        break;
      }
      default:
        st = TWFAIL_INVALID_TYPE;
        break;
    }
    if (st != TWSUCCESS) {
      // Statuses in the 0x32xx range are logged with the field's name; any other status passes up
      // unlogged.
      if ((st & 0xFF00) == 0x3200) return LogField(st, list, i);
      return st;
    }
  }
  return TWSUCCESS;
}

uint32_t Connection::Fetch(TWFIELDLIST dest, uint32_t recordIndex, uint32_t recordCount,
                           uint32_t* affected) {
  // A queryState_ of 0 means there is no result set; 1 means parsed but not yet executed; 2 means
  // executed.
  if (queryState_ == 0) return TWFAIL_NO_RESULTSET;
  OraCursor& cursor = selection_.cursor;
  if (queryState_ == 1) {
    // A failed execution leaves the statement parsed: the next fetch executes it again.
    if (OraExecute(&cursor) != 0) return LogError(cursor.rc);
    queryState_ = 2;
    mark_ = 0;
  }
  // A negative mark_ means an earlier fetch reached the end, so every later fetch answers
  // TWFAIL_END_OF_DATA.
  if (mark_ < 0) return TWFAIL_END_OF_DATA;
  const Description& d = *selection_.description;
  // LONG columns and the single ROWID buffer force one row per fetch. Otherwise the request is
  // clamped into 1..kMaxRows, so 0 asks for 1 and 100000 for 32767.
  const uint32_t perFetch =
      d.hasLong || rowidPosition_ != 0 ? 1 : std::clamp<uint32_t>(recordCount, 1, kMaxRows);
  // The define buffers are rebuilt whenever the rows per fetch change, since their size depends on
  // it.
  if (perFetch > rowsDefined_ || rowsPerFetch_ != perFetch) {
    if (uint32_t st = DefineRows(perFetch)) return st;
    rowsPerFetch_ = perFetch;
  }
  // A new or changed destination list is merged again before any row is moved.
  if (!selection_.merged || selection_.sequence != TWFieldlistGetSequence(dest)) {
    if (uint32_t st = MergeInto(selection_, dest, true)) return st;
  }
  // Arrays of at most the rows defined: a request beyond them is fetched in turns.
  uint32_t done = 0;
  while (done < recordCount && mark_ >= 0) {
    const uint32_t want = std::min(recordCount - done, rowsPerFetch_);
    const int rc = want == 1 ? OraFetch(&cursor) : OraFetchArray(&cursor, want);
    uint32_t got = want;
    // On ORA_RC_NO_DATA, the last batch holds the server's running row count minus the count
    // before it. With mark_ 64 and rpc 70, 6 rows arrived, and mark_ becomes -1 to end later
    // fetches.
    if (rc != 0) {
      if (cursor.rc != ORA_RC_NO_DATA) {
        // Any other error drops the fetched row's ROWID as a target for write-back.
        writebackReady_ = false;
        return LogError(cursor.rc);
      }
      got = static_cast<uint32_t>(static_cast<int64_t>(cursor.rpc) - mark_);
      mark_ = -1;
    } else {
      mark_ = cursor.rpc;
    }
    for (uint32_t r = 0; r < got; ++r) {
      // Each row goes to recordIndex + done + r, so turns fill consecutive records.
      if (uint32_t st = MoveRow(r, recordIndex + done + r)) return st;
      // *affected is only added to here, so the count includes whatever it held on entry.
      ++*affected;
    }
    done += got;
  }
  // Only a fully served, non-empty request makes the fetched ROWID the write-back target.
  if (done == recordCount && recordCount > 0) {
    if (rowidPosition_ != 0) writebackReady_ = true;
    return TWSUCCESS;
  }
  // A short result still succeeds if *affected is non-zero, counting any value it held on entry.
  return *affected != 0 ? TWSUCCESS : TWFAIL_END_OF_DATA;
}

// ---------------------------------------------------------------- writes --------------

uint32_t Connection::PrepareWrite(Write kind, Slot& slot, TWFIELDLIST list) {
  // Each write kind has its own slot and cursor, opened on first use.
  if (uint32_t st = OpenSlot(slot)) return st;
  // Write-back applies only to updates and removals, and only when the METADATA property turns it
  // on.
  const bool writeback = kind != Write::kInsert && props.writeBack != 0;
  if (writeback) {
    // A write-back slot shares the selection's description; a different one drops the prepared
    // statement first.
    if (slot.description != selection_.description) {
      slot.Unprepare();
      slot.description = selection_.description;
    }
  } else if (slot.description &&
             (slot.description->writeback || slot.description->identity != metadataGeneration)) {
    // The same table keeps its description: for an insert under any case of its name (the
    // server folds names), compared again at each call; for an update or a removal under the
    // very same name, which then holds for this METADATA.
    std::string now = TextOf(props.metadata), was = slot.description->table;
    auto fold = [](std::string s) {
      for (char& ch : s) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
      return s;
    };
    const bool insert = kind == Write::kInsert;
    // Inserts compare names case-folded each time. Updates and removals need an exact match and
    // then stamp the current generation, so later calls skip the comparison.
    const bool same = insert ? fold(now) == fold(was) : now == was;
    if (!slot.description->writeback && same) {
      if (!insert) slot.description->identity = metadataGeneration;
    } else {
      slot.Unprepare();
      slot.description.reset();
    }
  }
  if (!slot.description) {
    // With no description left, the table is described again.
    if (uint32_t st = DescribeTable(slot, TWNULLHANDLE, true)) return st;
  }
  if (writeback && kind == Write::kRemove) {
    // Only the fetched row's address is bound, but the caller's list is still merged and
    // checked against the table (no list merges an empty one).
    if (slot.prepared && slot.sequence == TWFieldlistGetSequence(list)) return TWSUCCESS;
    if (uint32_t st = MergeInto(slot, list, false)) return st;
    // The write-back removal text carries no SET, key or condition terms; it aims at :ROW_ID
    // alone.
    const std::string text = WriteText(false, slot.description->table, {}, {}, {}, true);
    if (OraParse(&slot.cursor, text.c_str(), -1, 0, 1) != 0) return LogError(slot.cursor.rc);
    slot.prepared = true;
    return TWSUCCESS;
  }
  if (slot.prepared && slot.sequence == TWFieldlistGetSequence(list)) return TWSUCCESS;
  if (uint32_t st = MergeInto(slot, list, false)) return st;

  const uint32_t format = static_cast<uint32_t>(props.textFormat);
  TWFIELDLIST merged = slot.merged.get();
  const uint32_t count = TWFieldlistGetCount(merged);
  const uint32_t columns = static_cast<uint32_t>(slot.description->columns.size());
  const std::string& table = slot.description->table;
  std::string text;
  // An insert names every merged field, in merged order, so placeholder i pairs with entry i.
  if (kind == Write::kInsert) {
    std::vector<std::string> names;
    for (uint32_t i = 1; i <= count; ++i) {
      flowcore::StreamData name;
      if (uint32_t st = TWFieldlistGetName(merged, i, format, name.get())) return st;
      names.emplace_back(name.view());
    }
    text = InsertText(table, names);
  } else {
    std::vector<SetTerm> sets;
    // SET terms skip fields marked TWFIELDF_NO_UPDATE, and each is numbered by its entry.
    if (kind == Write::kUpdate) {
      for (uint32_t i = 1; i <= count; ++i) {
        TWFIELD f = TWNULLHANDLE;
        flowcore::StreamData name;
        if (uint32_t st = TWFieldlistGetField(merged, i, format, &f, name.get())) return st;
        if (!(TWFieldGetFlags(f) & TWFIELDF_NO_UPDATE))
          sets.push_back(SetTerm{std::string(name.view()), i});
      }
    }
    std::vector<KeyTerm> keys;
    if (!writeback) {
      // An update's key placeholders are numbered after the columns, so they never meet SET
      // numbers, which are at most the column count. With 5 columns, key entry 2 is numbered 7
      // while its SET number is 2.
      const uint32_t offset = kind == Write::kUpdate ? columns : 0;
      uint32_t st = tw::twx::ForEachKeyTerm(
          merged, format,
          [&](TWFIELD, uint32_t index, const TWStream& name, std::string_view op) -> uint32_t {
            keys.push_back(KeyTerm{TextOf(name), op, index + offset});
            return TWSUCCESS;
          });
      if (st != TWSUCCESS) return st;
    }
    const std::string condition = TextOf(props.condition);
    // Without a key, a condition or a fetched row to aim at, the statement would change
    // every row of the table.
    if (!writeback && keys.empty() && condition.empty()) {
      // The slot is left unprepared, and the log shows 0 keys against the 1 required.
      slot.Unprepare();
      return TWActivityLogEx(TWFAIL_KEY_COUNT_MISMATCH, 0, 1, 0, nullptr, nullptr, nullptr);
    }
    text = WriteText(kind == Write::kUpdate, table, sets, keys, condition, writeback);
  }
  // On a failed parse the slot is unprepared; a missing table is reported as invalid metadata, not
  // logged.
  if (OraParse(&slot.cursor, text.c_str(), -1, 0, 1) != 0) {
    const int rc = slot.cursor.rc;
    slot.Unprepare();
    return rc == ORA_RC_NO_TABLE ? TWFAIL_INVALID_METADATA : LogError(rc);
  }
  slot.prepared = true;
  return TWSUCCESS;
}

namespace {

// The first value of the number or datetime list that value record of f holds: 1 for an
// empty list (a null), 12801 for more values than one unless f allows truncation.
template <class T>
uint32_t FirstOfList(TWFIELD f, uint32_t record,
                     uint32_t (*count)(const TWStream*, uint32_t*, uint32_t*),
                     uint32_t (*first)(const TWStream*, T*), T* out) {
  // The field's buffer holds the list as a stream record.
  void* value = nullptr;
  if (uint32_t st = TWFieldGetBuffer(f, record, &value, nullptr)) return st;
  const TWStream* list = static_cast<const TWStream*>(value);
  uint32_t values = 0, ranges = 0;
  (void)count(list, &values, &ranges);
  // An empty list answers 1, which the caller binds as a null.
  if (values == 0) return 1;
  // With TWFIELDF_TRUNC_DATA, a list of several values sends its first one and drops the rest.
  if (values > 1 && !(TWFieldGetFlags(f) & TWFIELDF_TRUNC_DATA)) return TWFAIL_OVERFLOW;
  return first(list, out);
}

// Writes value record of p's field into element (of p.element bytes), as p.external asks.
// Answers 0, a status of the value (12801 and the like), or 1 for a null.
uint32_t EncodeValue(Param& p, uint32_t record, uint32_t textFormat, unsigned char* element,
                     int32_t* length) {
  TWFIELD f = p.field;
  // A null answers 1 before anything is written to element or length.
  if (TWFieldIsNull(f, record)) return 1;
  const uint32_t flags = TWFieldGetFlags(f);
  switch (p.external) {
    case ORA_INTEGER: {
      int32_t v = 0;
      if (uint32_t st = TWFieldGetInt(f, record, &v, nullptr)) return st;
      std::memcpy(element, &v, 4);
      *length = 4;
      return TWSUCCESS;
    }
    case ORA_FLOAT: {
      double v = 0;
      const uint32_t st =
          TWFieldGetType(f) == TWTYPE_BINARY
              ? FirstOfList(f, record, TWNumberListGetCount, TWNumberListGetFirst, &v)
              : TWFieldGetFloat(f, record, &v, nullptr);
      if (st != TWSUCCESS) return st;
      std::memcpy(element, &v, 8);
      *length = 8;
      return TWSUCCESS;
    }
    // Currency and numeric values go through their native text, then through VarnumOf.
    // TWFIELDF_TRUNC_DATA lets an out-of-range exponent be pinned instead of failing.
    case ORA_VARNUM: {
      flowcore::StreamData text;
      if (TWFieldGetType(f) == TWTYPE_CURRENCY) {
        TWCurrency v{};
        if (uint32_t st = TWFieldGetCurrency(f, record, &v, nullptr)) return st;
        if (uint32_t st = TWStreamFromCurrency(text.get(), &v, TWSTREAMFMT_NATIVE)) return st;
      } else {
        TWNumeric v{};
        if (uint32_t st = TWFieldGetNumeric(f, record, &v, nullptr)) return st;
        if (uint32_t st = TWStreamFromNumeric(text.get(), &v, TWSTREAMFMT_NATIVE)) return st;
      }
      if (uint32_t st = VarnumOf(text.view(), (flags & TWFIELDF_TRUNC_DATA) != 0, element))
        return st;
      *length = 22;
      return TWSUCCESS;
    }
    case ORA_DATE: {
      TWDatetime v{};
      const uint32_t st =
          TWFieldGetType(f) == TWTYPE_BINARY
              ? FirstOfList(f, record, TWDatetimeListGetCount, TWDatetimeListGetFirst, &v)
              : TWFieldGetDatetime(f, record, &v, nullptr);
      if (st != TWSUCCESS) return st;
      *length = 7;
      return DateBytes(v, element);
    }
    default:
      break;
  }
  // Text and raw: the value's bytes, in the column's form.
  flowcore::StreamData converted;
  const uint32_t type = TWFieldGetType(f);
  // Currency and numeric values bound to text columns are written as text in the connection's text
  // format.
  if (type == TWTYPE_CURRENCY || type == TWTYPE_NUMERIC) {
    if (type == TWTYPE_CURRENCY) {
      TWCurrency v{};
      if (uint32_t st = TWFieldGetCurrency(f, record, &v, nullptr)) return st;
      if (uint32_t st = TWStreamFromCurrency(converted.get(), &v, textFormat)) return st;
    } else {
      TWNumeric v{};
      if (uint32_t st = TWFieldGetNumeric(f, record, &v, nullptr)) return st;
      if (uint32_t st = TWStreamFromNumeric(converted.get(), &v, textFormat)) return st;
    }
  } else {
    void* value = nullptr;
    if (uint32_t st = TWFieldGetBuffer(f, record, &value, nullptr)) return st;
    // Raw columns get the value's bytes as a BLOB; every other column gets them converted to the
    // connection's text format.
    const uint32_t to = p.column.external == ORA_RAW ? TWSTREAMFMT_BLOB : textFormat;
    if (uint32_t st =
            TWStreamDataConvert(converted.get(), static_cast<const TWStream*>(value),
                                TWCONVERTF_REFERENCE | TWCONVERTF_PRESERVE, to, nullptr, nullptr))
      return st;
  }
  std::string_view bytes = converted.view();
  // An empty result is bound as a null.
  if (bytes.empty()) return 1;  // the server keeps no empty values: '' is NULL
  // LONG and unsized columns impose no limit; the rest allow their declared size in bytes.
  const size_t room =
      p.column.isLong || p.column.size == 0 ? std::string_view::npos : p.column.size;
  // Too long a value fails unless TWFIELDF_TRUNC_DATA is set; then it is cut to fit.
  if (bytes.size() > room) {
    if (!(flags & TWFIELDF_TRUNC_DATA)) return TWFAIL_OVERFLOW;
    // The server's sizes count bytes; text is cut on a whole character.
    bytes = bytes.substr(0, p.column.external == ORA_RAW
                                ? room
                                : twx::PrefixOfBytes(textFormat, bytes.data(), bytes.size(), room));
  }
  size_t prefix = 0;
  // VAR forms carry a 2-byte length before the bytes, LONG VAR forms a 4-byte one, and CHAR and
  // RAW none.
  if (p.external == ORA_VARCHAR || p.external == ORA_VARRAW) {
    uint16_t l = static_cast<uint16_t>(bytes.size());
    std::memcpy(element, &l, 2);
    prefix = 2;
  } else if (p.external == ORA_LONGVARCHAR || p.external == ORA_LONGVARRAW) {
    int32_t l = static_cast<int32_t>(bytes.size());
    std::memcpy(element, &l, 4);
    prefix = 4;
  }
  std::memcpy(element + prefix, bytes.data(), bytes.size());
  *length = static_cast<int32_t>(prefix + bytes.size());
  return TWSUCCESS;
}

// The bytes one value of p may need: an array's element, or a single value's whole length.
size_t RoomFor(const Param& p, uint32_t record, bool array) {
  // Arrays, and every external type without a variable size, use the element size.
  if (array ||
      (p.external != ORA_CHAR && p.external != ORA_RAW && p.external != ORA_LONGVARCHAR &&
       p.external != ORA_LONGVARRAW && p.external != ORA_VARCHAR && p.external != ORA_VARRAW))
    return p.element;
  const uint32_t type = TWFieldGetType(p.field);
  // Currency and numeric text already fits the element ChooseExternal sized for it.
  if (type == TWTYPE_CURRENCY || type == TWTYPE_NUMERIC) return p.element;
  void* value = nullptr;
  // A field with no readable buffer gets 4 bytes; EncodeValue later reports its own status.
  if (TWFieldGetBuffer(p.field, record, &value, nullptr) != TWSUCCESS || value == nullptr) return 4;
  // A conversion to another character set may need up to four bytes a byte.
  return 4 + 4 * static_cast<size_t>(static_cast<const TWStream*>(value)->length) + 4;
}

}  // namespace

uint32_t Connection::BindAndExecute(Write kind, Slot& slot, uint32_t recordIndex, uint32_t rows,
                                    uint32_t* processed) {
  *processed = 0;
  const Description& d = *slot.description;
  TWFIELDLIST merged = slot.merged.get();
  const uint32_t count = TWFieldlistGetCount(merged);
  const uint32_t columns = static_cast<uint32_t>(d.columns.size());
  const bool writeback = kind != Write::kInsert && props.writeBack != 0;
  // Any request of more than one row is bound as an array.
  const bool array = rows > 1;
  const uint32_t textFormat = static_cast<uint32_t>(props.textFormat);

  // The placeholders the text holds, and only those: an update binds its SET fields and its
  // key terms, a remove its key terms, an insert every field.
  std::vector<Param> params;
  // Adds the placeholder number for merged entry entry, with its column taken through columnOf and
  // its external type chosen for this call's array mode.
  auto add = [&](uint32_t entry, uint32_t number) -> uint32_t {
    Param p;
    p.name = Placeholder(number);
    p.entry = entry;
    if (uint32_t st = TWFieldlistGetField(merged, entry, 0, &p.field, nullptr)) return st;
    p.column = d.columns[slot.columnOf[entry - 1]];
    ChooseExternal(p, array);
    params.push_back(std::move(p));
    return TWSUCCESS;
  };
  for (uint32_t i = 1; i <= count; ++i) {
    TWFIELD f = TWNULLHANDLE;
    if (uint32_t st = TWFieldlistGetField(merged, i, 0, &f, nullptr)) return st;
    const uint32_t flags = TWFieldGetFlags(f);
    // A key field that is also updatable is bound twice, as its SET number and its key number,
    // each with its own buffer.
    if (kind == Write::kInsert || (kind == Write::kUpdate && !(flags & TWFIELDF_NO_UPDATE))) {
      if (uint32_t st = add(i, i)) return st;
    }
    if (!writeback && kind != Write::kInsert && (flags & TWFIELDF_KEY)) {
      // Update keys use columns + i, matching the numbering PrepareWrite gave the text.
      if (uint32_t st = add(i, kind == Write::kUpdate ? columns + i : i)) return st;
    }
  }

  // Every value into the buffers, row by row: a value that cannot be written ends the
  // statement before any row is sent.
  std::vector<int32_t> lengths(params.size(), 0);
  for (Param& p : params) {
    p.indicators.assign(rows, 0);
    // An array buffer holds element bytes per row. A single value's buffer is sized by RoomFor
    // from the record being written.
    p.buffer.assign(array ? static_cast<size_t>(p.element) * rows : RoomFor(p, recordIndex, false),
                    0);
  }
  uint32_t failure = TWSUCCESS;
  uint32_t ready = 0;
  for (; ready < rows && failure == TWSUCCESS; ++ready) {
    for (size_t k = 0; k < params.size(); ++k) {
      Param& p = params[k];
      unsigned char* element =
          p.buffer.data() + static_cast<size_t>(ready) * (array ? p.element : 0);
      int32_t got = 0;
      const uint32_t st = EncodeValue(p, recordIndex + ready, textFormat, element, &got);
      if (st == 1) {
        p.indicators[ready] = -1;
      } else if (st != TWSUCCESS) {
        // The first value that fails stops encoding; 0x32xx statuses are logged with the field's
        // name.
        failure = (st & 0xFF00) == 0x3200 ? LogField(st, merged, p.entry) : st;
        break;
      }
      // An array is bound with the element size, and a single value with its encoded length. A
      // null leaves that length at 0.
      lengths[k] = array ? static_cast<int32_t>(p.element) : got;
    }
    if (failure != TWSUCCESS) break;
  }
  // Nothing has been bound or sent yet, so a failed value leaves the server untouched.
  if (failure != TWSUCCESS) return failure;

  OraCursor& cursor = slot.cursor;
  for (size_t k = 0; k < params.size(); ++k) {
    Param& p = params[k];
    if (OraBindByName(&cursor, p.name.c_str(), -1, p.buffer.data(), lengths[k], p.external, -1,
                      p.indicators.data(), nullptr, -1, -1) != 0)
      return LogError(cursor.rc);
  }
  // The ROWID and its length come from the last fetch.
  if (writeback) {
    if (OraBindByName(&cursor, ":ROW_ID", -1, rowid_, rowidLength_, ORA_VARCHAR2, -1, nullptr,
                      nullptr, -1, -1) != 0)
      return LogError(cursor.rc);
  }
  // An array executes the rows encoded, which equals rows once encoding has succeeded.
  const int rc = array ? OraExecuteArray(&cursor, ready, 0) : OraExecute(&cursor);
  *processed = cursor.rpc;
  if (rc != 0) return LogError(cursor.rc);
  return failure;
}

uint32_t Connection::WriteRecords(Write kind, TWFIELDLIST list, uint32_t recordIndex,
                                  uint32_t recordCount, uint32_t* affected) {
  // Write-back needs a fully served fetch that defined a ROWID, and exactly one record.
  const bool writeback = kind != Write::kInsert && props.writeBack != 0;
  if (writeback) {
    if (!writebackReady_) return TWFAIL_NO_WRITEBACK;
    if (recordCount != 1) return TWFAIL_WRITEBACK_COUNT;
  }
  Slot& slot = SlotOf(kind);
  if (uint32_t st = PrepareWrite(kind, slot, list)) return st;
  // Inserts of two or more records go as one array statement, unless the table has LONG columns.
  if (kind == Write::kInsert && recordCount >= 2 && !slot.description->hasLong) {
    // One statement for the array: a value that cannot be written ends it before anything
    // is sent, and a failed one counts nothing toward the commit.
    uint32_t processed = 0;
    const uint32_t st = BindAndExecute(kind, slot, recordIndex, recordCount, &processed);
    *affected = processed;
    if (st != TWSUCCESS) return st;
    // At least 1 is counted, even when the server reports 0 rows.
    return CountWritten(std::max<uint32_t>(processed, 1));
  }
  // Updates, removals, single inserts and inserts into tables with LONG columns execute one record
  // at a time.
  for (uint32_t r = 0; r < recordCount; ++r) {
    uint32_t processed = 0;
    if (uint32_t st = BindAndExecute(kind, slot, recordIndex + r, 1, &processed)) return st;
    *affected += kind == Write::kInsert ? 1 : processed;
    // Each record is counted as written right after its statement succeeds.
    if (uint32_t st = CountWritten(1)) return st;
  }
  return TWSUCCESS;
}

uint32_t Connection::Insert(TWFIELDLIST src, uint32_t recordIndex, uint32_t recordCount,
                            uint32_t* affected) {
  return WriteRecords(Write::kInsert, src, recordIndex, recordCount, affected);
}

uint32_t Connection::Update(TWFIELDLIST src, uint32_t recordIndex, uint32_t recordCount,
                            uint32_t* affected) {
  return WriteRecords(Write::kUpdate, src, recordIndex, recordCount, affected);
}

// A null keys list reaches MergeInto, which gives the removal slot an empty list, so the statement
// then needs a CONDITION.
uint32_t Connection::Remove(TWFIELDLIST keys, uint32_t recordIndex, uint32_t recordCount,
                            uint32_t* affected) {
  return WriteRecords(Write::kRemove, keys, recordIndex, recordCount, affected);
}

uint32_t Connection::ExecuteSelectionKeys(TWFIELDLIST keys, uint32_t recordIndex) {
  // Key values are bound by their own types: a selection's keys meet no description.
  std::vector<Param> params;
  const uint32_t count = TWFieldlistGetCount(keys);
  for (uint32_t i = 1; i <= count; ++i) {
    Param p;
    if (uint32_t st = TWFieldlistGetField(keys, i, 0, &p.field, nullptr)) return st;
    // Only fields flagged as keys are bound. Each keeps its position in keys as its placeholder
    // number.
    if (!(TWFieldGetFlags(p.field) & TWFIELDF_KEY)) continue;
    p.name = Placeholder(i);
    p.entry = i;
    const uint32_t type = TWFieldGetType(p.field);
    // Marking the column LONG lifts every size limit, so no key value is cut, and text keys get
    // kPiece-sized elements.
    p.column.isLong = true;
    // The column type is taken from the field's own type. Currency and numeric fields fall to
    // ORA_STRING, so they travel as text.
    p.column.external = type == TWTYPE_INT        ? ORA_INTEGER
                        : type == TWTYPE_FLOAT    ? ORA_FLOAT
                        : type == TWTYPE_DATETIME ? ORA_DATE
                        : type == TWTYPE_BINARY && StreamFormatOf(p.field) == TWSTREAMFMT_BLOB
                            ? ORA_RAW
                            : ORA_STRING;
    ChooseExternal(p, false);
    params.push_back(std::move(p));
  }
  OraCursor& cursor = selection_.cursor;
  const uint32_t textFormat = static_cast<uint32_t>(props.textFormat);
  for (Param& p : params) {
    p.indicators.assign(1, 0);
    p.buffer.assign(RoomFor(p, recordIndex, false), 0);
    int32_t length = 0;
    // Each key is encoded and bound at once. Its buffer stays in params until the statement has
    // run.
    const uint32_t st = EncodeValue(p, recordIndex, textFormat, p.buffer.data(), &length);
    if (st == 1) {
      p.indicators[0] = -1;
    } else if (st != TWSUCCESS) {
      return (st & 0xFF00) == 0x3200 ? LogField(st, keys, p.entry) : st;
    }
    if (OraBindByName(&cursor, p.name.c_str(), -1, p.buffer.data(), length, p.external, -1,
                      p.indicators.data(), nullptr, -1, -1) != 0)
      return LogError(cursor.rc);
  }
  // The selection's statement runs here, so queryState_ 2 and mark_ 0 let the next Fetch skip its
  // own execution.
  if (OraExecute(&cursor) != 0) return LogError(cursor.rc);
  queryState_ = 2;
  mark_ = 0;
  return TWSUCCESS;
}

}  // namespace oracle
