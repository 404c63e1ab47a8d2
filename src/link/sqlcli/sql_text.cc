// The SQL texts of the ODBC connector (sql_text.h) and the choice of CREATE TABLE column
// types from an engine field's format and the data source's type table.
#include "sql_text.h"

#include <algorithm>
#include <limits>

#include "twx_chars.h"
#include "twx_ints.h"
#include "twx_props.h"

namespace sqlcli {

// The choice of operator is left to KeyOperator; kLessFirstWhenNotEqual is what makes KEY_LT win
// over KEY_GT when KEY_NE is also set, the order that KeyTerms in the statements unit uses too.
std::string_view KeyComparison(uint32_t fieldFlags) {
  return tw::twx::KeyOperator(fieldFlags, tw::twx::KeyOrder::kLessFirstWhenNotEqual);
}

// With an empty QuoteColumn the name is written bare; the name itself is copied as it stands.
void AppendColumn(std::string& text, std::string_view quote, std::string_view name) {
  text += quote;
  text += name;
  text += quote;
}

namespace {

// Names are joined with ", "; an empty list appends nothing, so the caller's surrounding text
// still shows its parentheses.
void AppendList(std::string& text, std::string_view quote, const std::vector<std::string>& names) {
  for (size_t i = 0; i < names.size(); ++i) {
    if (i > 0) text += ", ";
    AppendColumn(text, quote, names[i]);
  }
}

// " WHERE " before the first term of a text, " AND " before every further one.
void AppendJoin(std::string& text, bool& where) {
  // The flag is shared by every term of one text: the caller starts it false, and each AppendTerm
  // and the condition set it, so the first one writes " WHERE " and later ones " AND ".
  text += where ? " AND " : " WHERE ";
  where = true;
}

// Example: quote "", column A, op ">=" as the first term gives " WHERE A >= ?", and it adds one
// marker to the text.
void AppendTerm(std::string& text, bool& where, std::string_view quote, std::string_view column,
                std::string_view op, std::string_view value = "?") {
  AppendJoin(text, where);
  AppendColumn(text, quote, column);
  text += ' ';
  text += op;
  text += ' ';
  text += value;
}

void AppendKeyTerms(std::string& text, bool& where, std::string_view quote,
                    const std::vector<KeyTerm>& keys) {
  // A key with a literal value writes that literal instead of "?", so it adds no marker and the
  // later markers keep their numbers without it.
  for (const KeyTerm& key : keys)
    AppendTerm(text, where, quote, key.column, key.op, key.value.empty() ? "?" : key.value);
}

// Only a statement that carries the cursor name kCursorName can match this clause.
void AppendPositioned(std::string& text) {
  text += " WHERE CURRENT OF ";
  text += kCursorName;
}

std::string TableStatement(std::string_view head, std::string_view table) {
  std::string text(head);
  text += table;
  return text;
}

}  // namespace

// The condition is never true, so the driver describes every column and returns no row.
std::string DescribeTableText(std::string_view table) {
  std::string text = TableStatement("SELECT * FROM ", table);
  text += " WHERE 0=1";
  return text;
}

std::string DescribeColumnText(std::string_view table, std::string_view quote,
                               std::string_view column) {
  std::string text = "SELECT ";
  AppendColumn(text, quote, column);
  text += " FROM ";
  text += table;
  text += " WHERE 0=1";
  return text;
}

bool SameSqlName(std::string_view a, std::string_view b) {
  // Only A to Z are folded; bytes of 0x80 and above must match exactly. Example: "Price" and
  // "PRICE" match, while "Price" and "Prices" fail on length before any byte is compared.
  auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                            [&](char x, char y) { return lower(x) == lower(y); });
}

