// The ODBC road with real processes: records go from a text file into a SQLite table, from
// there into a PostgreSQL table and back out to a text file, each leg a direct transfer that
// twmain schedules and taskrun runs through sqlcli.twx, with the destination tables created
// because they are missing. What comes out must be what went in.
#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "odbc_road.h"

namespace {

class SqlcliRoad : public odbc_road::OdbcRoad {
 protected:
  SqlcliRoad() : OdbcRoad("sqlcli.twx") {}

  void Link(const std::string& name, const std::string& library, std::vector<std::string> items) {
    AddLink(library == "sqlcli" ? "Link\\Sqlcli" : "Link\\Flatrec", name, std::move(items));
  }
};

TEST_F(SqlcliRoad, TextGoesThroughSqliteAndPostgresqlAndComesBackTheSame) {
  MakeDatabases();
  ASSERT_NO_FATAL_FAILURE(InstallPlugin("flatrec.twx"));
  ASSERT_NO_FATAL_FAILURE(InstallPlugin("sqlcli.twx"));
  PeopleLinks();
  Link("Lite", "sqlcli", {"Server=lite"});
  Link("Pg", "sqlcli", {"Server=pg", "Userid=tw"});

  ExpectPeopleBack(RunPeople());
}

// NaN and infinities read from text never reach a PostgreSQL float column, which would take
// them: each such record is refused as out of range.
TEST_F(SqlcliRoad, NumbersBeyondEveryRangeAreRefusedOnTheirWayToPostgresql) {
  MakeDatabases();
  ASSERT_NO_FATAL_FAILURE(InstallPlugin("flatrec.twx"));
  ASSERT_NO_FATAL_FAILURE(InstallPlugin("sqlcli.twx"));
  BeyondRangeLinks();
  Link("Pg", "sqlcli", {"Server=pg", "Userid=tw"});
  ExpectBeyondRangeRefused("Pg", {"DestMetadata=kv", "Create:number=1"}, env_);
  EXPECT_EQ(Psql(database_, "SELECT * FROM kv ORDER BY 1").out, "1|2.5\n");
}

// Values at the ends of their ranges go from a text file into a table the transfer creates
// in PostgreSQL and back out whole: the currency column holds the whole currency range.
TEST_F(SqlcliRoad, ValuesAtTheEndsOfTheirRangesGoThroughPostgresqlWhole) {
  MakeDatabases();
  ASSERT_NO_FATAL_FAILURE(InstallPlugin("flatrec.twx"));
  ASSERT_NO_FATAL_FAILURE(InstallPlugin("sqlcli.twx"));
  const std::string records =
      "1,922337203685477.5807,12345678901234567890123456789012345678\n"
      "2,-922337203685477.5808,-99999999999999999999999999999999999999\n"
      "3,100000000000.0001,0";
  twtest::WriteFile(inst_ / "ends.txt", records);
  twtest::WriteFile(inst_ / "ends.zid",
                    "K TYPE NUMBER DELIM ,\nM TYPE CURRENCY.4 DELIM ,\nN TYPE NUMERIC\n");
  TextLink("EndsIn", "ends.txt", "ends.zid", "SOURCE");
  TextLink("EndsOut", "back.txt", "ends.zid", "DESTINATION");
  Link("Pg", "sqlcli", {"Server=pg", "Userid=tw"});
  const std::string console =
      RunLegs({{"EndsToPg", "EndsIn", "Pg", "DestMetadata=ends", "Create:number=1"},
               {"PgToText", "Pg", "EndsOut", "Statement=SELECT * FROM ends ORDER BY 1",
                "Overwrite:number=1"}},
              env_);
  for (const char* name : {"EndsToPg", "PgToText"})
    EXPECT_TRUE(road::Has(console, "Activity '" + std::string(name) + "' completed successfully."))
        << console << ActivityLog();
  EXPECT_EQ(Psql(database_,
                 "SELECT format_type(atttypid, atttypmod) FROM pg_attribute WHERE attrelid = "
                 "'ends'::regclass AND lower(attname) = 'm'")
                .out,
            "numeric(19,4)\n");
  EXPECT_EQ(Psql(database_, "SELECT * FROM ends ORDER BY 1").out,
            "1|922337203685477.5807|12345678901234567890123456789012345678\n"
            "2|-922337203685477.5808|-99999999999999999999999999999999999999\n"
            "3|100000000000.0001|0\n");
  EXPECT_EQ(twtest::ReadFile(path("back.txt")), records);
}

}  // namespace

