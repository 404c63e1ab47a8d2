// The control store's reports: message lines with detail lines in log documents, the log
// documents of runs and servers, twmain.err and twmain.bug, the diagnostics log and mail
// after a run.
#include "log.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "access_fixture.h"
#include "ordexio.h"

namespace {

using csmgrtest::AccessTest;
using namespace tw::csmgr;

// The text of a message line after its time and tab.
std::string AfterTime(const std::string& line) {
  // Only the first tab is cut, so a message text that holds a tab of its own keeps it. A line with
  // no tab, such as a detail line, comes back unchanged.
  size_t tab = line.find('\t');
  return tab == std::string::npos ? line : line.substr(tab + 1);
}

// Details gathered before a report are written as lines of their own under the message line, each
// without a time. The report then clears them, so a later report does not repeat them.
TEST_F(AccessTest, MessageLineWithDetailsInTheOperationsLog) {
  CSMgrDetail(TWMSG_DETAIL_DATABASE, S().adminTitle);
  // 418 is 0x1A2, the hex form that the document-number detail takes in the third log line.
  CSMgrDetail(TWMSG_DETAIL_DOCUMENT_NUMBER, 418);
  EXPECT_EQ(CSMgrReport(TWFAIL_NO_ACTIVITY_DOC), TWFAIL_NO_ACTIVITY_DOC);
  EXPECT_TRUE(CSMgrDetailText().empty());
  // The report creates the operations log document when none is open, so it must exist here before
  // its lines are read.
  ASSERT_NE(S().operationsDoc, 0u);
  std::vector<std::string> lines = Lines(S().operationsDoc);
  // One message line plus one line for each of the two details: 1 + 2 = 3.
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_NE(lines[0].find('\t'), 0u);  // the time comes first
  EXPECT_EQ(AfterTime(lines[0]), "The activity does not exist: ");
  EXPECT_EQ(lines[1], "Database = " + S().adminTitle);
  EXPECT_EQ(lines[2], "Document# = 0x1A2");
  // Once start-up has completed, a written log is not copied to twmain.err.
  EXPECT_EQ(ReadInstFile("twmain.err"), "");

  // The log document records the server that wrote it and its start time. Only one Operation
  // document exists, so this report wrote into a single log.
  std::string server;
  ASSERT_TRUE(OrdexReadText(S().operationsDoc, "Server", &server));
  EXPECT_EQ(server, "alpha");
  EXPECT_TRUE(OrdexItemPresent(S().operationsDoc, "StartTime"));
  EXPECT_EQ(DocumentsOfForm(S().logDb, "Operation").size(), 1u);
}

// Each case clears the pending details first, so the expected text holds only that case's detail.
// 5 and -65535 print in decimal, while 65536 and -70000 print in hex. A negative value in hex is
// its 32-bit two's complement, so -70000 gives 0xFFFEEE90. Document numbers print in hex even when
// small.
TEST_F(AccessTest, DetailNumbersAndLabels) {
  struct Case {
    uint32_t label;
    int64_t value;
    const char* text;
  } cases[] = {
      {TWMSG_DETAIL_CODE, 5, "|Code = 5"},
      {TWMSG_DETAIL_CODE, -65535, "|Code = -65535"},
      {TWMSG_DETAIL_CODE, 65536, "|Code = 0x10000"},
      {TWMSG_DETAIL_CODE, -70000, "|Code = 0xFFFEEE90"},
      {TWMSG_DETAIL_FIELD, 0x80000601, "|Field = 0x80000601"},
      {TWMSG_DETAIL_DOCUMENT_NUMBER, 2, "|Document# = 0x2"},
  };
  for (const Case& c : cases) {
    CSMgrClearDetail();
    CSMgrDetail(c.label, c.value);
    EXPECT_EQ(CSMgrDetailText(), c.text);
  }
  CSMgrClearDetail();
  {
    // While reports are quieted, a text detail is dropped rather than stored, so the detail text
    // is still empty after the scope ends.
    QuietReports quiet;
    CSMgrDetail(TWMSG_DETAIL_VIEW, "(CS_Links)");
  }
  EXPECT_EQ(CSMgrDetailText(), "");
  CSMgrDetail(TWMSG_DETAIL_FILE, "x.txt");
  // A detail message is appended after the labelled details with the same bar separator, and its
  // argument appears quoted in the text.
  CSMgrDetailMessage(811, "alpha");
  EXPECT_EQ(CSMgrDetailText(), "|File = x.txt|cleanup performed by 'alpha'");
  // Clearing at the end keeps these pending details out of any report the fixture makes
  // afterwards.
  CSMgrClearDetail();
}

// Before start-up completes, reports are written to twmain.err without a time: the message first,
// then each of its details on a line of its own.
TEST_F(AccessTest, StartUpReportsGoToTwmainErr) {
  S().startupComplete = false;
  // Closing the log database makes the report take the path that has no log to write to.
  OrdexCloseDatabase(&S().logDb);  // no log database yet
  CSMgrDetail(TWMSG_DETAIL_FIELD, "AdminDatabase");
  // CSMgrReport returns the code it was given.
  EXPECT_EQ(CSMgrReport(534), 534u);
  CSMgrLogMessage(0, 814 | kLogOnly);  // logs only: never in the file
  // Each report is also echoed to stderr. Capturing it keeps the test output quiet and lets the
  // exact text be checked.
  testing::internal::CaptureStderr();
  CSMgrReport(785);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(err, "Incorrect version of Administrator database\n");
  // The file holds the 534 report with its detail line and then the 785 report. The kLogOnly
  // message is absent.
  EXPECT_EQ(ReadInstFile("twmain.err"),
            "Missing key value in initialization file: \nField = AdminDatabase\n"
            "Incorrect version of Administrator database\n");
  // After start-up a log that cannot be written still reaches the file, with its time.
  S().startupComplete = true;
  // Stderr is captured here only to silence the echo.
  testing::internal::CaptureStderr();
  CSMgrReport(790);
  testing::internal::GetCapturedStderr();
  const std::string after = ReadInstFile("twmain.err");
  // Once start-up is complete, the line in the file is led by a time and a tab, unlike the bare
  // lines written during start-up.
  EXPECT_NE(after.find("\tPlexa / Ordex API failure\n"), std::string::npos) << after;
}

// The fixture saves a document for this server in the admin database, together with a server log
// whose id is stored in LogID. It also keeps an unsaved activity document that Slot hands over to
// slot 0.
class RunLogs : public AccessTest {
 protected:
  void SetUp() override {
    AccessTest::SetUp();
    // This server's document and its log.
    server_ = NewDocument(S().adminDb, "Configuration\\Server", "alpha");
    // The server id is set before the log is created. The runs below then write their server lines
    // into the log whose id is held in serverLogId_.
    S().serverId = IdOf(server_);
    GVDOC serverLog = 0;
    ASSERT_EQ(CSMgrLogCreate(LogKind::kServer, {}, 814, &serverLog, &serverLogId_), 0u);
    ASSERT_TRUE(OrdexWriteNumber(server_, "LogID", serverLogId_));
    ASSERT_EQ(GVDocumentSave(server_, 0), 0u);
    OrdexCloseDocument(&serverLog, true);
    activity_ = NewDocument(S().adminDb, "Activity\\Command", "Nightly");
  }
  void TearDown() override {
    OrdexCloseDocument(&server_, false);
    OrdexCloseDocument(&activity_, false);
    AccessTest::TearDown();
  }
  // Slot fills slot 0 from the pending activity document and moves ownership to the slot.
  // activity_ is zeroed so TearDown does not close the document a second time. A second call needs
  // a new activity_ document first.
  ActivitySlot& Slot(uint32_t flags = 0) {
    ActivitySlot& slot = S().slots[0];
    slot.name = "Nightly";
    slot.documentId = IdOf(activity_);
    slot.document = activity_;
    slot.handle = 3;
    slot.flags = flags;
    activity_ = 0;  // the slot owns it now
    return slot;
  }
  GVDOC server_ = 0, activity_ = 0;
  GVNOTEID serverLogId_ = 0;
};

// Starting a run opens a log document that names the activity and has a CountList of number-list
// type. Ending the run closes that document and zeroes the handle.
TEST_F(RunLogs, StartAndEndOfARun) {
  ActivitySlot& slot = Slot();
  ASSERT_EQ(CSMgrLogStart(slot), 0u);
  ASSERT_NE(slot.logDocument, 0u);
  ASSERT_NE(slot.logId, 0u);
  // lastMessage holds the message that the start wrote.
  EXPECT_EQ(slot.lastMessage, 808);
  std::string activity;
  ASSERT_TRUE(OrdexReadText(slot.logDocument, "Activity", &activity));
  EXPECT_EQ(activity, "Nightly");
  uint32_t type = 0;
  // The item type can be read even though the next check finds the item not present, so an empty
  // list item counts as absent.
  ASSERT_TRUE(OrdexItemType(slot.logDocument, "CountList", &type));
  EXPECT_EQ(type, GVTYPE_NUMBER_LIST);
  EXPECT_FALSE(OrdexItemPresent(slot.logDocument, "CountList"));  // empty until counted

  // Only the first three counts are set. The other 16 of the 19 are zero-initialised, and all 19
  // are stored.
  const int32_t counts[19] = {1, 2, 3};
  ASSERT_EQ(CSMgrLogCounts(slot.logDocument, counts, 19), 0u);
  std::vector<int32_t> stored;
  ASSERT_TRUE(OrdexReadNumberList(slot.logDocument, "CountList", 19, &stored));
  EXPECT_EQ(stored.size(), 19u);
  EXPECT_EQ(stored[2], 3);

  // CSMgrLogEnd takes the handle's address so it can close the document and zero the handle. Its
  // message becomes the second line of the run log.
  ASSERT_EQ(CSMgrLogEnd(&slot.logDocument, 810), 0u);
  EXPECT_EQ(slot.logDocument, 0u);
  std::vector<std::string> lines = LogLines(slot.logId);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(AfterTime(lines[0]), "Activity started");
  EXPECT_EQ(AfterTime(lines[1]), "Activity finished");

  // The server's log names the activity.
  std::vector<std::string> server = LogLines(serverLogId_);
  // The server log holds its own start line, then the activity start message. The activity's name
  // follows as a detail line with no time.
  ASSERT_EQ(server.size(), 3u);
  EXPECT_EQ(AfterTime(server[0]), "Tarnway started");
  EXPECT_EQ(AfterTime(server[1]), "Activity started: ");
  EXPECT_EQ(server[2], "Document = Nightly");
}

// A LogType of 0 turns logging off for the run: the start sets kSlotLogOff in the slot's flags and
// opens no log document.
TEST_F(RunLogs, LoggingOffAndRunsByName) {
  ASSERT_TRUE(OrdexWriteNumber(activity_, "LogType", 0));
  ActivitySlot& off = Slot();
  ASSERT_EQ(CSMgrLogStart(off), 0u);
  EXPECT_NE(off.flags & kSlotLogOff, 0u);
  EXPECT_EQ(off.logDocument, 0u);
  // The slot owns its document, so the document is closed before the slot is reset for the next
  // run.
  OrdexCloseDocument(&off.document, false);
  off = ActivitySlot{};

  // Slot needs a fresh activity_, because the previous document now belongs to the slot.
  activity_ = NewDocument(S().adminDb, "Activity\\Command", "Nightly");
  ActivitySlot& byName = Slot(kSlotByName);
  // A run started by name still gets its own log but writes nothing to the server's log, which
  // keeps only its start line.
  ASSERT_EQ(CSMgrLogStart(byName), 0u);
  ASSERT_NE(byName.logDocument, 0u);
  EXPECT_EQ(LogLines(serverLogId_).size(), 1u);  // nothing in the server's log
}

// CSMgrEndOpenLogs finds the logs written under another server's name and ends them. Run and
// server logs get an abnormal-end line, the diagnostics log gets no line, and every one of them
// gets a FinishTime.
TEST_F(RunLogs, OpenLogsOfADeadServerAreEnded) {
  // Renaming the server to beta makes the three new logs belong to beta. Renaming it back makes
  // alpha the server named in the cleanup line.
  S().serverName = "beta";
  GVDOC run = 0, serverLog = 0, bug = 0;
  GVNOTEID runId = 0, serverId = 0, bugId = 0;
  ASSERT_EQ(CSMgrLogCreate(LogKind::kActivity, "Weekly", 808, &run, &runId), 0u);
  ASSERT_EQ(CSMgrLogCreate(LogKind::kServer, {}, 814, &serverLog, &serverId), 0u);
  ASSERT_EQ(CSMgrLogCreate(LogKind::kDiagnostics, {}, 0, &bug, &bugId), 0u);
  OrdexCloseDocument(&run, true);
  OrdexCloseDocument(&serverLog, true);
  OrdexCloseDocument(&bug, true);
  S().serverName = "alpha";

  ASSERT_EQ(CSMgrEndOpenLogs("beta", true), 0u);
  std::vector<std::string> lines = LogLines(runId);
  // The start line, the abnormal-end line and its cleanup detail line make 3.
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(AfterTime(lines[1]), "Activity terminated abnormally: ");
  EXPECT_EQ(lines[2], "cleanup performed by 'alpha'");
  lines = LogLines(serverId);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(AfterTime(lines[1]), "System terminated abnormally: ");
  EXPECT_EQ(LogLines(bugId).size(), 0u);
  for (GVNOTEID id : {runId, serverId, bugId}) {
    GVDOC doc = 0;
    ASSERT_TRUE(OrdexOpenDocument(S().logDb, id, GVOPEN_READONLY, &doc));
    EXPECT_TRUE(OrdexItemPresent(doc, "FinishTime")) << id;
    OrdexCloseDocument(&doc, false);
  }
  // Logs of this server are left alone.
  EXPECT_EQ(LogLines(serverLogId_).size(), 1u);
  // This server's own log has no FinishTime afterwards, so it is still open.
  GVDOC own = 0;
  ASSERT_TRUE(OrdexOpenDocument(S().logDb, serverLogId_, GVOPEN_READONLY, &own));
  EXPECT_FALSE(OrdexItemPresent(own, "FinishTime"));
  OrdexCloseDocument(&own, false);
}

// The mail for a run is a Memo in the local mail spool. Its subject names the activity and the
// status text, and SendTo is split into list entries. The body carries the run's log lines and
// ends with a link line.
TEST_F(RunLogs, MailAfterAFailedRun) {
  ASSERT_TRUE(OrdexWriteText(activity_, "SendTo", "ops@example.org, lead@example.org"));
  ActivitySlot& slot = Slot();
  ASSERT_EQ(CSMgrLogStart(slot), 0u);
  // The run log is ended before mailing, because the mail body is made from that log.
  ASSERT_EQ(CSMgrLogEnd(&slot.logDocument, 797), 0u);
  ASSERT_EQ(CSMgrMailSend(slot, slot.document, "The activity does not exist"), 0u);

  GVDB spool = 0;
  ASSERT_EQ(GVDatabaseOpen(nullptr, "mailspool.odb", 0, &spool), 0u);
  std::vector<GVNOTEID> mails = DocumentsOfForm(spool, "Memo");
  ASSERT_EQ(mails.size(), 1u);
  GVDOC mail = 0;
  ASSERT_EQ(GVDocumentOpen(spool, mails[0], GVOPEN_READONLY, &mail), 0u);
  std::string subject;
  ASSERT_TRUE(OrdexReadText(mail, "Subject", &subject));
  EXPECT_EQ(subject,
            "Quendal Tarnway Report:  Activity 'Nightly', completion status 'The activity does "
            "not exist'");
  std::string first;
  // List entries are numbered from 1. The comma-separated SendTo text has become separate entries.
  ASSERT_TRUE(OrdexReadListEntry(mail, "SendTo", 1, &first));
  EXPECT_EQ(first, "ops@example.org");
  std::vector<std::string> body = Lines(mail);
  ASSERT_GE(body.size(), 3u);
  EXPECT_EQ(AfterTime(body[0]), "Activity started");
  EXPECT_EQ(AfterTime(body[1]), "The activity does not exist");
  // rfind starting at 0 checks that the last line begins with the link prompt. What follows the
  // prompt is not checked.
  EXPECT_EQ(body.back().rfind("Double-click here to see the Activity document -->", 0), 0u)
      << body.back();
  GVDocumentClose(mail, GVCLOSE_DISCARD);
  GVDatabaseClose(spool, 0);
}

// Any failure on the way logs 822 and sends nothing: no recipients, or a run's log that
// cannot be opened (the mail is that log).
TEST_F(RunLogs, MailThatCannotBeMadeIsLogged) {
  struct Case {
    const char* what;
    const char* sendTo;  // null: no SendTo item
    bool logStarted;
    bool logDeleted;
    const char* line;
  } cases[] = {
      {"no recipients", nullptr, true, false,
       "Unable To send mail notification to  for activity 'Nightly'"},
      {"no run log", "ops@example.org", false, false,
       "Unable To send mail notification to ops@example.org for activity 'Nightly'"},
      {"run log gone", "ops@example.org", true, true,
       "Unable To send mail notification to ops@example.org for activity 'Nightly'"},
  };
  // Each case recreates the activity document when Slot took the last one, and resets the slot at
  // the end, so the cases share no state.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (activity_ == 0) activity_ = NewDocument(S().adminDb, "Activity\\Command", "Nightly");
    if (c.sendTo != nullptr) {
      ASSERT_TRUE(OrdexWriteText(activity_, "SendTo", c.sendTo));
    }
    ActivitySlot& slot = Slot();
    if (c.logStarted) {
      ASSERT_EQ(CSMgrLogStart(slot), 0u);
      ASSERT_EQ(CSMgrLogEnd(&slot.logDocument, 797), 0u);
    }
    if (c.logDeleted) {
      ASSERT_EQ(GVDocumentDelete(S().logDb, slot.logId, 0), 0u);
    }
    // The operations log may not exist before the first case. Counting its lines first lets the
    // check see exactly one new line.
    const size_t before = S().operationsDoc != 0 ? Lines(S().operationsDoc).size() : 0;
    EXPECT_EQ(CSMgrMailSend(slot, slot.document, "Activity finished"), 822u);
    ASSERT_NE(S().operationsDoc, 0u);
    std::vector<std::string> lines = Lines(S().operationsDoc);
    ASSERT_EQ(lines.size(), before + 1);
    // With no SendTo the recipient part of the line is empty, which leaves two spaces around it.
    EXPECT_EQ(AfterTime(lines.back()), c.line);
    // No spool database was created, so no mail was sent.
    EXPECT_FALSE(std::filesystem::exists(inst() + "ordex/local/mailspool.odb"));
    OrdexCloseDocument(&slot.document, false);
    slot = ActivitySlot{};
  }
}