std::string SelectText(const Selection& s) {
  // A quotedReals shorter than fields, or an empty one, leaves the remaining fields plain.
  auto quoted = [&](size_t i) { return i < s.quotedReals.size() && s.quotedReals[i]; };
  std::string text = "SELECT ";
  if (s.fields.empty())
    text += '*';
  for (size_t i = 0; i < s.fields.size(); ++i) {
    if (i > 0) text += ", ";
    if (!quoted(i)) {
      AppendColumn(text, s.quote, s.fields[i]);
      continue;
    }
    // The AS alias keeps the result column under the field's own name, so the result's description
    // still lines up with the field list.
    text += "CASE WHEN typeof(";
    AppendColumn(text, s.quote, s.fields[i]);
    text += ") = 'real' THEN quote(";
    AppendColumn(text, s.quote, s.fields[i]);
    text += ") ELSE ";
    AppendColumn(text, s.quote, s.fields[i]);
    text += " END AS ";
    AppendColumn(text, s.quote, s.fields[i]);
  }
  text += " FROM ";
  text += s.table;
  bool where = false;
  // The parentheses keep an OR inside the caller's condition from binding with the AND terms that
  // follow it.
  if (!s.condition.empty()) {
    AppendJoin(text, where);
    text += '(';
    text += s.condition;
    text += ')';
  }
  // The markers come in the order Select binds them: the lower stamp only when baseStamp, then the
  // upper one, which is always there when a stamp field is given, then one per key term without a
  // literal.
  if (!s.stampField.empty()) {
    if (s.baseStamp) AppendTerm(text, where, s.quote, s.stampField, ">");
    AppendTerm(text, where, s.quote, s.stampField, "<=");
  }
  AppendKeyTerms(text, where, s.quote, s.keys);
  for (size_t i = 0; i < s.order.size(); ++i) {
    text += i == 0 ? " ORDER BY " : ", ";
    // The loop stops at the first match, so the table prefix is written at most once per ORDER BY
    // term.
    for (size_t f = 0; f < s.fields.size(); ++f) {
      if (quoted(f) && SameSqlName(s.order[i], s.fields[f])) {
        text += s.table;
        text += '.';
        break;
      }
    }
    AppendColumn(text, s.quote, s.order[i]);
  }
  // A selection of "*" gets a bare FOR UPDATE, because there are no names to list after OF.
  if (s.forUpdate) {
    text += " FOR UPDATE";
    if (!s.fields.empty()) {
      text += " OF ";
      AppendList(text, s.quote, s.fields);
    }
  }
  return text;
}

std::string InsertText(std::string_view table, std::string_view quote,
                       const std::vector<std::string>& columns) {
  std::string text = TableStatement("INSERT INTO ", table);
  text += " (";
  AppendList(text, quote, columns);
  text += ") VALUES (";
  for (size_t i = 0; i < columns.size(); ++i) text += i == 0 ? "?" : ", ?";
  text += ')';
  return text;
}

// insertText must already end with its own first group of markers; only rows minus 1 more groups
// follow. Example: 2 columns and 3 rows give the group "(?, ?)" of 6 characters, and 16 characters
// are reserved for the two ", (?, ?)". A rows value of 0 or 1 returns insertText unchanged.
std::string InsertRowsText(std::string_view insertText, size_t columns, size_t rows) {
  std::string group = "(";
  for (size_t i = 0; i < columns; ++i) group += i == 0 ? "?" : ", ?";
  group += ')';
  std::string text(insertText);
  text.reserve(text.size() + (rows > 0 ? rows - 1 : 0) * (group.size() + 2));
  for (size_t r = 1; r < rows; ++r) {
    text += ", ";
    text += group;
  }
  return text;
}

std::string UpdateRowsText(std::string_view table, std::string_view quote,
                           const std::vector<std::string>& set, const std::vector<KeyTerm>& keys,
                           size_t rows) {
  // The match text is built once and reused in every WHEN and in every OR group, so each repeat
  // has the same key marker order.
  std::string match;  // one record's keys: "A = ? AND K = ?"
  for (size_t k = 0; k < keys.size(); ++k) {
    if (k > 0) match += " AND ";
    AppendColumn(match, quote, keys[k].column);
    match += " = ?";
  }
  std::string text = TableStatement("UPDATE ", table);
  text += " SET ";
  for (size_t i = 0; i < set.size(); ++i) {
    if (i > 0) text += ", ";
    AppendColumn(text, quote, set[i]);
    text += " = CASE";
    // Each SET column holds rows WHENs, each with the key markers plus one value marker. Example:
    // 2 SET columns, 1 key and 3 rows give 2×3×2 = 12 markers, plus 3 in the IN list, 15 in all.
    for (size_t r = 0; r < rows; ++r) {
      text += " WHEN ";
      text += match;
      text += " THEN ?";
    }
    text += " ELSE ";
    AppendColumn(text, quote, set[i]);
    text += " END";
  }
  text += " WHERE ";
  // A single key uses an IN list of one marker per record; more than one key gives one
  // parenthesised AND group per record, joined by OR.
  if (keys.size() == 1) {
    AppendColumn(text, quote, keys[0].column);
    text += " IN (";
    for (size_t r = 0; r < rows; ++r) text += r == 0 ? "?" : ", ?";
    text += ')';
    return text;
  }
  for (size_t r = 0; r < rows; ++r) {
    if (r > 0) text += " OR ";
    text += '(';
    text += match;
    text += ')';
  }
  return text;
}