namespace {

// Multi-byte text at the ends of its columns and long values, each way between SQLite and
// PostgreSQL: what fits comes back byte for byte, what does not is cut on a character under
// TruncData and refused (by the data source) without it, and a long value or a bad row costs
// no good rows.
TEST_F(SqlcliRoad, TextAtItsColumnsSizesAndLongValuesGoWhole) {
  MakeDatabases();
  ASSERT_NO_FATAL_FAILURE(InstallPlugin("sqlcli.twx"));
  ASSERT_NO_FATAL_FAILURE(MakeTextTables());
  Link("Lite", "sqlcli", {"Server=lite"});
  Link("Pg", "sqlcli", {"Server=pg", "Userid=tw"});
  ExpectText(RunText(), "value too long for type character varying(5)");
}

}  // namespace

// Change propagation and replication under the server: a poll sees rows in a SQLite change
// table and starts the relay, which applies them to PostgreSQL (the table created there) and
// keeps the last commit in its document; then a replica levels a SQLite table with the
// PostgreSQL one, PostgreSQL winning.
TEST_F(SqlcliRoad, APollStartsTheRelayAndAReplicaLevelsSqliteAndPostgresql) {
  MakeDatabases();
  for (const char* plugin : {"sqlcli.twx", "relay.twx", "replica.twx", "poll.twx"})
    ASSERT_NO_FATAL_FAILURE(InstallPlugin(plugin));
  const std::string seq = "0A0B0C0D0E0F000000";
  // One change row: its commit (and intent) number, operation and after-image.
  auto row = [&](const char* n, const char* op, const char* image) {
    return "(X'" + seq + n + "', X'" + seq + n + "', '" + op + "', NULL, " + image + ")";
  };
  const std::string sql =
      "CREATE TABLE chg (XDBSNAP_COMMITSEQ BLOB, XDBSNAP_INTENTSEQ BLOB, XDBSNAP_OPERATION "
      "CHAR(1), XDBSNAP_LOGMARKER TIMESTAMP, k INTEGER, v VARCHAR(20));"
      "INSERT INTO chg VALUES " +
      row("01", "I", "1, 'Ada'") + ", " + row("02", "I", "2, 'Bram'") + ", " +
      row("03", "U", "1, 'Ada Quill'") +
      ";CREATE TABLE t (k INTEGER PRIMARY KEY, v VARCHAR(20));"
      "INSERT INTO t VALUES (1, 'stale'), (3, 'gone');";
  twtest::ProcessResult made = twtest::RunProgram({"/usr/bin/sqlite3", path("road.db"), sql},
                                                  twtest::InheritedEnv(), inst_.path());
  ASSERT_EQ(made.exitCode, 0) << made.err;
  Link("Lite", "sqlcli", {"Server=lite"});
  Link("Pg", "sqlcli", {"Server=pg", "Userid=tw"});

  // The relay's own start lies far ahead: only the poll starts it.
  std::string relay =
      Adm({"new", "qtwadm.odx", "Activity\\Change Propagation", "Name=Changes", "SrcLink=Lite",
           "DestLink=Pg", "StartDate:time=2999-01-01 00:00:00", "SrcMetadata=chg", "DestMetadata=t",
           "LastDiffSeq=00000000000000000000", "KeyFieldList:textlist=k", "Create:number=1"});
  relay = relay.substr(0, relay.find('\n'));
  Adm({"new", "qtwadm.odx", "Activity\\Poll", "Name=Watch", "SrcLink=Lite", "Frequency:number=1",
       "EventCount:number=1", "ExecuteList:textlist=Changes",
       "Statement=SELECT XDBSNAP_COMMITSEQ FROM chg", "OneTime:number=1"});
  road::Twmain server(inst_.path(), env_);
  ASSERT_TRUE(road::Within(road::kWaitMs, [&] { return Finished() >= 2; }))
      << server.Out() << server.Err() << ActivityLog();
  Adm({"new", "qtwadm.odx", "Activity\\Replication", "Name=Level", "SrcLink=Lite", "DestLink=Pg",
       "OneTime:number=1", "LinkAMetadata=t", "LinkBMetadata=t", "LinkAOrderList:textlist=k",
       "LinkBOrderList:textlist=k", "WinConflict:number=2"});
  ASSERT_TRUE(road::Within(road::kWaitMs, [&] { return Finished() >= 3; }))
      << server.Out() << server.Err() << ActivityLog();
  server.Type("D\n");
  EXPECT_EQ(server.Wait(road::kWaitMs), 0) << server.Err();

  const std::string out = server.Out();
  for (const char* name : {"Watch", "Changes", "Level"})
    EXPECT_TRUE(road::Has(out, "Activity '" + std::string(name) + "' completed successfully."))
        << out;
  EXPECT_EQ(Psql(database_, "SELECT k, v FROM t ORDER BY k").out, "1|Ada Quill\n2|Bram\n");
  twtest::ProcessResult lite =
      twtest::RunProgram({"/usr/bin/sqlite3", path("road.db"), "SELECT k, v FROM t ORDER BY k"},
                         twtest::InheritedEnv(), inst_.path());
  EXPECT_EQ(lite.out, "1|Ada Quill\n2|Bram\n");
  // The relay kept the third row's commit, in upper-case digits, for its next run.
  EXPECT_TRUE(road::Has(Adm({"show", "qtwadm.odx", relay}), seq + "03"))
      << Adm({"show", "qtwadm.odx", relay});
}

