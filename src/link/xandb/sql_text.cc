// The statement texts of the Xandb connector (sql_text.h).
#include "sql_text.h"

#include <sql.h>
#include <sqlext.h>

#include <algorithm>
#include <cstdio>
#include <limits>

#include "twx_chars.h"
#include "twx_ints.h"
#include "twx_props.h"

namespace xandb {
namespace {

// Writes the names separated by bare commas, with no blanks. An empty list adds nothing, so a
// caller that joins no names gets an empty pair of parentheses.
void Join(std::string& text, const std::vector<std::string>& names) {
  for (size_t i = 0; i < names.size(); ++i) {
    if (i > 0) text += ',';
    text += names[i];
  }
}

// Adds one "column op ?" term per key. `where` tells whether the text already has a WHERE, so the
// first term opens one and later terms join with AND. Example: keys {K1,"="},{K2,">="} with where
// false give " WHERE K1=? AND K2>=?".
void AppendKeys(std::string& text, bool where, const std::vector<KeyTerm>& keys) {
  for (const KeyTerm& key : keys) {
    text += where ? " AND " : " WHERE ";
    where = true;
    text += key.column;
    text += key.op;
    text += '?';
  }
}

// The tail of an update or delete: positioned, or condition and key terms.
void AppendTarget(std::string& text, std::string_view condition, const std::vector<KeyTerm>& keys,
                  std::string_view cursor) {
  // A positioned statement ignores the condition and the key terms entirely.
  if (!cursor.empty()) {
    text += " WHERE CURRENT OF ";
    text += cursor;
    return;
  }
  // The condition is put in parentheses, so its own operators cannot bind to the key terms that
  // follow it with AND.
  const bool where = !condition.empty();
  if (where) {
    text += " WHERE  (";
    text += condition;
    text += ") ";
  }
  AppendKeys(text, where, keys);
}

// " (p) " or " (p,s) ", the scale left out when 0 or TWSCALE_ZERO; nothing without a precision.
std::string SizePart(int64_t precision, int32_t scale) {
  // Example: precision 10 and scale 2 give " (10,2) ", and 20 with scale 0 gives " (20) ". A
  // precision of 0 gives an empty text, so the type stands bare.
  if (precision == 0) return {};
  std::string part = " (" + std::to_string(precision);
  // A scale of TWSCALE_ZERO is written like 0, as no scale at all.
  if (scale != 0 && scale != static_cast<int32_t>(TWSCALE_ZERO))
    part += "," + std::to_string(scale);
  return part + ") ";
}

// It follows the size part, whose trailing blank leaves two blanks before NOT.
constexpr std::string_view kNotLogged = " NOT LOGGED COMPACT";

// The ladder of the character or the binary family.
std::string StreamType(const FieldShape& f, const TypeLimits& l, bool binary,
                       uint32_t createMaxLogged) {
  // Sizes of text count characters; a field's length counts bytes.
  const int64_t size =
      f.type == TWTYPE_TEXT ? twx::TextColumnSize(f.length, f.precision) : f.length;
  // The limits come from TakeTypeRow. A limit left at 0, because the scan saw no row of that type,
  // admits no size on that rung.
  const int32_t fixedLimit = binary ? l.binarySize : l.charSize;
  const int32_t varLimit = binary ? l.varbinarySize : l.varcharSize;
  const int32_t longLimit = binary ? l.longVarbinarySize : l.longVarcharSize;
  const int32_t lobLimit = binary ? l.blobSize : l.clobSize;
  const int16_t largest = binary ? l.binaryType : l.charType;
  const int32_t largestSize = binary ? l.binaryTypeSize : l.charTypeSize;
  // The ladder takes the first rung that holds the size. Fixed CHAR or BINARY applies only when
  // the field asks for a fixed stream; after it come VARCHAR, LONG VARCHAR and the LOB. A size of
  // 0 or one above every rung falls to the family's largest type at its largest size. Example:
  // limits 254/32672/32700 and a 20-character text give "VARCHAR (20) ".
  int16_t type = 0;
  int64_t written = size;
  if (size == 0 || size > largestSize) {
    type = largest;
    written = largestSize;
  } else if ((f.formatFlags & TWSTREAMF_FIXED) != 0 && size <= fixedLimit) {
    type = binary ? SQL_BINARY : SQL_CHAR;
  } else if (size <= varLimit) {
    type = binary ? SQL_VARBINARY : SQL_VARCHAR;
  } else if (size <= longLimit) {
    type = binary ? SQL_LONGVARBINARY : SQL_LONGVARCHAR;
  } else if (size <= lobLimit) {
    type = binary ? kSqlBlob : kSqlClob;
  } else {
    type = largest;
    written = largestSize;
  }
  // The binary family uses the character type names with FOR BIT DATA appended. BLOB is the
  // exception: it is named directly and gets no suffix.
  const std::string_view bits = binary ? " FOR BIT DATA" : "";
  switch (type) {
    case SQL_CHAR:
    case SQL_BINARY:
      return "CHAR" + SizePart(written, 0) + std::string(bits);
    case SQL_VARCHAR:
    case SQL_VARBINARY:
      return "VARCHAR" + SizePart(written, 0) + std::string(bits);
    case SQL_LONGVARCHAR:
    case SQL_LONGVARBINARY:
      return "LONG VARCHAR" + std::string(bits);
    case kSqlClob:
    case kSqlBlob: {
      // A LOB size is written as an int32: an unknown size (0 or below) or a larger one becomes
      // 2147483647.
      const int64_t lob = written <= 0 || written > std::numeric_limits<int32_t>::max()
                              ? std::numeric_limits<int32_t>::max()
                              : written;
      std::string text = (binary ? "BLOB" : "CLOB") + SizePart(lob, 0);
      // Example: createMaxLogged 1000000 and a size of 2000000 give "CLOB (2000000)  NOT LOGGED
      // COMPACT". With createMaxLogged 0, only a written size of 0 adds the suffix.
      if (written == 0 || (createMaxLogged != 0 && lob > createMaxLogged)) text += kNotLogged;
      return text;
    }
    default:
      return {};  // the data source has no type of the family
  }
}

}  // namespace

std::string CutName(std::string_view name, uint32_t limit) {
  // The cut counts bytes. Example: a limit of 0 becomes 128, and a 10-byte name with limit 8 keeps
  // its first 8 bytes. Shorter names are returned whole.
  if (limit == 0) limit = kDefaultNameLimit;
  return std::string(name.substr(0, std::min<size_t>(name.size(), limit)));
}

bool TakeTypeRow(TypeLimits& l, int32_t dataType, int32_t size, int32_t searchable) {
  int32_t* limit = nullptr;
  bool binary = false;
  // Maps each of the eight types to its limit field. `binary` chooses which family's largest and
  // searchable types the row competes for.
  switch (dataType) {
    case SQL_CHAR:
      limit = &l.charSize;
      break;
    case SQL_VARCHAR:
      limit = &l.varcharSize;
      break;
    case SQL_LONGVARCHAR:
      limit = &l.longVarcharSize;
      break;
    case kSqlClob:
      limit = &l.clobSize;
      break;
    case SQL_BINARY:
      limit = &l.binarySize;
      binary = true;
      break;
    case SQL_VARBINARY:
      limit = &l.varbinarySize;
      binary = true;
      break;
    case SQL_LONGVARBINARY:
      limit = &l.longVarbinarySize;
      binary = true;
      break;
    case kSqlBlob:
      limit = &l.blobSize;
      binary = true;
      break;
    default:
      return false;
  }
  // A driver that states no size (a negative one, SQL_NO_TOTAL: PostgreSQL's text and bytea)
  // sets no limit; taken as a size it would leave no type for long values.
  if (size < 0) size = std::numeric_limits<int32_t>::max();
  *limit = size;
  // A later row of the same type overwrites the limit. The family's largest type changes only on a
  // strictly larger size, so on a tie the row seen first stays.
  int16_t& type = binary ? l.binaryType : l.charType;
  int32_t& typeSize = binary ? l.binaryTypeSize : l.charTypeSize;
  if (size > typeSize) {
    type = static_cast<int16_t>(dataType);
    typeSize = size;
  }
  int16_t& search = binary ? l.searchBinaryType : l.searchCharType;
  int32_t& searchSize = binary ? l.searchBinarySize : l.searchCharSize;
  // Only a row searchable with ordinary comparisons, SQL_SEARCHABLE or SQL_ALL_EXCEPT_LIKE, can
  // become the searchable type. Rows searchable only with LIKE, or not at all, are left out.
  if (size > searchSize && (searchable == SQL_SEARCHABLE || searchable == SQL_ALL_EXCEPT_LIKE)) {
    search = static_cast<int16_t>(dataType);
    searchSize = size;
  }
  return true;
}

std::string TimestampLiteral(const TWDatetimeParts& p) {
  char text[96];
  // Each part is zero-padded to its width, and the hundredths come as two digits after the
  // seconds. snprintf cuts the text at 96 bytes rather than write past the buffer.
  std::snprintf(text, sizeof text, " TIMESTAMP ('%04lu-%02lu-%02lu-%02lu.%02lu.%02lu.%02lu') ",
                static_cast<unsigned long>(p.year), static_cast<unsigned long>(p.month),
                static_cast<unsigned long>(p.day), static_cast<unsigned long>(p.hour),
                static_cast<unsigned long>(p.minute), static_cast<unsigned long>(p.second),
                static_cast<unsigned long>(p.hundredth));
  return text;
}

std::string_view KeyComparison(uint32_t fieldFlags) {
  return tw::twx::KeyOperator(fieldFlags);
}

std::string SelectText(const Selection& s) {
  std::string text = "SELECT ";
  // An empty column list selects every column with "*".
  if (s.columns.empty())
    text += '*';
  else
    Join(text, s.columns);
  text += " FROM ";
  text += s.table;
  bool where = false;
  // The condition, the stamp window and, through `where`, the key terms all share this one switch
  // from WHERE to AND.
  auto term = [&] {
    text += where ? " AND " : " WHERE ";
    where = true;
  };
  if (!s.condition.empty()) {
    term();
    text += " (";
    text += s.condition;
    text += ") ";
  }
  if (!s.stampField.empty()) {
    term();
    text += " (";
    // The lower bound is exclusive and the upper bound inclusive. Example: " WHERE  (S > lower AND
    // S <= upper) ", with each literal carrying its own blanks.
    if (s.lower) {
      text += s.stampField;
      text += " > ";
      text += *s.lower;
      text += " AND ";
    }
    text += s.stampField;
    text += " <= ";
    text += s.upper;
    text += ") ";
  }
  AppendKeys(text, where, s.keys);
  // ORDER BY and FOR UPDATE exclude each other: with an order, FOR UPDATE is never written.
  if (!s.order.empty()) {
    text += " ORDER BY ";
    Join(text, s.order);
  } else if (s.forUpdate) {
    text += " FOR UPDATE ";
    // OF names the selected columns. With "*", no OF list is written.
    if (!s.columns.empty()) {
      text += " OF ";
      Join(text, s.columns);
    }
  }
  return text;
}

std::string DescribeText(std::string_view table) {
  // The condition is always false, so the result has no rows, yet it still describes every column
  // of the table.
  return "SELECT * FROM " + std::string(table) + " WHERE 0 = 1";
}

std::string InsertText(std::string_view table, const std::vector<std::string>& columns) {
  std::string text = "INSERT INTO " + std::string(table) + " (";
  Join(text, columns);
  text += ") VALUES (";
  // One marker per column, in the order of the columns. Example: three columns give "VALUES
  // (?,?,?) ".
  for (size_t i = 0; i < columns.size(); ++i) text += i == 0 ? "?" : ",?";
  return text + ") ";
}

std::string UpdateText(std::string_view table, const std::vector<std::string>& set,
                       std::string_view condition, const std::vector<KeyTerm>& keys,
                       std::string_view cursor) {
  // The SET markers come before the key markers, so values bind in that order: first the set
  // columns, then the keys. Example: set {A,B} gives "UPDATE T SET A=?,B=?" before the target.
  std::string text = "UPDATE " + std::string(table) + " SET ";
  for (size_t i = 0; i < set.size(); ++i) {
    if (i > 0) text += ',';
    text += set[i];
    text += "=?";
  }
  AppendTarget(text, condition, keys, cursor);
  return text;
}

std::string DeleteText(std::string_view table, std::string_view condition,
                       const std::vector<KeyTerm>& keys, std::string_view cursor) {
  // Starts from TruncateText's "DELETE FROM table", which on its own deletes every row; the target
  // narrows it.
  std::string text = TruncateText(table);
  AppendTarget(text, condition, keys, cursor);
  return text;
}

std::string TruncateText(std::string_view table) {
  return "DELETE FROM " + std::string(table);
}

std::string DropTableText(std::string_view table) {
  return "DROP TABLE " + std::string(table);
}

std::string DropIndexText(std::string_view index) {
  return "DROP INDEX " + std::string(index);
}

std::string CreateIndexText(std::string_view index, std::string_view table,
                            const std::vector<std::string>& columns) {
  std::string text = "CREATE INDEX " + std::string(index) + " ON " + std::string(table) + " (";
  Join(text, columns);
  return text + ") ";
}

std::string CreateTableText(std::string_view table, const std::vector<std::string>& definitions) {
  std::string text = "CREATE TABLE " + std::string(table) + " (";
  Join(text, definitions);
  return text + ") ";
}

std::string ServerTimeText(std::string_view table) {
  // DISTINCT collapses the table's rows to a single value. The table needs at least one row for
  // the statement to return anything.
  return "SELECT DISTINCT CURRENT TIMESTAMP FROM " + std::string(table);
}

FieldShape ShapeOfField(TWFIELD field) {
  // Only the format parts that the field's type uses are read; the rest keep FieldShape's
  // defaults. A field of TWTYPE_INVALID gets no format read at all.
  FieldShape f;
  f.type = TWFieldGetType(field);
  f.fieldFlags = TWFieldGetFlags(field);
  if (f.type == TWTYPE_DATETIME) {
    TWFieldGetFormatDatetime(field, &f.formatFlags, nullptr);
  } else if (f.type == TWTYPE_TEXT || f.type == TWTYPE_BINARY) {
    TWFieldGetFormatStream(field, &f.formatFlags, &f.length, &f.streamFormat);
    // A text field also takes its column size in characters, from the precision of its number
    // format.
    if (f.type == TWTYPE_TEXT)
      TWFieldGetFormatNumber(field, nullptr, nullptr, &f.precision, nullptr);
  } else if (f.type != TWTYPE_INVALID) {
    TWFieldGetFormatNumber(field, &f.formatFlags, &f.byteSize, &f.precision, &f.scale);
  }
  return f;
}

std::optional<std::string> ColumnType(const FieldShape& f, const TypeLimits& limits,
                                      int32_t serverKind, uint32_t createMaxLogged) {
  // These flags mean something only for the number types below.
  const bool numeric = (f.formatFlags & TWNUMBERF_NUMERIC) != 0;
  const bool decimal = (f.formatFlags & TWNUMBERF_DECIMAL) != 0;
  const std::string floating = serverKind == 1 || serverKind == 2 ? "FLOAT" : "DOUBLE";
  uint32_t type = f.type;
  // A binary stream of numbers becomes one floating column. A binary stream of datetimes follows
  // the datetime rules below.
  if (type == TWTYPE_BINARY && f.streamFormat == TWSTREAMFMT_NUMBER_LIST) return floating;
  if (type == TWTYPE_BINARY && f.streamFormat == TWSTREAMFMT_DATETIME_LIST) type = TWTYPE_DATETIME;
  std::string text;
  switch (type) {
    case TWTYPE_INT: {
      // A plain integer takes the integer type of its source's bytes: the digits a describe
      // gave it (9 for a 4-byte one) would make a NUMERIC that refuses its larger values. One
      // wider than INTEGER is a NUMERIC of its digits, as the client carries no BIGINT (the
      // table made would refuse every value). A NUMERIC or DECIMAL one keeps its precision, a
      // bit too.
      if (!twx::IsDecimalInteger(f.formatFlags)) {
        if ((f.formatFlags & TWNUMBERF_BIT) != 0) return "SMALLINT";
        const uint32_t bits = twx::SignedBitsOfInteger(f.byteSize, f.formatFlags);
        if (bits <= 16) return "SMALLINT";
        if (bits <= 32) return "INTEGER";
        return "NUMERIC" + SizePart(twx::DigitsOfInteger(f.byteSize, f.formatFlags), 0);
      }
      // A decimal integer without a precision becomes a bare DECIMAL. If it is flagged NUMERIC, it
      // becomes a bare "NUMERIC", because SizePart(0) adds nothing.
      if (f.precision == 0 && !numeric) return "DECIMAL";
      return "NUMERIC" + SizePart(f.precision, 0);
    }
    case TWTYPE_FLOAT:
      // A double takes no size: a size counts binary digits on some servers and is refused
      // on others.
      // A scale of TWSCALE_ZERO is a stated scale: the value is a NUMERIC of that precision.
      if (f.scale == 0 && !numeric && !decimal) return floating;
      // Example: precision 10 with the DECIMAL flag and scale 0 gives "DECIMAL (10) ". Scale 2
      // gives "NUMERIC (10,2) ", and TWSCALE_ZERO gives "NUMERIC (10) ".
      if (f.scale == 0 && !numeric) return "DECIMAL" + SizePart(f.precision, f.scale);
      return "NUMERIC" + SizePart(f.precision, f.scale);
    case TWTYPE_CURRENCY:
      return "NUMERIC (19,4)";
    case TWTYPE_NUMERIC: {
      // The precision is capped at 31 and the scale clamped to -31..31. TWSCALE_ZERO passes
      // through unchanged, so SizePart leaves it out. Example: precision 40 and scale 35 give
      // "NUMERIC (31,31) ".
      const int32_t s =
          f.scale == static_cast<int32_t>(TWSCALE_ZERO) ? f.scale : std::clamp(f.scale, -31, 31);
      return (decimal ? "DECIMAL" : "NUMERIC") + SizePart(std::min<uint32_t>(f.precision, 31), s);
    }
    case TWTYPE_DATETIME:
      // NO_DATE is tested first, so a field flagged with both NO_DATE and NO_TIME becomes TIME.
      if ((f.formatFlags & TWDATETIMEF_NO_DATE) != 0) return "TIME";
      if ((f.formatFlags & TWDATETIMEF_NO_TIME) != 0) return "DATE";
      return "TIMESTAMP";
    case TWTYPE_TEXT:
    case TWTYPE_BINARY:
      // Only a binary stream in BLOB format climbs the binary ladder; a binary field with any
      // other stream format takes the character one. An empty text means the data source had no
      // type of that family.
      text = StreamType(f, limits, type == TWTYPE_BINARY && f.streamFormat == TWSTREAMFMT_BLOB,
                        createMaxLogged);
      if (text.empty()) return std::nullopt;
      return text;
    default:
      return std::nullopt;
  }
}

std::string ColumnDefinition(std::string_view name, std::string_view type, bool notNull) {
  std::string text(name);
  text += ' ';
  text += type;
  if (notNull) text += " NOT NULL";
  return text;
}

}  // namespace xandb