std::string UpdateText(std::string_view table, std::string_view quote,
                       const std::vector<std::string>& set, const std::vector<KeyTerm>& keys,
                       bool positioned) {
  std::string text = TableStatement("UPDATE ", table);
  text += " SET ";
  for (size_t i = 0; i < set.size(); ++i) {
    if (i > 0) text += ", ";
    AppendColumn(text, quote, set[i]);
    text += " = ?";
  }
  // A positioned update carries only the SET markers, and the keys are ignored.
  if (positioned) {
    AppendPositioned(text);
  } else {
    bool where = false;
    AppendKeyTerms(text, where, quote, keys);
  }
  return text;
}

std::string RemoveText(std::string_view table, std::string_view quote,
                       const std::vector<KeyTerm>& keys, bool positioned) {
  std::string text = TableStatement("DELETE FROM ", table);
  // As in UpdateText, a positioned remove writes no key terms and so carries no markers at all.
  if (positioned) {
    AppendPositioned(text);
  } else {
    bool where = false;
    AppendKeyTerms(text, where, quote, keys);
  }
  return text;
}

// The statements unit tries this first and falls back to DeleteAllText when the data source
// refuses it.
std::string TruncateText(std::string_view table) {
  return TableStatement("TRUNCATE TABLE ", table);
}

std::string DeleteAllText(std::string_view table) {
  return TableStatement("DELETE FROM ", table);
}

std::string DropText(std::string_view table) {
  return TableStatement("DROP TABLE ", table);
}

// ---------------------------------------------------------------- CREATE TABLE ---------

namespace {

// Values above INT32_MAX become INT32_MAX. Example: 0xFFFFFFFF gives 2147483647, so a size is
// never negative.
int32_t Clamp(uint32_t value) {
  return static_cast<int32_t>(
      std::min<uint32_t>(value, static_cast<uint32_t>(std::numeric_limits<int32_t>::max())));
}

// A type row's precision, where the data source gave none: 254 for text, 255 for binary.
int32_t RowLimit(const TypeRow& row, int32_t fallback) {
  return row.precision <= 0 ? fallback : row.precision;
}

// An engine INT field. A precision of 0 is "not given": the engine's integer is 32-bit, so
// INTEGER holds any value. A plain integer of a stated byte size takes the type of those
// bytes, never a smaller one for the digits it was described with: an ODBC INTEGER is
// described with 9 and holds 10, and a digit count of 1 or 3 fits no BIT or TINYINT.
int32_t IntClass(const FieldShape& f, int32_t precision) {
  // The format flags are tested in this order, so a field with both BIT and NUMERIC set becomes
  // BIT.
  if ((f.formatFlags & TWNUMBERF_BIT) != 0) return kBit;
  if ((f.formatFlags & TWNUMBERF_NUMERIC) != 0) return kNumeric;
  if ((f.formatFlags & TWNUMBERF_DECIMAL) != 0) return kDecimal;
  if (precision == 0 && f.byteSize == 0) return kInteger;
  const bool sign = (f.formatFlags & TWNUMBERF_UNSIGNED) == 0;
  // Only a signed single byte takes TINYINT here; an unsigned one goes on to the bit count below.
  if (f.byteSize == 1 && sign) return kTinyint;
  if (f.byteSize != 0) {
    const uint32_t bits = twx::SignedBitsOfInteger(f.byteSize, f.formatFlags);
    // The type follows the bit count from SignedBitsOfInteger: up to 16 is SMALLINT, up to 32
    // INTEGER, and more is BIGINT.
    return bits <= 16 ? kSmallint : bits <= 32 ? kInteger : kBigint;
  }
  // Without a byte size the digits decide. Example: 4 gives SMALLINT, 5 to 9 give INTEGER and 10
  // gives BIGINT.
  return precision <= 4 ? kSmallint : precision <= 9 ? kInteger : kBigint;
}

// An engine FLOAT field. A precision of 0 is "not given" and never makes a REAL: only a
// source of four bytes or fewer, or one declaring under 7 digits, fits in one.
int32_t FloatClass(const FieldShape& f, int32_t precision) {
  if ((f.formatFlags & TWNUMBERF_NUMERIC) != 0) return kNumeric;
  if ((f.formatFlags & TWNUMBERF_DECIMAL) != 0) return kDecimal;
  // Example: byteSize 8 with precision 15 gives FLOAT, while byteSize 0 with precision 6 gives
  // REAL.
  if ((f.byteSize >= 1 && f.byteSize <= 4) || (precision >= 1 && precision < 7)) return kReal;
  return kFloat;
}

// Text columns (TEXT fields, and composite or text-list binaries) against the limits of the
// fixed and the varying type.
int32_t TextClass(const FieldShape& f, int32_t fixedLimit, int32_t varyingLimit) {
  const int32_t length = Clamp(f.length);
  // A fixed field of length 0 is CHAR, because only a length above the limit moves it to the long
  // type. A varying field of length 0, which is unbounded, always becomes LONGVARCHAR. Example:
  // with a limit of 254, a length of 20 gives VARCHAR and 300 gives LONGVARCHAR.
  if ((f.formatFlags & TWSTREAMF_FIXED) != 0) return length > fixedLimit ? kLongVarchar : kChar;
  return length != 0 && length <= varyingLimit ? kVarchar : kLongVarchar;
}

// Follows the same rules as TextClass, giving BINARY, VARBINARY or LONGVARBINARY instead.
int32_t BinaryClass(const FieldShape& f, int32_t fixedLimit, int32_t varyingLimit) {
  const int32_t length = Clamp(f.length);
  if ((f.formatFlags & TWSTREAMF_FIXED) != 0) return length > fixedLimit ? kLongVarbinary : kBinary;
  return length != 0 && length <= varyingLimit ? kVarbinary : kLongVarbinary;
}

}  // namespace