// Change tables whose operation column is wider than one character: PostgreSQL pads CHAR(2)
// itself, and SQLite keeps the "I " and "U " it was given. The relay applies each row by the
// first character of its operation, under the server, from each into the other, and keeps
// the last commit.
TEST_F(SqlcliRoad, TheRelayTakesAPaddedOperationByItsFirstCharacter) {
  MakeDatabases();
  for (const char* plugin : {"sqlcli.twx", "relay.twx"})
    ASSERT_NO_FATAL_FAILURE(InstallPlugin(plugin));
  const std::string seq = "0A0B0C0D0E0F000000";
  // The rows of both change tables: commit, operation, key and value.
  const char* const rows[][4] = {{"01", "I ", "1", "Ada"},
                                 {"02", "I ", "2", "Bram"},
                                 {"03", "U ", "1", "Ada Quill"},
                                 {"04", "D ", "2", "Bram"},
                                 {"05", "I ", "3", "Cleo"}};
  std::string lite, pg;
  for (const auto& r : rows) {
    const std::string image = std::string("'") + r[1] + "', " + r[2] + ", '" + r[3] + "')";
    lite += std::string(lite.empty() ? "" : ", ") + "(X'" + seq + r[0] + "', X'" + seq + r[0] +
            "', " + image;
    pg += std::string(pg.empty() ? "" : ", ") + "('\\x" + seq + r[0] + "', '\\x" + seq + r[0] +
          "', " + image;
  }
  const std::string table =
      "CREATE TABLE chg (XDBSNAP_COMMITSEQ %B, XDBSNAP_INTENTSEQ %B, XDBSNAP_OPERATION CHAR(2), "
      "XDBSNAP_LOGMARKER TIMESTAMP, k INTEGER, v VARCHAR(20)); CREATE TABLE t (k INTEGER "
      "PRIMARY KEY, v VARCHAR(20)); INSERT INTO t VALUES (3, 'old'); INSERT INTO chg "
      "(XDBSNAP_COMMITSEQ, XDBSNAP_INTENTSEQ, XDBSNAP_OPERATION, k, v) VALUES ";
  auto typed = [&](const char* blob) {
    std::string text = table;
    for (size_t at = text.find("%B"); at != std::string::npos; at = text.find("%B"))
      text.replace(at, 2, blob);
    return text;
  };
  ASSERT_EQ(Psql(database_, typed("BYTEA") + pg).exitCode, 0);
  twtest::ProcessResult made =
      twtest::RunProgram({"/usr/bin/sqlite3", path("road.db"), typed("BLOB") + lite},
                         twtest::InheritedEnv(), inst_.path());
  ASSERT_EQ(made.exitCode, 0) << made.err;
  ASSERT_EQ(Sqlite("SELECT DISTINCT '[' || XDBSNAP_OPERATION || ']' FROM chg ORDER BY 1").out,
            "[D ]\n[I ]\n[U ]\n");
  Link("Lite", "sqlcli", {"Server=lite"});
  Link("Pg", "sqlcli", {"Server=pg", "Userid=tw"});
  std::vector<std::string> relays;
  for (const auto& [name, src, dest] :
       {std::tuple{"FromLite", "Lite", "Pg"}, std::tuple{"FromPg", "Pg", "Lite"}}) {
    const std::string made =
        Adm({"new", "qtwadm.odx", "Activity\\Change Propagation", std::string("Name=") + name,
             std::string("SrcLink=") + src, std::string("DestLink=") + dest, "OneTime:number=1",
             "SrcMetadata=chg", "DestMetadata=t", "LastDiffSeq=00000000000000000000",
             "KeyFieldList:textlist=k"});
    relays.push_back(made.substr(0, made.find('\n')));
  }
  road::Twmain server(inst_.path(), env_);
  ASSERT_TRUE(road::Within(road::kWaitMs, [&] { return Ended() >= 2; }))
      << server.Out() << server.Err() << ActivityLog();
  server.Type("D\n");
  EXPECT_EQ(server.Wait(road::kWaitMs), 0) << server.Err();
  for (const char* name : {"FromLite", "FromPg"})
    EXPECT_TRUE(
        road::Has(server.Out(), "Activity '" + std::string(name) + "' completed successfully."))
        << server.Out() << ActivityLog();
  const std::string query = "SELECT k, v FROM t ORDER BY k";
  EXPECT_EQ(Psql(database_, query).out, "1|Ada Quill\n3|Cleo\n");
  EXPECT_EQ(Sqlite(query).out, "1|Ada Quill\n3|Cleo\n");
  for (const std::string& relay : relays)
    EXPECT_TRUE(road::Has(Adm({"show", "qtwadm.odx", relay}), seq + "05"))
        << Adm({"show", "qtwadm.odx", relay});
}

