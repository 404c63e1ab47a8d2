// Every statement text of the Corvex connector, exactly, from its parts, and the literal values
// and create-table types they are made of.
#include "sql_text.h"

#include <gtest/gtest.h>

#include <limits>

#include "flowcore.h"

namespace corvex {
namespace {

const std::string k140(140, 'N');  // a name over the server's limit
// The expected texts show a name cut to its first 132 characters in select lists, where keys,
// index columns and create-table columns, while insert column lists keep the full 140.
const std::string k132(132, 'N');

// Each SelectParts below starts as a copy of plain and adds only the fields it tests. The expected
// texts show the where clause built in this order: condition in parentheses, then the stamp
// window, then keys joined by "and", then "order by".
TEST(CorvexSqlText, Selections) {
  SelectParts plain;
  plain.table = "T";
  SelectParts fields = plain;
  fields.fieldList = {"A", k140};
  SelectParts window = plain;
  window.stampField = "TS";
  window.maxStamp = "05/06/2024 00:30:00";
  // Adding a base stamp turns the upper-bound-only window into a range: the base is exclusive with
  // ">" and the maximum inclusive with "<=", both in one parenthesised group.
  SelectParts windowBase = window;
  windowBase.hasBaseStamp = true;
  windowBase.baseStamp = "05/06/2024 00:00:00";
  SelectParts all = plain;
  all.condition = "A > 1";
  all.stampField = "TS";
  all.maxStamp = "M";
  // Key values go into the text exactly as given, so "\"x\"" appears with its own quotes and
  // nothing is added around it.
  all.keys = {{"K", ">=", "1"}, {"L", "<>", "\"x\""}};
  all.orderList = {"A", "B"};
  SelectParts keys = plain;
  // Only the key name is cut to 132 characters; the value 0x0A is written unchanged.
  keys.keys = {{k140, "=", "0x0A"}};
  // The pointers refer to the locals above, which live until the loop ends.
  struct Case {
    const SelectParts* parts;
    std::string text;
  };
  const Case cases[] = {
      {&plain, "select * from T"},
      {&fields, "select A," + k132 + " from T"},
      {&window, "select * from T where  (TS <= '05/06/2024 00:30:00')"},
      {&windowBase,
       "select * from T where  (TS > '05/06/2024 00:00:00' and TS <= '05/06/2024 00:30:00')"},
      {&all, "select * from T where  (A > 1)  and  (TS <= 'M') and K>=1 and L<>\"x\" order by A,B"},
      {&keys, "select * from T where " + k132 + "=0x0A"},
  };
  // The comparison is exact, so the double spaces, as in "where  (", are part of the required
  // output.
  for (const Case& c : cases) EXPECT_EQ(SelectText(*c.parts), c.text);
}

// The expected texts show the first flag of WriteText picking update (true) or delete (false). The
// second flag moves the extra condition: when false the condition follows the keys, and when true
// it comes first.
TEST(CorvexSqlText, Writes) {
  const std::vector<SetTerm> sets = {{"A", "?"}, {"B", "?"}};
  const std::vector<KeyTerm> keys = {{"K", "=", "?"}, {"L", ">", "?"}};
  const std::vector<SetTerm> literalSets = {{"A", "1"}};
  // The key value is already a double-quoted literal with its inner quote doubled, and it is
  // copied through untouched.
  const std::vector<KeyTerm> literalKeys = {{"K", "=", "\"a\"\"b\""}};
  struct Case {
    std::string text, expected;
  };
  // Insert texts end with a space after the values list, and with no sets, as in the delete cases,
  // no set clause is written.
  const Case cases[] = {
      {InsertText("T", {"A", k140}, {"?", "?"}), "insert into T (A," + k140 + ") values (?,?) "},
      {InsertText("T", {"A"}, {"null"}), "insert into T (A) values (null) "},
      {WriteText(true, false, "T", sets, keys, ""), "update T set A=?,B=? where K=? and L>?"},
      {WriteText(true, false, "T", sets, keys, "X = 1"),
       "update T set A=?,B=? where K=? and L>? and  (X = 1) "},
      {WriteText(true, false, "T", sets, {}, "X = 1"), "update T set A=?,B=? where  (X = 1) "},
      {WriteText(false, false, "T", {}, keys, ""), "delete from T where K=? and L>?"},
      {WriteText(true, true, "T", literalSets, literalKeys, ""),
       "update T set A=1 where K=\"a\"\"b\""},
      {WriteText(true, true, "T", literalSets, literalKeys, "X = 1"),
       "update T set A=1 where  (X = 1)  and K=\"a\"\"b\""},
      {WriteText(false, true, "T", {}, literalKeys, ""), "delete from T where K=\"a\"\"b\""},
      {CursorUpdateText("T", literalSets), "update T set A=1 where current of cursor_execute"},
      {CursorDeleteText("T"), "delete from T where current of cursor_execute"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.text, c.expected);
}

// Create index and create table cut column names to 132 characters, while use, drop table and drop
// index keep names of any length. The first argument of CatalogText picks the query: 2 databases,
// 3 user tables, 4 indexes and 5 columns of the named table, and 1 yields an empty string.
TEST(CorvexSqlText, DefinitionsAndCatalogue) {
  const std::string longName(400, 'd');  // no fixed buffer cuts a name
  struct Case {
    std::string text, expected;
  };
  // In cases 4 and 5 every single quote in the table name is doubled. For example, "o'k" becomes
  // 'o''k', and the whole input stays inside one string literal.
  const Case cases[] = {
      {UseText("sales"), "use sales"},
      {UseText(longName), "use " + longName},
      {TruncateText("T"), "truncate table T"},
      {DropTableText(longName), "drop table " + longName},
      {DropIndexText("T", longName), "drop index T." + longName},
      {CreateIndexText("I", "T", {"A", k140}), "create unique index I on T (A," + k132 + ") "},
      {CreateTableText("T", {{"A", "int", true}, {k140, "varchar(10)", false}}),
       "create table T (A int not null," + k132 + " varchar(10) null) "},
      {BulkOptionText("db"), "exec sp_dboption db, \"select into/bulkcopy\", true"},
      {CatalogText(2, ""),
       "select d.name 'database', u.name 'owner', '' 'comment' from master..sysdatabases d, "
       "master..sysusers u where d.suid = u.suid"},
      {CatalogText(3, ""),
       "select o.name 'table', u.name 'owner', '' 'comment' from sysobjects o, sysusers u where "
       "o.type = 'U' and o.uid = u.uid"},
      {CatalogText(4, "o'k"),
       "select i.name, '' 'owner', '' 'comment' from sysindexes i, sysobjects o where i.indid != "
       "0 and i.id = o.id and o.type = 'U' and o.name = 'o''k'"},
      {CatalogText(5, "x' or '1'='1"),
       "select c.name, '' 'owner', '' 'comment' from syscolumns c, sysobjects o where c.id = o.id "
       "and o.type = 'U' and o.name = 'x'' or ''1''=''1'"},
      {CatalogText(1, "T"), ""},
  };
  for (const Case& c : cases) EXPECT_EQ(c.text, c.expected);
}

// The expected texts show what the true flag of FloatLiteral does: it drops the fraction toward
// zero, so -2.9 gives -2. With false, enough digits are written to give the same double back,
// without an exponent. For example, 1e-7 becomes 0.000000099999999999999995 and 0.1 becomes
// 0.10000000000000001. Hex literals use upper-case digits after "0x". Datetime literals leave
// month, day and hour unpadded but pad minutes, seconds and the final hundredths to two digits.
TEST(CorvexSqlText, Literals) {
  struct Case {
    std::string text, expected;
  };
  const Case cases[] = {
      {FloatLiteral(1e-7, false), "0.000000099999999999999995"},
      {FloatLiteral(-1.5e20, false), "-150000000000000000000"},
      {FloatLiteral(1.25e17, false), "125000000000000000"},
      {FloatLiteral(123456789012345678.0, false), "123456789012345680"},
      {FloatLiteral(0.1, false), "0.10000000000000001"},
      {FloatLiteral(1234.5, false), "1234.5"},
      {FloatLiteral(-2.9, true), "-2"},
      {FloatLiteral(3e9, true), "3000000000"},
      {QuotedLiteral("say \"hi\""), "\"say \"\"hi\"\"\""},
      {QuotedLiteral(""), "\"\""},
      {HexLiteral(std::string("\x00\xff\x1a", 3)), "0x00FF1A"},
      {HexLiteral(""), "0x"},
      {DatetimeLiteral({1900, 1, 2, 3, 4, 5, 6}), "'1/2/1900 3:04:05.06'"},
      {DatetimeLiteral({2024, 12, 31, 23, 59, 59, 99}), "'12/31/2024 23:59:59.99'"},
      {StringLiteral("it's"), "'it''s'"},
  };
  // This loop covers what fixed cases cannot: the largest double, the smallest subnormal 5e-324
  // and very small magnitudes, all parsed back with strtod.
  for (const Case& c : cases) EXPECT_EQ(c.text, c.expected);
  // Every float written comes back exactly.
  for (double v : {1e-7, 0.1, 1.0 / 3, -123456.789e-200, std::numeric_limits<double>::max(), 2.5e16,
                   -0.0, 5e-324})
    EXPECT_EQ(std::strtod(FloatLiteral(v, false).c_str(), nullptr), v) << v;
}

// The shortBound flag caps bounded text or binary over 256 at 255. The shortUnbound flag turns
// unbounded text into varchar(255); with only shortBound set, unbounded text stays "text". A size
// of 4 picks the smaller float, currency and datetime types. TWSCALE_ZERO leaves the scale out of
// numeric(...), while an explicit 0 scale on a numeric with zero precision gives a bare "numeric".
TEST(CorvexSqlText, CreateTypes) {
  // The parameters follow the member order of FieldShape, so each case reads type, flags, size,
  // precision, scale, length, format.
  auto shape = [](uint32_t type, uint32_t flags, uint32_t size, uint32_t precision, int32_t scale,
                  uint32_t length, uint32_t format) {
    return FieldShape{type, flags, size, precision, scale, length, format};
  };
  struct Case {
    FieldShape f;
    bool shortBound, shortUnbound;
    const char* type;
  };
  // Integer digit counts are raised to what the byte size needs. For example, 4 bytes with 9
  // digits gives numeric(10), and 8 bytes with 9 digits gives numeric(19).
  const Case cases[] = {
      {shape(TWTYPE_INT, TWNUMBERF_BIT, 1, 0, 0, 0, 0), false, false, "bit"},
      {shape(TWTYPE_INT, 0, 0, 0, 0, 0, 0), false, false, "int"},
      {shape(TWTYPE_INT, TWNUMBERF_NUMERIC, 0, 9, TWSCALE_ZERO, 0, 0), false, false, "numeric(9)"},
      {shape(TWTYPE_INT, TWNUMBERF_DECIMAL, 4, 9, TWSCALE_ZERO, 0, 0), false, false, "numeric(9)"},
      // An integer without digits is an int, whatever its bytes; one with digits a numeric of
      // them, but never fewer than its bytes need: 1054423946 from an ODBC INTEGER described
      // with 9 digits must fit.
      {shape(TWTYPE_INT, 0, 2, 0, 0, 0, 0), false, false, "int"},
      {shape(TWTYPE_INT, 0, 1, 0, 0, 0, 0), false, false, "int"},
      {shape(TWTYPE_INT, 0, 8, 0, 0, 0, 0), false, false, "int"},
      {shape(TWTYPE_INT, TWNUMBERF_NUMERIC, 4, 0, TWSCALE_ZERO, 0, 0), false, false, "int"},
      {shape(TWTYPE_INT, 0, 4, 9, 0, 0, 0), false, false, "numeric(10)"},
      {shape(TWTYPE_INT, 0, 4, 10, 0, 0, 0), false, false, "numeric(10)"},
      {shape(TWTYPE_INT, 0, 4, 12, 0, 0, 0), false, false, "numeric(12)"},
      {shape(TWTYPE_INT, 0, 2, 5, 0, 0, 0), false, false, "numeric(5)"},
      {shape(TWTYPE_INT, 0, 1, 3, 0, 0, 0), false, false, "numeric(3)"},
      {shape(TWTYPE_INT, TWNUMBERF_UNSIGNED, 1, 3, 0, 0, 0), false, false, "numeric(3)"},
      {shape(TWTYPE_INT, TWNUMBERF_UNSIGNED, 4, 10, 0, 0, 0), false, false, "numeric(10)"},
      {shape(TWTYPE_INT, 0, 8, 9, 0, 0, 0), false, false, "numeric(19)"},
      {shape(TWTYPE_FLOAT, 0, 0, 0, 0, 0, 0), false, false, "float"},
      {shape(TWTYPE_FLOAT, 0, 4, 0, 0, 0, 0), false, false, "real"},
      {shape(TWTYPE_FLOAT, TWNUMBERF_NUMERIC, 0, 12, 2, 0, 0), false, false, "numeric(12, 2)"},
      {shape(TWTYPE_CURRENCY, 0, 0, 0, 0, 0, 0), false, false, "money"},
      {shape(TWTYPE_CURRENCY, 0, 4, 0, 0, 0, 0), false, false, "smallmoney"},
      {shape(TWTYPE_NUMERIC, 0, 0, 20, 4, 0, 0), false, false, "numeric(20, 4)"},
      {shape(TWTYPE_NUMERIC, 0, 0, 20, TWSCALE_ZERO, 0, 0), false, false, "numeric(20)"},
      {shape(TWTYPE_NUMERIC, 0, 0, 0, 0, 0, 0), false, false, "numeric"},
      {shape(TWTYPE_DATETIME, 0, 0, 0, 0, 0, 0), false, false, "datetime"},
      {shape(TWTYPE_DATETIME, 0, 4, 0, 0, 0, 0), false, false, "smalldatetime"},
      {shape(TWTYPE_TEXT, 0, 0, 0, 0, 30, 0), false, false, "varchar(30)"},
      {shape(TWTYPE_TEXT, TWSTREAMF_FIXED, 0, 0, 0, 30, 0), false, false, "char(30)"},
      {shape(TWTYPE_TEXT, 0, 0, 0, 0, 300, 0), false, false, "varchar(300)"},
      {shape(TWTYPE_TEXT, 0, 0, 0, 0, 300, 0), true, false, "varchar(255)"},
      // CreateShortBound shortens only what is over 256.
      {shape(TWTYPE_TEXT, 0, 0, 0, 0, 257, 0), true, false, "varchar(255)"},
      {shape(TWTYPE_TEXT, 0, 0, 0, 0, 256, 0), true, false, "varchar(256)"},
      {shape(TWTYPE_BINARY, 0, 0, 0, 0, 256, TWSTREAMFMT_BLOB), true, false, "varbinary(256)"},
      {shape(TWTYPE_BINARY, 0, 0, 0, 0, 257, TWSTREAMFMT_BLOB), true, false, "varbinary(255)"},
      {shape(TWTYPE_TEXT, 0, 0, 0, 0, 255, 0), true, false, "varchar(255)"},
      {shape(TWTYPE_TEXT, 0, 0, 0, 0, 0, 0), true, false, "text"},
      {shape(TWTYPE_TEXT, 0, 0, 0, 0, 0, 0), false, true, "varchar(255)"},
      {shape(TWTYPE_BINARY, 0, 0, 0, 0, 0, TWSTREAMFMT_BLOB), false, false, "image"},
      {shape(TWTYPE_BINARY, 0, 0, 0, 0, 16, TWSTREAMFMT_BLOB), false, false, "varbinary(16)"},
      {shape(TWTYPE_BINARY, TWSTREAMF_FIXED, 0, 0, 0, 16, TWSTREAMFMT_BLOB), false, false,
       "binary(16)"},
      {shape(TWTYPE_BINARY, 0, 0, 0, 0, 0, TWSTREAMFMT_NUMBER_LIST), false, false, "float"},
      {shape(TWTYPE_BINARY, 0, 0, 0, 0, 0, TWSTREAMFMT_DATETIME_LIST), false, false, "datetime"},
      {shape(TWTYPE_BINARY, 0, 0, 0, 0, 40, TWSTREAMFMT_TEXT_LIST), false, false, "varchar(40)"},
      {shape(TWTYPE_INVALID, 0, 0, 0, 0, 0, 0), false, false, ""},
  };
  // Streaming the expected type names the failing case, though several cases share names such as
  // "int".
  for (const Case& c : cases)
    EXPECT_EQ(CreateType(c.f, c.shortBound, c.shortUnbound), c.type) << c.type;
}

// Lookup by name is case-sensitive, as "ISO_1" is not found. An unknown or empty name yields
// TWSTREAMFMT_NATIVE with found set to false.
TEST(CorvexSqlText, CharacterSets) {
  struct Case {
    const char* name;
    uint32_t format;
    bool found;
  };
  const Case cases[] = {
      {"iso_1", TWSTREAMFMT_ISO88591, true}, {"cp1252", TWSTREAMFMT_CP1252, true},
      {"mac", TWSTREAMFMT_MACSCRIPT0, true}, {"macturk", TWSTREAMFMT_MACSCRIPT0TURKISH, true},
      {"koi8", TWSTREAMFMT_NATIVE, false},   {"utf8", TWSTREAMFMT_NATIVE, false},
      {"ISO_1", TWSTREAMFMT_NATIVE, false},  {"", TWSTREAMFMT_NATIVE, false},
  };
  for (const Case& c : cases) {
    // Starting found at the opposite of the expected value makes the check fail unless
    // FormatOfCharacterSet writes the flag, whether to true or to false.
    bool found = !c.found;
    EXPECT_EQ(FormatOfCharacterSet(c.name, &found), c.format) << c.name;
    EXPECT_EQ(found, c.found) << c.name;
  }
}

}  // namespace
}  // namespace corvex