// Entries are dropped while diagnostics is 0. Once diagnostics is on, a Bug document takes 500
// entries. The 501st entry gives that document a FinishTime and starts a new one. Each entry line
// starts with a tab.
TEST_F(AccessTest, DiagnosticsDocumentsRollOverAndFallBackToTwmainBug) {
  CSMgrDiagnostic("ignored while off");
  EXPECT_EQ(S().diagnosticsDoc, 0u);
  S().diagnostics = 1;
  for (int i = 0; i < 501; ++i) CSMgrDiagnostic("entry " + std::to_string(i));
  std::vector<GVNOTEID> bugs = DocumentsOfForm(S().logDb, "Bug");
  ASSERT_EQ(bugs.size(), 2u);
  EXPECT_EQ(LogLines(bugs[0]).size(), 500u);
  EXPECT_EQ(LogLines(bugs[1]), std::vector<std::string>{"\tentry 500"});
  GVDOC first = 0;
  ASSERT_TRUE(OrdexOpenDocument(S().logDb, bugs[0], GVOPEN_READONLY, &first));
  EXPECT_TRUE(OrdexItemPresent(first, "FinishTime"));
  OrdexCloseDocument(&first, false);

  // Only the base name of the file and the line number are kept in the entry.
  CSMgrInternalFault("src/csmgr/event.cc", 123);
  EXPECT_EQ(Lines(S().diagnosticsDoc).back(), "\tevent.cc(123)\terror occured in module");

  // Before the service is initialised, entries go to twmain.bug. Each bar-separated part goes on
  // its own line, with no leading tab.
  S().initialised = false;
  CSMgrDiagnostic("Field error|database x|form y|field z");
  EXPECT_EQ(ReadInstFile("twmain.bug"), "Field error\ndatabase x\nform y\nfield z\n");
}