// A replica that taskrun runs twice under the server, between SQLite columns that keep what
// they are given and PostgreSQL columns that keep less (a decimal of two places, a stamp of
// whole seconds, a padded text): the first run writes the record that differs beyond what
// PostgreSQL keeps, the second writes and logs nothing.
TEST_F(SqlcliRoad, AReplicaRunTwiceWritesCoarserColumnsOnceOnly) {
  MakeDatabases();
  for (const char* plugin : {"sqlcli.twx", "replica.twx"})
    ASSERT_NO_FATAL_FAILURE(InstallPlugin(plugin));
  twtest::ProcessResult made = twtest::RunProgram(
      {"/usr/bin/sqlite3", path("road.db"),
       "CREATE TABLE t (k INTEGER PRIMARY KEY, n DOUBLE PRECISION, ts TIMESTAMP, c VARCHAR(10));"
       "INSERT INTO t VALUES (1, 1.2345, '2024-05-06 07:08:09.75', 'ab'), (2, 7.009, "
       "'2024-05-06 07:08:09.25', 'cd');"},
      twtest::InheritedEnv(), inst_.path());
  ASSERT_EQ(made.exitCode, 0) << made.err;
  ASSERT_EQ(Psql(database_,
                 "CREATE TABLE t (k INTEGER PRIMARY KEY, n NUMERIC(12,2), ts TIMESTAMP(0), c "
                 "CHAR(5)); INSERT INTO t VALUES (1, 9.99, '2024-05-06 07:08:01', 'ab'), (2, "
                 "7.00, '2024-05-06 07:08:09', 'cd')")
                .exitCode,
            0);
  Link("Lite", "sqlcli", {"Server=lite"});
  Link("Pg", "sqlcli", {"Server=pg", "Userid=tw"});
  auto level = [&](const std::string& name) {
    Adm({"new", "qtwadm.odx", "Activity\\Replication", "Name=" + name, "SrcLink=Lite",
         "DestLink=Pg", "OneTime:number=1", "LinkAMetadata=t", "LinkBMetadata=t",
         "LinkAOrderList:textlist=k", "LinkBOrderList:textlist=k", "WinConflict:number=1",
         "LogConflict:number=1"});
  };
  const std::string query = "SELECT k, n, ts, c FROM t ORDER BY k";
  road::Twmain server(inst_.path(), env_);
  level("Level");
  ASSERT_TRUE(road::Within(road::kWaitMs, [&] { return Finished() >= 1; }))
      << server.Out() << server.Err() << ActivityLog();
  const std::string levelled = Psql(database_, query).out;
  EXPECT_EQ(levelled, "1|1.23|2024-05-06 07:08:10|ab   \n2|7.00|2024-05-06 07:08:09|cd   \n");
  EXPECT_EQ(road::Count(ActivityLog(), "Replication Conflict"), 1u) << ActivityLog();
  level("Again");
  ASSERT_TRUE(road::Within(road::kWaitMs, [&] { return Finished() >= 2; }))
      << server.Out() << server.Err() << ActivityLog();
  server.Type("D\n");
  EXPECT_EQ(server.Wait(road::kWaitMs), 0) << server.Err();
  EXPECT_TRUE(road::Has(server.Out(), "Activity 'Again' completed successfully.")) << server.Out();
  // The second run logged no conflict and left the table as the first one did.
  EXPECT_EQ(road::Count(ActivityLog(), "Replication Conflict"), 1u) << ActivityLog();
  EXPECT_EQ(Psql(database_, query).out, levelled);
}