ColumnType ColumnTypeOfField(const FieldShape& f, const TypeTable& types, bool moneyFound,
                             int32_t moneyClass) {
  const int32_t precision = Clamp(f.precision);
  // TWSCALE_ZERO is a marker value for the scale, not a number of digits, so it is turned into 0
  // before any size text is written.
  const int32_t scale = f.scale == static_cast<int32_t>(TWSCALE_ZERO) ? 0 : f.scale;
  const int32_t length = Clamp(f.length);
  switch (f.type) {
    case TWTYPE_INT: {
      const int32_t cls = IntClass(f, precision);
      // A plain integer's column size is the digits of its type, which an alternative
      // DECIMAL or NUMERIC type must hold.
      switch (cls) {
        case kTinyint:
          return {cls, 3, scale};
        case kSmallint:
          return {cls, 5, scale};
        case kInteger:
          return {cls, 10, scale};
        case kBigint:
          return {cls, 19, scale};
        default:
          // BIT, NUMERIC and DECIMAL keep the field's own clamped precision as their size.
          return {cls, precision, scale};
      }
    }
    case TWTYPE_FLOAT:
      return {FloatClass(f, precision), precision, scale};
    case TWTYPE_CURRENCY:
      // The money class is used only when it indexes the table. Its row's precision becomes the
      // size, and a negative minScale becomes 0.
      if (moneyFound && moneyClass >= 0 && moneyClass < kClassCount) {
        const TypeRow& row = types[moneyClass];
        return {moneyClass, row.precision, std::max(row.minScale, 0)};
      }
      return {kNumeric, TWMAX_CURRENCY_PREC, TWMAX_CURRENCY_SCALE};
    case TWTYPE_NUMERIC:
      return {kNumeric, precision, scale};
    case TWTYPE_DATETIME:
      // NO_TIME is tested first, so a field with both NO_TIME and NO_DATE becomes DATE.
      if ((f.formatFlags & TWDATETIMEF_NO_TIME) != 0) return {kDate, 0, 0};
      if ((f.formatFlags & TWDATETIMEF_NO_DATE) != 0) return {kTime, 0, 0};
      return {kTimestamp, 0, 0};
    case TWTYPE_TEXT: {
      // Sizes count characters; the field's length counts bytes.
      FieldShape chars = f;
      chars.length = twx::TextColumnSize(f.length, f.precision);
      return {TextClass(chars, RowLimit(types[kChar], 254), RowLimit(types[kVarchar], 254)),
              Clamp(chars.length), 0};
    }
    case TWTYPE_BINARY: {
      const int32_t fixedLimit = RowLimit(types[kBinary], 255);
      const int32_t varyingLimit = RowLimit(types[kVarbinary], 255);
      switch (f.streamFormat) {
        // These stream formats hold text, so they are sized as text, but against the limits of the
        // BINARY and VARBINARY rows and with the field's byte length.
        case TWSTREAMFMT_COMPOSITE:
        case TWSTREAMFMT_TEXT_LIST:
          return {TextClass(f, fixedLimit, varyingLimit), length, 0};
        case TWSTREAMFMT_NUMBER_LIST:
          return {kFloat, 0, 0};
        case TWSTREAMFMT_DATETIME_LIST:
          return {kTimestamp, 0, 0};
        default:
          return {BinaryClass(f, fixedLimit, varyingLimit), length, 0};
      }
    }
    default:
      // Any other engine type falls back to LONGVARBINARY with no size.
      return {kLongVarbinary, 0, 0};
  }
}