// A 2000-character text is written as a single line and is not cut to a fixed size.
TEST_F(AccessTest, LongLogTextsAreWrittenWhole) {
  const std::string text(2000, 'w');
  CSMgrLogText(0, 29185, text);
  std::vector<std::string> lines = Lines(S().operationsDoc);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(AfterTime(lines[0]), text);
}

// The work the database engine does, counted over every connection of the process: the
// statements run and the pages read and written. Connections are recorded as they open
// (an automatic extension) and folded into the totals as they close.
struct Work {
  int64_t statements = 0;
  int64_t pagesRead = 0;
  int64_t pagesWritten = 0;
};

// WorkCounter is one object for the whole process. Opened records each new connection through an
// auto extension and hooks its trace. Each finished statement adds to closed_. When a connection
// closes, its page counters are drained into closed_ and it is dropped from live_. Take returns
// closed_ plus the counters of the live connections and resets both.
class WorkCounter {
 public:
  static WorkCounter& Get() {
    static WorkCounter counter;
    return counter;
  }
  // Install clears earlier counts and must run before the fixture opens its databases, since only
  // connections opened after it are recorded.
  void Install() {
    live_.clear();
    closed_ = {};
    // sqlite3_auto_extension takes a function with no parameters, so the entry point has to be
    // cast to that type.
    sqlite3_auto_extension(reinterpret_cast<void (*)()>(&Opened));
  }
  // Uninstall leaves live_ and closed_ as they are; the next Install clears them.
  void Uninstall() { sqlite3_cancel_auto_extension(reinterpret_cast<void (*)()>(&Opened)); }
  // The work done since the last call.
  Work Take() {
    Work w = closed_;
    closed_ = {};
    // Drain resets each counter as it reads it, so every Take counts only the work done since the
    // last Take or close.
    for (sqlite3* db : live_) Drain(db, w);
    return w;
  }