// Values at the ends of what SQLite keeps, read through SQLite's ODBC driver into a table the
// transfer creates in PostgreSQL: whole numbers of 19 digits in a NUMERIC(19,0) column (which
// the driver describes as a double), a blob far beyond the 255 bytes the driver states for
// every BLOB column, and multi-byte text arrive exactly; the largest double, which the driver
// can only hand over as a text of 15 digits beyond the range of a double when the user's own
// statement selects it, is refused with the field's name instead of arriving as an infinity.
TEST_F(SqlcliRoad, SqliteValuesArriveExactlyOrAreRefused) {
  MakeDatabases();
  ASSERT_NO_FATAL_FAILURE(InstallPlugin("sqlcli.twx"));
  twtest::ProcessResult made = Sqlite(
      "CREATE TABLE edge (k INTEGER, n NUMERIC(19,0), b BLOB, t VARCHAR(20), r REAL);"
      "INSERT INTO edge VALUES (1, 9007199254740993, randomblob(70000),"
      " 'Zo\xC3\xAB \xE2\x82\xAC\xF0\x9D\x84\x9E', 0.1),"
      " (2, 9223372036854775807, X'00FF', '', 4.9406564584124654e-324),"
      " (3, -9223372036854775808, X'', 'x', -2.5), (4, NULL, NULL, NULL, NULL);"
      "CREATE TABLE huge (k INTEGER, r REAL);"
      "INSERT INTO huge VALUES (1, 1.25), (2, 1.7976931348623157e308);");
  ASSERT_EQ(made.exitCode, 0) << made.err;
  Link("Lite", "sqlcli", {"Server=lite"});
  Link("Pg", "sqlcli", {"Server=pg", "Userid=tw"});
  const std::string console =
      RunLegs({{"Edge", "Lite", "Pg", "Statement=SELECT * FROM edge ORDER BY k",
                "DestMetadata=edge", "Create:number=1"},
               {"Huge", "Lite", "Pg", "Statement=SELECT * FROM huge ORDER BY k",
                "DestMetadata=huge", "Create:number=1"}},
              env_);
  EXPECT_TRUE(road::Has(console, "Activity 'Edge' completed successfully."))
      << console << ActivityLog();
  EXPECT_TRUE(road::Has(console, "Activity 'Huge' completed with an error.")) << console;
  EXPECT_TRUE(road::Has(ActivityLog(), "Data overflow in field 'r'")) << ActivityLog();

  EXPECT_EQ(Psql(database_, "SELECT k, n, length(b), t, r FROM edge ORDER BY k").out,
            "1|9007199254740993|70000|Zo\xC3\xAB \xE2\x82\xAC\xF0\x9D\x84\x9E|0.1\n"
            "2|9223372036854775807|2||5e-324\n"
            "3|-9223372036854775808|0|x|-2.5\n"
            "4||||\n");
  // The blobs byte for byte.
  const std::string pgBlobs =
      Psql(database_, "SELECT encode(b, 'hex') FROM edge WHERE b IS NOT NULL ORDER BY k").out;
  EXPECT_TRUE(pgBlobs ==
              Sqlite("SELECT lower(hex(b)) FROM edge WHERE b IS NOT NULL ORDER BY k").out)
      << pgBlobs.size();
  // Nothing beyond the record before the refused one.
  EXPECT_EQ(Psql(database_, "SELECT k, r FROM huge ORDER BY k").out, "1|1.25\n");
}

