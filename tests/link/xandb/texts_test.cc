// The statement texts of the Xandb connector: every text the client receives, as the client
// records it (before its dialect shim rewrites it), for selections, writes, definitions and
// emptying a table; and the column type of CREATE TABLE for each kind of field.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "sql_text.h"
#include "xandb_test_util.h"

namespace xandb_test {
namespace {

using xandb::FieldShape;
using xandb::TypeLimits;

// A fresh table T (ID, NAME, STAMP) of two rows on a SQLite data source.
class Texts : public ::testing::Test {
 protected:
  // Drops and rebuilds T with its two rows. The loop below calls this again before each case,
  // because each case ends by dropping T; the IF EXISTS lets it run on a table that is already
  // there.
  void SetUp() override {
    Direct direct(lite_.source());
    direct.ExecAll({"DROP TABLE IF EXISTS T",
                    "CREATE TABLE T (ID INTEGER, NAME VARCHAR(20), STAMP TIMESTAMP)",
                    "INSERT INTO T VALUES (1, 'one', '2026-01-01 10:00:00')",
                    "INSERT INTO T VALUES (2, 'two', '2026-01-02 10:00:00')"});
  }
  // Members are built in declaration order, so env_ exists before the data source and is destroyed
  // after it.
  Env env_;
  SqliteSource lite_;
};

// A list of one record: ID (an INT key unless keyFlags is 0), NAME.
struct Fields {
  // With the default flag, ID is a key and adds a term such as ID=? to selections, updates and
  // deletes. Passing 0 leaves ID a plain column, as the insert and the positioned update need.
  // Both fields hold one record: ID 1 and NAME "uno".
  explicit Fields(uint32_t keyFlags = TWFIELDF_KEY) : list(1) {
    TWFIELD id = list.Add("ID", TWTYPE_INT);
    EXPECT_EQ(TWFieldSetFlags(id, keyFlags), TWSUCCESS);
    int32_t one = 1;
    EXPECT_EQ(TWFieldSetInt(id, 1, &one), TWSUCCESS);
    SetValue(list.Add("NAME", TWTYPE_TEXT), 1, "uno");
  }
  // Room for one record.
  List list;
};

struct TextCase {
  const char* what;
  std::function<void(Link&)> run;  // sets properties and calls the connector
  std::vector<std::string> texts;  // what the client receives, in order
};

// Each case gets a freshly rebuilt table and a new connection. Its recorded texts are compared in
// order, and then T is dropped.
TEST_F(Texts, EachStatementAsTheClientReceivesIt) {
  uint32_t n = 0;
  // No keys and no output list, so the selection text depends only on the properties the case has
  // set.
  auto select = [&](Link& l) {
    EXPECT_EQ(l.c.Select(TWNULLHANDLE, 1, TWNULLHANDLE, &n), TWSUCCESS);
  };
  // The key flag on ID is what appends ID=? after FROM T, or after the CONDITION joined by AND.
  auto keyed = [&](Link& l) {
    Fields keys;
    EXPECT_EQ(l.c.Select(keys.list.get(), 1, TWNULLHANDLE, &n), TWSUCCESS) << LogLast().text;
  };
  const TextCase cases[] = {
      {"all columns", select, {"SELECT * FROM T"}},
      {"FIELD_LIST",
       [&](Link& l) {
         l.Str(TWTOKEN_FIELD_LIST, "ID,NAME");
         select(l);
       },
       {"SELECT ID,NAME FROM T"}},
      {"CONDITION, two blanks after WHERE",
       [&](Link& l) {
         l.Str(TWTOKEN_CONDITION, "ID > 0");
         select(l);
       },
       {"SELECT * FROM T WHERE  (ID > 0) "}},
      {"a key", keyed, {"SELECT * FROM T WHERE ID=?"}},
      {"a key after the CONDITION, two blanks before AND",
       [&](Link& l) {
         l.Str(TWTOKEN_CONDITION, "NAME <> 'x'");
         keyed(l);
       },
       {"SELECT * FROM T WHERE  (NAME <> 'x')  AND ID=?"}},
      {"a greater-than key",
       [&](Link& l) {
         // KEY_GT together with KEY_NE yields the strict comparison ID>? rather than ID=?.
         Fields keys(TWFIELDF_KEY | TWFIELDF_KEY_GT | TWFIELDF_KEY_NE);
         EXPECT_EQ(l.c.Select(keys.list.get(), 1, TWNULLHANDLE, &n), TWSUCCESS);
       },
       {"SELECT * FROM T WHERE ID>?"}},
      {"ORDER_LIST",
       [&](Link& l) {
         l.Str(TWTOKEN_ORDER_LIST, "NAME,ID");
         select(l);
       },
       {"SELECT * FROM T ORDER BY NAME,ID"}},
      {"FOR UPDATE without OF",
       [&](Link& l) {
         // WRITEBACK 1 asks for an updatable selection. The next two cases show FOR UPDATE gaining
         // OF with a field list and being dropped under an ORDER_LIST.
         l.Num(TWTOKEN_WRITEBACK, 1);
         select(l);
       },
       {"SELECT * FROM T FOR UPDATE "}},
      {"FOR UPDATE OF the fields, two blanks before OF",
       [&](Link& l) {
         l.Num(TWTOKEN_WRITEBACK, 1).Str(TWTOKEN_FIELD_LIST, "ID,NAME");
         select(l);
       },
       {"SELECT ID,NAME FROM T FOR UPDATE  OF ID,NAME"}},
      {"no FOR UPDATE under an order",
       [&](Link& l) {
         l.Num(TWTOKEN_WRITEBACK, 1).Str(TWTOKEN_ORDER_LIST, "ID");
         select(l);
       },
       {"SELECT * FROM T ORDER BY ID"}},
      {"insert, after the table's description",
       [&](Link& l) {
         // Without key flags the insert binds every field. As the expected texts show, it is
         // preceded by a SELECT ... WHERE 0 = 1 that describes the table.
         Fields f(0);
         EXPECT_EQ(l.c.Insert(f.list.get(), 1, 1, &n), TWSUCCESS) << LogLast().text;
       },
       {"SELECT * FROM T WHERE 0 = 1", "INSERT INTO T (ID,NAME) VALUES (?,?) "}},
      {"keyed update under a CONDITION",
       [&](Link& l) {
         // The CONDITION comes first, in parentheses, and the key term follows after AND. The SET
         // list still carries the key field ID.
         l.Str(TWTOKEN_CONDITION, "ID < 9");
         Fields f;
         EXPECT_EQ(l.c.Update(f.list.get(), 1, 1, &n), TWSUCCESS) << LogLast().text;
       },
       {"SELECT * FROM T WHERE 0 = 1", "UPDATE T SET ID=?,NAME=? WHERE  (ID < 9)  AND ID=?"}},
      {"keyed delete",
       [&](Link& l) {
         Fields f;
         EXPECT_EQ(l.c.Remove(f.list.get(), 1, 1, &n), TWSUCCESS) << LogLast().text;
       },
       {"SELECT * FROM T WHERE 0 = 1", "DELETE FROM T WHERE ID=?"}},
      {"delete by CONDITION alone",
       [&](Link& l) {
         // A null field list with only a CONDITION deletes by that condition, with no key term.
         l.Str(TWTOKEN_CONDITION, "ID = 2");
         EXPECT_EQ(l.c.Remove(TWNULLHANDLE, 1, 1, &n), TWSUCCESS) << LogLast().text;
       },
       {"SELECT * FROM T WHERE 0 = 1", "DELETE FROM T WHERE  (ID = 2) "}},
      {"index",
       [&](Link& l) {
         l.Str(TWTOKEN_INDEX, "TI");
         Fields f;
         EXPECT_EQ(l.c.Create(TWOBJECT_INDEX, f.list.get()), TWSUCCESS) << LogLast().text;
         EXPECT_EQ(l.c.Drop(TWOBJECT_INDEX), TWSUCCESS) << LogLast().text;
       },
       {"CREATE INDEX TI ON T (ID) ", "DROP INDEX TI"}},
      {"table",
       [&](Link& l) {
         // Switches the target to a new table N, so the drop that follows removes N and leaves T
         // alone.
         l.Table("N");
         Fields f;
         // NO_NULL on ID adds NOT NULL to ID's column definition.
         EXPECT_EQ(TWFieldSetFlags(f.list.Field(1), TWFIELDF_NO_NULL), TWSUCCESS);
         // The stream length of 12 gives NAME the column type VARCHAR (12).
         EXPECT_EQ(TWFieldSetFormatStream(f.list.Field(2), 0, 12, 0), TWSUCCESS);
         EXPECT_EQ(l.c.Create(TWOBJECT_METADATA, f.list.get()), TWSUCCESS) << LogLast().text;
         EXPECT_EQ(l.c.Drop(TWOBJECT_METADATA), TWSUCCESS) << LogLast().text;
       },
       {"CREATE TABLE N (ID INTEGER NOT NULL,NAME VARCHAR (12) ) ", "DROP TABLE N"}},
      {"truncate",
       [&](Link& l) { EXPECT_EQ(l.c.Action(TWACTION_TRUNCATE), TWSUCCESS); },
       {"DELETE FROM T"}},
  };
  for (const TextCase& k : cases) {
    // Rebuilds T even on the first pass. An earlier case dropped it, and the insert, update and
    // delete cases changed its rows.
    SetUp();
    Recording recording;
    Link link;
    ASSERT_EQ(link.Connect(lite_.source()), TWSUCCESS) << k.what;
    link.Table("T");
    k.run(link);
    // The texts are taken before the final drop, so DROP TABLE T is not part of the comparison.
    EXPECT_EQ(recording.Take(), k.texts) << k.what;
    // Points the link back at T, since the table case left it aimed at N.
    link.Str(TWTOKEN_METADATA, "T");
    ASSERT_EQ(link.c.Drop(TWOBJECT_METADATA), TWSUCCESS) << k.what;
  }
}

// The cursor is the one the client names for the selection (its 18 characters at most).
TEST_F(Texts, PositionedWritesNameTheClientsCursor) {
  // A positioned write needs an open FOR UPDATE selection with a fetched row.
  Recording recording;
  Link link;
  ASSERT_EQ(link.Connect(lite_.source()), TWSUCCESS);
  link.Table("T");
  link.Num(TWTOKEN_WRITEBACK, 1);
  uint32_t n = 0;
  List row(1);
  ASSERT_EQ(link.c.Select(TWNULLHANDLE, 1, row.get(), &n), TWSUCCESS);
  ASSERT_EQ(Fetch(link.c, row.get(), 1, 1, &n), TWSUCCESS);
  // A field list without keys has no key term, so the update goes by the cursor.
  Fields f(0);
  ASSERT_EQ(link.c.Update(f.list.get(), 1, 1, &n), TWSUCCESS) << LogLast().text;
  ASSERT_EQ(link.c.Remove(TWNULLHANDLE, 1, 1, &n), TWSUCCESS) << LogLast().text;
  const std::vector<std::string> texts = recording.Take();
  // Three texts, with no describing SELECT ... WHERE 0 = 1 before the writes, unlike the keyed
  // update in the cases above.
  ASSERT_EQ(texts.size(), 3u);
  EXPECT_EQ(texts[0], "SELECT * FROM T FOR UPDATE ");
  // The cursor name is read from the connector after the writes and must match the name used in
  // both texts.
  const std::string cursor = link.c.select.cursor;
  EXPECT_EQ(cursor.size(), 18u);
  // rfind with position 0 only matches at the start, so this checks the SQLCUR prefix.
  EXPECT_EQ(cursor.rfind("SQLCUR", 0), 0u) << cursor;
  EXPECT_EQ(texts[1], "UPDATE T SET ID=?,NAME=? WHERE CURRENT OF " + cursor);
  EXPECT_EQ(texts[2], "DELETE FROM T WHERE CURRENT OF " + cursor);
}

TEST_F(Texts, TheStampWindowAsksTheServerForItsTime) {
  Recording recording;
  Link link;
  ASSERT_EQ(link.Connect(lite_.source()), TWSUCCESS);
  link.Table("T");
  link.Str(TWTOKEN_STAMPFIELD, "STAMP");
  uint32_t n = 0;
  // With a STAMPFIELD, the selection first asks the server for its time (VALUES CURRENT TIMESTAMP)
  // and then sends the windowed SELECT.
  ASSERT_EQ(link.c.Select(TWNULLHANDLE, 1, TWNULLHANDLE, &n), TWSUCCESS) << LogLast().text;
  // MAXSTAMP becomes the server's time less one second, and bounds the window.
  TWDatetime max{};
  TWFIELD f = TWNULLHANDLE;
  // A one-value datetime field to receive MAXSTAMP; it is freed straight after the read.
  ASSERT_EQ(TWFieldAlloc(&f, TWTYPE_DATETIME, 1), TWSUCCESS);
  ASSERT_EQ(link.c.GetProperty(TWTOKEN_MAXSTAMP, f), TWSUCCESS);
  ASSERT_EQ(TWFieldGetDatetime(f, 1, &max, nullptr), TWSUCCESS);
  TWFieldFree(f);
  TWDatetimeParts p{};
  // Local parts are turned into a literal by the connector's own formatter, so the expected upper
  // bound matches its text exactly.
  ASSERT_EQ(TWDatetimeGetParts(&max, TWPARTSF_LOCAL, &p), TWSUCCESS);
  const std::string upper = xandb::TimestampLiteral(p);
  // Without BASESTAMP the window has no lower end.
  const std::vector<std::string> first = recording.Take();
  EXPECT_EQ(first, (std::vector<std::string>{"VALUES CURRENT TIMESTAMP",
                                             "SELECT * FROM T WHERE  (STAMP <= " + upper + ") "}));
  // BASESTAMP bounds it from below; a half it lacks reads as its lowest value (a date alone
  // is that day's midnight).
  struct BaseCase {
    // Parts for BASESTAMP and the literal expected as the window's lower end.
    TWDatetimeParts parts;
    const char* literal;
  };
  // In the second case the time parts are -1. The expected literal shows them read as zero, giving
  // 00.00.00.00.
  for (const BaseCase& k :
       {BaseCase{{2025, 6, 1, 0, 12, 30, 15, 7, 0, 0}, "'2025-06-01-12.30.15.07'"},
        BaseCase{{2025, 6, 1, 0, -1, -1, -1, -1, 0, 0}, "'2025-06-01-00.00.00.00'"}}) {
    TWDatetime base{};
    ASSERT_EQ(TWDatetimeSetParts(&base, &k.parts, TWPARTSF_LOCAL), TWSUCCESS) << k.literal;
    ASSERT_EQ(TWFieldAlloc(&f, TWTYPE_DATETIME, 1), TWSUCCESS);
    ASSERT_EQ(TWFieldSetDatetime(f, 1, &base), TWSUCCESS);
    // Setting BASESTAMP adds a strict lower bound, STAMP >, ahead of the upper one.
    ASSERT_EQ(link.c.SetProperty(TWTOKEN_BASESTAMP, f), TWSUCCESS);
    TWFieldFree(f);
    ASSERT_EQ(link.c.Select(TWNULLHANDLE, 1, TWNULLHANDLE, &n), TWSUCCESS) << LogLast().text;
    const std::vector<std::string> texts = recording.Take();
    // Each selection again sends the server-time query first and then the SELECT.
    ASSERT_EQ(texts.size(), 2u);
    // Only the start of the text is compared. The upper literal depends on the server's time at
    // that call.
    EXPECT_EQ(texts[1].rfind(std::string("SELECT * FROM T WHERE  (STAMP >  TIMESTAMP (") +
                                 k.literal + ")  AND STAMP <=  TIMESTAMP ('",
                             0),
              0u)
        << texts[1];
  }
}

// ---------------------------------------------------------------- column types ---------

struct TypeCase {
  const char* what;
  // Read positionally, as the cases use it: type, flags, bytes, precision, scale, length, stream
  // format.
  FieldShape shape;
  // nullopt means the field gets no column at all.
  std::optional<std::string> type;
  // 0 by default; cases for kinds 1 and 2 show DOUBLE becoming FLOAT.
  int32_t serverKind = 0;
  // 0 by default. A large object longer than a nonzero value gets NOT LOGGED COMPACT, for example
  // a 40000 CLOB over 1000.
  uint32_t createMaxLogged = 0;
};

// Fills the limits from eight type rows, as a data source's type scan would, and then checks the
// column type chosen for each field shape.
TEST(XandbColumnType, EachKindOfField) {
  TypeLimits limits;
  // Each row is an SQL type, its largest size and its searchable code; TakeTypeRow must accept
  // every one.
  for (auto [type, size, searchable] : {std::tuple{SQL_CHAR, 254, 3},
                                        {SQL_VARCHAR, 32672, 3},
                                        {SQL_LONGVARCHAR, 32700, 1},
                                        {xandb::kSqlClob, 2147483647, 1},
                                        {SQL_BINARY, 254, 3},
                                        {SQL_VARBINARY, 32672, 3},
                                        {SQL_LONGVARBINARY, 32700, 1},
                                        {xandb::kSqlBlob, 2147483647, 1}})
    ASSERT_TRUE(xandb::TakeTypeRow(limits, type, size, searchable));
  // TWSCALE_ZERO states a scale of zero digits. The cases show it gives NUMERIC or DECIMAL of the
  // precision alone, where an unstated scale leaves a float as DOUBLE.
  constexpr uint32_t kZero = TWSCALE_ZERO, kBlob = TWSTREAMFMT_BLOB;
  // Text sizes are measured against the row limits. Length 100 fits VARCHAR's 32672, so VARCHAR
  // (100). Length 32700 reaches the LONG VARCHAR limit, so LONG VARCHAR. Length 40000 exceeds it,
  // so CLOB (40000). A precision of 40 and scale of 50 are both cut to 31.
  const TypeCase cases[] = {
      {"int", {TWTYPE_INT, 0, 4}, "INTEGER"},
      {"int of no stated size", {TWTYPE_INT}, "INTEGER"},
      {"short int", {TWTYPE_INT, 0, 2}, "SMALLINT"},
      {"bit", {TWTYPE_INT, TWNUMBERF_BIT, 4}, "SMALLINT"},
      {"numeric bit", {TWTYPE_INT, TWNUMBERF_BIT | TWNUMBERF_NUMERIC, 4, 5}, "NUMERIC (5) "},
      {"decimal bit", {TWTYPE_INT, TWNUMBERF_BIT | TWNUMBERF_DECIMAL, 4}, "DECIMAL"},
      {"decimal int", {TWTYPE_INT, TWNUMBERF_DECIMAL, 4}, "DECIMAL"},
      // An ODBC INTEGER is described with 9 digits and holds 10: its bytes decide.
      {"int of a precision", {TWTYPE_INT, 0, 4, 9}, "INTEGER"},
      {"short int of a precision", {TWTYPE_INT, 0, 2, 5}, "SMALLINT"},
      // The client carries no BIGINT: a wider integer is a NUMERIC of its digits.
      {"long int", {TWTYPE_INT, 0, 8, 19}, "NUMERIC (19) "},
      {"unsigned int", {TWTYPE_INT, TWNUMBERF_UNSIGNED, 4, 10}, "NUMERIC (10) "},
      {"unsigned short int", {TWTYPE_INT, TWNUMBERF_UNSIGNED, 2, 5}, "INTEGER"},
      {"unsigned long int", {TWTYPE_INT, TWNUMBERF_UNSIGNED, 8}, "NUMERIC (20) "},
      {"numeric int", {TWTYPE_INT, TWNUMBERF_NUMERIC, 4, 9}, "NUMERIC (9) "},
      {"double", {TWTYPE_FLOAT, 0, 8}, "DOUBLE"},
      {"double of a precision", {TWTYPE_FLOAT, 0, 8, 15}, "DOUBLE"},
      {"double on server kind 1", {TWTYPE_FLOAT, 0, 8}, "FLOAT", 1},
      {"double on server kind 2", {TWTYPE_FLOAT, 0, 8}, "FLOAT", 2},
      {"decimal float", {TWTYPE_FLOAT, TWNUMBERF_DECIMAL, 8, 10, 0}, "DECIMAL (10) "},
      // A scale stated as zero digits is a scale: a NUMERIC of that precision.
      {"decimal float of a zero scale",
       {TWTYPE_FLOAT, TWNUMBERF_DECIMAL, 8, 10, static_cast<int32_t>(kZero)},
       "NUMERIC (10) "},
      {"float of a zero scale",
       {TWTYPE_FLOAT, 0, 8, 10, static_cast<int32_t>(kZero)},
       "NUMERIC (10) "},
      {"float of a scale", {TWTYPE_FLOAT, 0, 8, 10, 2}, "NUMERIC (10,2) "},
      {"numeric float",
       {TWTYPE_FLOAT, TWNUMBERF_NUMERIC, 8, 8, static_cast<int32_t>(kZero)},
       "NUMERIC (8) "},
      {"currency", {TWTYPE_CURRENCY}, "NUMERIC (19,4)"},
      {"numeric cut to 31", {TWTYPE_NUMERIC, 0, 0, 40, 50}, "NUMERIC (31,31) "},
      {"decimal without scale",
       {TWTYPE_NUMERIC, TWNUMBERF_DECIMAL, 0, 12, static_cast<int32_t>(kZero)},
       "DECIMAL (12) "},
      {"date", {TWTYPE_DATETIME, TWDATETIMEF_NO_TIME}, "DATE"},
      {"time", {TWTYPE_DATETIME, TWDATETIMEF_NO_DATE}, "TIME"},
      {"timestamp", {TWTYPE_DATETIME}, "TIMESTAMP"},
      {"fixed text", {TWTYPE_TEXT, TWSTREAMF_FIXED, 0, 0, 0, 10}, "CHAR (10) "},
      {"text", {TWTYPE_TEXT, 0, 0, 0, 0, 100}, "VARCHAR (100) "},
      {"long text", {TWTYPE_TEXT, 0, 0, 0, 0, 32700}, "LONG VARCHAR"},
      // A field described from a column holds the bytes of its characters and keeps their
      // number as its precision.
      {"text of a described column", {TWTYPE_TEXT, 0, 0, 40, 0, 160}, "VARCHAR (40) "},
      {"fixed text of a described column",
       {TWTYPE_TEXT, TWSTREAMF_FIXED, 0, 10, 0, 40},
       "CHAR (10) "},
      {"text of a precision beyond its length", {TWTYPE_TEXT, 0, 0, 30, 0, 20}, "VARCHAR (20) "},
      {"clob", {TWTYPE_TEXT, 0, 0, 0, 0, 40000}, "CLOB (40000) "},
      {"clob above CreateMaxLogged",
       {TWTYPE_TEXT, 0, 0, 0, 0, 40000},
       "CLOB (40000)  NOT LOGGED COMPACT",
       0,
       1000},
      {"unbounded text", {TWTYPE_TEXT}, "CLOB (2147483647) "},
      {"text list", {TWTYPE_BINARY, 0, 0, 0, 0, 30, TWSTREAMFMT_TEXT_LIST}, "VARCHAR (30) "},
      {"fixed binary",
       {TWTYPE_BINARY, TWSTREAMF_FIXED, 0, 0, 0, 8, kBlob},
       "CHAR (8)  FOR BIT DATA"},
      {"binary", {TWTYPE_BINARY, 0, 0, 0, 0, 100, kBlob}, "VARCHAR (100)  FOR BIT DATA"},
      {"long binary", {TWTYPE_BINARY, 0, 0, 0, 0, 32700, kBlob}, "LONG VARCHAR FOR BIT DATA"},
      {"blob above CreateMaxLogged",
       {TWTYPE_BINARY, 0, 0, 0, 0, 50000, kBlob},
       "BLOB (50000)  NOT LOGGED COMPACT",
       0,
       100},
      {"number list", {TWTYPE_BINARY, 0, 0, 0, 0, 0, TWSTREAMFMT_NUMBER_LIST}, "DOUBLE"},
      {"datetime list", {TWTYPE_BINARY, 0, 0, 0, 0, 0, TWSTREAMFMT_DATETIME_LIST}, "TIMESTAMP"},
      {"no type", {TWTYPE_INVALID}, std::nullopt},
  };
  // Each field is given these limits, with its server kind and CreateMaxLogged value.
  for (const TypeCase& k : cases)
    EXPECT_EQ(xandb::ColumnType(k.shape, limits, k.serverKind, k.createMaxLogged), k.type)
        << k.what;
  // A data source without character types gives a text field no column.
  EXPECT_EQ(xandb::ColumnType({TWTYPE_TEXT, 0, 0, 0, 0, 10}, TypeLimits{}, 0, 0), std::nullopt);
  // NOT NULL follows the size part's blank, or the type directly.
  EXPECT_EQ(xandb::ColumnDefinition("A", "CHAR (10) ", true), "A CHAR (10)  NOT NULL");
  // A type without a size part takes a single blank before NOT NULL. Compare the CHAR (10) case
  // above, where the size part already ends in a blank.
  EXPECT_EQ(xandb::ColumnDefinition("B", "INTEGER", true), "B INTEGER NOT NULL");
}

}  // namespace
}  // namespace xandb_test