const TypeRow* CreateTypeRow(const TypeTable& types, const ColumnType& column) {
  // A class outside the table answers null, the same as a type the data source lacks.
  if (column.cls < 0 || column.cls >= kClassCount) return nullptr;
  const TypeRow* row = &types[column.cls];
  // The fallback applies only when the DECIMAL or NUMERIC row has no name. Example: size 12 with
  // scale 0 gives BIGINT, size 5 with scale 2 gives REAL, and size 0 gives DOUBLE.
  if (row->name.empty() && (column.cls == kDecimal || column.cls == kNumeric)) {
    const int32_t n = column.size;
    int32_t rung = kDouble;
    if (column.scale != 0)
      rung = n <= 7 ? kReal : kDouble;
    else if (n > 0)
      // The smallest integer that holds every value of n digits: 9 fit no BIT, 999 no
      // TINYINT and 99999 no SMALLINT.
      rung = n <= 4 ? kSmallint : n <= 9 ? kInteger : n <= 18 ? kBigint : kDouble;
    row = &types[rung];
  }
  // The fallback row may have no name either, and then the column cannot be created.
  return row->name.empty() ? nullptr : row;
}

std::string TypeText(const TypeRow& row, const ColumnType& column) {
  std::string size;
  if (row.createParams && column.size > 0) {
    // The switch is on the chosen row's class, not the column's. A DECIMAL that fell back to the
    // INTEGER row gets no size text.
    switch (row.cls) {
      case kChar:
      case kVarchar:
      case kBinary:
      case kVarbinary:
        size = "(" + std::to_string(column.size) + ")";
        break;
      case kDecimal:
      case kNumeric:
        size = "(" + std::to_string(column.size) + "," + std::to_string(column.scale) + ")";
        break;
      default:
        break;
    }
  }
  const std::string& name = row.name;
  // Example: "varchar()" with size 20 gives "varchar(20)", and "numeric" with size 10 and scale 2
  // gives "numeric(10,2)". A "(" without a closing ")" keeps only the text before it.
  const size_t open = name.find('(');
  if (open == std::string::npos) return name + size;
  std::string text = name.substr(0, open) + size;
  const size_t close = name.find(')', open);
  if (close != std::string::npos) text += name.substr(close + 1);
  return text;
}

bool CreateColumns(const std::vector<CreateField>& fields, const TypeTable& types, bool moneyFound,
                   int32_t moneyClass, bool nonNullable, std::vector<CreateColumn>& columns,
                   std::string* unsupported) {
  // Cleared first, so after a false answer columns holds only the fields before the unsupported
  // one.
  columns.clear();
  for (const CreateField& field : fields) {
    // Skipped before any type is chosen, so a field left out can never fail for its type.
    if ((field.flags & TWFIELDF_NO_CREATE) != 0) continue;
    const ColumnType type = ColumnTypeOfField(field.shape, types, moneyFound, moneyClass);
    const TypeRow* row = CreateTypeRow(types, type);
    if (row == nullptr) {
      if (unsupported != nullptr) *unsupported = field.name;
      return false;
    }
    columns.push_back({field.name, TypeText(*row, type),
                       nonNullable && (!row->nullable || (field.flags & TWFIELDF_NO_NULL) != 0)});
  }
  return true;
}

std::string CreateText(std::string_view table, std::string_view quote,
                       const std::vector<CreateColumn>& columns) {
  // The columns are used in their given order; an empty list gives the text "()".
  std::string text = TableStatement("CREATE TABLE ", table);
  text += " (";
  for (size_t i = 0; i < columns.size(); ++i) {
    if (i > 0) text += ", ";
    AppendColumn(text, quote, columns[i].name);
    text += ' ';
    text += columns[i].type;
    if (columns[i].notNull) text += " NOT NULL";
  }
  text += ')';
  return text;
}

std::string UnsupportedTypeText(std::string_view field) {
  // The field name appears in the message exactly as given, without the quote text.
  std::string text = "Column ";
  text += field;
  text +=
      "'s datatype is not supported by the underlying database.  Exclude this column from "
      "transfers, or change its datatype to one that is supported by the target database.";
  return text;
}

}  // namespace sqlcli
