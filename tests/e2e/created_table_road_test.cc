// Tables a transfer creates because they are missing, the way a server runs it: taskrun running
// Direct Transfer and Replication documents by name between SQLite and PostgreSQL (the cluster
// TW_PG_PORT names; skipped without it), through sqlcli and through Xandb. A created column
// has its source column's size in characters and a time stamp keeps its wall-clock value in a
// database whose zone skips and repeats an hour; a replica over the created table then
// settles, and a second run writes nothing. Tables made from SQLite in PostgreSQL (sqlcli,
// Xandb), tds5d (Corvex) and ORA72 (Oracle) take every row of their source, and a replica of
// each settles although those servers hold an empty text otherwise.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "bulk_load.h"
#include "odbc_bench.h"
#include "ora72.h"
#include "plat_test_util.h"
#include "taskrun_install.h"
#include "tds5d_fixture.h"

namespace {

using bulk_load::Output;
using taskrun_install::Installation;

constexpr char kSqlite3[] = "/usr/bin/sqlite3";
constexpr char kOdbcDrivers[] = "/usr/lib/x86_64-linux-gnu/odbc/";

size_t Count(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

std::string Repeat(const std::string& part, int times) {
  std::string text;
  for (int i = 0; i < times; ++i) text += part;
  return text;
}

// Declared column types as a comparison sees them: lower case, no blanks.
std::string Plain(std::string type) {
  type.erase(std::remove(type.begin(), type.end(), ' '), type.end());
  for (char& c : type) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return type;
}

// Texts at the sizes of their columns: 4-byte characters, CJK of three and four bytes,
// accented Latin.
const std::string kClefs40 = Repeat("\xF0\x9D\x84\x9E", 40);            // 40 x U+1D11E
const std::string kCjk70 = Repeat("\xE6\xBC\xA2\xF0\xA0\x80\x8B", 35);  // 35 x U+6F22 U+2000B
const std::string kAccents10 =
    "\xC3\x80\xC3\x89\xC3\x8E\xC3\x95\xC3\x9C"                // ÀÉÎÕÜ
    "\xC3\xA0\xC3\xA9\xC3\xAE\xC3\xB5\xC3\xBC";               // àéîõü
const std::string kFaces10 = Repeat("\xF0\x9F\x98\x80", 10);  // 10 x U+1F600
const std::string kOsaka5 = "\xE6\x9D\xB1\xE4\xBA\xAC\xE9\x83\xBD\xE5\xA4\xA7\xE9\x98\xAA";

// One connector's links on the two databases.
struct Road {
  const char* connector;
  const char* lite;  // its link on SQLite
  const char* pg;    // its link on PostgreSQL
};

void PrintTo(const Road& road, std::ostream* out) {
  *out << road.connector;
}

class CreatedTableRoad : public ::testing::TestWithParam<Road> {
 protected:
  void SetUp() override {
    const char* port = std::getenv("TW_PG_PORT");
    if (port == nullptr || *port == '\0') GTEST_SKIP() << "no PostgreSQL cluster (TW_PG_PORT)";
    port_ = port;
    // The ODBC driver manager that a connector unloads keeps the configuration it parsed, and
    // the leak checker can no longer name it: in a sanitizer build a leak report would be
    // taskrun's exit code, which these runs check.
    if (const char* asan = std::getenv("ASAN_OPTIONS"))
      ::setenv("ASAN_OPTIONS", (std::string(asan) + ":detect_leaks=0").c_str(), 1);
    ASSERT_EQ(inst_.Make({"replica.twx", "sqlcli.twx", "xandb.twx"}), "");
    dir_ = inst_.dir();
    pg_ = std::make_unique<odbc_bench::PgDatabase>(port_, "CREATED_TABLE_ROAD_KEEP");
    ASSERT_EQ(pg_->Create(), "");
    // A zone that skips an hour in spring and repeats one in autumn, for every session that
    // does not choose its own.
    Pg({"ALTER DATABASE " + pg_->name() + " SET timezone TO 'Europe/Berlin'"});
    std::ofstream(dir_ + "odbcinst.ini")
        << "[SQLITE3]\nDriver=" << kOdbcDrivers
        << "libsqlite3odbc.so\n\n[PG]\nDriver=" << kOdbcDrivers << "psqlodbcw.so\n";
    std::ofstream(dir_ + "odbc.ini")
        << "[a]\nDriver=SQLITE3\nDatabase=" << dir_ << "a.db\nTimeout=5000\n\n"
        << "[pg]\nDriver=PG\nServername=127.0.0.1\nPort=" << port_ << "\nDatabase=" << pg_->name()
        << "\nUsername=tw\n";
    ::setenv("ODBCSYSINI", dir_.c_str(), 1);
    ::setenv("ODBCINI", (dir_ + "odbc.ini").c_str(), 1);
    for (const char* source : {"a", "pg"}) {
      ASSERT_EQ(inst_.New("Link\\Sqlcli", {"Name=" + std::string(source),
                                           "Server=" + std::string(source), "Userid=tw"}),
                "");
      ASSERT_EQ(inst_.New("Link\\Xandb",
                          {"Name=x" + std::string(source), "Database=" + std::string(source),
                           "Userid=tw", "PropNameList:textlist=Database,Userid",
                           "PropTokenList:numberlist=65538,65539"}),
                "");
    }
    ASSERT_EQ(inst_.Serve(), "");
  }
  void TearDown() override {
    if (!port_.empty()) {
      EXPECT_TRUE(inst_.Stop());
    }
  }

  std::string Sqlite(const std::string& sql) {
    int code = -1;
    const std::string out = Output({kSqlite3, "-bail", dir_ + "a.db", sql}, dir_, &code);
    EXPECT_EQ(code, 0) << out;
    return out;
  }
  // commands in one session of PostgreSQL's own client.
  std::string Pg(const std::vector<std::string>& commands) {
    int code = -1;
    const std::string out = odbc_bench::Psql(port_, pg_->name(), commands, &code);
    EXPECT_EQ(code, 0) << out;
    return out;
  }
  // The declared types of table's columns named in columns (a text of quoted names), in order.
  std::string PgTypes(const std::string& table, const std::string& columns) {
    return Pg({"SELECT format_type(atttypid, atttypmod) FROM pg_attribute WHERE attrelid = '" +
               table + "'::regclass AND lower(attname) IN (" + columns + ") ORDER BY attnum"});
  }
  std::string SqliteTypes(const std::string& table, const std::string& columns) {
    return Plain(Sqlite("SELECT type FROM pragma_table_info('" + table +
                        "') WHERE lower(name) IN (" + columns + ") ORDER BY cid"));
  }

  // Runs a new Direct Transfer named name, which must succeed.
  void Transfer(const std::string& name, const std::string& from, const std::string& to,
                std::vector<std::string> items) {
    items.insert(items.begin(), {"Name=" + name, "SrcLink=" + from, "DestLink=" + to});
    ASSERT_EQ(inst_.New("Activity\\Direct Transfer", items), "");
    EXPECT_EQ(inst_.RunActivity(name).exitCode, 0) << inst_.ActivityLog();
  }
  // A SQLite table named table (k INTEGER, at TIMESTAMP) holding the stamps at, keyed from 1,
  // and a NULL stamp, carried into a table "made" that the transfer makes in PostgreSQL and
  // from there into one "back" made in SQLite; the rows as the clients list them: "k|at".
  std::string CarryStamps(const std::string& table, const std::vector<std::string>& at) {
    std::string values, stamps;
    for (size_t k = 1; k <= at.size(); ++k) {
      values += "(" + std::to_string(k) + ", '" + at[k - 1] + "'), ";
      stamps += std::to_string(k) + "|" + at[k - 1] + "\n";
    }
    values += "(" + std::to_string(at.size() + 1) + ", NULL)";
    stamps += std::to_string(at.size() + 1) + "|";
    Sqlite("CREATE TABLE " + table + " (k INTEGER PRIMARY KEY, at TIMESTAMP); INSERT INTO " +
           table + " VALUES " + values);
    const Road road = GetParam();
    Transfer("ToPg", road.lite, road.pg,
             {"Statement=SELECT * FROM " + table, "DestMetadata=made", "Create:number=1"});
    Transfer("ToLite", road.pg, road.lite,
             {"Statement=SELECT * FROM made", "DestMetadata=back", "Create:number=1"});
    return stamps;
  }
  // A Replication named name of table a on link a with table b on link b, keyed by key, A
  // winning, every write logged as a conflict.
  void Replication(const std::string& name, const std::string& a, const std::string& tableA,
                   const std::string& b, const std::string& tableB,
                   const std::string& key = "k") {
    ASSERT_EQ(
        inst_.New("Activity\\Replication",
                  {"Name=" + name, "SrcLink=" + a, "DestLink=" + b, "LinkAMetadata=" + tableA,
                   "LinkBMetadata=" + tableB, "LinkAOrderList:textlist=" + key,
                   "LinkBOrderList:textlist=" + key, "WinConflict:number=1",
                   "LogConflict:number=1"}),
        "");
  }
  // Runs the activity, which must succeed; the records it wrote (each logged as a conflict).
  size_t Run(const std::string& name) {
    const size_t before = Count(inst_.ActivityLog(), "*Replication Conflict*");
    const int exitCode = inst_.RunActivity(name).exitCode;
    const std::string log = inst_.ActivityLog();
    EXPECT_EQ(exitCode, 0) << log;
    return Count(log, "*Replication Conflict*") - before;
  }

  Installation inst_{"created_table_road", "CREATEDROAD", "CREATED_TABLE_ROAD_KEEP"};
  std::string dir_, port_;
  std::unique_ptr<odbc_bench::PgDatabase> pg_;
};

// SQLite NVARCHAR(40), NVARCHAR(70) and VARCHAR(10) made in PostgreSQL, PostgreSQL varchar(10)
// and char(5) made in SQLite: each created column has its source's size in characters, and
// texts at that size in 4-byte, CJK and accented characters arrive whole. A replica of the
// created table writes a changed record at its size once, and then nothing.
TEST_P(CreatedTableRoad, TextColumnsAreMadeAtTheirSizeInCharactersBothWays) {
  const Road road = GetParam();
  const std::string lite = road.lite, pg = road.pg;
  Sqlite(
      "CREATE TABLE src (k INTEGER PRIMARY KEY, name NVARCHAR(40), note NVARCHAR(70), "
      "code VARCHAR(10));"
      "INSERT INTO src VALUES (1, '" +
      kClefs40 + "', '" + kCjk70 + "', '" + kAccents10 +
      "'), (2, 'Zo\xC3\xAB Bront\xC3\xAB-M\xC3\xBCller', "
      "'\xE5\x8C\x97\xE4\xBA\xAC\xE5\xB8\x82 \xC3\x87"
      "a va? \xC3\x91"
      "and\xC3\xBA', "
      "'\xC3\x91"
      "and\xC3\xBA-\xC3\x87\xC3\xA0\xC3\xA9x'), (3, NULL, NULL, NULL)");
  Pg({"CREATE TABLE pgsrc (k INTEGER PRIMARY KEY, v VARCHAR(10), c CHAR(5))",
      "INSERT INTO pgsrc VALUES (1, '" + kFaces10 + "', '" + kOsaka5 +
          "'), (2, 'Zo\xC3\xAB Bront\xC3\xAB', '\xC3\xB1"
          "and\xC3\xBA'), (3, NULL, NULL)"});

  Transfer("ToPg", lite, pg,
           {"Statement=SELECT * FROM src", "DestMetadata=made", "Create:number=1"});
  Transfer("ToLite", pg, lite,
           {"Statement=SELECT * FROM pgsrc", "DestMetadata=back", "Create:number=1"});

  EXPECT_EQ(PgTypes("made", "'name', 'note', 'code'"),
            "character varying(40)\ncharacter varying(70)\ncharacter varying(10)");
  EXPECT_EQ(SqliteTypes("back", "'v', 'c'"), "varchar(10)\nchar(5)");
  const std::string srcRows = Sqlite("SELECT k, name, note, code FROM src ORDER BY k");
  EXPECT_EQ(Pg({"SELECT k, name, note, code FROM made ORDER BY k"}), srcRows);
  EXPECT_EQ(Sqlite("SELECT k, v, c FROM back ORDER BY k"),
            Pg({"SELECT k, v, c FROM pgsrc ORDER BY k"}));

  // A changed text at the size of the created column goes over once.
  Sqlite("UPDATE src SET name = '" + Repeat("\xF0\x9F\x98\x80", 40) + "' WHERE k = 2");
  Replication("Level", lite, "src", pg, "made");
  EXPECT_EQ(Run("Level"), 1u);
  EXPECT_EQ(Run("Level"), 0u);
  EXPECT_EQ(Pg({"SELECT k, name, note, code FROM made ORDER BY k"}),
            Sqlite("SELECT k, name, note, code FROM src ORDER BY k"));
}

// A time stamp has no zone: written into a table made in a PostgreSQL database whose zone is
// Europe/Berlin, values in the hour that zone skips in spring and in the one it repeats in
// autumn are kept as written, read so by a session in any zone, and come back the same into a
// table made in SQLite. A replica of the made table writes a changed stamp once, then nothing.
TEST_P(CreatedTableRoad, TimeStampsKeepTheirWallClockInAZoneThatSkipsAndRepeatsAnHour) {
  const Road road = GetParam();
  const std::string lite = road.lite, pg = road.pg;
  const std::string stamps = CarryStamps(
      "stamps", {"2021-03-28 01:59:59", "2021-03-28 02:00:00", "2021-03-28 02:30:00",
                 "2021-03-28 02:59:59", "2021-10-31 02:00:00", "2021-10-31 02:30:00",
                 "2021-10-31 02:59:59"});

  EXPECT_EQ(PgTypes("made", "'at'"), "timestamp without time zone");
  const std::string query = "SELECT k, to_char(at, 'YYYY-MM-DD HH24:MI:SS') FROM made ORDER BY k";
  EXPECT_EQ(Pg({query}), stamps);
  for (const char* zone : {"UTC", "America/New_York", "Asia/Kolkata"})
    EXPECT_EQ(Pg({std::string("SET timezone TO '") + zone + "'", query}), stamps) << zone;
  EXPECT_EQ(Sqlite("SELECT k, strftime('%Y-%m-%d %H:%M:%S', at) FROM back ORDER BY k"), stamps);

  Sqlite("UPDATE stamps SET at = '2021-03-28 02:15:00' WHERE k = 1");
  Replication("Level", lite, "stamps", pg, "made");
  EXPECT_EQ(Run("Level"), 1u);
  EXPECT_EQ(Run("Level"), 0u);
  EXPECT_EQ(Pg({"SET timezone TO 'UTC'", "SELECT to_char(at, 'HH24:MI:SS') FROM made WHERE k = 1"}),
            "02:15:00");
}

// Time stamps without a zone under runners whose own zone skips an hour in spring and repeats
// one in autumn: the hour skipped, the hour repeated and the ends of the years go from SQLite
// into a table made in PostgreSQL and back into one made in SQLite as written. A replica of
// the two tables finds them equal; a changed stamp in the skipped hour goes over once.
TEST_P(CreatedTableRoad, WallClockTimesKeepTheirPartsUnderRunnersInAZoneWithDaylightSaving) {
  const Road road = GetParam();
  const std::string lite = road.lite, pg = road.pg;
  twtest::ScopedEnv berlin("TZ", "Europe/Berlin");
  const std::string stamps = CarryStamps(
      "wall", {"0001-01-01 00:00:00", "2024-03-31 01:59:59", "2024-03-31 02:00:00",
               "2024-03-31 02:30:00", "2024-03-31 02:59:59", "2024-03-31 03:00:00",
               "2024-10-27 01:59:59", "2024-10-27 02:00:00", "2024-10-27 02:30:00",
               "2024-10-27 02:59:59", "2024-10-27 03:00:00", "9999-12-31 23:59:59"});
  EXPECT_EQ(Pg({"SELECT k, to_char(at, 'YYYY-MM-DD HH24:MI:SS') FROM made ORDER BY k"}), stamps);
  EXPECT_EQ(Sqlite("SELECT k, strftime('%Y-%m-%d %H:%M:%S', at) FROM back ORDER BY k"), stamps);

  Replication("Level", lite, "wall", pg, "made");
  EXPECT_EQ(Run("Level"), 0u);
  Sqlite("UPDATE wall SET at = '2024-03-31 02:15:00' WHERE k = 2");
  EXPECT_EQ(Run("Level"), 1u);
  EXPECT_EQ(Run("Level"), 0u);
  EXPECT_EQ(Pg({"SELECT to_char(at, 'YYYY-MM-DD HH24:MI:SS') FROM made WHERE k = 2"}),
            "2024-03-31 02:15:00");
}

// The same installation with a target of each connector: PostgreSQL through sqlcli and
// Xandb, tds5d through Corvex, ORA72 on a Latin-1 server through Oracle; every run in a zone
// that skips an hour in spring.
class SourceColumnsRoad : public CreatedTableRoad {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(CreatedTableRoad::SetUp());
    if (IsSkipped()) return;
    zone_.emplace("TZ", "Europe/Berlin");
    const std::string connector = GetParam().connector;
    if (connector == "corvex") {
      tds_.emplace();
      ASSERT_TRUE(tds_->started());
      ASSERT_EQ(inst_.New("Link\\Corvex",
                          {"Name=cvx", "Server=corvex_utf8",
                           std::string("Userid=") + twtest::kTds5dUser,
                           std::string("Password=") + twtest::kTds5dPassword,
                           "PropNameList:textlist=Server,Userid,Password",
                           "PropTokenList:numberlist=65537,65539,65540"}),
                "");
    } else if (connector == "oracle") {
      const std::string data = dir_ + "oradata";
      std::filesystem::create_directories(data);
      char message[256] = {};
      ASSERT_EQ(OraAdmCreate(data.c_str(), "MUSIC", "scott", "tiger", "WE8ISO8859P1", nullptr,
                             message, sizeof message),
                0)
          << message;
      oraData_.emplace("ORA72_DATA", data.c_str());
      oraTrace_.emplace("ORA72_TRACE", (dir_ + "statements.log").c_str());
      ASSERT_EQ(inst_.New("Link\\Oracle", {"Name=ora", "Server=MUSIC", "Userid=scott",
                                            "Password=tiger",
                                            "PropNameList:textlist=Server,Userid,Password",
                                            "PropTokenList:numberlist=65537,65539,65540"}),
                "");
    }
  }
  void TearDown() override {
    CreatedTableRoad::TearDown();
    if (tds_) tds_->Stop();
  }

  std::optional<twtest::ScopedEnv> zone_, oraData_, oraTrace_;
  std::optional<twtest::Tds5dServer> tds_;
};

// A music store's tracks, moved from SQLite by a transfer that creates the table: sizes of
// ten digits up to the largest 4-byte integer, composers left empty (''), a time in the
// hour the zone skips and accented names. Every row arrives (a created column holds every
// value of its source column), a changed row is levelled once, and a second run writes
// nothing although the target holds '' as null (Oracle) or as one blank (Corvex); the
// source keeps its ''.
TEST_P(SourceColumnsRoad, MusicStoreTracksArriveWholeAndLevelOnce) {
  const std::string connector = GetParam().connector, lite = GetParam().lite,
                    target = GetParam().pg;
  Sqlite(
      "CREATE TABLE Track (TrackId INTEGER PRIMARY KEY, Name NVARCHAR(200), "
      "Composer NVARCHAR(220), Bytes INTEGER, UnitPrice NUMERIC(10,2), Added TIMESTAMP);"
      "INSERT INTO Track VALUES (1, 'For Those About To Rock (We Salute You)', "
      "'Angus Young, Malcolm Young, Brian Johnson', 11170334, 0.99, '2021-03-28 01:59:59'), "
      "(2, 'Balls to the Wall', '', 1054423946, 0.99, '2021-03-28 02:30:00'), "
      "(3, '\xC3\x87\xC3\xA0 et l\xC3\xA0, \xC3\x91"
      "and\xC3\xBA', '', 2147483647, 1.99, '2021-10-31 02:30:00'), "
      "(4, 'Zo\xC3\xAB Bront\xC3\xAB-M\xC3\xBCller', NULL, -2147483647, 0.00, NULL)");
  Transfer("Load", lite, target,
           {"Statement=SELECT * FROM Track", "DestMetadata=Track", "Create:number=1"});

  Sqlite("UPDATE Track SET Composer = 'AC/DC', Bytes = 1073741824 WHERE TrackId = 1");
  Replication("Level", lite, "Track", target, "Track", "TrackId");
  EXPECT_EQ(Run("Level"), 1u);
  EXPECT_EQ(Run("Level"), 0u);
  EXPECT_EQ(Sqlite("SELECT TrackId FROM Track WHERE Composer = '' ORDER BY TrackId"), "2\n3");

  // What the target was made and given.
  if (connector == "oracle") {
    const std::string made = twtest::ReadFile(dir_ + "statements.log");
    EXPECT_NE(made.find("Bytes NUMBER(00010)"), std::string::npos) << made;
    EXPECT_NE(made.find("Name VARCHAR2(00200)"), std::string::npos) << made;
  } else if (connector == "corvex") {
    std::string made;
    for (const std::string& text : tds_->Texts()) made += text + "\n";
    // SQLite's driver describes an INTEGER with digits: a numeric of them, never fewer than 10.
    EXPECT_NE(made.find("Bytes numeric(10) null"), std::string::npos) << made;
  } else {
    EXPECT_EQ(PgTypes("track", "'trackid', 'bytes'"), "integer\ninteger");
    EXPECT_EQ(Pg({"SELECT trackid, bytes, to_char(added, 'YYYY-MM-DD HH24:MI:SS'), "
                  "coalesce(composer, 'null') FROM track ORDER BY trackid"}),
              "1|1073741824|2021-03-28 01:59:59|AC/DC\n"
              "2|1054423946|2021-03-28 02:30:00|\n"
              "3|2147483647|2021-10-31 02:30:00|\n"
              "4|-2147483647||null");
  }
}

INSTANTIATE_TEST_SUITE_P(Connectors, SourceColumnsRoad,
                         ::testing::Values(Road{"sqlcli", "a", "pg"}, Road{"xandb", "a", "xpg"},
                                           Road{"corvex", "a", "cvx"},
                                           Road{"oracle", "a", "ora"}),
                         [](const ::testing::TestParamInfo<Road>& road) {
                           return std::string(road.param.connector);
                         });

INSTANTIATE_TEST_SUITE_P(Connectors, CreatedTableRoad,
                         ::testing::Values(Road{"sqlcli", "a", "pg"}, Road{"xandb", "xa", "xpg"}),
                         [](const ::testing::TestParamInfo<Road>& road) {
                           return std::string(road.param.connector);
                         });

}  // namespace