namespace {

// k and a REAL column r whose doubles SQLite's 15-digit text of them does not give back:
// 0.1 + 0.2, the largest double of each sign, the smallest denormal, the smallest normal,
// 1e15 + 0.3; then a NULL and a whole number.
constexpr const char* kReals =
    "(1, 0.1 + 0.2), (2, 1.7976931348623157e308), (3, -1.7976931348623157e308), (4, 5e-324),"
    " (5, 2.2250738585072014e-308), (6, 1e15 + 0.3), (7, NULL), (8, 42)";
// Those values as PostgreSQL shows a double (its shortest exact text), "k|r".
constexpr const char* kRealsInPg[] = {
    "1|0.30000000000000004",
    "2|1.7976931348623157e+308",
    "3|-1.7976931348623157e+308",
    "4|5e-324",
    "5|2.2250738585072014e-308",
    "6|1.0000000000000002e+15",
    "7|",
    "8|42",
};

}  // namespace

// Doubles that SQLite's 15-digit text of a REAL does not give back (0.1 + 0.2, the largest
// double of each sign, the smallest denormal, the smallest normal, 1e15 + 0.3), a NULL and
// a whole number, in a REAL column and in a NUMERIC one (which keeps the whole number as an
// integer), levelled by replicas between SQLite and PostgreSQL: SQLite's values arrive in
// PostgreSQL bit for bit, PostgreSQL's read back the same from SQLite, and a second run of
// each direction finds nothing to write. (A replica compares floats to 15 digits: the rows
// that SQLite's table holds before PostgreSQL's win differ within them.)
TEST_F(SqlcliRoad, ReplicasCarrySqliteDoublesBitForBit) {
  MakeDatabases();
  for (const char* plugin : {"sqlcli.twx", "replica.twx"})
    ASSERT_NO_FATAL_FAILURE(InstallPlugin(plugin));
  twtest::ProcessResult made = Sqlite(
      "CREATE TABLE reals (k INTEGER PRIMARY KEY, r REAL, n NUMERIC);"
      "INSERT INTO reals (k, r) VALUES " +
      std::string(kReals) +
      ";UPDATE reals SET n = r;"
      "CREATE TABLE back (k INTEGER PRIMARY KEY, r REAL, n NUMERIC);"
      "INSERT INTO back VALUES (1, 0.25, 0.25), (2, 1.5e308, NULL);");
  ASSERT_EQ(made.exitCode, 0) << made.err;
  // SQLite's own exact text of every value (quote() falls back to 20 digits).
  const std::string exact = "SELECT k, quote(r), quote(n), typeof(n) FROM ";
  ASSERT_EQ(Sqlite(exact + "reals ORDER BY k").out,
            "1|3.00000000000000044408e-01|3.00000000000000044408e-01|real\n"
            "2|1.79769313486231562234e+308|1.79769313486231562234e+308|real\n"
            "3|-1.79769313486231562234e+308|-1.79769313486231562234e+308|real\n"
            "4|4.94065645841247e-324|4.94065645841247e-324|real\n"
            "5|2.22507385850720138345e-308|2.22507385850720138345e-308|real\n"
            "6|1.00000000000000025001e+15|1.00000000000000025001e+15|real\n"
            "7|NULL|NULL|null\n"
            "8|42.0|42|integer\n");
  Link("Lite", "sqlcli", {"Server=lite"});
  Link("Pg", "sqlcli", {"Server=pg", "Userid=tw"});
  road::Twmain server(inst_.path(), env_);
  int runs = 0;
  // A replica of A's table (lite) and PostgreSQL's reals, winner winning every difference;
  // the conflicts logged up to its end.
  auto level = [&](const std::string& name, const std::string& table, int winner) {
    Adm({"new", "qtwadm.odx", "Activity\\Replication", "Name=" + name, "SrcLink=Lite",
         "DestLink=Pg", "OneTime:number=1", "LinkAMetadata=" + table, "LinkBMetadata=reals",
         "LinkAOrderList:textlist=k", "LinkBOrderList:textlist=k",
         "WinConflict:number=" + std::to_string(winner), "LogConflict:number=1",
         "Create:number=1"});
    ++runs;
    EXPECT_TRUE(road::Within(road::kWaitMs, [&] { return Ended() >= runs; }))
        << server.Out() << server.Err() << ActivityLog();
    return road::Count(ActivityLog(), "Replication Conflict");
  };
  const size_t copied = level("Copy", "reals", 1);
  const std::string pgValues = "SELECT k, r, n FROM reals ORDER BY k";
  const std::string inPg = Psql(database_, pgValues).out;
  std::string expected;
  for (const char* row : kRealsInPg)
    expected += row + std::string(row).substr(std::string(row).find('|')) + "\n";
  EXPECT_EQ(inPg, expected);
  EXPECT_EQ(level("CopyAgain", "reals", 1), copied) << ActivityLog();
  const size_t back = level("Back", "back", 2);
  EXPECT_GT(back, copied) << ActivityLog();
  EXPECT_EQ(level("BackAgain", "back", 2), back) << ActivityLog();
  server.Type("D\n");
  EXPECT_EQ(server.Wait(road::kWaitMs), 0) << server.Err();
  const std::string out = server.Out();
  for (const char* name : {"Copy", "CopyAgain", "Back", "BackAgain"})
    EXPECT_TRUE(road::Has(out, "Activity '" + std::string(name) + "' completed successfully."))
        << out << ActivityLog();
  EXPECT_EQ(Psql(database_, pgValues).out, inPg);
  EXPECT_EQ(Sqlite(exact + "back ORDER BY k").out, Sqlite(exact + "reals ORDER BY k").out);
}

