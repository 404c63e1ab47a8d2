// The administration activity through the engine: the back-up of an Administrator database
// into an inert copy that replaces the old one only when complete, the purge of log
// documents by age, and the properties it refuses.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "activity_runner.h"

namespace {

using acttest::Adm;
using acttest::Number;
using acttest::Property;
using acttest::Text;

// Property ids of the admin activity; Action, Expiration, LogServer and LogDatabase carry the same
// ids (1 to 4) that the identity test expects for those names.
constexpr uint32_t kAction = 1;
constexpr uint32_t kExpiration = 2;
constexpr uint32_t kLogServer = 3;
constexpr uint32_t kLogDatabase = 4;
// The database properties take their ids from the source and destination flags, each combined with
// the database token.
constexpr uint32_t kSrcDatabase = TWTOKENF_SRC | TWTOKEN_DATABASE;
constexpr uint32_t kDestDatabase = TWTOKENF_DEST | TWTOKEN_DATABASE;

TEST(AdminIdentityTest, IdentifiesWithItsPropertyTable) {
  // The module must report the QMBCS stream format and exactly these ids, types and names.
  acttest::ExpectIdentity("admin.twx", TWSTREAMFMT_QMBCS,
                          {{1, TWTYPE_INT, "Action"},
                           {0x01010001, TWTYPE_TEXT, "SrcServer"},
                           {0x01010002, TWTYPE_TEXT, "SrcDatabase"},
                           {0x02010001, TWTYPE_TEXT, "DestServer"},
                           {0x02010002, TWTYPE_TEXT, "DestDatabase"},
                           {3, TWTYPE_TEXT, "LogServer"},
                           {4, TWTYPE_TEXT, "LogDatabase"},
                           {2, TWTYPE_INT, "Expiration"}});
}

// The lines of an export that hold part.
std::vector<std::string> Lines(const std::string& exported, const std::string& part) {
  // Splits on '\n' and keeps each line containing part; a final line without a newline is still
  // checked, and an export ending in '\n' adds no empty line, so "a\nb" with part "b" gives {"b"}.
  std::vector<std::string> lines;
  size_t at = 0;
  while (at < exported.size()) {
    size_t end = exported.find('\n', at);
    if (end == std::string::npos) end = exported.size();
    std::string line = exported.substr(at, end - at);
    if (line.find(part) != std::string::npos) lines.push_back(line);
    at = end + 1;
  }
  return lines;
}

// The value of item in a document's line of an export ("" when it has none).
std::string Item(const std::string& line, const std::string& item) {
  // Matches the JSON object of the named item, so asking for "LogID" does not also match
  // "ActivityID".
  const std::string head = "{\"name\":\"" + item + "\",";
  size_t at = line.find(head);
  if (at == std::string::npos) return "";
  // Returns the raw JSON text after "value": (8 characters) up to the next '}', so a text item
  // gives "\"0\"" with its quotes and a number gives "0.0".
  at = line.find("\"value\":", at);
  size_t end = line.find('}', at);
  return at == std::string::npos || end == std::string::npos ? ""
                                                             : line.substr(at + 8, end - at - 8);
}

class AdminTest : public acttest::ActivityRunner {
 protected:
  // Loads the ordex module as well as admin, so the engine can run the admin activity.
  AdminTest() : ActivityRunner({"admin.twx", "ordex.twx"}) {}

  void SetUp() override {
    // Stops here if the base setup failed, before prefix_ is read from the test.
    ASSERT_NO_FATAL_FAILURE(ActivityRunner::SetUp());
    // The test's name prefixes every database file, so each test works on files of its own.
    prefix_ = ::testing::UnitTest::GetInstance()->current_test_info()->name();
  }

