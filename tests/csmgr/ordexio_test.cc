// The control store's access layer against real databases made from the templates: item
// reads and writes, rich text in pieces, key lookups, document links and failure records.
#include "ordexio.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "access_fixture.h"
#include "tw/coding.h"

namespace {

using csmgrtest::AccessTest;
using namespace tw::csmgr;

// A text record of n bytes in all (the 4-byte head form).
std::string TextRecord(size_t n, char fill) {
  // Bytes 0 and 1 are the head, bytes 2 and 3 hold the total length n, and bytes 4 to 7 are zero.
  // The rest is fill, so n must be at least 8.
  std::string r(n, fill);
  r[0] = static_cast<char>(0x85);
  r[1] = static_cast<char>(0xFF);
  tw::put_u16(r.data() + 2, static_cast<uint16_t>(n));
  tw::put_u32(r.data() + 4, 0);
  return r;
}

// The fixture makes an unsaved activity document, and TearDown closes it without saving.
class OrdexItems : public AccessTest {
 protected:
  void SetUp() override {
    AccessTest::SetUp();
    doc_ = NewDocument(S().adminDb, "Activity\\Command", "Nightly");
  }
  void TearDown() override {
    OrdexCloseDocument(&doc_, false);
    AccessTest::TearDown();
  }
  GVDOC doc_ = 0;
};

TEST_F(OrdexItems, NumbersAndTextsRoundTripWhole) {
  struct Case {
    double stored;
    int32_t read;
  } cases[] = {{7, 7}, {3.9, 3}, {-3.9, -3}, {1e12, INT32_MAX}, {-1e12, INT32_MIN}};
  for (const Case& c : cases) {
    ASSERT_EQ(GVItemPut(doc_, "Priority", GVTYPE_NUMBER, 0, GVTYPE_NUMBER, &c.stored, 0), 0u);
    int32_t value = 0;
    ASSERT_TRUE(OrdexReadNumber(doc_, "Priority", &value));
    EXPECT_EQ(value, c.read) << c.stored;
  }
  // Long values are never cut to a fixed room.
  const std::string longText(5000, 'x');
  ASSERT_TRUE(OrdexWriteText(doc_, "Statement", longText));
  std::string text;
  ASSERT_TRUE(OrdexReadText(doc_, "Statement", &text));
  EXPECT_EQ(text, longText);
  // An empty text round-trips as empty, and the read still succeeds.
  ASSERT_TRUE(OrdexWriteText(doc_, "Statement", ""));
  ASSERT_TRUE(OrdexReadText(doc_, "Statement", &text));
  EXPECT_EQ(text, "");

  // A failed read leaves its output untouched, so missing still holds 5.
  int32_t missing = 5;
  EXPECT_FALSE(OrdexReadNumber(doc_, "NoSuchItem", &missing));
  EXPECT_EQ(missing, 5);
  EXPECT_TRUE(OrdexWriteNumber(doc_, "Flag", 1));
  EXPECT_TRUE(OrdexIsTrue(doc_, "Flag"));
}

// OrdexSaveIfUnchanged fails and sets conflict when another copy stored the document after this
// copy was opened.
TEST_F(OrdexItems, ASaveIfUnchangedLosesToAnyEarlierStore) {
  // The document is saved first, so the copies below open an existing id.
  ASSERT_TRUE(OrdexSaveDocument(doc_));
  const GVNOTEID id = IdOf(doc_);
  // EXPECT is used instead of ASSERT because gtest's ASSERT macros only work in functions that
  // return void.
  auto open = [&] {
    GVDOC d = 0;
    EXPECT_TRUE(OrdexOpenDocument(S().adminDb, id, 0, &d));
    return d;
  };
  // lock reads Lock through a fresh copy and gives -1 when the item is missing.
  auto lock = [&] {
    GVDOC d = open();
    int32_t v = -1;
    OrdexReadNumber(d, "Lock", &v);
    OrdexCloseDocument(&d, false);
    return v;
  };
  // Two copies read the same state; the first to store wins, the other stores nothing, and
  // a plain store counts as much as a conditional one.
  for (bool plainFirst : {false, true}) {
    // Both copies are opened before either stores, so they start from the same state.
    GVDOC a = open(), b = open();
    ASSERT_TRUE(OrdexWriteNumber(a, "Lock", 10));
    ASSERT_TRUE(OrdexWriteNumber(b, "Lock", 20));
    bool conflict = true;
    ASSERT_TRUE(plainFirst ? OrdexSaveDocument(a) : OrdexSaveIfUnchanged(a, &conflict));
    EXPECT_FALSE(OrdexSaveIfUnchanged(b, &conflict));
    EXPECT_TRUE(conflict);
    EXPECT_EQ(lock(), 10);
    // A copy's own store does not count against it.
    ASSERT_TRUE(OrdexWriteNumber(a, "Lock", 11));
    EXPECT_TRUE(OrdexSaveIfUnchanged(a, &conflict));
    EXPECT_FALSE(conflict);
    EXPECT_EQ(lock(), 11);
    OrdexCloseDocument(&a, false);
    OrdexCloseDocument(&b, false);
  }
  // A new document has nobody to lose to.
  GVDOC fresh = 0;
  ASSERT_TRUE(OrdexCreateDocument(S().adminDb, 0, &fresh));
  bool conflict = true;
  EXPECT_TRUE(OrdexSaveIfUnchanged(fresh, &conflict));
  EXPECT_FALSE(conflict);
  OrdexCloseDocument(&fresh, false);
}

// OrdexReadNumberList reads at most the given count, here 2 of the 3 stored values.
TEST_F(OrdexItems, ListsPresenceAndTypes) {
  ASSERT_TRUE(OrdexWriteNumberList(doc_, "DaysOfMonth", {1, -1, 15}));
  std::vector<int32_t> values;
  ASSERT_TRUE(OrdexReadNumberList(doc_, "DaysOfMonth", 2, &values));
  EXPECT_EQ(values, (std::vector<int32_t>{1, -1}));
  ASSERT_TRUE(OrdexWriteNumberList(doc_, "WeeksOfMonth", {}));
  // An empty list counts as absent, so the read fails.
  EXPECT_FALSE(OrdexReadNumberList(doc_, "WeeksOfMonth", 7, &values));  // empty = absent

  // The list is built by hand: an entry count of 2, then each entry's length (1 and 2), then the
  // texts back to back. "abb" therefore splits into "a" and "bb".
  std::string list;  // a text list "a", "bb"
  list.resize(2 + 4 + 3);
  tw::put_u16(list.data(), 2);
  tw::put_u16(list.data() + 2, 1);
  tw::put_u16(list.data() + 4, 2);
  list.replace(6, 3, "abb");
  ASSERT_TRUE(OrdexWriteRaw(doc_, "Dependents", GVTYPE_TEXT_LIST, list));
  std::string entry;
  // List entries are numbered from 1. Entry 3 is past the end, so that read fails.
  ASSERT_TRUE(OrdexReadListEntry(doc_, "Dependents", 2, &entry));
  EXPECT_EQ(entry, "bb");
  EXPECT_FALSE(OrdexReadListEntry(doc_, "Dependents", 3, &entry));

  struct Presence {
    const char* item;
    bool present;
  } presence[] = {{"Name", true},        {"SendTo", false} /* empty text */,
                  {"Dependents", true},  {"WeeksOfMonth", false} /* empty list */,
                  {"NoSuchItem", false}, {"DaysOfMonth", true}};
  // An item counts as present only when it exists and is not empty. An empty text or an empty list
  // reads as absent, just like a missing item.
  for (const Presence& p : presence) EXPECT_EQ(OrdexItemPresent(doc_, p.item), p.present) << p.item;

  uint32_t type = 99;
  // A missing item is not a failure: the call succeeds and reports type 0.
  ASSERT_TRUE(OrdexItemType(doc_, "NoSuchItem", &type));
  EXPECT_EQ(type, 0u);
  ASSERT_TRUE(OrdexItemType(doc_, "Dependents", &type));
  EXPECT_EQ(type, GVTYPE_TEXT_LIST);
}

// A full date and time round-trips exactly. Parts left at -1 are filled in when the value is read.
TEST_F(OrdexItems, DatetimeWildcardsAreCompleted) {
  GVTIMEPARTS parts{2026, 3, 14, 0, 9, 30, 0, 0, 0, 0};
  GVTIMEDATE full{};
  ASSERT_EQ(GVDatetimeCreate(&parts, &full), 0u);
  ASSERT_TRUE(OrdexWriteDatetime(doc_, "SchedTime", full));
  GVTIMEDATE read{};
  ASSERT_TRUE(OrdexReadDatetime(doc_, "SchedTime", &read));
  EXPECT_EQ(read.ticks, full.ticks);
  EXPECT_EQ(read.date, full.date);

  // A time of day alone takes today's date; a date alone midnight.
  GVTIMEPARTS timeOnly{-1, -1, -1, -1, 8, 0, 0, 0, 0, 0};
  GVTIMEDATE t{};
  ASSERT_EQ(GVDatetimeCreate(&timeOnly, &t), 0u);
  ASSERT_TRUE(OrdexWriteDatetime(doc_, "RunTime", t));
  ASSERT_TRUE(OrdexReadDatetime(doc_, "RunTime", &read));
  GVTIMEPARTS got{}, today{};
  GVTIMEDATE now = CSMgrNow();
  ASSERT_EQ(GVDatetimeFetch(&read, &got), 0u);
  ASSERT_EQ(GVDatetimeFetch(&now, &today), 0u);
  EXPECT_EQ(got.hour, 8);
  EXPECT_EQ(got.day, today.day);
  EXPECT_EQ(got.year, today.year);

  GVTIMEPARTS dateOnly{2025, 12, 31, -1, -1, -1, -1, -1, 0, 0};
  ASSERT_EQ(GVDatetimeCreate(&dateOnly, &t), 0u);
  ASSERT_TRUE(OrdexWriteDatetime(doc_, "RanTime", t));
  ASSERT_TRUE(OrdexReadDatetime(doc_, "RanTime", &read));
  ASSERT_EQ(GVDatetimeFetch(&read, &got), 0u);
  EXPECT_EQ(got.day, 31);
  EXPECT_EQ(got.hour, 0);
  EXPECT_EQ(got.minute, 0);
}

// 150 records of 1000 bytes make 150000 bytes. They are stored as one composite item of 3 pieces,
// and no piece is larger than GV_RICHTEXT_PIECE.
TEST_F(OrdexItems, RichTextIsStoredInPiecesAndReadWhole) {
  std::string records;
  for (int i = 0; i < 150; ++i) records += TextRecord(1000, static_cast<char>('a' + i % 26));
  ASSERT_EQ(records.size(), 150000u);
  ASSERT_TRUE(OrdexWriteRichPieces(doc_, "DocLink", records));
  uint32_t type = 0, count = 0, length = 0;
  ASSERT_EQ(GVItemGetInfo(doc_, "DocLink", &type, &count, &length), 0u);
  EXPECT_EQ(type, GVTYPE_COMPOSITE);
  EXPECT_EQ(count, 3u);
  std::vector<std::string> pieces;
  ASSERT_TRUE(OrdexReadRichPieces(doc_, "DocLink", &pieces));
  ASSERT_EQ(pieces.size(), 3u);
  std::string all;
  for (const auto& p : pieces) {
    EXPECT_LE(p.size(), GV_RICHTEXT_PIECE);
    all += p;
  }
  EXPECT_EQ(all, records);
  // Stored and read again after the document was closed.
  ASSERT_EQ(GVDocumentSave(doc_, 0), 0u);
  GVNOTEID id = IdOf(doc_);
  OrdexCloseDocument(&doc_, true);
  ASSERT_TRUE(OrdexOpenDocument(S().adminDb, id, 0, &doc_));
  ASSERT_TRUE(OrdexReadRichPieces(doc_, "DocLink", &pieces));
  all.clear();
  for (const auto& p : pieces) all += p;
  EXPECT_EQ(all, records);
}

// OrdexSplitRecords walks the records by their heads and groups whole records into pieces up to
// the limit. A record larger than the limit becomes a piece of its own. A length that is zero,
// shorter than its head or past the end fails the whole split, and so does a stray trailing byte.
TEST(OrdexSplit, RecordsAreWalkedWithCheckedLengths) {
  // In this head form, bytes 2 to 5 hold the length 10.
  std::string sixByte(10, 'z');  // the 6-byte head form, 10 bytes
  sixByte[0] = static_cast<char>(0x85);
  sixByte[1] = 0;
  tw::put_u32(sixByte.data() + 2, 10);
  std::string shortForm = "\x81\x02";  // a paragraph: the 2-byte head form
  // An odd-length record is followed by a pad byte. The 7-byte record therefore takes 8 bytes, and
  // with the 2-byte paragraph the piece is 10.
  std::string odd = TextRecord(7, 'o') + std::string(1, '\0');

  struct Case {
    const char* what;
    std::string records;
    size_t limit;
    bool ok;
    std::vector<size_t> sizes;
  } cases[] = {
      {"empty", "", 100, true, {}},
      {"whole", TextRecord(40, 'a') + shortForm + sixByte, 100, true, {52}},
      {"cut at boundaries",
       TextRecord(40, 'a') + TextRecord(40, 'b') + TextRecord(40, 'c'),
       90,
       true,
       {80, 40}},
      {"oversized record alone",
       TextRecord(40, 'a') + TextRecord(200, 'b') + shortForm,
       100,
       true,
       {40, 200, 2}},
      {"odd length padded", odd + shortForm, 100, true, {10}},
      {"zero length", std::string("\x85\xFF\x00\x00", 4), 100, false, {}},
      {"length below head", std::string("\x85\x01", 2), 100, false, {}},
      {"past the end", TextRecord(40, 'a').substr(0, 39), 100, false, {}},
      {"stray byte", TextRecord(8, 'a') + std::string(1, 'x'), 100, false, {}},
      {"six-byte head cut", std::string("\x85\x00\x10\x00", 4), 100, false, {}},
      {"huge six-byte length", std::string("\x85\x00\xFF\xFF\xFF\xFF", 6), 100, false, {}},
  };
  for (const Case& c : cases) {
    std::vector<std::string_view> pieces;
    EXPECT_EQ(OrdexSplitRecords(c.records, c.limit, &pieces), c.ok) << c.what;
    // The sizes are checked only when the split succeeds.
    if (!c.ok) continue;
    std::vector<size_t> sizes;
    for (auto p : pieces) sizes.push_back(p.size());
    EXPECT_EQ(sizes, c.sizes) << c.what;
  }
}

// A failed write removes the item that was already there instead of keeping the old value, so its
// type then reads 0.
TEST_F(OrdexItems, MalformedRichTextLeavesNoItem) {
  ASSERT_TRUE(OrdexWriteRichPieces(doc_, "DocLink", TextRecord(40, 'a')));
  EXPECT_FALSE(OrdexWriteRichPieces(doc_, "DocLink", std::string("\x85\xFF\x00\x00", 4)));
  uint32_t type = 1;
  ASSERT_TRUE(OrdexItemType(doc_, "DocLink", &type));
  EXPECT_EQ(type, 0u);
}

TEST_F(OrdexItems, KeysAndDocumentLinks) {
  const GVNOTEID id = IdOf(doc_);
  // The key lookup ignores case: "nightly" finds Nightly, and a key with no document gives 0.
  EXPECT_EQ(OrdexFirstIdOfKey(S().adminDb, S().admin.activities, "(CS_Activities)", "nightly"), id);
  EXPECT_EQ(OrdexFirstIdOfKey(S().adminDb, S().admin.activities, "(CS_Activities)", "Weekly"), 0u);

  GVDOC log = 0;
  GVNOTEID logId = 0;
  ASSERT_EQ(CSMgrLogCreate(LogKind::kActivity, "Nightly", 0, &log, &logId), 0u);
  // The link is found by key in the log database's view. A successful put sets LinkExists to 1 and
  // stores one rich-text piece that starts with the doclink signature.
  ASSERT_TRUE(OrdexPutDocLink(doc_, "DocLink", S().logDb, S().log.activities, "(CS_Activities)",
                              "Nightly"));
  int32_t exists = 0;
  ASSERT_TRUE(OrdexReadNumber(doc_, "LinkExists", &exists));
  EXPECT_EQ(exists, 1);
  std::vector<std::string> pieces;
  ASSERT_TRUE(OrdexReadRichPieces(doc_, "DocLink", &pieces));
  ASSERT_EQ(pieces.size(), 1u);
  EXPECT_EQ(static_cast<uint8_t>(pieces[0][0]), GVCDSIG_DOCLINK);
  // An unknown key or a zero id gives no link.
  EXPECT_FALSE(OrdexPutDocLink(doc_, "DocLink", S().logDb, S().log.activities, "(CS_Activities)",
                               "Unknown"));
  EXPECT_FALSE(OrdexPutDocLinkId(doc_, "DocLink", S().logDb, S().log.activities, 0));
  OrdexCloseDocument(&log, true);
}

// Failed calls are recorded in the diagnostics document only while diagnostics is on. The
// structured entry names the database and gives the document number in decimal and hex: 418 is
// 0x1A2.
TEST_F(AccessTest, FailedCallsAreRecordedWhenDiagnosticsAreOn) {
  GVDOC doc = 0;
  EXPECT_FALSE(OrdexOpenDocument(S().adminDb, 418, 0, &doc));  // diagnostics off: no entry
  EXPECT_EQ(S().diagnosticsDoc, 0u);

  S().diagnostics = 1;
  EXPECT_FALSE(OrdexOpenDocument(S().adminDb, 418, 0, &doc));
  EXPECT_EQ(doc, 0u);
  ASSERT_NE(S().diagnosticsDoc, 0u);
  std::vector<std::string> lines = Lines(S().diagnosticsDoc);
  ASSERT_GE(lines.size(), 4u);
  const std::string title = S().adminTitle;
  // The Plexa text, then the structured text, each entry behind a tab.
  EXPECT_EQ(lines[0][0], '\t');
  EXPECT_EQ(lines[1], "\tDocument error");
  EXPECT_EQ(lines[2], "database " + title);
  EXPECT_EQ(lines[3], "document #418 (#1A2)");

  // Before the service is initialised entries go to twmain.bug.
  S().initialised = false;
  EXPECT_EQ(OrdexLocateView(S().adminDb, "(No Such View)"), 0u);
  const std::string bug = ReadInstFile("twmain.bug");
  EXPECT_NE(bug.find("Index error\ndatabase " + title + "\nview (No Such View)\ncolumn 0\n"),
            std::string::npos)
      << bug;
  // Optional reads leave no trace.
  S().initialised = true;
  const size_t before = Lines(S().diagnosticsDoc).size();
  {
    // QuietReports lets an optional read fail without leaving an entry.
    QuietReports quiet;
    int32_t v = 0;
    GVDOC activity = NewDocument(S().adminDb, "Activity\\Command", "Quiet");
    EXPECT_FALSE(OrdexReadNumber(activity, "MaxDuration", &v));
    OrdexCloseDocument(&activity, false);
  }
  EXPECT_EQ(Lines(S().diagnosticsDoc).size(), before);
}

// Each entry names where the failed call looked: the database an index belongs to (the log
// database's too) and a list item that is not there.
TEST_F(AccessTest, FailedCallsNameTheirDatabaseAndItem) {
  S().diagnostics = 1;
  // entry runs a call and returns the diagnostics lines it added, joined with bars. It skips the
  // first new line, which is the library's own text.
  auto entry = [&](const std::function<void()>& call) {
    const size_t before = S().diagnosticsDoc != 0 ? Lines(S().diagnosticsDoc).size() : 0;
    call();
    std::vector<std::string> lines = Lines(S().diagnosticsDoc);
    std::string text;
    // Past the Plexa text: the structured entry and its lines.
    for (size_t i = before + 1; i < lines.size(); ++i) text += lines[i] + "|";
    return text;
  };
  constexpr char kOpenLogs[] = "(CS_Open Logs)";
  GVINDEX index = 0;
  ASSERT_TRUE(OrdexOpenIndex(S().logDb, OrdexLocateView(S().logDb, kOpenLogs), kOpenLogs, &index));
  std::string cell;
  // The failed cell read names the log database, the view and the column in its entry.
  EXPECT_EQ(entry([&] { EXPECT_FALSE(OrdexViewCellText(index, kOpenLogs, 2, &cell)); }),
            "\tIndex error|database " + S().logTitle + "|view (CS_Open Logs)|column 2|");
  OrdexCloseIndex(&index);

  // The document is made, closed and reopened, so the failed read goes through a stored document
  // of form Activity\Command, and the entry names that form and the missing field.
  GVDOC made = NewDocument(S().adminDb, "Activity\\Command", "Lists");
  const GVNOTEID id = IdOf(made);
  OrdexCloseDocument(&made, false);
  GVDOC activity = 0;
  ASSERT_TRUE(OrdexOpenDocument(S().adminDb, id, 0, &activity));
  std::vector<int32_t> numbers;
  EXPECT_EQ(
      entry([&] { EXPECT_FALSE(OrdexReadNumberList(activity, "ActiveDays", 7, &numbers)); }),
      "\tField error|database " + S().adminTitle + "|form Activity\\Command|field ActiveDays|");
  OrdexCloseDocument(&activity, false);
}

}  // namespace
