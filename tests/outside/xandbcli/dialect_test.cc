// The Xandb dialect shim's rewriting, as text: each case is a text the connector emits and
// what each engine is given.
#include "dialect.h"

#include <gtest/gtest.h>

namespace xandbcli {
namespace {

// One text the connector emits, with what SQLite and PostgreSQL should each be given; for any
// other engine the test expects the text back unchanged.
struct Case {
  const char* text;
  const char* sqlite;
  const char* postgres;
};

// Timestamp literals in the form 'YYYY-MM-DD-HH.MM.SS.ff' become a plain string with three
// fraction digits for SQLite ('.07' gives '.070') and a TIMESTAMP literal with the fraction as
// written for PostgreSQL. FOR UPDATE OF is dropped for SQLite, which gets rowid appended to the
// select list instead. PostgreSQL gets ctid appended and keeps FOR UPDATE without the OF list.
// Words inside quotes, including an unclosed quote, and the empty text come back as given.
const Case kCases[] = {
    // Stamp windows: the literal in the stored form of a bound timestamp.
    {"SELECT A FROM T WHERE  ( S >  TIMESTAMP ('2024-02-29-23.59.58.07')  AND S <=  TIMESTAMP "
     "('1999-01-02-03.04.05.99') ) ",
     "SELECT A FROM T WHERE  ( S >  '2024-02-29 23:59:58.070'  AND S <=  '1999-01-02 03:04:05.990' "
     ") ",
     "SELECT A FROM T WHERE  ( S >  TIMESTAMP '2024-02-29 23:59:58.07'  AND S <=  TIMESTAMP "
     "'1999-01-02 03:04:05.99' ) "},
    // Not a Xandb timestamp literal: left for the engine to judge.
    {"SELECT TIMESTAMP ('bad') FROM T", "SELECT TIMESTAMP ('bad') FROM T",
     "SELECT TIMESTAMP ('bad') FROM T"},
    {"VALUES CURRENT TIMESTAMP", "SELECT strftime('%Y-%m-%d %H:%M:%f', 'now', 'localtime')",
     "SELECT LOCALTIMESTAMP"},
    {"SELECT DISTINCT CURRENT TIMESTAMP FROM T1",
     "SELECT strftime('%Y-%m-%d %H:%M:%f', 'now', 'localtime')", "SELECT LOCALTIMESTAMP"},
    // Column types of CREATE TABLE.
    {"CREATE TABLE T (A CLOB (2147483647) NOT LOGGED COMPACT, B LONG VARCHAR, C BLOB (100), D "
     "DOUBLE)",
     "CREATE TABLE T (A TEXT, B TEXT, C BLOB, D DOUBLE)",
     "CREATE TABLE T (A TEXT, B TEXT, C BYTEA, D DOUBLE PRECISION)"},
    {"CREATE TABLE T (A CHAR (8) FOR BIT DATA, B VARCHAR (20) FOR BIT DATA, C LONG VARCHAR FOR BIT "
     "DATA, D CHAR (3))",
     "CREATE TABLE T (A BLOB, B BLOB, C BLOB, D CHAR (3))",
     "CREATE TABLE T (A BYTEA, B BYTEA, C BYTEA, D CHAR (3))"},
    {"CREATE TABLE T (A CLOB (10), B BLOB (20) NOT LOGGED COMPACT)",
     "CREATE TABLE T (A TEXT, B BLOB)", "CREATE TABLE T (A TEXT, B BYTEA)"},
    {"CREATE TABLE T (D DOUBLE PRECISION)", "CREATE TABLE T (D DOUBLE PRECISION)",
     "CREATE TABLE T (D DOUBLE PRECISION)"},
    // Row locks.
    {"SELECT A, B FROM T  FOR UPDATE  OF A, B", "SELECT A, B, rowid FROM T",
     "SELECT A, B, ctid FROM T  FOR UPDATE"},
    {"SELECT A, (SELECT 1 FROM U) FROM T  FOR UPDATE ",
     "SELECT A, (SELECT 1 FROM U), rowid FROM T ",
     "SELECT A, (SELECT 1 FROM U), ctid FROM T  FOR UPDATE "},
    // Indexes pass unchanged.
    {"CREATE UNIQUE INDEX I1 ON T (A, B)", "CREATE UNIQUE INDEX I1 ON T (A, B)",
     "CREATE UNIQUE INDEX I1 ON T (A, B)"},
    {"DROP INDEX I1", "DROP INDEX I1", "DROP INDEX I1"},
    // Words inside literals and quoted names are data, not dialect.
    {"INSERT INTO \"LONG VARCHAR\" VALUES ('CLOB (5) FOR UPDATE', 'it''s DOUBLE')",
     "INSERT INTO \"LONG VARCHAR\" VALUES ('CLOB (5) FOR UPDATE', 'it''s DOUBLE')",
     "INSERT INTO \"LONG VARCHAR\" VALUES ('CLOB (5) FOR UPDATE', 'it''s DOUBLE')"},
    {"SELECT 'unclosed FOR UPDATE", "SELECT 'unclosed FOR UPDATE", "SELECT 'unclosed FOR UPDATE"},
    {"", "", ""},
};

// Each case is checked against all three engines, and a failure reports the input text so the
// failing case can be found.
TEST(XandbDialect, RewritesEachTextForItsEngine) {
  for (const Case& c : kCases) {
    EXPECT_EQ(RewriteStatement(c.text, Engine::kSqlite).text, c.sqlite) << c.text;
    EXPECT_EQ(RewriteStatement(c.text, Engine::kPostgres).text, c.postgres) << c.text;
    EXPECT_EQ(RewriteStatement(c.text, Engine::kOther).text, c.text) << c.text;
  }
}

// Positioned writes: which texts carry a row identity or name a cursor, and which parameter
// takes the identity.
TEST(XandbDialect, PositionedWritesCompareTheRowIdentity) {
  // identity says whether a row-identity column (rowid or ctid) was appended to a select. cursor
  // is the name taken from WHERE CURRENT OF. parameter is the 1-based number of the marker that
  // carries the identity, or 0 when there is none.
  struct Positioned {
    const char* text;
    const char* sqlite;
    const char* postgres;
    bool identity;
    const char* cursor;
    unsigned parameter;
  };
  // In "UPDATE T SET A = ?, B = ?  WHERE CURRENT OF XC1", two markers come before the added one,
  // so the identity is parameter 3. In the last case the quoted '?' is data, not a marker, so the
  // added marker is parameter 1. A plain select gets no identity, no cursor and parameter 0.
  const Positioned cases[] = {
      {"SELECT A FROM T  FOR UPDATE ", "SELECT A, rowid FROM T ",
       "SELECT A, ctid FROM T  FOR UPDATE ", true, "", 0},
      {"SELECT A FROM T", "SELECT A FROM T", "SELECT A FROM T", false, "", 0},
      {"UPDATE T SET A = ?, B = ?  WHERE CURRENT OF XC1",
       "UPDATE T SET A = ?, B = ?  WHERE rowid = ?",
       "UPDATE T SET A = ?, B = ?  WHERE ctid = CAST(? AS tid)", false, "XC1", 3},
      {"DELETE FROM T  WHERE CURRENT OF XC1", "DELETE FROM T  WHERE rowid = ?",
       "DELETE FROM T  WHERE ctid = CAST(? AS tid)", false, "XC1", 1},
      {"UPDATE T SET A = '?'  WHERE CURRENT OF C", "UPDATE T SET A = '?'  WHERE rowid = ?",
       "UPDATE T SET A = '?'  WHERE ctid = CAST(? AS tid)", false, "C", 1},
  };
  for (const Positioned& c : cases) {
    // Only SQLite and PostgreSQL are tried here, since only they receive a rewrite.
    for (Engine engine : {Engine::kSqlite, Engine::kPostgres}) {
      const Rewritten out = RewriteStatement(c.text, engine);
      EXPECT_EQ(out.text, engine == Engine::kSqlite ? c.sqlite : c.postgres) << c.text;
      EXPECT_EQ(out.row_identity, c.identity) << c.text;
      EXPECT_EQ(out.cursor, c.cursor) << c.text;
      EXPECT_EQ(out.identity_parameter, c.parameter) << c.text;
    }
  }
}

// The client gives its own states for a missing table and for a table or an index that
// exists, whatever the engine behind it said.
TEST(XandbDialect, StatesOfMissingAndExistingObjects) {
  // The client state is chosen from the engine's state, its message and the statement text. S0002
  // is a missing table, S0001 an existing table and S0011 an existing index. Table and index are
  // told apart by the statement, even in lower case with a leading space. A syntax error (HY000)
  // and a duplicate key (23505) keep the engine's state.
  const struct {
    const char* state;
    const char* message;
    const char* statement;
    const char* want;
  } cases[] = {
      {"42P01", "ERROR: relation \"t\" does not exist", "SELECT * FROM t", "S0002"},
      {"42S02", "Base table not found", "DELETE FROM t", "S0002"},
      {"HY000", "no such table: t", "SELECT * FROM t WHERE 0 = 1", "S0002"},
      {"42P07", "ERROR: relation \"t\" already exists", "CREATE TABLE t (a INTEGER) ", "S0001"},
      {"HY000", "table t already exists", "CREATE TABLE t (a INTEGER) ", "S0001"},
      {"42P07", "ERROR: relation \"i\" already exists", "CREATE INDEX i ON t (a) ", "S0011"},
      {"HY000", "index i already exists", " create index i ON t (a) ", "S0011"},
      {"HY000", "near \"x\": syntax error", "SELECT x x", "HY000"},
      {"23505", "duplicate key value", "INSERT INTO t (a) VALUES (?) ", "23505"},
  };
  // The engine's message labels any failure, since several cases share a state.
  for (const auto& k : cases)
    EXPECT_EQ(XandbState(k.state, k.message, k.statement), k.want) << k.message;
}

// The engine is picked from the driver's reported DBMS name. A name that is neither "SQLite" nor
// "PostgreSQL", including the empty name, gives kOther, which leaves texts unrewritten.
TEST(XandbDialect, EngineComesFromTheDriversDbmsName) {
  EXPECT_EQ(EngineOfDbmsName("SQLite"), Engine::kSqlite);
  EXPECT_EQ(EngineOfDbmsName("PostgreSQL"), Engine::kPostgres);
  EXPECT_EQ(EngineOfDbmsName("Xandb"), Engine::kOther);
  EXPECT_EQ(EngineOfDbmsName(""), Engine::kOther);
}

}  // namespace
}  // namespace xandbcli