 private:
  static int Opened(sqlite3* db, char**, const sqlite3_api_routines*) {
    Get().live_.push_back(db);
    // SQLITE_TRACE_PROFILE fires once for each finished statement. SQLITE_TRACE_CLOSE passes the
    // closing connection as p.
    sqlite3_trace_v2(db, SQLITE_TRACE_PROFILE | SQLITE_TRACE_CLOSE, &Traced, nullptr);
    return SQLITE_OK;
  }
  static int Traced(unsigned kind, void*, void* p, void*) {
    WorkCounter& c = Get();
    if (kind == SQLITE_TRACE_PROFILE) {
      ++c.closed_.statements;
    } else if (kind == SQLITE_TRACE_CLOSE) {
      auto* db = static_cast<sqlite3*>(p);
      // The counters are drained before the connection goes away, because a closed connection
      // cannot be asked for them.
      Drain(db, c.closed_);
      c.live_.erase(std::remove(c.live_.begin(), c.live_.end(), db), c.live_.end());
    }
    return 0;
  }
  static void Drain(sqlite3* db, Work& w) {
    int current = 0, high = 0;
    // Pages read are cache hits plus misses, so the count covers every page looked at, not only
    // the reads from disk.
    for (int op : {SQLITE_DBSTATUS_CACHE_HIT, SQLITE_DBSTATUS_CACHE_MISS}) {
      sqlite3_db_status(db, op, &current, &high, 1);
      w.pagesRead += current;
    }
    sqlite3_db_status(db, SQLITE_DBSTATUS_CACHE_WRITE, &current, &high, 1);
    w.pagesWritten += current;
  }