// The relay carries the same doubles from a SQLite change table into a PostgreSQL table it
// creates, bit for bit.
TEST_F(SqlcliRoad, TheRelayCarriesSqliteDoublesBitForBit) {
  MakeDatabases();
  for (const char* plugin : {"sqlcli.twx", "relay.twx"})
    ASSERT_NO_FATAL_FAILURE(InstallPlugin(plugin));
  twtest::ProcessResult made = Sqlite(
      "CREATE TABLE reals (k INTEGER PRIMARY KEY, r REAL);"
      "INSERT INTO reals VALUES " +
      std::string(kReals) +
      ";CREATE TABLE chg (XDBSNAP_COMMITSEQ BLOB, XDBSNAP_INTENTSEQ BLOB, XDBSNAP_OPERATION "
      "CHAR(1), XDBSNAP_LOGMARKER TIMESTAMP, k INTEGER, r REAL);"
      "INSERT INTO chg SELECT CAST(printf('%010d', k) AS BLOB), CAST(printf('%010d', k) AS "
      "BLOB), 'I', NULL, k, r FROM reals;");
  ASSERT_EQ(made.exitCode, 0) << made.err;
  Link("Lite", "sqlcli", {"Server=lite"});
  Link("Pg", "sqlcli", {"Server=pg", "Userid=tw"});
  road::Twmain server(inst_.path(), env_);
  Adm({"new", "qtwadm.odx", "Activity\\Change Propagation", "Name=Changes", "SrcLink=Lite",
       "DestLink=Pg", "OneTime:number=1", "SrcMetadata=chg", "DestMetadata=reals",
       "LastDiffSeq=00000000000000000000", "KeyFieldList:textlist=k", "Create:number=1"});
  ASSERT_TRUE(road::Within(road::kWaitMs, [&] { return Ended() >= 1; }))
      << server.Out() << server.Err() << ActivityLog();
  server.Type("D\n");
  EXPECT_EQ(server.Wait(road::kWaitMs), 0) << server.Err();
  EXPECT_TRUE(road::Has(server.Out(), "Activity 'Changes' completed successfully."))
      << server.Out() << ActivityLog();
  std::string expected;
  for (const char* row : kRealsInPg) expected += row + std::string("\n");
  EXPECT_EQ(Psql(database_, "SELECT k, r FROM reals ORDER BY k").out, expected);
}
