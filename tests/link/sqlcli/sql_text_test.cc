// The SQL texts of the ODBC connector and its CREATE TABLE type choice, as tables of cases
// without a data source.
#include "sql_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace sqlcli {
namespace {

// ---------------------------------------------------------------- statement texts ------

TEST(SqlTextTest, KeyComparisonPrefersLessWhenNotEqual) {
  // The cases show how the flags combine. KEY alone gives "=". Adding GT or LT gives ">=" or "<=",
  // and NE removes the equality. With both LT and GT set, GT wins without NE (">=") and LT wins
  // with it ("<"). Without KEY there is no term at all, whatever other bits are set.
  constexpr uint32_t K = TWFIELDF_KEY, NE = TWFIELDF_KEY_NE, LT = TWFIELDF_KEY_LT,
                     GT = TWFIELDF_KEY_GT;
  struct Case {
    uint32_t flags;
    std::string_view op;
  } cases[] = {
      {K, "="},           {K | GT, ">="},     {K | LT, "<="},     {K | LT | GT, ">="},
      {K | NE, "<>"},     {K | NE | GT, ">"}, {K | NE | LT, "<"}, {K | NE | LT | GT, "<"},
      {NE | LT | GT, ""},  // not a key field: no term
  };
  // std::hex prints a failing case's flag bits in hexadecimal, so the combination can be read off
  // the TWFIELDF_ constants.
  for (const Case& c : cases) EXPECT_EQ(KeyComparison(c.flags), c.op) << std::hex << c.flags;
}

// Each case builds a Selection with designated initialisers and checks the complete SELECT text,
// so clause order is part of what is tested.
TEST(SqlTextTest, Selections) {
  struct Case {
    Selection s;
    std::string text;
  } cases[] = {
      {{.table = "T"}, "SELECT * FROM T"},
      {{.table = "T", .condition = "A>1"}, "SELECT * FROM T WHERE (A>1)"},
      // Columns stand between the quote, the table never does.
      {{.table = "T", .quote = "\"", .fields = {"A", "B"}, .order = {"A"}},
       "SELECT \"A\", \"B\" FROM T ORDER BY \"A\""},
      {{.table = "T", .stampField = "S"}, "SELECT * FROM T WHERE S <= ?"},
      {{.table = "T", .condition = "A>1", .stampField = "S", .baseStamp = true},
       "SELECT * FROM T WHERE (A>1) AND S > ? AND S <= ?"},
      // The window's markers come before the key terms'.
      {{.table = "T", .stampField = "S", .baseStamp = true, .keys = {{"K", "="}}},
       "SELECT * FROM T WHERE S > ? AND S <= ? AND K = ?"},
      {{.table = "T", .quote = "`", .keys = {{"K", ">="}, {"L", "<"}}, .order = {"K", "L"}},
       "SELECT * FROM T WHERE `K` >= ? AND `L` < ? ORDER BY `K`, `L`"},
      {{.table = "T", .fields = {"A"}, .forUpdate = true}, "SELECT A FROM T FOR UPDATE OF A"},
      {{.table = "T", .forUpdate = true}, "SELECT * FROM T FOR UPDATE"},
      // A real read through quote() keeps its name; the keys, and an order by it in any case,
      // stay on the table's column.
      {{.table = "main.T",
        .quote = "\"",
        .fields = {"K", "R"},
        .keys = {{"R", ">"}},
        .order = {"r", "K"},
        .quotedReals = {false, true}},
       "SELECT \"K\", CASE WHEN typeof(\"R\") = 'real' THEN quote(\"R\") ELSE \"R\" END AS "
       "\"R\" FROM main.T WHERE \"R\" > ? ORDER BY main.T.\"r\", \"K\""},
  };
  // Clause order follows from the cases. A condition is parenthesised and comes first, then the
  // stamp window's markers, then the key terms, then ORDER BY and FOR UPDATE. Parameters must be
  // bound in that order.
  for (const Case& c : cases) EXPECT_EQ(SelectText(c.s), c.text);
}

// The write texts, the describe texts (WHERE 0=1 returns no rows) and the table statements, each
// checked as a complete string.
TEST(SqlTextTest, WriteAndTableStatements) {
  // keyA is shared by the single-key UPDATE, UpdateRowsText and DELETE cases.
  const std::vector<KeyTerm> keyA = {{"A", "="}};
  // Each text is built while the array is initialised, so the loop below only compares strings.
  struct Case {
    // A worked count for the two-key UpdateRowsText case: each of the two columns gets 2 rows × (2
    // keys + 1 value) = 6 markers. The WHERE adds 2 × 2, giving 16 markers in all. With one key,
    // the WHERE uses IN instead of parenthesised groups joined by OR.
    std::string text, expected;
  } cases[] = {
      {InsertText("T", "", {"A", "B", "C"}), "INSERT INTO T (A, B, C) VALUES (?, ?, ?)"},
      {InsertText("S.T", "\"", {"A"}), "INSERT INTO S.T (\"A\") VALUES (?)"},
      {UpdateText("T", "", {"B"}, keyA, false), "UPDATE T SET B = ? WHERE A = ?"},
      {UpdateText("T", "", {"B", "C"}, {{"A", "="}, {"D", "<>"}}, false),
       "UPDATE T SET B = ?, C = ? WHERE A = ? AND D <> ?"},
      {UpdateText("T", "", {"B"}, keyA, true), "UPDATE T SET B = ? WHERE CURRENT OF QTCURSOR"},
      {UpdateRowsText("T", "", {"B"}, keyA, 2),
       "UPDATE T SET B = CASE WHEN A = ? THEN ? WHEN A = ? THEN ? ELSE B END WHERE A IN (?, ?)"},
      {UpdateRowsText("T", "\"", {"B", "C"}, {{"A", "="}, {"D", "="}}, 2),
       "UPDATE T SET \"B\" = CASE WHEN \"A\" = ? AND \"D\" = ? THEN ? WHEN \"A\" = ? AND \"D\" = "
       "? THEN ? ELSE \"B\" END, \"C\" = CASE WHEN \"A\" = ? AND \"D\" = ? THEN ? WHEN \"A\" = ? "
       "AND \"D\" = ? THEN ? ELSE \"C\" END WHERE (\"A\" = ? AND \"D\" = ?) OR (\"A\" = ? AND "
       "\"D\" = ?)"},
      {RemoveText("T", "'", keyA, false), "DELETE FROM T WHERE 'A' = ?"},
      {RemoveText("T", "", keyA, true), "DELETE FROM T WHERE CURRENT OF QTCURSOR"},
      {DescribeTableText("T"), "SELECT * FROM T WHERE 0=1"},
      {DescribeColumnText("T", "\"", "S"), "SELECT \"S\" FROM T WHERE 0=1"},
      {TruncateText("T"), "TRUNCATE TABLE T"},
      {DeleteAllText("T"), "DELETE FROM T"},
      {DropText("T"), "DROP TABLE T"},
      {CreateText("T", "\"", {{"A", "integer", true}, {"B", "varchar(20)", false}}),
       "CREATE TABLE T (\"A\" integer NOT NULL, \"B\" varchar(20))"},
  };
  // A mismatch prints both texts; the builder that made the text has to be found from its content.
  for (const Case& c : cases) EXPECT_EQ(c.text, c.expected);
}

// ---------------------------------------------------------------- CREATE TABLE types ---

TypeRow Row(int32_t cls, std::string name, bool createParams = false, int32_t precision = 0,
            bool nullable = true) {
  // found is set true here. The tests that take a class away from the data source assign TypeRow{}
  // instead of calling Row.
  TypeRow row;
  row.cls = cls;
  row.name = std::move(name);
  row.found = true;
  row.createParams = createParams;
  row.precision = precision;
  row.nullable = nullable;
  return row;
}

// A data source with a type for every class, each row named after its class.
TypeTable FullTypes() {
  // t{} value-initialises every row before each class is filled in.
  TypeTable t{};
  // t[cls] is named names[cls], so this list must follow the numeric order of the class constants.
  const char* names[kClassCount] = {"char",     "varchar", "text",   "decimal",  "numeric",
                                    "smallint", "integer", "real",   "float",    "double",
                                    "bit",      "tinyint", "bigint", "binary",   "varbinary",
                                    "blob",     "date",    "time",   "timestamp"};
  // Each row first gets Row's defaults: nullable, no parameters, precision 0.
  for (int32_t cls = 0; cls < kClassCount; ++cls) t[cls] = Row(cls, names[cls]);
  // Only these six classes take a size in their type text. That is why the cases below read
  // char(100) and varbinary(300) but a bare integer or date.
  for (int32_t cls : {kChar, kVarchar, kDecimal, kNumeric, kBinary, kVarbinary})
    t[cls].createParams = true;
  // These precisions are the bounds the TEXT and BINARY cases test against. A fixed text of length
  // 100 fits char(100); length 101 falls to kLongVarchar, named "text".
  t[kChar].precision = 100;
  t[kVarchar].precision = 0;  // not given: counts as 254
  // A fixed binary of length 50 gives binary(50); length 51 gives blob.
  t[kBinary].precision = 50;
  // A variable binary of length 300 gives varbinary(300); length 301 gives blob.
  t[kVarbinary].precision = 300;
  return t;
}

// Each case runs the whole path: field shape to ColumnType, ColumnType to a row of the table, and
// row plus column to the type text.
TEST(SqlTextTest, ColumnTypeOfEveryFieldKind) {
  const TypeTable types = FullTypes();
  // The decimal case passes TWSCALE_ZERO as its scale and expects scale 0 and "decimal(9,0)".
  constexpr uint32_t ZERO = TWSCALE_ZERO;
  // A case holds the field's shape, the class, size and scale expected, and the final type text.
  struct Case {
    FieldShape f;
    ColumnType want;
    const char* text;
  } cases[] = {
      // INT: flags first, then precision (0: not given), then byte size.
      {{.type = TWTYPE_INT, .formatFlags = TWNUMBERF_BIT, .precision = 8}, {kBit, 8, 0}, "bit"},
      {{.type = TWTYPE_INT, .formatFlags = TWNUMBERF_NUMERIC, .precision = 7, .scale = 2},
       {kNumeric, 7, 2},
       "numeric(7,2)"},
      {{.type = TWTYPE_INT,
        .formatFlags = TWNUMBERF_DECIMAL,
        .precision = 9,
        .scale = (int32_t)ZERO},
       {kDecimal, 9, 0},
       "decimal(9,0)"},
      // A plain integer takes the type of its bytes, whatever digits it was described with
      // (an ODBC INTEGER's 9 holds 10), and the size of that type's digits.
      {{.type = TWTYPE_INT}, {kInteger, 10, 0}, "integer"},
      {{.type = TWTYPE_INT, .byteSize = 4, .scale = 2}, {kInteger, 10, 2}, "integer"},
      {{.type = TWTYPE_INT, .byteSize = 4, .precision = 1}, {kInteger, 10, 0}, "integer"},
      {{.type = TWTYPE_INT, .byteSize = 4, .precision = 9}, {kInteger, 10, 0}, "integer"},
      {{.type = TWTYPE_INT, .byteSize = 1, .precision = 3}, {kTinyint, 3, 0}, "tinyint"},
      {{.type = TWTYPE_INT, .formatFlags = TWNUMBERF_UNSIGNED, .byteSize = 1, .precision = 3},
       {kSmallint, 5, 0},
       "smallint"},
      {{.type = TWTYPE_INT, .byteSize = 8, .precision = 3}, {kBigint, 19, 0}, "bigint"},
      // Without a byte size the digits decide: 3 fit no TINYINT, 5 no SMALLINT.
      {{.type = TWTYPE_INT, .precision = 1}, {kSmallint, 5, 0}, "smallint"},
      {{.type = TWTYPE_INT, .precision = 4}, {kSmallint, 5, 0}, "smallint"},
      {{.type = TWTYPE_INT, .precision = 5}, {kInteger, 10, 0}, "integer"},
      {{.type = TWTYPE_INT, .precision = 9}, {kInteger, 10, 0}, "integer"},
      {{.type = TWTYPE_INT, .precision = 10}, {kBigint, 19, 0}, "bigint"},
      {{.type = TWTYPE_INT, .byteSize = 2, .precision = 9}, {kSmallint, 5, 0}, "smallint"},
      {{.type = TWTYPE_INT, .formatFlags = TWNUMBERF_UNSIGNED, .byteSize = 2, .precision = 5},
       {kInteger, 10, 0},
       "integer"},
      {{.type = TWTYPE_INT, .byteSize = 4, .precision = 10}, {kInteger, 10, 0}, "integer"},
      {{.type = TWTYPE_INT, .byteSize = 8, .precision = 9}, {kBigint, 19, 0}, "bigint"},
      {{.type = TWTYPE_INT, .byteSize = 8, .precision = 19}, {kBigint, 19, 0}, "bigint"},
      // FLOAT: a precision of 0 is not given and never makes a REAL.
      {{.type = TWTYPE_FLOAT, .formatFlags = TWNUMBERF_DECIMAL, .precision = 12, .scale = 2},
       {kDecimal, 12, 2},
       "decimal(12,2)"},
      {{.type = TWTYPE_FLOAT, .byteSize = 4, .precision = 15}, {kReal, 15, 0}, "real"},
      {{.type = TWTYPE_FLOAT, .precision = 6}, {kReal, 6, 0}, "real"},
      {{.type = TWTYPE_FLOAT, .byteSize = 8, .precision = 15}, {kFloat, 15, 0}, "float"},
      {{.type = TWTYPE_FLOAT}, {kFloat, 0, 0}, "float"},
      {{.type = TWTYPE_CURRENCY, .precision = 19, .scale = 4}, {kNumeric, 19, 4}, "numeric(19,4)"},
      {{.type = TWTYPE_NUMERIC, .precision = 20, .scale = 4}, {kNumeric, 20, 4}, "numeric(20,4)"},
      // A numeric of unknown precision keeps every digit the data source allows.
      {{.type = TWTYPE_NUMERIC}, {kNumeric, 0, 0}, "numeric"},
      {{.type = TWTYPE_DATETIME, .formatFlags = TWDATETIMEF_NO_TIME}, {kDate, 0, 0}, "date"},
      {{.type = TWTYPE_DATETIME, .formatFlags = TWDATETIMEF_NO_DATE}, {kTime, 0, 0}, "time"},
      {{.type = TWTYPE_DATETIME}, {kTimestamp, 0, 0}, "timestamp"},
      // TEXT against CHAR's precision 100 and VARCHAR's 254 (none given).
      {{.type = TWTYPE_TEXT, .formatFlags = TWSTREAMF_FIXED, .length = 100},
       {kChar, 100, 0},
       "char(100)"},
      {{.type = TWTYPE_TEXT, .formatFlags = TWSTREAMF_FIXED, .length = 101},
       {kLongVarchar, 101, 0},
       "text"},
      {{.type = TWTYPE_TEXT, .length = 20}, {kVarchar, 20, 0}, "varchar(20)"},
      {{.type = TWTYPE_TEXT, .length = 254}, {kVarchar, 254, 0}, "varchar(254)"},
      {{.type = TWTYPE_TEXT, .length = 255}, {kLongVarchar, 255, 0}, "text"},
      {{.type = TWTYPE_TEXT}, {kLongVarchar, 0, 0}, "text"},
      // A field described from a column holds the bytes of its characters and keeps their
      // number as its precision: the column gets that many characters.
      {{.type = TWTYPE_TEXT, .precision = 40, .length = 160}, {kVarchar, 40, 0}, "varchar(40)"},
      {{.type = TWTYPE_TEXT, .precision = 70, .length = 280}, {kVarchar, 70, 0}, "varchar(70)"},
      {{.type = TWTYPE_TEXT, .formatFlags = TWSTREAMF_FIXED, .precision = 100, .length = 400},
       {kChar, 100, 0},
       "char(100)"},
      {{.type = TWTYPE_TEXT, .precision = 255, .length = 1020}, {kLongVarchar, 255, 0}, "text"},
      // A precision beyond the length bounds nothing: the length is the most characters.
      {{.type = TWTYPE_TEXT, .precision = 30, .length = 20}, {kVarchar, 20, 0}, "varchar(20)"},
      // BINARY by stream format, against BINARY's 50 and VARBINARY's 300.
      {{.type = TWTYPE_BINARY, .length = 300, .streamFormat = TWSTREAMFMT_TEXT_LIST},
       {kVarchar, 300, 0},
       "varchar(300)"},
      {{.type = TWTYPE_BINARY,
        .formatFlags = TWSTREAMF_FIXED,
        .length = 51,
        .streamFormat = TWSTREAMFMT_COMPOSITE},
       {kLongVarchar, 51, 0},
       "text"},
      {{.type = TWTYPE_BINARY, .streamFormat = TWSTREAMFMT_NUMBER_LIST}, {kFloat, 0, 0}, "float"},
      {{.type = TWTYPE_BINARY, .streamFormat = TWSTREAMFMT_DATETIME_LIST},
       {kTimestamp, 0, 0},
       "timestamp"},
      {{.type = TWTYPE_BINARY,
        .formatFlags = TWSTREAMF_FIXED,
        .length = 50,
        .streamFormat = TWSTREAMFMT_BLOB},
       {kBinary, 50, 0},
       "binary(50)"},
      {{.type = TWTYPE_BINARY, .formatFlags = TWSTREAMF_FIXED, .length = 51},
       {kLongVarbinary, 51, 0},
       "blob"},
      {{.type = TWTYPE_BINARY, .length = 300}, {kVarbinary, 300, 0}, "varbinary(300)"},
      {{.type = TWTYPE_BINARY, .length = 301}, {kLongVarbinary, 301, 0}, "blob"},
      {{.type = TWTYPE_INVALID}, {kLongVarbinary, 0, 0}, "blob"},
  };
  // The three ColumnType members are compared one by one before the row is chosen.
  for (const Case& c : cases) {
    // The expected text labels any failure, because several cases share a field type.
    SCOPED_TRACE(c.text);
    // The last two arguments are false and kUnknown here; CurrencyTakesTheMoneyType passes true
    // and kDecimal.
    const ColumnType got = ColumnTypeOfField(c.f, types, false, kUnknown);
    EXPECT_EQ(got.cls, c.want.cls);
    EXPECT_EQ(got.size, c.want.size);
    EXPECT_EQ(got.scale, c.want.scale);
    // CreateTypeRow can answer nullptr when no row fits (see DecimalWithoutTypeClimbsTheLadder).
    // The ASSERT stops before the dereference below.
    const TypeRow* row = CreateTypeRow(types, got);
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(TypeText(*row, got), c.text);
  }
}

// The decimal row becomes one named "money", with precision 19, minScale 4 and the money flag.
TEST(SqlTextTest, CurrencyTakesTheMoneyType) {
  TypeTable types = FullTypes();
  types[kDecimal] = Row(kDecimal, "money", true, 19);
  types[kDecimal].minScale = 4;
  types[kDecimal].money = true;
  // The field gives no precision or scale. The expected "money(19,4)" matches the row's precision
  // and minScale.
  const ColumnType got = ColumnTypeOfField({.type = TWTYPE_CURRENCY}, types, true, kDecimal);
  EXPECT_EQ(got.cls, kDecimal);
  // No null check is made before the dereference; the row is expected to exist because kDecimal
  // was just filled in.
  EXPECT_EQ(TypeText(*CreateTypeRow(types, got), got), "money(19,4)");
}

// TypeText alone, with hand-made rows. "()" in a name takes the size inside it, and an unclosed
// "varchar(" is closed. Without createParams, a "(n)" is dropped. A size of 0 leaves the name
// bare.
TEST(SqlTextTest, TypeNameTakesTheSizeInItsParentheses) {
  struct Case {
    TypeRow row;
    ColumnType column;
    // column.cls, not row.cls, decides the size text. A kBigint column gets "(19,0)" from a
    // "number" row, while a kInteger column gets no size even on a row that takes parameters.
    const char* text;
  } cases[] = {
      {Row(kVarchar, "varchar", true), {kVarchar, 20, 0}, "varchar(20)"},
      {Row(kBinary, "char() for bit data", true), {kBinary, 10, 0}, "char(10) for bit data"},
      {Row(kBinary, "char(n) for bit data", false), {kBinary, 10, 0}, "char for bit data"},
      {Row(kVarchar, "varchar(", true), {kVarchar, 5, 0}, "varchar(5)"},
      {Row(kVarchar, "varchar", false), {kVarchar, 20, 0}, "varchar"},
      // An alternative's class decides the size text: TIMESTAMP borrowed from VARCHAR.
      {Row(kVarchar, "varchar", true), {kTimestamp, 26, 0}, "varchar(26)"},
      {Row(kNumeric, "number", true), {kBigint, 19, 0}, "number(19,0)"},
      {Row(kInteger, "int4", true), {kInteger, 9, 0}, "int4"},
      // No size known: a bare varchar rather than varchar(0).
      {Row(kVarchar, "varchar", true), {kLongVarchar, 0, 0}, "varchar"},
      // Nor numeric(0,0), which a data source refuses, for a number of unknown precision.
      {Row(kNumeric, "numeric", true), {kNumeric, 0, 0}, "numeric"},
  };
  // Each case's TypeRow is used as given; no TypeTable is involved.
  for (const Case& c : cases) EXPECT_EQ(TypeText(c.row, c.column), c.text);
}

// With both decimal and numeric rows gone, a numeric column falls back to the other number types
// by its size and scale.
TEST(SqlTextTest, DecimalWithoutTypeClimbsTheLadder) {
  TypeTable types = FullTypes();
  // TypeRow{} counts as a missing class, unlike Row(...), which sets found.
  types[kDecimal] = TypeRow{};
  types[kNumeric] = TypeRow{};
  struct Case {
    int32_t size, scale;
    // A scale above 0 picks real up to 7 digits and double from 8. Scale 0 picks smallint up to 4,
    // integer up to 9, bigint up to 18, and double at 19 or when the size is 0.
    const char* name;
  } cases[] = {
      {7, 2, "real"},     {8, 2, "double"},  {1, 0, "smallint"}, {3, 0, "smallint"},
      {4, 0, "smallint"}, {5, 0, "integer"}, {9, 0, "integer"},  {10, 0, "bigint"},
      {18, 0, "bigint"},  {19, 0, "double"}, {0, 0, "double"},  // precision not given
  };
  for (const Case& c : cases) {
    // Passing kNumeric shows the fallback is taken for a numeric class whose row is missing.
    const TypeRow* row = CreateTypeRow(types, {kNumeric, c.size, c.scale});
    ASSERT_NE(row, nullptr) << c.size;
    EXPECT_EQ(row->name, c.name) << c.size << "," << c.scale;
  }
  // With bigint gone too, a 12-digit decimal of scale 0 gets no row at all, rather than moving on
  // to double.
  types[kBigint] = TypeRow{};
  EXPECT_EQ(CreateTypeRow(types, {kDecimal, 12, 0}), nullptr);
}

// CreateColumns filters and maps the fields; CreateText then renders the resulting columns.
TEST(SqlTextTest, CreateColumnsSkipAndRefuse) {
  TypeTable types = FullTypes();
  // The nullable flags of the rows decide NOT NULL together with the field flags.
  types[kVarchar].nullable = true;
  // Because the timestamp row is not nullable, column C gets NOT NULL without any field flag.
  types[kTimestamp].nullable = false;
  // SKIP carries TWFIELDF_NO_CREATE and makes no column. Its invalid type would otherwise map to
  // blob.
  const std::vector<CreateField> fields = {
      {"A", TWFIELDF_NO_NULL, {.type = TWTYPE_INT, .byteSize = 4, .precision = 9}},
      {"SKIP", TWFIELDF_NO_CREATE, {.type = TWTYPE_INVALID}},
      {"B", 0, {.type = TWTYPE_TEXT, .length = 20}},
      {"C", 0, {.type = TWTYPE_DATETIME}},
  };
  // columns and unsupported are reused by all three calls. The second text shows that no column
  // from the first call remains.
  std::vector<CreateColumn> columns;
  std::string unsupported;
  // Passing true as the fifth argument lets NOT NULL be written: A gets it from TWFIELDF_NO_NULL,
  // C from its row.
  ASSERT_TRUE(CreateColumns(fields, types, false, kUnknown, true, columns, &unsupported));
  EXPECT_EQ(CreateText("T", "", columns),
            "CREATE TABLE T (A integer NOT NULL, B varchar(20), C timestamp NOT NULL)");
  // Without non-nullable columns at the data source nothing says NOT NULL.
  ASSERT_TRUE(CreateColumns(fields, types, false, kUnknown, false, columns, &unsupported));
  // Passing false writes no NOT NULL at all, not even for A's TWFIELDF_NO_NULL.
  EXPECT_EQ(CreateText("T", "", columns), "CREATE TABLE T (A integer, B varchar(20), C timestamp)");

  // Taking away the timestamp row leaves C with no type. The call fails and names C in
  // unsupported.
  types[kTimestamp] = TypeRow{};
  EXPECT_FALSE(CreateColumns(fields, types, false, kUnknown, true, columns, &unsupported));
  EXPECT_EQ(unsupported, "C");
  // The message takes the column's name, as checked here for C.
  EXPECT_EQ(UnsupportedTypeText("C"),
            "Column C's datatype is not supported by the underlying database.  Exclude this "
            "column from transfers, or change its datatype to one that is supported by the "
            "target database.");
}

}  // namespace
}  // namespace sqlcli