  std::vector<sqlite3*> live_;
  Work closed_;
};

class LogWorkTest : public AccessTest {
 protected:
  // The counter is installed before SetUp so the fixture's own connections are counted. It is
  // removed after TearDown so their closes are still traced.
  void SetUp() override {
    WorkCounter::Get().Install();
    AccessTest::SetUp();
  }
  void TearDown() override {
    AccessTest::TearDown();
    WorkCounter::Get().Uninstall();
  }
};

// A run that logs thousands of warnings: each line costs the same whatever the log holds
// already, so that the whole run's logging grows with the number of lines and not with its
// square.
TEST_F(LogWorkTest, AppendingALineCostsTheSameInALongLog) {
  GVDOC log = 0;
  ASSERT_EQ(CSMgrLogCreate(LogKind::kActivity, "Warned", 0, &log, nullptr), 0u);
  const std::string warning(120, 'w');
  auto append = [&](int lines) {
    for (int i = 0; i < lines; ++i) CSMgrLogText(log, 0x10003001u, warning);
  };
  constexpr int kMeasured = 50;
  // The first 100 lines warm up the log. Each Take before a measured batch throws away the work of
  // filling, so shortLog and longLog each count exactly 50 appends.
  append(100);
  WorkCounter::Get().Take();
  append(kMeasured);
  const Work shortLog = WorkCounter::Get().Take();
  append(3000);  // some 400 kB of log: pieces of the Body several times over
  WorkCounter::Get().Take();
  append(kMeasured);
  const Work longLog = WorkCounter::Get().Take();

  ASSERT_GT(shortLog.statements, 0);
  ASSERT_GT(shortLog.pagesWritten, 0);
  // The same work, give or take what the database's own trees add as they grow a level.
  EXPECT_LE(longLog.statements, shortLog.statements * 5 / 4) << shortLog.statements;
  EXPECT_LE(longLog.pagesWritten, shortLog.pagesWritten * 3 / 2) << shortLog.pagesWritten;
  EXPECT_LE(longLog.pagesRead, shortLog.pagesRead * 3 / 2) << shortLog.pagesRead;

  // Readers still find every line, in order, in the one Body.
  GVNOTEID id = OrdexDocumentId(log);
  ASSERT_EQ(CSMgrLogEnd(&log, 0), 0u);
  std::vector<std::string> lines = LogLines(id);
  // 100 + 50 + 3000 + 50 = 3200 lines.
  ASSERT_EQ(lines.size(), 3200u);
  for (const std::string& line : lines) EXPECT_EQ(AfterTime(line), warning);
}

}  // namespace