  uint32_t RunAdmin(const std::vector<Property>& properties) {
    // Each run gets a new activity name (Admin1, Admin2, ...), so the log lines read by name_ come
    // from this run's activity alone.
    name_ = "Admin" + std::to_string(++runs_);
    AddActivity(name_, "admin", properties);
    return Run(name_);
  }
  // An Administrator database with an enabled, locked and due activity and a registered
  // server.
  std::string MakeAdministrator() {
    const std::string db = prefix_ + "-adm.odx";
    Adm({"create", db, "--template", twtest::BuildInstDir() + "QTWADM.OTM"});
    // Gives every item the back-up must reset a nonzero value (Enabled 1, Lock 1, LogID 5,
    // ActivityID 9, RunASAP 1), so the copy's zeros show the reset.
    Adm({"new", db, "Activity\\Poll", "Name=Watch", "Enabled=1", "Lock:number=1", "LogID:number=5",
         "ActivityID:number=9", "RunASAP:number=1"});
    // A server with ServerID 7 and LogID 3, which the copy must reset to 0.
    Adm({"new", db, "Configuration\\Server", "Name=Main", "ServerID:number=7", "LogID:number=3"});
    return db;
  }
  std::string prefix_, name_;
  int runs_ = 0;
};

TEST_F(AdminTest, TheBackupIsAnInertCopyThatReplacesTheOldOneWhenComplete) {
  const std::string adm = MakeAdministrator();
  const std::string copy = prefix_ + "-copy.odx";
  // Action 1 selects the back-up.
  const std::vector<Property> backup = {Number("Action", kAction, 1),
                                        Text("SrcDatabase", kSrcDatabase, adm),
                                        Text("DestDatabase", kDestDatabase, copy)};
  // Twice: the second copy replaces the first.
  for (int round = 0; round < 2; ++round) {
    ASSERT_EQ(RunAdmin(backup), TWSUCCESS) << round;
    const std::vector<std::string> log = Log(name_);
    ASSERT_EQ(log.size(), 1u) << round;
    EXPECT_NE(log[0].find(" Created copy of Administrator database"), std::string::npos) << log[0];
  }
  // A copy an earlier attempt of this process left half made goes before the new one is made.
  const std::string local = acttest::PlexaRoot() + "local/";
  // A leftover copy is named after the destination, with a leading dot and this process's pid; the
  // activity runs in this process, so this is the name it would leave.
  const std::string stale = local + "." + copy + ".backup-" + std::to_string(::getpid());
  // Creates the leftover copy from the source's own file in the local directory.
  std::filesystem::copy_file(local + adm, stale);
  ASSERT_EQ(RunAdmin(backup), TWSUCCESS);
  EXPECT_EQ(Log(name_).size(), 1u);
  EXPECT_FALSE(std::filesystem::exists(stale));
  const std::string copied = Adm({"export", copy});
  const std::vector<std::string> watch = Lines(copied, "\"Watch\"");
  ASSERT_EQ(watch.size(), 1u) << copied;
  // Enabled is a text item, so its exported value keeps its quotes; the numeric items export as
  // 0.0.
  EXPECT_EQ(Item(watch[0], "Enabled"), "\"0\"");
  for (const char* item : {"Lock", "LogID", "ActivityID", "RunASAP"})
    EXPECT_EQ(Item(watch[0], item), "0.0") << item;
  const std::vector<std::string> server = Lines(copied, "\"Main\"");
  ASSERT_EQ(server.size(), 1u);
  for (const char* item : {"ServerID", "LogID"}) EXPECT_EQ(Item(server[0], item), "0.0") << item;
  // The source is left as it was.
  const std::vector<std::string> source = Lines(Adm({"export", adm}), "\"Watch\"");
  ASSERT_EQ(source.size(), 1u);
  // The source still has Lock 1 and Enabled "1", so the reset touched only the copy.
  EXPECT_EQ(Item(source[0], "Lock"), "1.0");
  EXPECT_EQ(Item(source[0], "Enabled"), "\"1\"");

  // A copy that fails leaves the old copy whole and nothing beside it.
  const std::vector<Property> broken = {Number("Action", kAction, 1),
                                        Text("SrcDatabase", kSrcDatabase, prefix_ + "-none.odx"),
                                        Text("DestDatabase", kDestDatabase, copy)};
  // A source that does not exist makes the copy fail with TWFAIL_EXTERNAL and a 12325 error.
  EXPECT_EQ(RunAdmin(broken), TWFAIL_EXTERNAL);
  ASSERT_EQ(Log(name_).size(), 1u);
  EXPECT_EQ(Log(name_)[0].rfind("12325 Error: ", 0), 0u) << Log(name_)[0];
  // The whole export must match the earlier one, so the old copy is neither changed nor replaced.
  EXPECT_EQ(Adm({"export", copy}), copied);
  // A copy that cannot be put in place (a file not ours holds the name) is removed; the text
  // names the destination.
  const std::string foreign = prefix_ + "-foreign.odx";
  // A plain file that is not a database holds the destination's name.
  twtest::WriteFile(acttest::PlexaRoot() + "local/" + foreign, "not a database");
  EXPECT_EQ(RunAdmin({Number("Action", kAction, 1), Text("SrcDatabase", kSrcDatabase, adm),
                      Text("DestDatabase", kDestDatabase, foreign)}),
            TWFAIL_EXTERNAL);
  ASSERT_EQ(Log(name_).size(), 1u);
  // The error text must hold the destination's name after the " -  !!" marker.
  EXPECT_NE(Log(name_)[0].find(" -  !!" + foreign), std::string::npos) << Log(name_)[0];
  EXPECT_EQ(twtest::ReadFile(acttest::PlexaRoot() + "local/" + foreign), "not a database");
  // Searches the whole root so that no ".backup-" file is left anywhere, including the one the
  // failed run made.
  for (const auto& entry : std::filesystem::recursive_directory_iterator(acttest::PlexaRoot()))
    EXPECT_EQ(entry.path().filename().string().find(".backup-"), std::string::npos) << entry.path();
}

TEST_F(AdminTest, MissingOrConflictingPropertiesAreRefused) {
  const std::string adm = MakeAdministrator();
  // The shared start of every missing-property message; each case appends the quoted property
  // name.
  const std::string noValue = "12553 Error: No value supplied for required property ";
  struct Case {
    std::vector<Property> properties;
    uint32_t status;
    std::string log;
  };
  // Action 3 is refused as a missing Action, the same as no properties at all.
  const Case cases[] = {
      {{Number("Action", kAction, 3)}, TWFAIL_MISSING_PROPERTY, noValue + "'Action'"},
      {{}, TWFAIL_MISSING_PROPERTY, noValue + "'Action'"},
      // The template's default of the database names is empty: no value.
      {{Number("Action", kAction, 1), Text("SrcDatabase", kSrcDatabase, ""),
        Text("DestDatabase", kDestDatabase, "x.odx")},
       TWFAIL_MISSING_PROPERTY,
       noValue + "'SrcDatabase'"},
      {{Number("Action", kAction, 1), Text("SrcDatabase", kSrcDatabase, adm),
        Text("DestDatabase", kDestDatabase, "")},
       TWFAIL_MISSING_PROPERTY,
       noValue + "'DestDatabase'"},
      {{Number("Action", kAction, 1), Text("SrcDatabase", kSrcDatabase, adm),
        Text("DestDatabase", kDestDatabase, adm)},
       TWFAIL_PROPERTY_VALUE,
       "12556 Error: Invalid property value for property 'DestDatabase'"},
      {{Number("Action", kAction, 2), Text("LogDatabase", kLogDatabase, "log.odx")},
       TWFAIL_MISSING_PROPERTY,
       noValue + "'Expiration'"},
      {{Number("Action", kAction, 2), Number("Expiration", kExpiration, 3)},
       TWFAIL_MISSING_PROPERTY,
       noValue + "'LogDatabase'"},
      {{Number("Action", kAction, 2), Number("Expiration", kExpiration, -1),
        Text("LogDatabase", kLogDatabase, "log.odx")},
       TWFAIL_PROPERTY_VALUE,
       "12556 Error: Invalid property value for property 'Expiration'"},
  };
  // Each case runs as a new activity, so its log must hold exactly one line.
  for (const Case& c : cases) {
    EXPECT_EQ(RunAdmin(c.properties), c.status) << name_;
    EXPECT_EQ(Log(name_), std::vector<std::string>{c.log}) << name_;
  }
  // Database names stay within their server's directory: an absolute name, even of the
  // database itself, or one that climbs out is refused.
  struct Outside {
    std::string src, dest;
    const char* property;
  };
  // An absolute path, a path climbing out with '/' or '\\' separators, and an absolute source that
  // names the Administrator database itself are each refused on the property named in the case.
  for (const Outside& o :
       {Outside{adm, "/nonexistent/dir/x.odx", "DestDatabase"},
        Outside{adm, "!!sub/../../x.odx", "DestDatabase"},
        Outside{adm, "sub\\..\\..\\x.odx", "DestDatabase"},
        Outside{acttest::PlexaRoot() + "local/" + adm, "x.odx", "SrcDatabase"}}) {
    EXPECT_EQ(RunAdmin({Number("Action", kAction, 1), Text("SrcDatabase", kSrcDatabase, o.src),
                        Text("DestDatabase", kDestDatabase, o.dest)}),
              TWFAIL_PROPERTY_VALUE)
        << o.dest;
    EXPECT_EQ(Log(name_), std::vector<std::string>{
                              std::string("12556 Error: Invalid property value for property '") +
                              o.property + "'"});
  }
  // Nothing was copied, nor a directory made.
  EXPECT_FALSE(std::filesystem::exists(acttest::PlexaRoot() + "local/x.odx"));
  // The absolute destination must not have made its directory.
  EXPECT_FALSE(std::filesystem::exists("/nonexistent"));
}

// A database whose activities lack an item the copy must reset (here RunASAP) cannot be made
// inert: the back-up ends with the lookup's status, and no copy takes the destination's name.
TEST_F(AdminTest, ABackupWhoseActivitiesLackAnItemEndsWithTheLookupsStatus) {
  const std::string root = acttest::PlexaRoot();
  // A template whose activity form has no RunASAP field, which the back-up needs to reset.
  twtest::WriteFile(root + "lacking.json", R"json({"title": "Lacking",
 "forms": [{"name": "Activity\\*Admin-Backup", "fields": [
   {"name": "Type", "type": "text", "default": "'Activity'"}, {"name": "Name", "type": "text"},
   {"name": "Enabled", "type": "text"}, {"name": "Lock", "type": "number"},
   {"name": "LogID", "type": "number"}, {"name": "ActivityID", "type": "number"}]}]})json");
  Adm({"build-template", root + "lacking.json", root + "lacking.otm"});
  const std::string src = prefix_ + "-lacking.odx", copy = prefix_ + "-copy.odx";
  Adm({"create", src, "--template", root + "lacking.otm"});
  // An activity with Enabled and Lock set, so there is something to reset.
  Adm({"new", src, "Activity\\*Admin-Backup", "Name=Watch", "Enabled=1", "Lock:number=1"});
  // The failed lookup of RunASAP ends the back-up with TWFAIL_INVALID_INDEX and the 12291 message.
  EXPECT_EQ(RunAdmin({Number("Action", kAction, 1), Text("SrcDatabase", kSrcDatabase, src),
                      Text("DestDatabase", kDestDatabase, copy)}),
            TWFAIL_INVALID_INDEX);
  EXPECT_EQ(Log(name_), std::vector<std::string>{"12291 Error: Cannot locate list element"});
  // No copy may appear under the destination's name.
  EXPECT_FALSE(std::filesystem::exists(root + "local/" + copy));
}

