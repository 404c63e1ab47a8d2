// The Oracle connector's data definition and emptying: CREATE TABLE and INDEX, DROP and
// TRUNCATE, each run on a cursor of its own.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "connection.h"
#include "sql_text.h"
#include "twx_chars.h"
#include "twx_ints.h"

namespace oracle {
namespace {

// Closes a cursor opened for one statement on every path.
struct OwnCursor {
  OraCursor cursor{};
  // open is set only after OraOpen succeeded, so a cursor that failed to open is never closed.
  bool open = false;
  ~OwnCursor() {
    if (open) (void)OraClose(&cursor);
  }
};

bool IsBlob(uint32_t format) {
  return format == TWSTREAMFMT_BLOB;
}

}  // namespace

// Logs the invalid-metadata failure with the METADATA property as its argument, and returns the
// logged status.
uint32_t Connection::LogMissingMetadata() {
  return TWActivityLogEx(TWFAIL_INVALID_METADATA, 0, 0, 0, &props.metadata, nullptr, nullptr);
}

// Opens a cursor of its own on lda_, then parses and executes text there; OwnCursor closes it on
// every return. A missing table is logged only with logMissing. With nameError, an invalid
// identifier or character is logged as an invalid field name cut from the text.
uint32_t Connection::RunOnOwnCursor(const std::string& text, bool logMissing, bool nameError) {
  OwnCursor own;
  if (OraOpen(&own.cursor, &lda_, nullptr, -1, -1, nullptr, -1) != 0) return LogError(lda_.rc);
  own.open = true;
  if (OraParse(&own.cursor, text.c_str(), -1, 0, 1) != 0) {
    int rc = own.cursor.rc;
    if (rc == ORA_RC_NO_TABLE) return logMissing ? LogMissingMetadata() : TWFAIL_INVALID_METADATA;
    if (nameError && (rc == ORA_RC_INVALID_IDENTIFIER || rc == ORA_RC_INVALID_CHARACTER)) {
      // The name runs from offset own.cursor.peo, clamped to the text's end, up to the next blank,
      // tab or line break, or to the end of the text. For example, "CREATE TABLE T (1A DATE)" with
      // offset 16 gives "1A".
      size_t from = std::min<size_t>(own.cursor.peo, text.size());
      size_t to = text.find_first_of(" \t\r\n", from);
      std::string name = text.substr(from, to == std::string::npos ? std::string::npos : to - from);
      (void)TWStreamDataSet(&scratch_, static_cast<uint32_t>(props.textFormat), name.data(),
                            static_cast<uint32_t>(name.size()));
      return TWActivityLogEx(TWFAIL_INVALID_FIELDNAME, 0, 0, 0, &scratch_, nullptr, nullptr);
    }
    return LogError(rc);
  }
  if (OraExecute(&own.cursor) != 0) return LogError(own.cursor.rc);
  return TWSUCCESS;
}

// A missing table is logged, and success counts one object written.
uint32_t Connection::Truncate() {
  if (props.metadata.length == 0) return LogMissingMetadata();
  if (uint32_t st = RunOnOwnCursor(TruncateText(TextOf(props.metadata)), true, false)) return st;
  return CountWritten(1);
}

// Only tables and indexes can be dropped. A table that does not exist is returned as a status
// without a log entry.
uint32_t Connection::Drop(uint32_t objectType) {
  if (objectType != TWOBJECT_METADATA && objectType != TWOBJECT_INDEX) return TWFAIL_UNAVAILABLE;
  bool table = objectType == TWOBJECT_METADATA;
  if (table && props.metadata.length == 0) return LogMissingMetadata();
  if (!table && props.index.length == 0)
    return TWActivityLogEx(TWFAIL_MISSING_PROPERTY, TWTOKEN_INDEX, 0, 0, nullptr, nullptr, nullptr);
  return RunOnOwnCursor(DropText(table, TextOf(table ? props.metadata : props.index)), false,
                        false);
}

uint32_t Connection::Create(uint32_t objectType, TWFIELDLIST src) {
  if (objectType != TWOBJECT_METADATA && objectType != TWOBJECT_INDEX) return TWFAIL_UNAVAILABLE;
  if (props.metadata.length == 0) return LogMissingMetadata();
  const uint32_t format = static_cast<uint32_t>(props.textFormat);
  const uint32_t count = TWFieldlistGetCount(src);
  // The index takes the key fields not marked no-create, in the field list's order.
  if (objectType == TWOBJECT_INDEX) {
    if (props.index.length == 0)
      return TWActivityLogEx(TWFAIL_MISSING_PROPERTY, TWTOKEN_INDEX, 0, 0, nullptr, nullptr,
                             nullptr);
    std::vector<std::string> columns;
    for (uint32_t i = 1; i <= count; ++i) {
      TWFIELD f = TWNULLHANDLE;
      TWStream name{};
      // The name is freed before the status is checked.
      uint32_t st = TWFieldlistGetField(src, i, format, &f, &name);
      std::string text = TextOf(name);
      TWStreamDataFree(&name);
      if (st != TWSUCCESS) return st;
      uint32_t flags = TWFieldGetFlags(f);
      if ((flags & TWFIELDF_KEY) && !(flags & TWFIELDF_NO_CREATE)) columns.push_back(text);
    }
    if (uint32_t st = RunOnOwnCursor(
            CreateIndexText(TextOf(props.index), TextOf(props.metadata), columns), false, false))
      return st;
    return CountWritten(1);
  }

  // The bytes a column needs for a text field's values: sizes here count bytes of the
  // server's character set, the field's size counts characters (its length the bytes they
  // take in the engine), so a Latin-1 server needs one byte a character and no more.
  auto columnBytes = [format](TWFIELD f, uint32_t type, uint32_t length) -> uint32_t {
    // Non-text fields and a length of 0 pass through unchanged. For a text, the number format's
    // precision (0 when it cannot be read) goes with the length into twx::TextColumnSize.
    if (type != TWTYPE_TEXT || length == 0) return length;
    uint32_t precision = 0;
    if (TWFieldGetFormatNumber(f, nullptr, nullptr, &precision, nullptr) != TWSUCCESS)
      precision = 0;
    return twx::CharRoom(twx::TextColumnSize(length, precision), format);
  };
  // The LONG column: none (2), the one named (1), or the first long text or binary (0).
  int64_t longIndex = -1;
  bool noneAllowed = props.createLongByUser == 2;
  if (props.createLongByUser == 1) {
    TWFIELD f = TWNULLHANDLE;
    uint32_t index = 0;
    // The named field must exist, must not be marked no-create, and must be text or binary; each
    // failure is logged against the property.
    if (TWFieldlistLookup(src, &props.createLongColumn, &f, &index) != TWSUCCESS ||
        (TWFieldGetFlags(f) & TWFIELDF_NO_CREATE))
      return TWActivityLogEx(TWFAIL_PROPERTY_VALUE, kCreateLongColumn, 0, 0, nullptr, nullptr,
                             nullptr);
    uint32_t type = TWFieldGetType(f);
    if (type != TWTYPE_TEXT && type != TWTYPE_BINARY)
      return TWActivityLogEx(TWFAIL_FIELD_TYPE, TWTYPE_TEXT, type, 0, &props.createLongColumn,
                             nullptr, nullptr);
    longIndex = index;
  } else if (!noneAllowed) {
    // The first created text or binary needing 0 bytes or more than 2000 is chosen: with fields of
    // 100 and 4000 bytes, the second becomes the LONG column.
    for (uint32_t i = 1; i <= count && longIndex < 0; ++i) {
      TWFIELD f = TWNULLHANDLE;
      if (TWFieldlistGetField(src, i, format, &f, nullptr) != TWSUCCESS) continue;
      uint32_t type = TWFieldGetType(f);
      if ((TWFieldGetFlags(f) & TWFIELDF_NO_CREATE) ||
          (type != TWTYPE_TEXT && type != TWTYPE_BINARY))
        continue;
      uint32_t sflags = 0, size = 0, sformat = 0;
      (void)TWFieldGetFormatStream(f, &sflags, &size, &sformat);
      size = columnBytes(f, type, size);
      if (size == 0 || size > 2000) longIndex = i;
    }
  }
  // longChosen also becomes true in the loop below when a field falls to LONG or LONG RAW. The
  // fields after it are then given bounded types, because a table here carries at most one long
  // column.
  bool longChosen = longIndex >= 0;

  std::vector<CreateColumn> columns;
  for (uint32_t i = 1; i <= count; ++i) {
    TWFIELD f = TWNULLHANDLE;
    TWStream name{};
    uint32_t st = TWFieldlistGetField(src, i, format, &f, &name);
    CreateColumn col;
    col.name = TextOf(name);
    TWStreamDataFree(&name);
    if (st != TWSUCCESS) return st;
    uint32_t flags = TWFieldGetFlags(f);
    if (flags & TWFIELDF_NO_CREATE) continue;
    col.notNull = (flags & TWFIELDF_NO_NULL) != 0;
    uint32_t type = TWFieldGetType(f);
    uint32_t nflags = 0, nsize = 0, precision = 0, sflags = 0, size = 0, sformat = 0;
    int32_t scale = 0;
    (void)TWFieldGetFormatNumber(f, &nflags, &nsize, &precision, &scale);
    (void)TWFieldGetFormatStream(f, &sflags, &size, &sformat);
    size = columnBytes(f, type, size);
    bool numberList = type == TWTYPE_BINARY && sformat == TWSTREAMFMT_NUMBER_LIST;
    // Binary lists of datetimes become DATE columns, and lists of numbers become FLOAT(53).
    if (type == TWTYPE_BINARY && sformat == TWSTREAMFMT_DATETIME_LIST) type = TWTYPE_DATETIME;
    if (numberList) type = TWTYPE_FLOAT;
    const bool isLong = static_cast<int64_t>(i) == longIndex;
    const bool roomy = longChosen || noneAllowed;
    switch (type) {
      case TWTYPE_INT: {
        col.type = "NUMBER";
        // A plain integer never has fewer digits than its bytes need: the 9 an ODBC INTEGER
        // is described with, or NUMBER (9,0), would refuse its 10-digit values (ORA-01438).
        const uint32_t digits = twx::DigitsOfInteger(nsize, nflags);
        const bool plain = !twx::IsDecimalInteger(nflags) && (nflags & TWNUMBERF_BIT) == 0;
        // A declared precision wins, though a plain integer raises it to the digits its bytes
        // need. A numeric-flagged integer without precision gets a bare NUMBER; otherwise up to 9
        // digits give NUMBER (9,0), and more digits give NUMBER of that many.
        if (precision != 0 || (nflags & TWNUMBERF_NUMERIC) != 0) {
          if (precision != 0)
            col.suffix = SizeSuffix(plain ? std::max(precision, digits) : precision);
        } else if (digits <= 9) {
          col.type = "NUMBER (9,0)";
        } else {
          col.suffix = SizeSuffix(digits);
        }
        break;
      }
      case TWTYPE_FLOAT:
        if (numberList) {
          col.type = "FLOAT";
          col.suffix = SizeSuffix(53);
        } else if (scale != 0 || (nflags & 2)) {
          col.type = "NUMBER";
          col.suffix = SizeSuffix(precision, true, static_cast<uint32_t>(scale));
        } else {
          col.type = "FLOAT";
          col.suffix =
              SizeSuffix(precision == 0 ? 53u : static_cast<uint32_t>(precision * 3.32193 + 0.5));
        }
        break;
      case TWTYPE_CURRENCY:
        col.type = "NUMBER (19,4)";
        break;
      case TWTYPE_NUMERIC:
        col.type = "NUMBER";
        col.suffix = SizeSuffix(precision, true, static_cast<uint32_t>(scale));
        break;
      case TWTYPE_DATETIME:
        col.type = "DATE";
        break;
      case TWTYPE_TEXT:
      case TWTYPE_BINARY:
        if (type == TWTYPE_BINARY && IsBlob(sformat)) {
          // Blobs of 1 to 255 bytes become RAW, and so does any blob once a long column exists or
          // none is allowed, capped at 255. Others become the LONG RAW column; a blob of 300 bytes
          // with no long column chosen becomes LONG RAW.
          if (!isLong && (roomy || (size >= 1 && size <= 255))) {
            col.type = "RAW";
            col.suffix = SizeSuffix(size == 0 || size > 255 ? 255 : size);
          } else {
            col.type = "LONG RAW";
            longChosen = true;
          }
        } else if (!isLong && (roomy || (size >= 1 && size <= 2000))) {
          // Fixed texts of 1 to 254 bytes become CHAR; other texts become VARCHAR2 capped at 2000.
          // For example, with a 3000-byte text as the LONG column, a second 5000-byte text becomes
          // VARCHAR2(2000).
          if ((sflags & TWSTREAMF_FIXED) && size >= 1 && size <= 254) {
            col.type = "CHAR";
            col.suffix = SizeSuffix(size);
          } else {
            col.type = "VARCHAR2";
            col.suffix = SizeSuffix(size == 0 || size > 2000 ? 2000 : size);
          }
        } else {
          col.type = "LONG";
          longChosen = true;
        }
        break;
      // Any other engine type is logged with the field's name, which is freed before the logged
      // status is returned.
      default: {
        TWStream n{};
        (void)TWStreamDataSet(&n, format, col.name.data(), static_cast<uint32_t>(col.name.size()));
        uint32_t status = TWActivityLogEx(TWFAIL_INVALID_TYPE, 0, 0, 0, &n, nullptr, nullptr);
        TWStreamDataFree(&n);
        return status;
      }
    }
    columns.push_back(std::move(col));
  }
  // nameError is set so that a bad column name is reported as an invalid field name.
  if (uint32_t st = RunOnOwnCursor(CreateTableText(TextOf(props.metadata), columns), false, true))
    return st;
  return CountWritten(1);
}

}  // namespace oracle
