// Value transfer of the Corvex connector: descriptions of results and tables, the merge of
// the engine's field lists against them, fetching, and writes by prepared statement, literal
// statement, bulk copy or at the write-back cursor.
#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstring>

#include "connection.h"
#include "twx_chars.h"

namespace corvex {
namespace {

// Values of this size or more are read in pieces, never bound.
constexpr CS_INT kPiecewise = 65536;
// Size of the stack buffer that each ct_get_data call fills for a long or piecewise value in
// FetchColumn. Pieces are appended until the library reports the end of the item, so a 150000-byte
// text takes three calls: 61440, 61440 and 27120 bytes.
constexpr CS_INT kPiece = 61440;
// The server's day 0, 1900-01-01, as a Julian day number.
constexpr int64_t kJulian1900 = 2415021;

// Groups the server types that CheckField and ValueOf treat alike. kOther stands for every type
// that neither of them serves.
enum class Family : uint8_t {
  kText,
  kInt,
  kSmallInt,
  kFloat,
  kReal,
  kDatetime,
  kSmallDatetime,
  kMoney,
  kSmallMoney,
  kNumeric,
  kOther
};
// Maps a server type to its family. Sensitivity and boundary columns count as text, and bit counts
// with tinyint and smallint. Any type not listed falls to kOther, which CheckField answers with
// TWFAIL_INVALID_TYPE.
Family FamilyOf(CS_INT t) {
  switch (t) {
    case CS_CHAR_TYPE:
    case CS_VARCHAR_TYPE:
    case CS_BINARY_TYPE:
    case CS_VARBINARY_TYPE:
    case CS_TEXT_TYPE:
    case CS_IMAGE_TYPE:
    case CS_LONGCHAR_TYPE:
    case CS_LONGBINARY_TYPE:
    case CS_SENSITIVITY_TYPE:
    case CS_BOUNDARY_TYPE:
      return Family::kText;
    case CS_INT_TYPE:
      return Family::kInt;
    case CS_TINYINT_TYPE:
    case CS_SMALLINT_TYPE:
    case CS_BIT_TYPE:
      return Family::kSmallInt;
    case CS_FLOAT_TYPE:
      return Family::kFloat;
    case CS_REAL_TYPE:
      return Family::kReal;
    case CS_DATETIME_TYPE:
      return Family::kDatetime;
    case CS_DATETIME4_TYPE:
      return Family::kSmallDatetime;
    case CS_MONEY_TYPE:
      return Family::kMoney;
    case CS_MONEY4_TYPE:
      return Family::kSmallMoney;
    case CS_NUMERIC_TYPE:
    case CS_DECIMAL_TYPE:
      return Family::kNumeric;
    default:
      return Family::kOther;
  }
}

// 0, 12546 (type not accepted) or 12802 (needs TWFIELDF_TRUNC_PREC) for a field of type and
// stream format against a column, on a read or a write.
uint32_t CheckField(const Column& c, uint32_t type, uint32_t format, bool read) {
  // Only a write lets a binary field carry a number list or a datetime list. ValueOf then sends
  // the first value of that list.
  const bool numberList = !read && type == TWTYPE_BINARY && format == TWSTREAMFMT_NUMBER_LIST;
  const bool datetimeList = !read && type == TWTYPE_BINARY && format == TWSTREAMFMT_DATETIME_LIST;
  const bool number = type == TWTYPE_INT || type == TWTYPE_FLOAT || type == TWTYPE_CURRENCY ||
                      type == TWTYPE_NUMERIC || numberList;
  // Turns "a loss is possible" into TWFAIL_PRECISION_LOSS and "no loss" into success. Merge later
  // changes that loss back to success when the field has the truncation flag.
  auto permit = [](bool needed) { return needed ? TWFAIL_PRECISION_LOSS : TWSUCCESS; };
  switch (FamilyOf(c.serverType)) {
    case Family::kText:
      if (type == TWTYPE_TEXT) return TWSUCCESS;
      // A text column takes a text field both ways. It takes a binary field of any format on a
      // write, but on a read only a blob-format one.
      if (type == TWTYPE_BINARY && (!read || format == TWSTREAMFMT_BLOB)) return TWSUCCESS;
      return TWFAIL_TYPE_MISMATCH;
    case Family::kInt:
      if (!number) return TWFAIL_TYPE_MISMATCH;
      // An int column read into any number field is exact. Writing anything other than an int into
      // it may lose digits.
      return permit(!read && type != TWTYPE_INT);
    case Family::kSmallInt:
      if (!number) return TWFAIL_TYPE_MISMATCH;
      // Tinyint, smallint and bit columns always fit a number field on a read. Every write into
      // them may overflow the narrower column.
      return permit(!read);
    case Family::kFloat:
    case Family::kReal:
      if (!number) return TWFAIL_TYPE_MISMATCH;
      // A real column refuses every unflagged write. For a float column, reading into an int is
      // lossy, and numeric or currency fields are lossy in both directions.
      if (FamilyOf(c.serverType) == Family::kReal && !read) return TWFAIL_PRECISION_LOSS;
      return permit((type == TWTYPE_INT && read) || type == TWTYPE_NUMERIC ||
                    type == TWTYPE_CURRENCY);
    case Family::kDatetime:
    case Family::kSmallDatetime:
      if (type != TWTYPE_DATETIME && !datetimeList) return TWFAIL_TYPE_MISMATCH;
      // Datetime columns are exact both ways. A write into a smalldatetime column counts as lossy.
      return permit(!read && FamilyOf(c.serverType) == Family::kSmallDatetime);
    case Family::kMoney:
      if (!number) return TWFAIL_TYPE_MISMATCH;
      // Only a currency field is exact for a money column, on a read and on a write alike.
      return permit(type != TWTYPE_CURRENCY);
    case Family::kSmallMoney:
      if (!number) return TWFAIL_TYPE_MISMATCH;
      // A smallmoney column read into a currency field is exact. Every write, and a read into any
      // other number type, is lossy.
      return permit(!read || type != TWTYPE_CURRENCY);
    case Family::kNumeric: {
      if (!number) return TWFAIL_TYPE_MISMATCH;
      const int32_t p = c.precision, s = c.scale;
      switch (type) {
        case TWTYPE_INT:
          // Numeric(9,0) reads into an int exactly, while numeric(10,0) or numeric(5,2) is lossy.
          // An int written into a column counts as lossy only when p < 9.
          return permit(read ? (p > 9 || s != 0) : p < 9);
        case TWTYPE_FLOAT:
          // A read into a float is exact up to precision 15. A float written into a numeric column
          // always needs the flag.
          return permit(read ? p > 15 : true);
        case TWTYPE_CURRENCY:
          // Traced: numeric(15,0) read gives p > 19 false and 0 > 4 false, so it is exact.
          // Numeric(19,4) read gives 4 > 0, so it is lossy. A write is exact only when p ≥ 19 and
          // s ≥ 19 - p.
          return permit(read ? (p > 19 || s > 19 - p) : (p < 19 || s < 19 - p));
        case TWTYPE_NUMERIC:
          // A numeric field carries precision and scale of its own, so it matches a numeric column
          // in both directions.
          return TWSUCCESS;
        default:
          // The remaining number case is a number list on a write, which always counts as lossy.
          return permit(true);
      }
    }
    case Family::kOther:
      break;
  }
  // Reached only for kOther columns: their type is not served at all.
  return TWFAIL_INVALID_TYPE;
}

// Appends the engine field of a column to list.
uint32_t AppendField(TWFIELDLIST list, const Column& c, uint32_t textFormat) {
  // The column name is converted to the link's text format before the field is appended. A
  // conversion failure stops here.
  flowcore::StreamData name;
  if (uint32_t st = name.Set(textFormat, c.name)) return st;
  uint32_t type = TWTYPE_INVALID;
  // The engine type follows the fetch type that MapColumn chose, not the server type. A smallint
  // or numeric(9,0) column gives TWTYPE_INT, and a numeric(12,2) column gives TWTYPE_FLOAT.
  switch (c.fetchType) {
    case CS_CHAR_TYPE:
    case CS_TEXT_TYPE:
      type = TWTYPE_TEXT;
      break;
    case CS_BINARY_TYPE:
    case CS_IMAGE_TYPE:
      type = TWTYPE_BINARY;
      break;
    case CS_INT_TYPE:
      type = TWTYPE_INT;
      break;
    case CS_FLOAT_TYPE:
      type = TWTYPE_FLOAT;
      break;
    case CS_DATETIME_TYPE:
      type = TWTYPE_DATETIME;
      break;
    case CS_MONEY_TYPE:
      type = TWTYPE_CURRENCY;
      break;
    case CS_NUMERIC_TYPE:
      type = TWTYPE_NUMERIC;
      break;
    default:
      return TWFAIL_INVALID_TYPE;
  }
  TWFIELD field = TWNULLHANDLE;
  if (uint32_t st = TWFieldlistAppend(list, name.get(), type, &field)) return st;
  // The server type is checked again here, so a numeric column fetched as int or float still
  // describes its precision and scale below.
  const bool numeric = c.serverType == CS_NUMERIC_TYPE || c.serverType == CS_DECIMAL_TYPE;
  const uint32_t numericFlag =
      c.serverType == CS_DECIMAL_TYPE ? TWNUMBERF_DECIMAL : TWNUMBERF_NUMERIC;
  // A scale of 0 is passed as TWSCALE_ZERO rather than as 0.
  const int32_t scale = c.scale == 0 ? TWSCALE_ZERO : c.scale;
  uint32_t st = TWSUCCESS;
  switch (type) {
    case TWTYPE_TEXT:
      // A char or varchar value is never empty: the server keeps an empty text as one
      // blank, which a comparison must take as the empty text written.
      st = TWFieldSetFormatStream(field, c.isLong ? 0 : TWSTREAMF_EMPTY_BLANK,
                                  c.isLong ? 0 : static_cast<uint32_t>(c.maxLength), textFormat);
      break;
    case TWTYPE_BINARY:
      // A bounded binary column passes its maximum length. A long one passes 0.
      st = TWFieldSetFormatStream(field, 0, c.isLong ? 0 : static_cast<uint32_t>(c.maxLength),
                                  TWSTREAMFMT_BLOB);
      break;
    case TWTYPE_DATETIME:
      // Only a smalldatetime column gets a datetime format. A datetime column keeps the field's
      // default.
      if (c.serverType == CS_DATETIME4_TYPE) st = TWFieldSetFormatDatetime(field, 0, 4);
      break;
    case TWTYPE_NUMERIC:
      // A numeric column fetched natively sets the decimal flag only for decimal columns. It
      // always passes precision and scale.
      st = TWFieldSetFormatNumber(field, c.serverType == CS_DECIMAL_TYPE ? TWNUMBERF_DECIMAL : 0, 0,
                                  static_cast<uint32_t>(c.precision), scale);
      break;
    default:
      // Int and float fields end here. Numerics keep their precision and scale, bit gets
      // TWNUMBERF_BIT, and tinyint, smallint, real and smallmoney pass their storage sizes of 1,
      // 2, 4 and 4 bytes.
      if (numeric)
        st = TWFieldSetFormatNumber(field, numericFlag, 0, static_cast<uint32_t>(c.precision),
                                    scale);
      else if (c.serverType == CS_BIT_TYPE)
        st = TWFieldSetFormatNumber(field, TWNUMBERF_BIT, 1, 0, 0);
      else if (c.serverType == CS_TINYINT_TYPE || c.serverType == CS_SMALLINT_TYPE ||
               c.serverType == CS_REAL_TYPE || c.serverType == CS_MONEY4_TYPE)
        st = TWFieldSetFormatNumber(field, 0,
                                    c.serverType == CS_TINYINT_TYPE    ? 1
                                    : c.serverType == CS_SMALLINT_TYPE ? 2
                                                                       : 4,
                                    0, 0);
      break;
  }
  // A column that cannot be null adds TWFIELDF_NO_NULL to the field's existing flags, and only
  // when formatting succeeded.
  if (st == TWSUCCESS && !c.nullable)
    st = TWFieldSetFlags(field, TWFieldGetFlags(field) | TWFIELDF_NO_NULL);
  return st;
}

// The fetch type and bind length of a described column; false for a type not served.
bool MapColumn(Column& c) {
  // Narrows each served server type to one of eight fetch types and sets the bind length in bytes.
  // Text and image kinds also set isLong, which later makes BindResult read them piecewise.
  switch (c.serverType) {
    case CS_CHAR_TYPE:
    case CS_VARCHAR_TYPE:
    case CS_SENSITIVITY_TYPE:
    case CS_BOUNDARY_TYPE:
      c.fetchType = CS_CHAR_TYPE;
      c.bindLength = c.maxLength;
      return true;
    case CS_BINARY_TYPE:
    case CS_VARBINARY_TYPE:
      c.fetchType = CS_BINARY_TYPE;
      c.bindLength = c.maxLength;
      return true;
    case CS_LONGCHAR_TYPE:
    case CS_TEXT_TYPE:
      c.fetchType = CS_TEXT_TYPE;
      c.isLong = true;
      c.bindLength = c.maxLength;
      return true;
    case CS_LONGBINARY_TYPE:
    case CS_IMAGE_TYPE:
      c.fetchType = CS_IMAGE_TYPE;
      c.isLong = true;
      c.bindLength = c.maxLength;
      return true;
    case CS_TINYINT_TYPE:
    case CS_SMALLINT_TYPE:
    case CS_BIT_TYPE:
    case CS_INT_TYPE:
      c.fetchType = CS_INT_TYPE;
      c.bindLength = 4;
      return true;
    case CS_REAL_TYPE:
    case CS_FLOAT_TYPE:
      c.fetchType = CS_FLOAT_TYPE;
      c.bindLength = 8;
      return true;
    case CS_DATETIME4_TYPE:
    case CS_DATETIME_TYPE:
      c.fetchType = CS_DATETIME_TYPE;
      c.bindLength = 8;
      return true;
    case CS_MONEY4_TYPE:
    case CS_MONEY_TYPE:
      c.fetchType = CS_MONEY_TYPE;
      c.bindLength = 8;
      return true;
    case CS_NUMERIC_TYPE:
    case CS_DECIMAL_TYPE:
      // Numeric(9,0) is fetched as a 4-byte int and numeric(12,2) as an 8-byte float.
      // Numeric(20,4) keeps CS_NUMERIC with its own struct size.
      if (c.precision < 10 && c.scale == 0) {
        c.fetchType = CS_INT_TYPE;
        c.bindLength = 4;
      } else if (c.precision < 16) {
        c.fetchType = CS_FLOAT_TYPE;
        c.bindLength = 8;
      } else {
        c.fetchType = CS_NUMERIC_TYPE;
        c.bindLength = sizeof(CS_NUMERIC);
      }
      return true;
    default:
      // Describe reports a false result as TWFAIL_INVALID_TYPE, logged with the column name.
      return false;
  }
}

// Binary column kinds, used by ValueOf to decide whether a text or binary field is sent as bytes.
bool IsBinaryColumn(CS_INT t) {
  return t == CS_BINARY_TYPE || t == CS_VARBINARY_TYPE || t == CS_IMAGE_TYPE ||
         t == CS_LONGBINARY_TYPE;
}
// Image column kinds, used by ValueOf to send long text bytes as long binary.
bool IsImageColumn(CS_INT t) {
  return t == CS_IMAGE_TYPE || t == CS_LONGBINARY_TYPE;
}
// Text column kinds, used by ValueOf to send long binary bytes as long char.
bool IsTextColumn(CS_INT t) {
  return t == CS_CHAR_TYPE || t == CS_VARCHAR_TYPE || t == CS_TEXT_TYPE || t == CS_LONGCHAR_TYPE;
}

// Looks up the library context that owns a connection, for cs_convert and cs_dt_crack. A null
// connection, or a failed lookup, yields nullptr.
CS_CONTEXT* ContextOf(CS_CONNECTION* con) {
  CS_CONTEXT* ctx = nullptr;
  if (con != nullptr) (void)ct_con_props(con, CS_GET, CS_PARENT_HANDLE, &ctx, sizeof ctx, nullptr);
  return ctx;
}

}  // namespace

// ---------------------------------------------------------------- describe ------------

uint32_t Connection::Describe(Statement& st, TWFIELDLIST dest, bool tableMode, bool computeMode) {
  // Asks the current result of the command for its column count. That count drives the describe
  // loop below.
  CS_INT count = 0;
  if (ct_res_info(st.cmd, CS_NUMDATA, &count, CS_UNUSED, nullptr) != CS_SUCCEED) {
    // Each library failure here follows the same pattern: firstMessage_ is cleared when no message
    // arrived, and Funnel turns the failure into the returned status.
    if (!messaged()) firstMessage_ = 0;
    return Funnel();
  }
  // The description is shared. DescribeTable and WriteAtCursor hand the same object to several
  // statements.
  auto desc = std::make_shared<Description>();
  TWFIELDLIST list = TWNULLHANDLE;
  if (uint32_t s = TWFieldlistAlloc(&list, 0, 0)) return s;
  // The description owns its field list from this point, so every early return below releases it.
  desc->list.reset(list);
  // Numbers the unnamed columns that are not recognised aggregates. The second such column becomes
  // "compute2".
  long computed = 0;
  for (CS_INT i = 1; i <= count; ++i) {
    CS_DATAFMT fmt{};
    if (ct_describe(st.cmd, i, &fmt) != CS_SUCCEED) {
      if (!messaged()) firstMessage_ = 0;
      return Funnel();
    }
    Column c;
    // The name length is clamped to 0..CS_MAX_NAME, so a negative or oversized namelen never reads
    // past fmt.name.
    c.name.assign(fmt.name, static_cast<size_t>(std::clamp<CS_INT>(fmt.namelen, 0, CS_MAX_NAME)));
    if (c.name.empty()) {
      CS_INT op = 0;
      // In a compute result, an unnamed column whose operator lies between CS_OP_SUM and CS_OP_MAX
      // takes its name from kOps. The table is indexed by op - CS_OP_SUM.
      if (computeMode &&
          ct_compute_info(st.cmd, CS_COMP_OP, i, &op, CS_UNUSED, nullptr) == CS_SUCCEED &&
          op >= CS_OP_SUM && op <= CS_OP_MAX) {
        static constexpr const char* kOps[] = {"sum", "avg", "count", "min", "max"};
        c.name = kOps[op - CS_OP_SUM];
      } else {
        c.name = "compute" + std::to_string(++computed);
      }
    }
    c.serverType = fmt.datatype;
    c.maxLength = fmt.maxlength;
    c.precision = fmt.precision;
    c.scale = fmt.scale;
    c.nullable = (fmt.status & CS_CANBENULL) != 0;
    // A fixed char column comes padded: its blanks are cut on reading.
    c.padded = fmt.datatype == CS_CHAR_TYPE && fmt.usertype == 1;
    if (!MapColumn(c)) {
      flowcore::StreamData name;
      (void)name.Set(textFormat(), c.name);
      return TWActivityLogEx(TWFAIL_INVALID_TYPE, 0, 0, 0, name.get(), nullptr, nullptr);
    }
    // The column goes into the description's own list, used later by Merge, and into the caller's
    // dest when one is given.
    if (uint32_t s = AppendField(list, c, textFormat())) return s;
    if (dest != TWNULLHANDLE) {
      if (uint32_t s = AppendField(dest, c, textFormat())) return s;
    }
    // hasLong records whether any column is long. Insert then uses literal texts instead of a
    // prepared statement.
    desc->hasLong = desc->hasLong || c.isLong;
    desc->columns.push_back(std::move(c));
  }
  // The table name is kept for table descriptions, and for result descriptions while write-back is
  // on. CurrentTable and DescribeTable compare it with the metadata name.
  if (tableMode || props.writeBack != 0) desc->table = std::string(TextOf(props.metadata));
  if (tableMode) {
    // A table description is stamped with the current metadata generation, so it stays valid until
    // that changes. A result description takes a fresh number and ofResult, so it never passes as
    // a table's.
    desc->generation = metadataGeneration;
  } else {
    desc->generation = nextGeneration++;
    desc->ofResult = true;
  }
  st.desc = std::move(desc);
  return TWSUCCESS;
}

uint32_t Connection::DescribeTable(Statement& st) {
  // A current table description that another of the four statements already holds is shared
  // instead of asking the server again.
  for (Statement* other : {&insert_, &update_, &remove_, &read_}) {
    if (other != &st && other->desc != nullptr && !other->desc->ofResult &&
        other->desc->generation == metadataGeneration && !other->desc->table.empty()) {
      st.desc = other->desc;
      return TWSUCCESS;
    }
  }
  // Without metadata there is no table to describe.
  if (props.metadata.length == 0) return MissingMetadata();
  // The server only describes the columns: no row is read, whatever the table holds.
  auto formatOnly = [&](CS_BOOL on) -> uint32_t {
    // firstMessage_ is set to 1 before ct_options, so any message the option brings counts as a
    // failure, just as a refused call does.
    firstMessage_ = 1;
    if (ct_options(work_, CS_SET, CS_OPT_FORMATONLY, &on, CS_UNUSED, nullptr) != CS_SUCCEED ||
        messaged()) {
      if (!messaged()) firstMessage_ = 0;
      return Funnel();
    }
    return TWSUCCESS;
  };
  if (uint32_t s = formatOnly(CS_TRUE)) return s;
  // For metadata "orders" the text is "select * from orders where 0 = 1".
  const std::string text = "select * from " + std::string(TextOf(props.metadata)) + " where 0 = 1";
  uint32_t status = Run(st.cmd, text, false);
  // A run that succeeds but leaves no pending result is treated as an invalid table. It is
  // reported below as missing metadata.
  if (status == TWSUCCESS && pendingType_ == 0) status = TWFAIL_INVALID_METADATA;
  if (status == TWSUCCESS) status = Describe(st, TWNULLHANDLE, true, false);
  // The result is discarded in every case, before the option is switched off.
  Discard(st.cmd);
  // The option is switched off even after a failure, so that later selects return rows again. Its
  // own failure replaces only a success, and the fresh description is then dropped.
  const uint32_t back = formatOnly(CS_FALSE);
  if (status == TWSUCCESS && back != TWSUCCESS) {
    st.desc.reset();
    status = back;
  }
  // A table that gave no result is reported the same way as a missing metadata name.
  if (status == TWFAIL_INVALID_METADATA) return MissingMetadata();
  return status;
}

uint32_t Connection::CurrentTable(Statement& st) {
  // The table is described again unless the kept description is the table's own under the
  // same name: at the cursor it is the selection's, which holds only the columns read.
  if (st.desc != nullptr && !st.atCursor && !st.desc->ofResult &&
      st.desc->generation != metadataGeneration && st.desc->table == TextOf(props.metadata))
    st.desc->generation = metadataGeneration;
  // A description of the current generation needs no work.
  if (st.desc != nullptr && st.desc->generation == metadataGeneration) return TWSUCCESS;
  if (st.desc != nullptr) {
    // A stale description is released before a new one is made. A failure of the release stops the
    // call.
    if (uint32_t s = Release(st, true)) return s;
  }
  return DescribeTable(st);
}

uint32_t Connection::Merge(Statement& st, TWFIELDLIST list) {
  if (list == TWNULLHANDLE && (st.kind == Kind::kUpdate || st.kind == Kind::kRemove)) {
    // No list names no field: the statement works by CONDITION alone.
    TWFIELDLIST empty = TWNULLHANDLE;
    if (uint32_t s = TWFieldlistAlloc(&empty, 0, 0)) return s;
    st.merged.reset(empty);
    st.columnOf.clear();
    st.sequence = 0;
    return TWSUCCESS;
  }
  // Insert and read need a field list. Only update and remove accept none.
  if (list == TWNULLHANDLE) return TWFAIL_INVALID_FIELDLIST;
  if (TWFieldlistGetCount(list) == 0) return TWFAIL_EMPTY_FIELDLIST;
  // A list with fields but no record has nowhere to read values from or write them to.
  if (TWFieldlistGetRecordCount(list) == 0) return TWFAIL_NAME_FIELDLIST;
  // The map-name mode is added only when the mapName property is set. TWMERGEF_NAME_LOSS is always
  // set.
  const uint32_t mode =
      props.mapName != 0 ? (TWMERGEF_MAP_NAME | TWMERGEF_NAME_LOSS) : TWMERGEF_NAME_LOSS;
  // The statement's own flag bit is always included. The key mode is added only for statements
  // matched by key.
  const uint32_t flags = st.flagBit | mode | (st.byKey ? TWMERGEF_KEY : 0u);
  TWFIELDLIST merged = TWNULLHANDLE;
  if (uint32_t s = TWFieldlistMerge(&merged, st.desc->list.get(), list, flags)) return s;
  // hold owns the merged list through the checks below. The statement takes it only once every
  // field has passed.
  FieldlistPtr hold(merged);
  const uint32_t n = TWFieldlistGetCount(merged);
  const uint32_t columns = static_cast<uint32_t>(st.desc->columns.size());
  // More merged fields than columns is logged with both counts, for example 5 fields against 4
  // columns.
  if (n > columns)
    return TWActivityLogEx(TWFAIL_FIELD_COUNT_MISMATCH, n, columns, 0, nullptr, nullptr, nullptr);
  // columnOf maps each merged field, counted from 0, to its column index. A field at position 3
  // maps to column 2.
  std::vector<uint32_t> columnOf(n);
  for (uint32_t i = 1; i <= n; ++i) {
    uint32_t position = 0;
    if (uint32_t s = TWFieldlistGetPosition(merged, i, &position)) return s;
    if (position < 1 || position > columns)
      return TWActivityLogEx(TWFAIL_FIELD_COUNT_MISMATCH, n, columns, 0, nullptr, nullptr, nullptr);
    columnOf[i - 1] = position - 1;
    TWFIELD field = TWNULLHANDLE;
    if (uint32_t s = TWFieldlistGetField(merged, i, 0, &field, nullptr)) return s;
    const uint32_t type = TWFieldGetType(field);
    uint32_t format = 0;
    // Only binary fields read their stream format, which CheckField needs for blobs and lists.
    if (type == TWTYPE_BINARY) TWFieldGetFormatStream(field, nullptr, nullptr, &format);
    const Column& c = st.desc->columns[position - 1];
    // The statement kind decides the direction: read statements check reads, all others check
    // writes.
    uint32_t s = CheckField(c, type, format, st.kind == Kind::kRead);
    // A field flagged TWFIELDF_TRUNC_PREC accepts a possible precision loss.
    if (s == TWFAIL_PRECISION_LOSS && (TWFieldGetFlags(field) & TWFIELDF_TRUNC_PREC) != 0)
      s = TWSUCCESS;
    if (s == TWFAIL_TYPE_MISMATCH) {
      // Only binary and image columns name the binary format; varbinary and long binary ones
      // name text, as the other character columns do.
      uint32_t expected = c.serverType == CS_BINARY_TYPE || c.serverType == CS_IMAGE_TYPE
                              ? TWSTREAMFMT_BLOB
                              : TWTYPE_TEXT;
      // A column fetched as int, float, numeric, datetime or money reports that type as the
      // expected one. A numeric fetch is reported as float.
      switch (c.fetchType) {
        case CS_INT_TYPE:
          expected = TWTYPE_INT;
          break;
        case CS_FLOAT_TYPE:
        case CS_NUMERIC_TYPE:
          expected = TWTYPE_FLOAT;
          break;
        case CS_DATETIME_TYPE:
          expected = TWTYPE_DATETIME;
          break;
        case CS_MONEY_TYPE:
          expected = TWTYPE_CURRENCY;
          break;
        default:
          break;
      }
      flowcore::StreamData name;
      (void)TWFieldlistGetName(merged, i, TWSTREAMFMT_NATIVE, name.get());
      // The log names the field, with its type, or for a binary field its stream format, beside
      // the expected type.
      return TWActivityLogEx(s, type == TWTYPE_BINARY ? format : type, expected, 0, name.get(),
                             nullptr, nullptr);
    }
    // Any other failure, an unflagged precision loss included, is logged against its field.
    if (s != TWSUCCESS) return LogField(s, merged, i);
  }
  st.merged = std::move(hold);
  st.columnOf = std::move(columnOf);
  // The list's sequence is kept so that callers merge again only when the list changes.
  st.sequence = TWFieldlistGetSequence(list);
  return TWSUCCESS;
}

// ---------------------------------------------------------------- reading -------------

uint32_t Connection::ExecuteText(std::string_view text, bool writeback, TWFIELDLIST dest,
                                 uint32_t* affected) {
  (void)CloseCursor();
  // firstMessage_ is set to 1 before the command, so any message after it counts as a failure.
  firstMessage_ = 1;
  CS_RETCODE rc;
  // With write-back, the select becomes an update cursor named kCursorName on the read command,
  // which is then opened. Without it, the text goes as a plain language command.
  if (writeback) {
    rc = ct_cursor(read_.cmd, CS_CURSOR_DECLARE, const_cast<char*>(kCursorName.data()),
                   static_cast<CS_INT>(kCursorName.size()), const_cast<char*>(text.data()),
                   static_cast<CS_INT>(text.size()), CS_FOR_UPDATE);
    if (rc == CS_SUCCEED) {
      rc = ct_cursor(read_.cmd, CS_CURSOR_OPEN, nullptr, CS_UNUSED, nullptr, CS_UNUSED, CS_UNUSED);
      if (rc == CS_SUCCEED) {
        cursorOpen_ = true;
      } else {
        // A cursor declared but not opened is given up, so that the command is free again.
        const CS_INT held = firstMessage_ == 1 ? 0 : firstMessage_;
        const bool wasMute = mute_;
        mute_ = true;
        if (ct_cursor(read_.cmd, CS_CURSOR_DEALLOC, nullptr, CS_UNUSED, nullptr, CS_UNUSED,
                      CS_UNUSED) == CS_SUCCEED &&
            ct_send(read_.cmd) == CS_SUCCEED)
          Discard(read_.cmd);
        mute_ = wasMute;
        firstMessage_ = held;
        const uint32_t st = Funnel();
        (void)CloseCursor();
        return st;
      }
    }
  } else {
    rc = ct_command(read_.cmd, CS_LANG_CMD, const_cast<char*>(text.data()),
                    static_cast<CS_INT>(text.size()), CS_UNUSED);
  }
  if (rc == CS_SUCCEED) rc = ct_send(read_.cmd);
  // A message after the send counts as a failure, even when the send itself succeeded.
  if (rc != CS_SUCCEED || messaged()) {
    if (!messaged()) firstMessage_ = 0;
    uint32_t st = Funnel();
    (void)CloseCursor();
    return st;
  }
  CS_INT type = 0;
  uint32_t status = TWSUCCESS;
  bool rows = false;
  // Results are skipped until the first one that carries data. In "update t ...; select ..." the
  // select's rows are returned, while a failed command stops at once.
  while ((rc = ct_results(read_.cmd, &type)) == CS_SUCCEED) {
    if (type == CS_CMD_FAIL) {
      if (!messaged()) firstMessage_ = 0;
      status = Funnel();
      break;
    }
    if (type == CS_ROW_RESULT || type == CS_CURSOR_RESULT || type == CS_PARAM_RESULT ||
        type == CS_STATUS_RESULT || type == CS_COMPUTE_RESULT) {
      rows = true;
      break;
    }
  }
  if (status == TWSUCCESS && messaged()) status = Funnel();
  // A return code other than success or CS_END_RESULTS, such as CS_FAIL, fails the call even when
  // no message came.
  if (status == TWSUCCESS && rc != CS_SUCCEED && rc != CS_END_RESULTS) {
    firstMessage_ = 0;
    status = Funnel();
  }
  // With no rows the cursor is closed and the status returned as it is. *affected is left
  // untouched in that case.
  if (status != TWSUCCESS || !rows) {
    (void)CloseCursor();
    return status;
  }
  // atCursor is set before Describe, so the description belongs to a cursor when write-back opened
  // one.
  read_.atCursor = writeback;
  // Only a compute result lets unnamed columns take aggregate names.
  status = Describe(read_, dest, false, type == CS_COMPUTE_RESULT);
  if (status == TWSUCCESS) status = BindResult();
  if (status != TWSUCCESS) {
    (void)CloseCursor();
    return status;
  }
  resultOpen_ = true;
  // The rows the server says the result holds; it seldom knows before they are read.
  CS_INT count = TWCOUNT_UNKNOWN;
  const bool wasMute = mute_;
  const CS_INT held = firstMessage_;
  mute_ = true;
  if (ct_res_info(read_.cmd, CS_ROW_COUNT, &count, CS_UNUSED, nullptr) != CS_SUCCEED)
    count = TWCOUNT_UNKNOWN;
  mute_ = wasMute;
  firstMessage_ = held;
  *affected = static_cast<uint32_t>(count);
  return TWSUCCESS;
}

uint32_t Connection::BindResult() {
  // -1 means every column is bound.
  firstPiecewise_ = -1;
  auto& columns = read_.desc->columns;
  for (size_t j = 0; j < columns.size(); ++j) {
    Column& c = columns[j];
    // The first column that is long or at least 64 KiB starts piecewise reading. For columns int,
    // text, int, firstPiecewise_ becomes 1.
    if (c.bindLength >= kPiecewise || c.isLong) {
      if (firstPiecewise_ < 0) firstPiecewise_ = static_cast<int32_t>(j);
      continue;
    }
    // The buffer is one byte longer than the bind length and zeroed. FetchColumn never fills that
    // last byte.
    c.buffer.assign(static_cast<size_t>(c.bindLength) + 1, 0);
    // Columns after the first piecewise one get a buffer but no binding. FetchColumn reads them
    // with ct_get_data into that buffer.
    if (firstPiecewise_ >= 0) continue;
    CS_DATAFMT fmt{};
    fmt.datatype = c.fetchType;
    fmt.maxlength = c.bindLength;
    fmt.count = 1;
    fmt.format = CS_FMT_UNUSED;
    // Only a numeric binding passes precision and scale, so the library fills a CS_NUMERIC of the
    // column's shape.
    if (c.fetchType == CS_NUMERIC_TYPE) {
      fmt.precision = c.precision;
      fmt.scale = c.scale;
    }
    // The library fills the buffer, the copied length and the indicator, which FetchColumn reads
    // for bound columns.
    if (ct_bind(read_.cmd, static_cast<CS_INT>(j + 1), &fmt, c.buffer.data(), &c.copied,
                &c.indicator) != CS_SUCCEED) {
      if (!messaged()) firstMessage_ = 0;
      return Funnel();
    }
  }
  return TWSUCCESS;
}

uint32_t Connection::Execute(const TWStream* statement, TWFIELDLIST dest, uint32_t* affected) {
  if (statement == nullptr) return TWFAIL_NULL_BUFFER;
  if (!connected()) return NoSession();
  std::string text;
  // The statement text is converted from its stream before it is sent.
  if (uint32_t st = InFormat(*statement, &text)) return st;
  // With write-back on, the select opens an update cursor that Update and Remove then write
  // through.
  return ExecuteText(text, props.writeBack != 0, dest, affected);
}

uint32_t Connection::Fetch(TWFIELDLIST dest, uint32_t recordIndex, uint32_t recordCount,
                           uint32_t* affected) {
  // Fetch needs an open result from ExecuteText.
  if (!resultOpen_ || read_.desc == nullptr) return TWFAIL_NO_RESULTSET;
  if (endOfResult_) return TWFAIL_END_OF_DATA;
  // The merge is redone only when the list or its sequence changes.
  if (read_.merged == nullptr || read_.sequence != TWFieldlistGetSequence(dest)) {
    if (uint32_t st = Merge(read_, dest)) return st;
    // fieldOf_ inverts columnOf: each column maps to its field, or to -1. columnOf {2, 0} gives
    // fieldOf_ {1, -1, 0}.
    fieldOf_.assign(read_.desc->columns.size(), -1);
    for (size_t i = 0; i < read_.columnOf.size(); ++i)
      fieldOf_[read_.columnOf[i]] = static_cast<int32_t>(i);
  }
  for (uint32_t r = 0; r < recordCount; ++r) {
    CS_INT rows = 0;
    firstMessage_ = 1;
    // rowCurrent_ stays false until a whole row is stored, so WriteAtCursor refuses a row that
    // failed or lies past the end.
    rowCurrent_ = false;
    const CS_RETCODE rc = ct_fetch(read_.cmd, CS_UNUSED, CS_UNUSED, CS_UNUSED, &rows);
    if (rc == CS_END_DATA) {
      endOfResult_ = true;
      // *affected accumulates over the call. End of data is an error only when no record was
      // stored, so a short last batch still succeeds.
      return *affected == 0 ? TWFAIL_END_OF_DATA : TWSUCCESS;
    }
    // A CS_ROW_FAIL that brought a message is still stored. A row failure without one, and any
    // other failure, stops the fetch.
    if ((rc != CS_SUCCEED && rc != CS_ROW_FAIL) || (rc == CS_ROW_FAIL && !messaged())) {
      if (!messaged()) firstMessage_ = 0;
      return Funnel();
    }
    // Columns in their order, which the pieces read after a long column need.
    auto& columns = read_.desc->columns;
    for (size_t j = 0; j < columns.size(); ++j) {
      const int32_t field = fieldOf_[j];
      // Columns missing from the list are skipped only before the first piecewise column. From
      // there on, each one is read with index 0 to reach the ones after it.
      if (field < 0 && (firstPiecewise_ < 0 || static_cast<int32_t>(j) < firstPiecewise_)) continue;
      if (uint32_t st =
              FetchColumn(columns[j], static_cast<uint32_t>(j + 1), read_.merged.get(),
                          field < 0 ? 0 : static_cast<uint32_t>(field + 1), recordIndex + r))
        return st;
    }
    rowCurrent_ = true;
    ++*affected;
  }
  return TWSUCCESS;
}

uint32_t Connection::FetchColumn(Column& c, uint32_t number, TWFIELDLIST list, uint32_t index,
                                 uint32_t slot) {
  // Columns at or after firstPiecewise_ were never bound, so their values come from ct_get_data.
  const bool piecewise =
      firstPiecewise_ >= 0 && static_cast<int32_t>(number - 1) >= firstPiecewise_;
  std::string longValue;
  const char* bytes = c.buffer.data();
  size_t length = 0;
  bool null = false;
  if (piecewise) {
    CS_RETCODE rc;
    // A short column after a long one is read into its own buffer until it is full or the library
    // stops returning success. Reading zero bytes counts as null.
    if (!c.isLong && c.bindLength < kPiecewise) {
      CS_INT got = 0;
      size_t total = 0;
      do {
        got = 0;
        // Each call fills only the unused part of the buffer, leaving its last byte free.
        rc = ct_get_data(read_.cmd, static_cast<CS_INT>(number), c.buffer.data() + total,
                         static_cast<CS_INT>(c.buffer.size() - 1 - total), &got);
        total += static_cast<size_t>(std::max<CS_INT>(got, 0));
      } while (rc == CS_SUCCEED && total < c.buffer.size() - 1);
      if (rc != CS_SUCCEED && rc != CS_END_ITEM && rc != CS_END_DATA) {
        if (!messaged()) firstMessage_ = 0;
        return Funnel();
      }
      length = total;
      null = total == 0;
    } else {
      // Long values are appended piece by piece into longValue. An empty long value is read as
      // null.
      char piece[kPiece];
      do {
        CS_INT got = 0;
        rc = ct_get_data(read_.cmd, static_cast<CS_INT>(number), piece, kPiece, &got);
        if (got > 0) longValue.append(piece, static_cast<size_t>(got));
      } while (rc == CS_SUCCEED);
      if (rc != CS_END_ITEM && rc != CS_END_DATA) {
        if (!messaged()) firstMessage_ = 0;
        return Funnel();
      }
      bytes = longValue.data();
      length = longValue.size();
      null = length == 0;
    }
  } else {
    // A bound column is null when its indicator is -1. A negative copied length counts as 0.
    null = c.indicator == -1;
    length = static_cast<size_t>(std::max<CS_INT>(c.copied, 0));
  }
  if (index == 0) return TWSUCCESS;  // read only to reach the columns after it
  TWFIELD field = TWNULLHANDLE;
  if (uint32_t st = TWFieldlistGetField(list, index, 0, &field, nullptr)) return st;
  // A null value sets one null slot and writes nothing else.
  if (null) return TWFieldSetNull(field, slot, 1);
  // A positive indicator marks a bound value that did not fit its buffer. Unless the field accepts
  // truncated data, that is logged as an overflow.
  if (!piecewise && c.indicator > 0 && (TWFieldGetFlags(field) & TWFIELDF_TRUNC_DATA) == 0)
    return LogField(TWFAIL_OVERFLOW, list, index);
  uint32_t st = TWSUCCESS;
  switch (c.fetchType) {
    case CS_INT_TYPE: {
      CS_INT v = 0;
      // Values are copied out of the byte buffer with memcpy, which does not depend on the
      // buffer's alignment.
      std::memcpy(&v, bytes, sizeof v);
      int32_t value = v;
      st = TWFieldSetInt(field, slot, &value);
      break;
    }
    case CS_FLOAT_TYPE: {
      double v = 0;
      std::memcpy(&v, bytes, sizeof v);
      st = TWFieldSetFloat(field, slot, &v);
      break;
    }
    case CS_MONEY_TYPE: {
      CS_MONEY m{};
      std::memcpy(&m, bytes, sizeof m);
      // The 64-bit amount joins the signed high half with the unsigned low half. mnyhigh 1 and
      // mnylow 2 give 4294967298.
      TWCurrency v{static_cast<int64_t>(
          (static_cast<uint64_t>(static_cast<uint32_t>(m.mnyhigh)) << 32) | m.mnylow)};
      st = TWFieldSetCurrency(field, slot, &v);
      break;
    }
    // A native numeric is converted to char text of at most 189 bytes, in a zeroed 190-byte
    // buffer, and handed to the field as a native stream.
    case CS_NUMERIC_TYPE: {
      CS_DATAFMT from{}, to{};
      from.datatype = CS_NUMERIC_TYPE;
      from.maxlength = sizeof(CS_NUMERIC);
      from.precision = c.precision;
      from.scale = c.scale;
      to.datatype = CS_CHAR_TYPE;
      to.maxlength = 189;
      to.format = CS_FMT_UNUSED;
      char text[190] = {};
      CS_INT out = 0;
      if (cs_convert(ContextOf(main_), &from, const_cast<char*>(bytes), &to, text, &out) !=
          CS_SUCCEED)
        return LogField(TWFAIL_INVALID_NUMERIC, list, index);
      flowcore::StreamData s;
      if ((st = s.Set(TWSTREAMFMT_NATIVE, std::string_view(text, static_cast<size_t>(out)))) ==
          TWSUCCESS)
        st = TWFieldSetStream(field, slot, s.get());
      break;
    }
    case CS_DATETIME_TYPE: {
      CS_DATETIME d{};
      std::memcpy(&d, bytes, sizeof d);
      CS_DATEREC r{};
      if (cs_dt_crack(ContextOf(main_), CS_DATETIME_TYPE, &d, &r) != CS_SUCCEED)
        return LogField(TWFAIL_INVALID_DATETIME, list, index);
      TWDatetimeParts p{};
      p.year = r.dateyear;
      // The cracked month counts from 0, hence the +1. Milliseconds become hundredths, so 996 ms
      // gives 99.
      p.month = r.datemonth + 1;
      p.day = r.datedmonth;
      p.hour = r.datehour;
      p.minute = r.dateminute;
      p.second = r.datesecond;
      p.hundredth = r.datemsecond / 10;
      TWDatetime v{};
      if ((st = TWDatetimeSetParts(&v, &p, TWPARTSF_LOCAL)) == TWSUCCESS)
        st = TWFieldSetDatetime(field, slot, &v);
      break;
    }
    default: {
      const bool text = c.fetchType == CS_CHAR_TYPE || c.fetchType == CS_TEXT_TYPE;
      // A padded char value loses trailing blanks and NULs, so "ab  " is read as "ab".
      if (text && c.padded)
        while (length > 0 && (bytes[length - 1] == ' ' || bytes[length - 1] == '\0')) --length;
      // A text field takes the bytes as text, whatever the column held them as.
      const bool asText = text || TWFieldGetType(field) == TWTYPE_TEXT;
      flowcore::StreamData s;
      // Text goes in the link's text format, and any other bytes as a blob.
      if ((st = s.Set(asText ? textFormat() : TWSTREAMFMT_BLOB, std::string_view(bytes, length))) ==
          TWSUCCESS)
        st = TWFieldSetStream(field, slot, s.get());
      break;
    }
  }
  // Any failure of the conversion is logged against its field.
  if (st != TWSUCCESS) return LogField(st, list, index);
  return TWSUCCESS;
}

// ---------------------------------------------------------------- values out ----------

uint32_t Connection::ValueOf(TWFIELD field, uint32_t slot, const Column* column, OutValue& out) {
  // out.type of -1 marks a NULL. ExecuteRow and BindBulkRow send it with a null indicator.
  out = OutValue{};
  if (TWFieldIsNull(field, slot)) {
    out.type = -1;
    return TWSUCCESS;
  }
  const uint32_t flags = TWFieldGetFlags(field);
  const bool truncate = (flags & TWFIELDF_TRUNC_DATA) != 0;
  // Without a column the server type is -1, which matches no family and no column kind below.
  const CS_INT serverType = column != nullptr ? column->serverType : -1;
  auto put = [&](CS_INT type, const void* data, size_t size) {
    out.type = type;
    out.bytes.assign(static_cast<const char*>(data), size);
    return TWSUCCESS;
  };
  // Converts an engine datetime to the server's days since 1900-01-01 plus the time of day.
  auto datetime = [&](const TWDatetime& value) -> uint32_t {
    TWDatetimeParts p{};
    if (uint32_t st = TWDatetimeGetParts(&value, TWPARTSF_LOCAL | TWPARTSF_NULL_MIN, &p)) return st;
    // The day of the wall-clock date, whatever zone the value came in.
    TWDatetimeParts date{};
    date.year = p.year, date.month = p.month, date.day = p.day;
    TWDatetime day{};
    if (uint32_t st = TWDatetimeSetParts(&day, &date, 0)) return st;
    // 1900-01-02 has Julian day 2415022, which gives 1 day.
    int64_t days = static_cast<int64_t>(TWDatetimeGetJulian(&day)) - kJulian1900;
    // A date before 1900 overflows, unless truncation is allowed; then day 0 keeps only the time.
    if (p.year < 1900) {
      if (!truncate) return TWFAIL_OVERFLOW;
      days = 0;
    }
    CS_DATETIME d{};
    d.dtdays = static_cast<CS_INT>(days);
    // The time counts 1/300 seconds as hundredths times 3, so 01:00:00.00 gives 360000 × 3 =
    // 1080000.
    d.dttime = static_cast<CS_INT>(
        (static_cast<int64_t>(p.hour) * 360000 + p.minute * 6000 + p.second * 100 + p.hundredth) *
        3);
    return put(CS_DATETIME_TYPE, &d, sizeof d);
  };
  // The length rule of a bounded column.
  auto fit = [&](std::string& bytes, bool binary) -> uint32_t {
    // Long columns, unbounded ones, and values with no column are never cut.
    if (column == nullptr || column->isLong || column->maxLength <= 0) return TWSUCCESS;
    const auto most = static_cast<size_t>(column->maxLength);
    if (bytes.size() <= most) return TWSUCCESS;
    // An oversized value overflows unless the field accepts truncated data.
    if (!truncate) return TWFAIL_OVERFLOW;
    // The server's sizes count bytes; text is cut on a whole character.
    bytes.resize(binary ? most
                        : twx::PrefixOfBytes(textFormat(), bytes.data(), bytes.size(), most));
    return TWSUCCESS;
  };
  auto stream = [&](std::string bytes, bool binary) -> uint32_t {
    if (uint32_t st = fit(bytes, binary)) return st;
    // Beyond kBoundLimit the long type follows the column, not the bytes. Binary bytes for a text
    // column go as long char, and text bytes for an image column as long binary.
    out.bytes = std::move(bytes);
    // Up to 256 bytes go as char or binary, longer ones as long values.
    if (out.bytes.size() <= kBoundLimit)
      out.type = binary ? CS_BINARY_TYPE : CS_CHAR_TYPE;
    else if (binary)
      out.type = IsTextColumn(serverType) ? CS_LONGCHAR_TYPE : CS_LONGBINARY_TYPE;
    else
      out.type = IsImageColumn(serverType) ? CS_LONGBINARY_TYPE : CS_LONGCHAR_TYPE;
    return TWSUCCESS;
  };
  switch (TWFieldGetType(field)) {
    case TWTYPE_INT: {
      int32_t v = 0;
      if (uint32_t st = TWFieldGetInt(field, slot, &v, nullptr)) return st;
      CS_INT i = v;
      return put(CS_INT_TYPE, &i, sizeof i);
    }
    case TWTYPE_FLOAT: {
      double v = 0;
      if (uint32_t st = TWFieldGetFloat(field, slot, &v, nullptr)) return st;
      return put(CS_FLOAT_TYPE, &v, sizeof v);
    }
    case TWTYPE_CURRENCY: {
      TWCurrency v{};
      if (uint32_t st = TWFieldGetCurrency(field, slot, &v, nullptr)) return st;
      CS_MONEY m{};
      // The inverse of FetchColumn's money join: the value -1 splits into high -1 and low
      // 0xFFFFFFFF.
      m.mnyhigh = static_cast<CS_INT>(v.value >> 32);
      m.mnylow = static_cast<CS_UINT>(static_cast<uint64_t>(v.value) & 0xFFFFFFFFu);
      return put(CS_MONEY_TYPE, &m, sizeof m);
    }
    case TWTYPE_NUMERIC: {
      // A numeric field is sent as its native text, converted by cs_convert to the column's
      // precision and scale.
      flowcore::StreamData text;
      if (uint32_t st = TWFieldGetStream(field, slot, TWSTREAMFMT_NATIVE, text.get(), nullptr))
        return st;
      std::string t(text.view());
      CS_DATAFMT from{}, to{};
      from.datatype = CS_CHAR_TYPE;
      from.maxlength = static_cast<CS_INT>(t.size());
      from.format = CS_FMT_UNUSED;
      to.datatype = CS_NUMERIC_TYPE;
      to.maxlength = sizeof(CS_NUMERIC);
      // Without a column, or with a precision of 0, the conversion uses precision 38. Without a
      // column it also uses scale 10.
      to.precision = column != nullptr && column->precision > 0 ? column->precision : 38;
      to.scale = column != nullptr ? column->scale : 10;
      CS_NUMERIC n{};
      CS_INT length = 0;
      if (cs_convert(ContextOf(main_), &from, t.data(), &to, &n, &length) != CS_SUCCEED)
        return TWFAIL_INVALID_NUMERIC;
      // Precision and scale travel with the value, for ct_param and blk_bind.
      out.precision = to.precision;
      out.scale = to.scale;
      return put(CS_NUMERIC_TYPE, &n, sizeof n);
    }
    case TWTYPE_DATETIME: {
      TWDatetime v{};
      if (uint32_t st = TWFieldGetDatetime(field, slot, &v, nullptr)) return st;
      return datetime(v);
    }
    case TWTYPE_TEXT: {
      // A text field bound for a binary column is taken as a native stream and sent as binary
      // bytes.
      const bool binary = IsBinaryColumn(serverType);
      flowcore::StreamData text;
      if (uint32_t st = TWFieldGetStream(field, slot, binary ? TWSTREAMFMT_NATIVE : textFormat(),
                                         text.get(), nullptr))
        return st;
      return stream(std::string(text.view()), binary);
    }
    case TWTYPE_BINARY: {
      void* raw = nullptr;
      if (uint32_t st = TWFieldGetBuffer(field, slot, &raw, nullptr)) return st;
      const auto* s = static_cast<const TWStream*>(raw);
      const std::string_view view =
          s->data != nullptr ? std::string_view(static_cast<const char*>(s->data), s->length)
                             : std::string_view();
      const Family family = FamilyOf(serverType);
      // A number list bound for an int, float, real or money column sends its first value as a
      // float.
      if (s->format == TWSTREAMFMT_NUMBER_LIST &&
          (family == Family::kInt || family == Family::kSmallInt || family == Family::kFloat ||
           family == Family::kReal || family == Family::kMoney || family == Family::kSmallMoney)) {
        uint32_t count = 0;
        // An empty stream counts as a list with no values, and is sent as NULL.
        if (s->length > 0 && TWNumberListGetCount(s, &count, nullptr) != TWSUCCESS)
          return TWFAIL_INVALID_FLOAT;
        if (count == 0) {
          out.type = -1;
          return TWSUCCESS;
        }
        // A list of more than one value overflows, unless truncation is allowed.
        if (count > 1 && !truncate) return TWFAIL_OVERFLOW;
        double v = 0;
        if (uint32_t st = TWNumberListGetFirst(s, &v)) return st;
        return put(CS_FLOAT_TYPE, &v, sizeof v);
      }
      // A datetime list bound for a datetime column sends its first value, with the same rules for
      // empty and longer lists.
      if (s->format == TWSTREAMFMT_DATETIME_LIST &&
          (family == Family::kDatetime || family == Family::kSmallDatetime)) {
        uint32_t count = 0;
        if (s->length > 0 && TWDatetimeListGetCount(s, &count, nullptr) != TWSUCCESS)
          return TWFAIL_INVALID_DATETIME;
        if (count == 0) {
          out.type = -1;
          return TWSUCCESS;
        }
        if (count > 1 && !truncate) return TWFAIL_OVERFLOW;
        TWDatetime v{};
        if (uint32_t st = TWDatetimeListGetFirst(s, &v)) return st;
        return datetime(v);
      }
      // Blob streams, and any stream bound for a binary column, go as bytes.
      if (s->format == TWSTREAMFMT_BLOB || IsBinaryColumn(serverType))
        return stream(std::string(view), true);
      // Any other stream format is converted to the link's text format and sent as text.
      flowcore::StreamData text;
      if (uint32_t st = TWFieldGetStream(field, slot, textFormat(), text.get(), nullptr)) return st;
      return stream(std::string(text.view()), false);
    }
    default:
      return TWFAIL_INVALID_TYPE;
  }
}

// ---------------------------------------------------------------- prepared writes -----

uint32_t Connection::Prepare(Statement& st, const std::string& text) {
  firstMessage_ = 1;
  // The text is prepared under the statement's id. The results of the prepare are drained before
  // prepared is set.
  if (ct_dynamic(st.cmd, CS_PREPARE, const_cast<char*>(st.id.data()),
                 static_cast<CS_INT>(st.id.size()), const_cast<char*>(text.data()),
                 static_cast<CS_INT>(text.size())) != CS_SUCCEED) {
    if (!messaged()) firstMessage_ = 0;
    return Funnel();
  }
  if (uint32_t s = Drain(st.cmd, true)) return s;
  st.prepared = true;
  return TWSUCCESS;
}

uint32_t Connection::ExecuteRow(Statement& st, uint32_t slot, uint32_t* affected) {
  // With bulk copy on, insert rows go through blk_rowxfer rather than the prepared statement.
  if (&st == &insert_ && props.bulk != 0) return SendBulkRow(slot);
  firstMessage_ = 1;
  if (ct_dynamic(st.cmd, CS_EXECUTE, const_cast<char*>(st.id.data()),
                 static_cast<CS_INT>(st.id.size()), nullptr, CS_UNUSED) != CS_SUCCEED) {
    if (!messaged()) firstMessage_ = 0;
    return Funnel();
  }
  TWFIELDLIST list = st.merged.get();
  const uint32_t n = TWFieldlistGetCount(list);
  std::vector<uint32_t> order;
  // Values are gathered first and keys second. Insert takes every field, and update only fields
  // without TWFIELDF_NO_UPDATE; update and remove not at a cursor then add their keys. With fields
  // a (key) and b, an update gives {1, 2, 1}.
  for (int pass = 0; pass < 2; ++pass) {
    for (uint32_t i = 1; i <= n; ++i) {
      TWFIELD field = TWNULLHANDLE;
      if (uint32_t s = TWFieldlistGetField(list, i, 0, &field, nullptr)) return s;
      const uint32_t flags = TWFieldGetFlags(field);
      const bool key = (flags & TWFIELDF_KEY) != 0;
      if (pass == 0 && (st.kind == Kind::kInsert ||
                        (st.kind == Kind::kUpdate && (flags & TWFIELDF_NO_UPDATE) == 0)))
        order.push_back(i);
      if (pass == 1 && st.kind != Kind::kInsert && !st.atCursor && key) order.push_back(i);
    }
  }
  // holders own each value's bytes through the execution that follows.
  st.holders.resize(order.size());
  uint32_t status = TWSUCCESS;
  for (size_t k = 0; k < order.size() && status == TWSUCCESS; ++k) {
    const uint32_t i = order[k];
    TWFIELD field = TWNULLHANDLE;
    (void)TWFieldlistGetField(list, i, 0, &field, nullptr);
    OutValue v;
    // Each value is converted against the column its field was merged with.
    if ((status = ValueOf(field, slot, &st.desc->columns[st.columnOf[i - 1]], v))) {
      status = LogField(status, list, i);
      break;
    }
    CS_DATAFMT fmt{};
    fmt.status = CS_INPUTVALUE;
    fmt.count = 1;
    // A NULL goes as char with no data and indicator -1.
    fmt.datatype = v.type < 0 ? CS_CHAR_TYPE : v.type;
    st.holders[k] = std::move(v.bytes);
    fmt.maxlength = static_cast<CS_INT>(st.holders[k].size());
    fmt.precision = v.precision;
    fmt.scale = v.scale;
    firstMessage_ = 1;
    if (ct_param(st.cmd, &fmt, v.type < 0 ? nullptr : st.holders[k].data(),
                 v.type < 0 ? 0 : static_cast<CS_INT>(st.holders[k].size()),
                 v.type < 0 ? CS_SMALLINT(-1) : CS_SMALLINT(0)) != CS_SUCCEED) {
      if (!messaged()) firstMessage_ = 0;
      status = Funnel();
    }
  }
  // After a failed parameter, the started execution is discarded so the command is free again.
  if (status != TWSUCCESS) {
    Discard(st.cmd);
    return status;
  }
  CS_INT rows = -1;
  if (uint32_t s = Drain(st.cmd, true, &rows)) return s;
  // An insert whose count the server does not give has stored its one row.
  if (rows < 0 && st.kind == Kind::kInsert) rows = 1;
  // Only a positive row count is added to *affected.
  if (affected != nullptr) *affected += rows > 0 ? static_cast<uint32_t>(rows) : 0u;
  return TWSUCCESS;
}

uint32_t Connection::Insert(TWFIELDLIST src, uint32_t recordIndex, uint32_t recordCount,
                            uint32_t* affected) {
  if (insert_.cmd == nullptr) {
    // Each statement's command is allocated on the work connection on first use.
    if (uint32_t s = AllocCommand(work_, &insert_.cmd)) return s;
  }
  const bool bulk = props.bulk != 0;
  if (bulk && bulk_ == nullptr) {
    // The bulk connection opens on first use.
    if (uint32_t s = OpenBulk()) return s;
  }
  // fresh is taken before CurrentTable restamps the description. A re-described table needs a new
  // blk_init.
  const bool fresh = insert_.desc == nullptr || insert_.desc->generation != metadataGeneration;
  if (uint32_t s = CurrentTable(insert_)) return s;
  if (bulk && (fresh || !bulkStarted_)) {
    if (uint32_t s = StartBulk()) return s;
  }
  // A new list redoes the merge and sizes the per-column lengths, indicators and holders that
  // BindBulkRow binds.
  if (insert_.merged == nullptr || insert_.sequence != TWFieldlistGetSequence(src)) {
    if (uint32_t s = Release(insert_, false)) return s;
    if (uint32_t s = Merge(insert_, src)) return s;
    insert_.lengths.assign(insert_.desc->columns.size(), 0);
    insert_.indicators.assign(insert_.desc->columns.size(), -1);
    insert_.holders.assign(insert_.desc->columns.size(), {});
    // A statement is prepared only when no column is long and bulk copy is off. Otherwise each row
    // goes as its own literal text.
    if (!bulk && !insert_.desc->hasLong) {
      std::string text;
      if (uint32_t s = WriteTextOf(insert_, false, 0, &text)) return s;
      if (uint32_t s = Prepare(insert_, text)) return s;
    }
  }
  uint32_t status = TWSUCCESS;
  uint32_t written = 0;
  for (uint32_t r = 0; r < recordCount && status == TWSUCCESS; ++r) {
    const uint32_t slot = recordIndex + r;
    // A record counts as written unless the server says it stored no row.
    uint32_t stored = 1;
    if (!bulk && insert_.desc->hasLong) {
      std::string text;
      if ((status = WriteTextOf(insert_, true, slot, &text))) break;
      CS_INT rows = -1;
      if ((status = Run(insert_.cmd, text, true, &rows))) break;
      // Only a reported count of 0 marks the record as not stored. An unknown count of -1 still
      // counts as 1.
      stored = rows == 0 ? 0 : 1;
    } else if (bulk) {
      // Each bulk row counts as stored once it is sent. EndBatch decides whether those rows stay
      // counted.
      if ((status = ExecuteRow(insert_, slot, nullptr))) break;
    } else {
      stored = 0;
      if ((status = ExecuteRow(insert_, slot, &stored))) break;
    }
    *affected += stored;
    written += stored;
  }
  // Rows counted are rows kept: the batch ends with the call, and its failure is the call's,
  // whose rows the server then did not keep.
  if (bulk) {
    // If ending the batch fails, the rows this call counted are taken back. Three sent rows take
    // *affected down by 3.
    const uint32_t ended = EndBatch();
    if (ended != TWSUCCESS) *affected -= written;
    if (status == TWSUCCESS) status = ended;
  }
  return status;
}

// ---------------------------------------------------------------- bulk copy -----------

uint32_t Connection::OpenBulk() {
  // The bulk copy uses a connection of its own, which switches to DATABASE through a temporary
  // command.
  if (uint32_t s = OpenConnection(&bulk_, true)) return s;
  uint32_t status = TWSUCCESS;
  if (props.database.length > 0) {
    CS_COMMAND* cmd = nullptr;
    status = AllocCommand(bulk_, &cmd);
    if (status == TWSUCCESS) {
      status = UseDatabase(cmd, {});
      (void)ct_cmd_drop(cmd);
    }
  }
  if (status == TWSUCCESS && blk_alloc(bulk_, CS_VERSION_100, &blk_) != CS_SUCCEED) {
    blk_ = nullptr;
    if (!messaged()) firstMessage_ = 0;
    status = Funnel();
  }
  // On any failure the bulk connection is closed again, so the next Insert opens it anew.
  if (status != TWSUCCESS) (void)CloseConnection(&bulk_);
  return status;
}

uint32_t Connection::StartBulk() {
  const std::string_view table = TextOf(props.metadata);
  firstMessage_ = 1;
  // The flags and the batch count restart with every blk_init.
  bulkStarted_ = false;
  bulkSent_ = false;
  batchRows = 0;
  // A message during blk_init counts as a refusal, just as a failed return does.
  if (blk_init(blk_, CS_BLK_IN, const_cast<char*>(table.data()),
               static_cast<CS_INT>(table.size())) != CS_SUCCEED ||
      messaged()) {
    if (!messaged()) firstMessage_ = 0;
    (void)LogOwn(CORVEX_BULK_INIT, false);
    const uint32_t funnel = Funnel();
    // When bulkEnable is set, the refusal is answered by EnableBulk. Its success lets the copy
    // start.
    if (props.bulkEnable == 0) return funnel;
    if (uint32_t s = EnableBulk()) return s;
  }
  bulkStarted_ = true;
  return TWSUCCESS;
}

uint32_t Connection::EnableBulk() {
  // The old handle is dropped muted, so its messages do not become the status.
  mute_ = true;
  if (blk_ != nullptr) (void)blk_drop(blk_);
  blk_ = nullptr;
  mute_ = false;
  // A refused copy is begun anew on a fresh login; the old one is of no further use.
  (void)CloseConnection(&bulk_);
  firstMessage_ = 1;
  if (uint32_t s = OpenBulk()) return s;
  // The option is set for DATABASE (an empty one names none, which the server refuses).
  const std::string_view database = TextOf(props.database);
  // The database to return to: DATABASE, else the login's, where every connection of the
  // link is without one.
  const std::string back = database.empty() ? currentDatabase : std::string(database);
  // The bulk option is set from master, on the insert command of the work connection.
  uint32_t status = UseDatabase(insert_.cmd, "master");
  if (status == TWSUCCESS) status = Run(insert_.cmd, BulkOptionText(database), true);
  if (status != TWSUCCESS)
    status = LogOwn(CORVEX_BULK_ENABLE_FAILED, false);
  else
    (void)LogOwn(CORVEX_BULK_ENABLED, true);
  // Whatever happened, the work connection goes back: later writes must not land in master.
  const uint32_t returned = back.empty() ? TWSUCCESS : UseDatabase(insert_.cmd, back);
  if (status == TWSUCCESS) status = returned;
  // A checkpoint follows once the work connection is back.
  if (status == TWSUCCESS) status = Run(insert_.cmd, "checkpoint", true);
  if (status == TWSUCCESS) {
    const std::string_view table = TextOf(props.metadata);
    firstMessage_ = 1;
    // blk_init is repeated on the new bulk handle for the same table.
    if (blk_init(blk_, CS_BLK_IN, const_cast<char*>(table.data()),
                 static_cast<CS_INT>(table.size())) != CS_SUCCEED ||
        messaged()) {
      if (!messaged()) firstMessage_ = 0;
      status = Funnel();
    }
  }
  return status;
}

uint32_t Connection::BindBulkRow(uint32_t slot) {
  Statement& st = insert_;
  const size_t columns = st.desc->columns.size();
  const uint32_t n = TWFieldlistGetCount(st.merged.get());
  // given marks each column that some merged field supplies.
  std::vector<bool> given(columns, false);
  for (uint32_t i = 1; i <= n; ++i) given[st.columnOf[i - 1]] = true;
  // Every column is bound for every row. One without a field, or with a NULL value, is bound as
  // char with indicator -1.
  for (size_t j = 0; j < columns; ++j) {
    const Column& c = st.desc->columns[j];
    CS_DATAFMT fmt{};
    fmt.count = 1;
    CS_VOID* data = nullptr;
    st.indicators[j] = -1;
    st.lengths[j] = 0;
    fmt.datatype = CS_CHAR_TYPE;
    // The maximum length is at least 1, even for a column of length 0.
    fmt.maxlength = std::max<CS_INT>(c.bindLength, 1);
    if (given[j]) {
      uint32_t i = 0;
      // The field for a column is found by scanning columnOf. The last field mapped to the column
      // wins.
      for (uint32_t k = 1; k <= n; ++k)
        if (st.columnOf[k - 1] == j) i = k;
      TWFIELD field = TWNULLHANDLE;
      (void)TWFieldlistGetField(st.merged.get(), i, 0, &field, nullptr);
      OutValue v;
      if (uint32_t s = ValueOf(field, slot, &c, v)) return LogField(s, st.merged.get(), i);
      if (v.type >= 0) {
        // Long values travel as plain char or binary: the library converts to the column.
        if (v.type == CS_LONGCHAR_TYPE) v.type = CS_CHAR_TYPE;
        if (v.type == CS_LONGBINARY_TYPE) v.type = CS_BINARY_TYPE;
        st.holders[j] = std::move(v.bytes);
        fmt.datatype = v.type;
        // The maximum length of an empty value is raised to 1, while its actual length stays 0.
        fmt.maxlength = static_cast<CS_INT>(std::max<size_t>(st.holders[j].size(), 1));
        fmt.precision = v.precision;
        fmt.scale = v.scale;
        st.lengths[j] = static_cast<CS_INT>(st.holders[j].size());
        st.indicators[j] = 0;
        data = st.holders[j].data();
      }
    }
    // A NULL still passes a non-null data pointer to blk_bind: this placeholder.
    static CS_INT nullData = 0;
    firstMessage_ = 1;
    if (blk_bind(blk_, static_cast<CS_INT>(j + 1), &fmt, data != nullptr ? data : &nullData,
                 &st.lengths[j], &st.indicators[j]) != CS_SUCCEED ||
        messaged()) {
      if (!messaged()) firstMessage_ = 0;
      return Funnel();
    }
  }
  return TWSUCCESS;
}

uint32_t Connection::SendBulkRow(uint32_t slot) {
  if (uint32_t s = BindBulkRow(slot)) return s;
  firstMessage_ = 1;
  // Each row sent raises batchRows and marks the copy as started with data.
  if (blk_rowxfer(blk_) == CS_SUCCEED && !messaged()) {
    ++batchRows;
    bulkSent_ = true;
    return TWSUCCESS;
  }
  if (!messaged()) firstMessage_ = 0;
  // Once a row has gone, a failure is only that row's failure.
  if (bulkSent_) return Funnel();
  // The library starts the copy at the first row: a refusal there is a refused start.
  (void)LogOwn(CORVEX_BULK_INIT, false);
  const uint32_t funnel = Funnel();
  // When bulkEnable is set, the copy is enabled and the same row is bound and sent once more. A
  // second refusal is final.
  if (props.bulkEnable == 0) return funnel;
  if (uint32_t s = EnableBulk()) return s;
  if (uint32_t s = BindBulkRow(slot)) return s;
  firstMessage_ = 1;
  if (blk_rowxfer(blk_) != CS_SUCCEED || messaged()) {
    if (!messaged()) firstMessage_ = 0;
    return Funnel();
  }
  ++batchRows;
  bulkSent_ = true;
  return TWSUCCESS;
}

uint32_t Connection::EndBatch(bool all) {
  // Without a handle, a started copy and a sent row, there is nothing to end.
  if (blk_ == nullptr || !bulkStarted_ || !bulkSent_) return TWSUCCESS;
  // A batch end with no rows since the last one does nothing. Only an end of the whole copy goes
  // on regardless.
  if (!all && batchRows == 0) return TWSUCCESS;
  const bool held = batchRows != 0;
  batchRows = 0;
  // Ending the whole copy clears bulkSent_, so the first row of the next copy is again treated as
  // its start.
  if (all) bulkSent_ = false;
  CS_INT rows = 0;
  firstMessage_ = 1;
  if (blk_done(blk_, all ? CS_BLK_ALL : CS_BLK_BATCH, &rows) != CS_SUCCEED || messaged()) {
    // A failure when no rows were held is ignored, and firstMessage_ is set back to 1.
    if (!held) {
      firstMessage_ = 1;
      return TWSUCCESS;
    }
    if (!messaged()) firstMessage_ = 0;
    return Funnel();
  }
  return TWSUCCESS;
}

// ---------------------------------------------------------------- update, remove ------

uint32_t Connection::Update(TWFIELDLIST src, uint32_t recordIndex, uint32_t recordCount,
                            uint32_t* affected) {
  // With write-back on, updates change the cursor's current row instead of rows found by key.
  if (props.writeBack != 0) return WriteAtCursor(true, src, recordIndex, recordCount, affected);
  return WriteByKey(update_, src, recordIndex, recordCount, affected);
}

uint32_t Connection::Remove(TWFIELDLIST keys, uint32_t recordIndex, uint32_t recordCount,
                            uint32_t* affected) {
  // With write-back on, a remove deletes the cursor's current row. The keys list is passed to
  // WriteAtCursor.
  if (props.writeBack != 0) return WriteAtCursor(false, keys, recordIndex, recordCount, affected);
  return WriteByKey(remove_, keys, recordIndex, recordCount, affected);
}

uint32_t Connection::WriteByKey(Statement& st, TWFIELDLIST list, uint32_t recordIndex,
                                uint32_t recordCount, uint32_t* affected) {
  if (st.cmd == nullptr) {
    // The command is allocated on the work connection on first use.
    if (uint32_t s = AllocCommand(work_, &st.cmd)) return s;
  }
  if (uint32_t s = CurrentTable(st)) return s;
  if (st.merged == nullptr || st.sequence != TWFieldlistGetSequence(list)) {
    if (uint32_t s = Release(st, false)) return s;
    // byKey is set before Merge, which then merges with TWMERGEF_KEY.
    st.byKey = true;
    if (uint32_t s = Merge(st, list)) return s;
  }
  // A long column the statement touches cannot be a parameter: literal texts then.
  bool literal = false;
  const uint32_t n = TWFieldlistGetCount(st.merged.get());
  // The scan runs only while nothing is prepared. An update touches every field, a remove only its
  // keys.
  for (uint32_t i = 1; i <= n && !st.prepared; ++i) {
    TWFIELD field = TWNULLHANDLE;
    (void)TWFieldlistGetField(st.merged.get(), i, 0, &field, nullptr);
    const uint32_t flags = TWFieldGetFlags(field);
    const bool touched = st.kind == Kind::kUpdate ? true : (flags & TWFIELDF_KEY) != 0;
    if (touched && st.desc->columns[st.columnOf[i - 1]].isLong) literal = true;
  }
  for (uint32_t r = 0; r < recordCount; ++r) {
    const uint32_t slot = recordIndex + r;
    // In literal mode each record runs its own text, and the server's count is added when
    // positive.
    if (literal) {
      std::string text;
      if (uint32_t s = WriteTextOf(st, true, slot, &text)) return s;
      CS_INT rows = -1;
      if (uint32_t s = Run(st.cmd, text, true, &rows)) return s;
      *affected += rows > 0 ? static_cast<uint32_t>(rows) : 0u;
      continue;
    }
    // The statement is prepared at the first record, using that record's slot.
    if (!st.prepared) {
      std::string text;
      if (uint32_t s = WriteTextOf(st, false, slot, &text)) return s;
      if (uint32_t s = Prepare(st, text)) return s;
    }
    if (uint32_t s = ExecuteRow(st, slot, affected)) return s;
  }
  return TWSUCCESS;
}

uint32_t Connection::WriteAtCursor(bool update, TWFIELDLIST list, uint32_t recordIndex,
                                   uint32_t recordCount, uint32_t* affected) {
  // Positioned writes need the cursor that ExecuteText opened.
  if (!cursorOpen_ || read_.desc == nullptr) return TWFAIL_NO_WRITEBACK;
  // Only one record per call is accepted: the one row the cursor stands on.
  if (recordCount > 1) return TWFAIL_WRITEBACK_COUNT;
  // Before the first row, after the last and once the row is removed nothing is current:
  // the write would change no row while saying it did.
  if (!rowCurrent_) return TWFAIL_NO_WRITEBACK;
  if (positioned_ == nullptr) {
    // The second command is allocated on the reading connection on first use.
    if (uint32_t s = AllocCommand(main_, &positioned_)) return s;
  }
  // The library cannot send positioned writes through the cursor: they go as language
  // commands naming it, on a second command of the reading connection.
  if (!update) {
    CS_INT rows = -1;
    // After the delete no row is current. *affected is set to 1, not added to.
    if (uint32_t s = Run(positioned_, CursorDeleteText(TextOf(props.metadata)), true, &rows))
      return s;
    rowCurrent_ = false;
    *affected = 1;
    return TWSUCCESS;
  }
  Statement& st = update_;
  // The update statement is merged again when it was not at the cursor, when the cursor's
  // description changed, or when the list changed. It shares read_'s description.
  if (!st.atCursor || st.desc != read_.desc || st.sequence != TWFieldlistGetSequence(list)) {
    if (uint32_t s = Release(st, false)) return s;
    st.desc = read_.desc;
    st.atCursor = true;
    st.byKey = false;
    if (uint32_t s = Merge(st, list)) return s;
    st.atCursor = true;
  }
  for (uint32_t r = 0; r < recordCount; ++r) {
    std::string text;
    // Each record's update is sent as literal text naming the cursor, and a positive row count is
    // added.
    if (uint32_t s = WriteTextOf(st, true, recordIndex + r, &text)) return s;
    CS_INT rows = -1;
    if (uint32_t s = Run(positioned_, text, true, &rows)) return s;
    *affected += rows > 0 ? static_cast<uint32_t>(rows) : 0u;
  }
  return TWSUCCESS;
}

}  // namespace corvex