TEST_F(AdminTest, ThePurgeRemovesTheLogDocumentsFinishedBeforeTheExpiration) {
  struct Case {
    int32_t expiration;
    std::vector<std::string> kept;
  };
  // Ages run from 1 hour to 90 days; with Expiration 30 only Hour and Week are kept, and with 0
  // every finished document goes.
  const Case cases[] = {
      {30, {"Hour", "Week", "Running"}},
      {0, {"Running"}},
  };
  for (const Case& c : cases) {
    // The expiration is part of the name, so each case purges a log database of its own.
    const std::string log = prefix_ + std::to_string(c.expiration) + "-log.odx";
    Adm({"create", log, "--template", twtest::BuildInstDir() + "QTWLOG.OTM"});
    for (const auto& [name, hours] : {std::pair{"Quarter", 24 * 90}, std::pair{"Month", 24 * 31},
                                      std::pair{"Week", 24 * 7}, std::pair{"Hour", 1}})
      Adm({"new", log, "Activity", std::string("Activity=") + name,
           "FinishTime:time=" + twtest::LocalTimeAgo(hours * 3600)});
    // Running has no FinishTime, so both cases keep it.
    Adm({"new", log, "Activity", "Activity=Running"});
    EXPECT_EQ(
        RunAdmin({Number("Action", kAction, 2), Number("Expiration", kExpiration, c.expiration),
                  Text("LogServer", kLogServer, ""), Text("LogDatabase", kLogDatabase, log)}),
        TWSUCCESS)
        << c.expiration;
    // A successful purge must write no log line.
    EXPECT_TRUE(Log(name_).empty()) << Log(name_)[0];
    std::vector<std::string> kept;
    // A document counts as kept when its quoted name still appears in a line of the export.
    for (const char* name : {"Quarter", "Month", "Week", "Hour", "Running"})
      if (!Lines(Adm({"export", log}), "\"" + std::string(name) + "\"").empty())
        kept.push_back(name);
    // Both lists are sorted, so the order of the export does not matter.
    std::sort(kept.begin(), kept.end());
    std::vector<std::string> expected = c.kept;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(kept, expected) << c.expiration;
  }
}

}  // namespace
