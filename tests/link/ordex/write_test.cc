// The writing side of the Ordex connector on real databases: inserts of every kind of value,
// rich text and long text, updates and removals by key and in place, mail, the extra fields
// between two links, and the creation and removal of forms and views.
#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <map>

#include "ordex_jsonl.h"
#include "ordex_test_util.h"

namespace {

using namespace ordex_test;

// A composite of text records of size bytes each (4-byte header, style word, text).
std::string TextRecords(size_t count, size_t textBytes) {
  // Each record is a 2-byte word, a 2-byte length counting the whole record, four zero bytes and
  // the text, so one record of 5 text bytes declares 13 and takes 14 with its padding byte.
  std::string out;
  for (size_t i = 0; i < count; ++i) {
    // The length counts the 4-byte header and the 4 zero bytes as well as the text, and a uint16_t
    // holds it. For textBytes of 3001 it is 3009.
    const uint16_t length = static_cast<uint16_t>(4 + 4 + textBytes);
    const uint16_t word = 0xFF85;
    out.append(reinterpret_cast<const char*>(&word), 2);
    out.append(reinterpret_cast<const char*>(&length), 2);
    out.append(4, '\0');
    // Each record's text is a single letter repeated, cycling a to z by record index, so records
    // can be told apart when read back.
    out.append(textBytes, static_cast<char>('a' + i % 26));
    // An odd declared length gets one trailing zero byte. The declared length stays odd, and the
    // padding byte is not counted in it.
    if (length & 1) out += '\0';
  }
  return out;
}

// A number list of the values (no ranges).
std::string NumberList(const std::vector<double>& values) {
  // The 4-byte header holds the count in its first two bytes; the other two stay zero.
  // NumberList({1, 2, 3}) is 4 + 3 × 8 = 28 bytes and NumberList({4}) is 12, the stored lengths
  // the insert cases expect.
  std::string list(4, '\0');
  // The count is cut to 16 bits, so lists of more than 65,535 values would not state their count
  // correctly.
  const uint16_t n = static_cast<uint16_t>(values.size());
  memcpy(list.data(), &n, 2);
  for (double v : values) list.append(reinterpret_cast<const char*>(&v), sizeof v);
  return list;
}

// Builds a text list: a 2-byte count, then one 2-byte length per entry, then the entries back to
// back with no separators. An empty list is the 2-byte count alone, which is the stored length
// expected for an empty text list.
std::string TextList(const std::vector<std::string>& entries) {
  // The header is sized up front for the count and every entry length, so the length loop can
  // write into place before the entries are appended.
  std::string list(2 + 2 * entries.size(), '\0');
  const uint16_t n = static_cast<uint16_t>(entries.size());
  memcpy(list.data(), &n, 2);
  for (size_t i = 0; i < entries.size(); ++i) {
    const uint16_t l = static_cast<uint16_t>(entries[i].size());
    memcpy(list.data() + 2 + 2 * i, &l, 2);
  }
  // The entries follow all the lengths. For {"someone"} the list is 2 + 2 + 7 = 11 bytes.
  for (const std::string& e : entries) list += e;
  return list;
}

// A binary field declares the format of its bytes, as a link that describes it does.
void SetBytes(TWFIELD f, uint32_t record, uint32_t format, const std::string& bytes) {
  // Only a binary field is given a declared stream format before the value. A text field takes the
  // stream as it is.
  if (TWFieldGetType(f) == TWTYPE_BINARY) {
    ASSERT_EQ(TWFieldSetFormatStream(f, 0, 0, format), TWSUCCESS);
  }
  // The stream is built in the same format it is filled in, and then set as the value of the given
  // record of the field.
  flowcore::StreamData s(format);
  ASSERT_EQ(s.Set(format, bytes), TWSUCCESS);
  ASSERT_EQ(TWFieldSetStream(f, record, s.get()), TWSUCCESS);
}

// A record stream is whole records end to end, each odd one with its padding byte (the last
// one too); anything else is bytes.
TEST(OrdexCompositeStream, WholeRecordsEndToEnd) {
  // Each record declares 13 bytes and takes 14, so the stream is 28 bytes. The cases below cut it
  // to 27 or 15, or grow it to 29.
  const std::string two = TextRecords(2, 5);  // two records of 13 bytes, each padded
  const std::string shortForm("\x81\x04" "ab", 4);
  const std::string longForm("\x01\x00\x06\x00\x00\x00", 6);
  const struct {
    const char* what;
    std::string bytes;
    bool valid;
  } cases[] = {
      {"empty", "", false},
      {"padded records", two, true},
      {"the last padding byte missing", two.substr(0, two.size() - 1), false},
      {"a byte beyond the last record", two + '\0', false},
      {"a header cut short", two.substr(0, 15), false},
      {"two-byte header", shortForm, true},
      {"six-byte header", longForm + shortForm, true},
      {"a length below its header", std::string("\x01\x00\x02\x00\x00\x00", 6), false},
  };
  // Each case's name is attached to any failure, so a failing row can be found without a trace.
  for (const auto& k : cases) EXPECT_EQ(ordex::OrdexCheckCdStream(k.bytes), k.valid) << k.what;
}

// Runs every write test once per store engine named in the instantiation. A test whose engine the
// environment cannot use is skipped, not failed.
class OrdexWrite : public ::testing::TestWithParam<storetest::Engine> {
 protected:
  void SetUp() override {
    // A non-empty reason from Use means the engine is not available here; the skip message carries
    // that reason.
    if (std::string why = env_.Use(GetParam()); !why.empty()) GTEST_SKIP() << why;
    // people.odb starts with two Person documents, Ann aged 30 and Bob aged 40, which the key,
    // view and write-back tests below rely on.
    env_.MakeDatabase("people.odb", Person("Ann", 30) + Person("Bob", 40));
  }
  Env env_;
};

TEST_P(OrdexWrite, ValuesOfEveryKindBecomeItems) {
  // 60 records of 2108 bytes, even and so unpadded, make 126,480 bytes, which is over the 120,000
  // the assertion checks.
  const std::string bigRich = TextRecords(60, 2100);  // over 120,000 bytes of records
  ASSERT_GT(bigRich.size(), 120000u);
  const std::string longText(100000, 'x');
  // The string is 69,998 bytes of 'y' plus two more bytes, which is 70,000 in all. The stored text
  // under TruncPrec is expected to be 64,996 bytes.
  const std::string tooLong = std::string(69998, 'y') + "\xC3\xA9";  // 70,000 bytes
  std::vector<std::string> many;
  // Entries run from "e0" to "e19999", so TextList(many) is 2 + 40,000 + 108,890 = 148,892 bytes,
  // well past the 64,996 a cut list may keep.
  for (int i = 0; i < 20000; ++i) many.push_back("e" + std::to_string(i));
  struct Case {
    const char* what;
    const char* item;
    uint32_t type, format, flags;
    std::string value;
    uint32_t want;
    uint32_t storedType;  // GVTYPE_* expected; 0: no document stored
    size_t storedLength;  // bytes of the stored item (0: not checked)
  } cases[] = {
      {"rich text of over 120,000 bytes", "Body", TWTYPE_BINARY, TWSTREAMFMT_COMPOSITE, 0, bigRich,
       TWSUCCESS, GVTYPE_COMPOSITE, bigRich.size()},
      {"100,000 bytes of text into rich text", "Body", TWTYPE_TEXT, TWSTREAMFMT_NATIVE, 0, longText,
       TWSUCCESS, GVTYPE_COMPOSITE, 0},
      {"70,000 bytes into text", "Note", TWTYPE_TEXT, TWSTREAMFMT_NATIVE, 0, tooLong,
       TWFAIL_OVERFLOW, 0, 0},
      {"70,000 bytes into text, cut", "Note", TWTYPE_TEXT, TWSTREAMFMT_NATIVE, TWFIELDF_TRUNC_PREC,
       tooLong, TWSUCCESS, GVTYPE_TEXT, 64996},
      {"70,000 bytes into text, data cut only", "Note", TWTYPE_TEXT, TWSTREAMFMT_NATIVE,
       TWFIELDF_TRUNC_DATA, tooLong, TWFAIL_OVERFLOW, 0, 0},
      {"cut before a character it would split", "Note", TWTYPE_TEXT, TWSTREAMFMT_NATIVE,
       TWFIELDF_TRUNC_PREC, std::string(64995, 'y') + "\xC3\xA9zz", TWSUCCESS, GVTYPE_TEXT, 64995},
      {"valid record stream as blob", "Body", TWTYPE_BINARY, TWSTREAMFMT_BLOB, 0,
       TextRecords(2, 10), TWSUCCESS, GVTYPE_COMPOSITE, TextRecords(2, 10).size()},
      {"invalid record stream as blob", "Body", TWTYPE_BINARY, TWSTREAMFMT_BLOB, 0,
       std::string("\x85\xFF\x40\x00zz", 6), TWSUCCESS, GVTYPE_COMPOSITE, 0},
      {"empty text list", "Tags", TWTYPE_BINARY, TWSTREAMFMT_TEXT_LIST, 0, "", TWSUCCESS,
       GVTYPE_TEXT_LIST, 2},
      {"empty number list", "Scores", TWTYPE_BINARY, TWSTREAMFMT_NUMBER_LIST, 0, "", TWSUCCESS,
       GVTYPE_NUMBER_LIST, 4},
      {"long text list, cut to whole entries", "Tags", TWTYPE_BINARY, TWSTREAMFMT_TEXT_LIST,
       TWFIELDF_TRUNC_DATA, TextList(many), TWSUCCESS, GVTYPE_TEXT_LIST, 0},
      {"long text list", "Tags", TWTYPE_BINARY, TWSTREAMFMT_TEXT_LIST, 0, TextList(many),
       TWFAIL_OVERFLOW, 0, 0},
      // A number item takes a list of several values only under TruncData, and then whole.
      {"three numbers into a number", "Age", TWTYPE_BINARY, TWSTREAMFMT_NUMBER_LIST, 0,
       NumberList({1, 2, 3}), TWFAIL_OVERFLOW, 0, 0},
      {"three numbers into a number, data cut", "Age", TWTYPE_BINARY, TWSTREAMFMT_NUMBER_LIST,
       TWFIELDF_TRUNC_DATA, NumberList({1, 2, 3}), TWSUCCESS, GVTYPE_NUMBER_LIST, 28},
      {"one number into a number", "Age", TWTYPE_BINARY, TWSTREAMFMT_NUMBER_LIST, 0,
       NumberList({4}), TWSUCCESS, GVTYPE_NUMBER_LIST, 12},
  };
  int n = 0;
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    // Every case inserts a document under its own name (W1, W2 and so on), so the raw search
    // afterwards finds only that case's document among Ann and Bob.
    const std::string name = "W" + std::to_string(++n);
    Link link;
    // Each case uses a fresh link, so a failed insert in one case leaves nothing behind on the
    // connection for the next.
    link.On("people.odb").Num(TWTOKEN_MAP_NAME, 1);
    ASSERT_EQ(link.Connect(), TWSUCCESS);
    List list(1);
    twtest::SetValue(list.Add("Name", TWTYPE_TEXT), 1, name);
    TWFIELD f = list.Add(k.item, k.type);
    // The case's flags are set before the value, and they choose between refusing (0 or TruncData
    // for text) and cutting (TruncPrec for text, TruncData for lists).
    TWFieldSetFlags(f, k.flags);
    SetBytes(f, 1, k.format, k.value);
    uint32_t count = 0;
    // One record is inserted, starting at record 1. The returned status alone decides the case;
    // count is not checked here.
    EXPECT_EQ(link.c.Insert(list.get(), 1, 1, &count), k.want);
    link.c.Disconnect(0);
    Raw raw("people.odb");
    const auto notes = raw.Search("Name = '" + name + "'");
    // A stored type of zero marks a case that must fail, and the failed insert must leave no
    // document behind.
    if (k.storedType == 0) {
      EXPECT_TRUE(notes.empty());  // nothing of a failed record is stored
      continue;
    }
    ASSERT_EQ(notes.size(), 1u);
    GVDOC doc = 0;
    ASSERT_EQ(GVDocumentOpen(raw.get(), notes[0], GVOPEN_READONLY, &doc), 0u);
    uint32_t type = 0, items = 0, length = 0;
    ASSERT_EQ(GVItemGetInfo(doc, k.item, &type, &items, &length), 0u);
    EXPECT_EQ(type, k.storedType);
    // A stored length of zero means the length is not compared, either because it depends on how
    // the store splits the value or because it is checked below.
    if (k.storedLength != 0) {
      EXPECT_EQ(length, k.storedLength);
    }
    // Only the 100,000-byte text case matches here. It is stored as rich text, yet its text must
    // read back whole, at 100,000 bytes.
    if (k.value == longText) {
      uint32_t textLength = 0;
      EXPECT_EQ(GVItemGetLength(doc, k.item, 0, GVTYPE_TEXT, &textLength), 0u);
      EXPECT_EQ(textLength, 100000u);
    }
    // The over-120,000-byte rich text is expected to be stored in at least three items of that
    // name.
    if (k.value == bigRich) {
      EXPECT_GE(items, 3u);
    }
    // Exactly the case whose flags are TruncData alone with a text list, that is, the long list
    // cut to whole entries.
    if (k.flags == TWFIELDF_TRUNC_DATA && k.format == TWSTREAMFMT_TEXT_LIST) {
      EXPECT_LE(length, 64996u);
      const void* bytes = nullptr;
      uint32_t kind = 0, got = 0;
      ASSERT_EQ(GVItemGetPointer(doc, k.item, &kind, &bytes, &got), 0u);
      flowcore::StreamData s(TWSTREAMFMT_TEXT_LIST);
      ASSERT_EQ(
          s.Set(TWSTREAMFMT_TEXT_LIST, std::string_view(static_cast<const char*>(bytes), got)),
          TWSUCCESS);
      // More than 1,000 entries must survive the cut, so the list was cut short rather than
      // emptied.
      const uint32_t entries = TWTextListGetCount(s.get());
      EXPECT_GT(entries, 1000u);
      flowcore::StreamData last(TWSTREAMFMT_QMBCS);
      // Entries are fetched by 1-based index, so the index equal to the count is the last kept
      // entry.
      ASSERT_EQ(TWTextListFetch(s.get(), entries, 0, last.get(), nullptr, nullptr), TWSUCCESS);
      // The entries are in order from "e0", so the last kept entry matches many[entries - 1] only
      // if whole entries from the front were kept and no entry was cut partway.
      EXPECT_EQ(last.view(), many[entries - 1]);  // whole entries only
    }
    GVDocumentClose(doc, GVCLOSE_DISCARD);
  }
}

TEST_P(OrdexWrite, RichTextReadsBackAsItsRecords) {
  // 40 records of 3009 declared bytes, each padded to 3010, make 120,400 bytes that must come back
  // byte for byte, padding included.
  const std::string records = TextRecords(40, 3001);
  {
    Link link;
    link.On("people.odb").Num(TWTOKEN_MAP_NAME, 1);
    ASSERT_EQ(link.Connect(), TWSUCCESS);
    List list(1);
    twtest::SetValue(list.Add("Name", TWTYPE_TEXT), 1, "Rich");
    SetBytes(list.Add("Body", TWTYPE_BINARY), 1, TWSTREAMFMT_COMPOSITE, records);
    uint32_t count = 0;
    ASSERT_EQ(link.c.Insert(list.get(), 1, 1, &count), TWSUCCESS);
  }
  Link link;
  // The reading link selects only Body and only the document just written, so field 1 of the
  // result list is Body.
  link.On("people.odb").Str(TWTOKEN_CONDITION, "Name = 'Rich'").Names(TWTOKEN_FIELD_LIST, {"Body"});
  ASSERT_EQ(link.Connect(), TWSUCCESS);
  List list(1);
  uint32_t count = 0, n = 0;
  ASSERT_EQ(link.c.Select(TWNULLHANDLE, 1, list.get(), &count), TWSUCCESS);
  ASSERT_EQ(link.c.Fetch(list.get(), 1, 1, &n), TWSUCCESS);
  flowcore::StreamData body;
  ASSERT_EQ(TWFieldGetStream(list.Field(1), 1, 0, body.get(), nullptr), TWSUCCESS);
  // The composite read back must be the very records written, not a rendering of their text.
  EXPECT_EQ(body.view(), records);
}

TEST_P(OrdexWrite, EnforcedFormTakesRichTextIntoATextItem) {
  Link link;
  // With kEnforceForm the form's item types decide the result: Note takes the rich-text value as
  // plain text.
  link.On("people.odb").Num(TWTOKEN_MAP_NAME, 1).Num(ordex::kEnforceForm, 1);
  ASSERT_EQ(link.Connect(), TWSUCCESS);
  List list(1);
  twtest::SetValue(list.Add("Name", TWTYPE_TEXT), 1, "Enforced");
  // One record of six text bytes, all 'a' because it is record 0, is the whole value.
  SetBytes(list.Add("Note", TWTYPE_BINARY), 1, TWSTREAMFMT_COMPOSITE, TextRecords(1, 6));
  uint32_t count = 0;
  ASSERT_EQ(link.c.Insert(list.get(), 1, 1, &count), TWSUCCESS) << twtest::LogLast().text;
  link.c.Disconnect(0);
  Raw raw("people.odb");
  const auto notes = raw.Search("Name = 'Enforced'");
  ASSERT_EQ(notes.size(), 1u);
  // Only the record's text, "aaaaaa", lands in the text item. The record header and the zero bytes
  // are dropped.
  EXPECT_EQ(raw.Item(notes[0], "Note"), "aaaaaa");
  // No kTempItem item may be left on the stored document after the insert.
  EXPECT_EQ(raw.Item(notes[0], ordex::kTempItem), "<none>");
}

TEST_P(OrdexWrite, UpdateAndRemoveByKey) {
  Link link;
  link.On("people.odb").Num(TWTOKEN_MAP_NAME, 1);
  ASSERT_EQ(link.Connect(), TWSUCCESS);
  List list(1);
  TWFIELD key = list.Add("Name", TWTYPE_TEXT);
  TWFIELD age = list.Add("Age", TWTYPE_FLOAT);
  twtest::SetValue(key, 1, "Bob");
  twtest::SetValue(age, 1, "41");
  // No key and no condition would hit every document: refused.
  uint32_t count = 0;
  // No field is flagged as a key yet, so both calls are refused, and count must stay 0.
  EXPECT_EQ(link.c.Update(list.get(), 1, 1, &count), TWFAIL_KEY_COUNT_MISMATCH);
  EXPECT_EQ(link.c.Remove(list.get(), 1, 1, &count), TWFAIL_KEY_COUNT_MISMATCH);
  EXPECT_EQ(count, 0u);
  // With Name as the key, the update finds Bob's document by name and sets his Age to 41.
  TWFieldSetFlags(key, TWFIELDF_KEY);
  ASSERT_EQ(link.c.Update(list.get(), 1, 1, &count), TWSUCCESS);
  EXPECT_EQ(count, 1u);
  {
    Raw raw("people.odb");
    // The update changed Bob's document in place and made no new one: there are still two Person
    // documents.
    EXPECT_EQ(raw.Search("Age = 41").size(), 1u);
    EXPECT_EQ(raw.Search("Form = 'Person'").size(), 2u);
  }
  count = 0;
  // The same list, still keyed on Bob, now removes his document, leaving Ann as the only Person.
  ASSERT_EQ(link.c.Remove(list.get(), 1, 1, &count), TWSUCCESS);
  EXPECT_EQ(count, 1u);
  // A View that names no view leaves the key fields to a formula.
  Link misnamed;
  // The view named by kView does not exist in the database, yet the keyed update still reaches
  // Ann.
  misnamed.On("people.odb").Num(TWTOKEN_MAP_NAME, 1).Str(ordex::kView, "NoSuchView");
  ASSERT_EQ(misnamed.Connect(), TWSUCCESS);
  twtest::SetValue(key, 1, "Ann");
  twtest::SetValue(age, 1, "35");
  count = 0;
  ASSERT_EQ(misnamed.c.Update(list.get(), 1, 1, &count), TWSUCCESS);
  EXPECT_EQ(count, 1u);
  misnamed.c.Disconnect(0);
  {
    Raw raw("people.odb");
    EXPECT_EQ(raw.Search("Name = 'Ann' & Age = 35").size(), 1u);
  }
  // By view.
  Link byView;
  byView.On("people.odb").Num(TWTOKEN_MAP_NAME, 1).Str(ordex::kView, "ByName");
  ASSERT_EQ(byView.Connect(), TWSUCCESS);
  // The key is given as "ann" in lower case, and through the ByName view it still reaches Ann's
  // document: count must be 1.
  twtest::SetValue(key, 1, "ann");
  twtest::SetValue(age, 1, "31");
  count = 0;
  ASSERT_EQ(byView.c.Update(list.get(), 1, 1, &count), TWSUCCESS);
  EXPECT_EQ(count, 1u);
  // The first link stayed connected throughout while the other two links updated the same
  // database.
  link.c.Disconnect(0);
  byView.c.Disconnect(0);
  Raw raw("people.odb");
  // Only Ann is left after Bob's removal, and her age is the last one written, 31.
  EXPECT_EQ(raw.Search("Form = 'Person'").size(), 1u);
  EXPECT_EQ(raw.Search("Age = 31").size(), 1u);
}

TEST_P(OrdexWrite, WriteBackDiscardsADocumentWhoseWritingFailed) {
  Link link;
  link.On("people.odb")
      .Num(TWTOKEN_WRITEBACK, 1)
      .Num(TWTOKEN_MAP_NAME, 1)
      .Names(TWTOKEN_FIELD_LIST, {"Name", "Note"})
      .Names(TWTOKEN_ORDER_LIST, {"Name"});
  ASSERT_EQ(link.Connect(), TWSUCCESS);
  List list(2);
  uint32_t count = 0, n = 0;
  // Under write-back an update changes the current fetched document, so before any fetch there is
  // nothing to update.
  EXPECT_EQ(link.c.Update(list.get(), 1, 1, &count), TWFAIL_NO_WRITEBACK);
  ASSERT_EQ(link.c.Select(TWNULLHANDLE, 1, list.get(), &count), TWSUCCESS);
  // The order list sorts by Name, so the first fetch yields Ann.
  ASSERT_EQ(link.c.Fetch(list.get(), 1, 1, &n), TWSUCCESS);  // Ann
  // A write-back update covers exactly one record; asking for two is refused.
  EXPECT_EQ(link.c.Update(list.get(), 1, 2, &count), TWFAIL_WRITEBACK_COUNT);
  List changes(1);
  twtest::SetValue(changes.Add("Name", TWTYPE_TEXT), 1, "Changed");
  twtest::SetValue(changes.Add("Note", TWTYPE_TEXT), 1, std::string(70000, 'n'));
  // A 70,000-byte note overflows the text item, so Ann's document is not written, and nothing in
  // it may be stored later.
  EXPECT_EQ(link.c.Update(changes.get(), 1, 1, &count), TWFAIL_OVERFLOW);
  // Moving on to Bob closes Ann's document, and the failed changes go with it: Ann keeps her name.
  ASSERT_EQ(link.c.Fetch(list.get(), 1, 1, &n), TWSUCCESS);  // Bob: Ann is closed
  List good(1);
  twtest::SetValue(good.Add("Name", TWTYPE_TEXT), 1, "Robert");
  twtest::SetValue(good.Add("Note", TWTYPE_TEXT), 1, "ok");
  count = 0;
  // A write-back update after a failed one still works on the newly fetched document.
  ASSERT_EQ(link.c.Update(good.get(), 1, 1, &count), TWSUCCESS);
  EXPECT_EQ(count, 1u);
  link.c.Disconnect(0);
  Raw raw("people.odb");
  // Ann's document still exists under her own name, and Bob's now carries both new values.
  EXPECT_EQ(raw.Search("Name = 'Changed'").size(), 0u);
  EXPECT_EQ(raw.Search("Name = 'Ann'").size(), 1u);
  EXPECT_EQ(raw.Search("Name = 'Robert' & Note = 'ok'").size(), 1u);
}

// The last document updated in place is stored when its result ends, however it ends; a store
// that fails there is answered, not lost.
TEST_P(OrdexWrite, TheLastDocumentUpdatedInPlaceIsStoredWhenItsResultEnds) {
  // Three ways a result can end are each tried against a document left pending by a write-back
  // update.
  const struct {
    const char* what;
    std::function<uint32_t(Link&)> end;
  } enders[] = {
      {"disconnect", [](Link& l) { return l.c.Disconnect(0); }},
      {"reset", [](Link& l) { return l.c.Action(TWACTION_RESET); }},
      {"a new result",
       [](Link& l) {
         uint32_t count = 0;
         return l.c.Execute(nullptr, TWNULLHANDLE, &count);
       }},
  };
  int round = 0;
  // Six rounds in all: each way of ending with the document intact, then each with it deleted
  // between the update and the end.
  for (const bool goneMeanwhile : {false, true}) {
    for (const auto& k : enders) {
      SCOPED_TRACE(std::string(k.what) + (goneMeanwhile ? ", removed meanwhile" : ""));
      // Each round gets a fresh database from ends1.odb to ends6.odb, so no round sees another
      // round's note.
      const std::string db = "ends" + std::to_string(++round) + ".odb";
      env_.MakeDatabase(db, Person("Ann", 30));
      Link link;
      link.On(db)
          .Num(TWTOKEN_WRITEBACK, 1)
          .Num(TWTOKEN_MAP_NAME, 1)
          .Names(TWTOKEN_FIELD_LIST, {"Name", "Note"});
      ASSERT_EQ(link.Connect(), TWSUCCESS);
      List list(1);
      uint32_t count = 0, n = 0;
      ASSERT_EQ(link.c.Execute(nullptr, list.get(), &count), TWSUCCESS);
      ASSERT_EQ(link.c.Fetch(list.get(), 1, 1, &n), TWSUCCESS);
      List changes(1);
      twtest::SetValue(changes.Add("Note", TWTYPE_TEXT), 1, "changed");
      ASSERT_EQ(link.c.Update(changes.get(), 1, 1, &count), TWSUCCESS);
      // The Person document is deleted by the raw API behind the link's back, so the pending store
      // has no document to write.
      if (goneMeanwhile) {
        Raw raw(db);
        for (const GVNOTEID note : raw.Search("Form = 'Person'"))
          ASSERT_EQ(GVDocumentDelete(raw.get(), note, 0), 0u);
      }
      // The failed store is reported by the call that ends the result, as an external failure
      // whose logged text names the missing entry.
      EXPECT_EQ(k.end(link), goneMeanwhile ? TWFAIL_EXTERNAL : TWSUCCESS);
      if (goneMeanwhile) {
        EXPECT_NE(twtest::LogLast().text.find("No such entry"), std::string::npos);
      }
      // Once the failure has been reported, a later disconnect still succeeds.
      EXPECT_EQ(link.c.Disconnect(0), TWSUCCESS);
      Raw raw(db);
      // The note is stored only when the document still exists at the end.
      EXPECT_EQ(raw.Search("Note = 'changed'").size(), goneMeanwhile ? 0u : 1u);
    }
  }
}

TEST_P(OrdexWrite, MailWithItsFormIsSentNotStored) {
  Link link;
  // kInsertMail sends each inserted record as mail of the Memo form, and kMailEmbedForm embeds
  // that form in the mail.
  link.On("people.odb", "Memo")
      .Num(TWTOKEN_MAP_NAME, 1)
      .Num(ordex::kInsertMail, 1)
      .Num(ordex::kMailEmbedForm, 1);
  ASSERT_EQ(link.Connect(), TWSUCCESS);
  List list(1);
  // SendTo is given as a text list of one entry.
  SetBytes(list.Add("SendTo", TWTYPE_BINARY), 1, TWSTREAMFMT_TEXT_LIST, TextList({"someone"}));
  twtest::SetValue(list.Add("Subject", TWTYPE_TEXT), 1, "hello");
  uint32_t count = 0;
  ASSERT_EQ(link.c.Insert(list.get(), 1, 1, &count), TWSUCCESS) << twtest::LogLast().text;
  EXPECT_EQ(count, 1u);
  link.c.Disconnect(0);
  {
    Raw raw("people.odb");
    // A sent mail leaves no Memo document in the target database.
    EXPECT_TRUE(raw.Search("Form = 'Memo'").empty());
  }
  // The mail is found in the spool database, opened with Raw::kLocal, and its Form and
  // $EmbeddedForm items both name Memo.
  Raw spool("mailspool.odb", Raw::kLocal);  // the spool is always the local server's
  const auto mails = spool.Search("Subject = 'hello'");
  ASSERT_EQ(mails.size(), 1u);
  EXPECT_EQ(spool.Item(mails[0], "Form"), "Memo");
  EXPECT_EQ(spool.Item(mails[0], "$EmbeddedForm"), "Memo");
}

TEST_P(OrdexWrite, FormsAndViewsAreCreatedAndDropped) {
  Link link;
  // The table name Order is taken as the form and the index name ByNumber as the view, and neither
  // exists yet.
  link.On("people.odb", "Order").Str(TWTOKEN_INDEX, "ByNumber").Num(TWTOKEN_MAP_NAME, 1);
  ASSERT_EQ(link.Connect(), TWSUCCESS);
  List fields(1);
  TWFIELD number = fields.Add("Number", TWTYPE_INT);
  TWFieldSetFlags(number, TWFIELDF_KEY);
  // Text with a width of 100 becomes a text field; Long, given no width, becomes rich text, as the
  // expected field types below show.
  TWFieldSetFormatStream(fields.Add("Text", TWTYPE_TEXT), 0, 100, TWSTREAMFMT_NATIVE);
  fields.Add("Long", TWTYPE_TEXT);
  TWFieldSetFormatStream(fields.Add("List", TWTYPE_BINARY), 0, 0, TWSTREAMFMT_TEXT_LIST);
  fields.Add("When", TWTYPE_DATETIME);
  uint32_t count = 0;
  // An insert into a form that does not exist is refused as invalid metadata.
  EXPECT_EQ(link.c.Insert(fields.get(), 1, 1, &count), TWFAIL_INVALID_METADATA);
  ASSERT_EQ(link.c.Create(TWOBJECT_METADATA, fields.get()), TWSUCCESS) << twtest::LogLast().text;
  // Creating the same form or view a second time is refused as a duplicate and changes nothing.
  EXPECT_EQ(link.c.Create(TWOBJECT_METADATA, fields.get()), TWFAIL_DUPLICATE);
  // The view is created from the same field list; Number is flagged as the key.
  ASSERT_EQ(link.c.Create(TWOBJECT_INDEX, fields.get()), TWSUCCESS) << twtest::LogLast().text;
  EXPECT_EQ(link.c.Create(TWOBJECT_INDEX, fields.get()), TWFAIL_DUPLICATE);
  twtest::SetValue(number, 1, "7");
  TWFieldSetFlags(number, TWFIELDF_KEY | TWFIELDF_TRUNC_PREC);
  ASSERT_EQ(link.c.Insert(fields.get(), 1, 1, &count), TWSUCCESS) << twtest::LogLast().text;
  {
    Raw raw("people.odb");
    GVFieldInfo info{};
    const GVNOTEID form = GVFormLocateByName(raw.get(), "Order");
    ASSERT_NE(form, 0u);
    // The expected mapping is an int to a number, text with a width to text, text without one to
    // rich text, a text-list stream to a text list, and a date-time to a time.
    struct Want {
      const char* name;
      uint32_t type;
    } want[] = {{"Number", GVTYPE_NUMBER},
                {"Text", GVTYPE_TEXT},
                {"Long", GVTYPE_COMPOSITE},
                {"List", GVTYPE_TEXT_LIST},
                {"When", GVTYPE_TIME}};
    for (const Want& w : want) {
      ASSERT_EQ(GVFieldFetch(raw.get(), form, w.name, &info), 0u) << w.name;
      EXPECT_EQ(info.itemType, w.type) << w.name;
    }
    EXPECT_NE(GVViewLocateByName(raw.get(), "ByNumber"), 0u);
    EXPECT_EQ(raw.Search("Form = 'Order' & Number = 7").size(), 1u);
  }
  // Dropping a view that is already gone fails in the store, while dropping the form a second time
  // fails as invalid metadata.
  ASSERT_EQ(link.c.Drop(TWOBJECT_INDEX), TWSUCCESS);
  EXPECT_EQ(link.c.Drop(TWOBJECT_INDEX), TWFAIL_EXTERNAL);
  ASSERT_EQ(link.c.Drop(TWOBJECT_METADATA), TWSUCCESS);
  EXPECT_EQ(link.c.Drop(TWOBJECT_METADATA), TWFAIL_INVALID_METADATA);
  // A database cannot be dropped while this link is connected to it.
  EXPECT_EQ(link.c.Drop(TWOBJECT_DATABASE), TWFAIL_CONNECTED);
  // A field name the design cannot hold stops the creation.
  List bad(1);
  // A field name that begins with a digit is refused, and the form is not created.
  bad.Add("1st", TWTYPE_TEXT);
  EXPECT_EQ(link.c.Create(TWOBJECT_METADATA, bad.get()), TWFAIL_INVALID_FIELDNAME);
  link.c.Disconnect(0);
  // Databases.
  Link fresh;
  // The form name is empty, and the database is created by the link before any connection.
  fresh.On("fresh.odb", "");
  ASSERT_EQ(fresh.c.Create(TWOBJECT_DATABASE, TWNULLHANDLE), TWSUCCESS);
  ASSERT_EQ(fresh.Connect(), TWSUCCESS);
  fresh.c.Disconnect(0);
  ASSERT_EQ(fresh.c.Drop(TWOBJECT_DATABASE), TWSUCCESS);
  // After the drop the database no longer exists, so a plain connect fails; with kCreateDatabase
  // set, connecting creates it again.
  EXPECT_EQ(fresh.Connect(), TWFAIL_EXTERNAL);
  fresh.Num(ordex::kCreateDatabase, 1);
  EXPECT_EQ(fresh.Connect(), TWSUCCESS);
}

// ---------------------------------------------------------------- extra fields ----------

std::string Hex(const std::string& bytes) {
  // Two lower-case hex digits per byte, high nibble first: a byte of 0xAB becomes "ab". This is
  // the form Unid() is compared in.
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

// Runs the extra-field tests once per store engine, on a threads database and an empty copy
// database made anew for each test.
class OrdexExtras : public ::testing::TestWithParam<storetest::Engine> {
 protected:
  void SetUp() override {
    if (std::string why = env_.Use(GetParam()); !why.empty()) GTEST_SKIP() << why;
    // A, with A1 beneath it and A1a beneath that; B; A and B attach files of one name.
    env_.MakeDatabase("threads.odb", Topic(1, "A", 0, "QUFB") + Topic(2, "A1", 1) +
                                         Topic(3, "A1a", 2) + Topic(4, "B", 0, "QkJC"));
    // copy.odb starts empty and receives what a source link reads from threads.odb.
    env_.MakeDatabase("copy.odb");
  }
  Env env_;
};

TEST_P(OrdexExtras, HierarchyFilesAndIdentitiesPassBetweenTwoLinks) {
  Link source;
  // The source reads through the Threads view, carrying hierarchy, attached files and identities
  // as extra fields.
  source.On("threads.odb", "Topic")
      .Str(ordex::kView, "Threads")
      .Num(ordex::kCopyHierarchy, 1)
      .Num(ordex::kCopyFile, 1)
      .Num(ordex::kLoadUnid, 1);
  Link dest(0x00010002);  // another link of the same library
  dest.On("copy.odb", "Topic");
  ASSERT_EQ(source.Connect(), TWSUCCESS);
  ASSERT_EQ(dest.Connect(), TWSUCCESS);
  List list(4);
  uint32_t count = 0;
  ASSERT_EQ(source.c.Execute(nullptr, list.get(), &count), TWSUCCESS) << twtest::LogLast().text;
  // The source offers four fields, so the destination receives Subject plus the three extra fields
  // with each record.
  ASSERT_EQ(list.count(), 4u);  // Subject, UNID, TWXHIER, TWXFILE
  uint32_t moved = 0;
  for (;;) {
    uint32_t n = 0;
    // Up to four records are asked for on each fetch, and only the end of data stops the loop.
    const uint32_t st = source.c.Fetch(list.get(), 1, 4, &n);
    if (st == TWFAIL_END_OF_DATA) break;
    ASSERT_EQ(st, TWSUCCESS) << twtest::LogLast().text;
    // While a record holds open handles in its extra fields, each fetch returns a single record,
    // which is inserted before the next fetch.
    EXPECT_EQ(n, 1u);  // one record per fetch while the handles are in the record
    uint32_t stored = 0;
    ASSERT_EQ(dest.c.Insert(list.get(), 1, n, &stored), TWSUCCESS) << twtest::LogLast().text;
    moved += n;
  }
  // Only A and B pass through the loop; A1 and A1a reach copy.odb with A through its hierarchy
  // field, making four documents.
  EXPECT_EQ(moved, 2u);  // A and B; the responses came with A
  dest.c.Disconnect(0);
  source.c.Disconnect(0);

  Raw raw("copy.odb");
  std::map<std::string, GVNOTEID> bySubject;
  // Documents are keyed by subject so each one can be found again whatever its note id is in the
  // copy.
  for (GVNOTEID note : raw.Search("Form = 'Topic'")) bySubject[raw.Item(note, "Subject")] = note;
  ASSERT_EQ(bySubject.size(), 4u);
  // Yields the 16 bytes of the property, or an empty string when the document has no such
  // property.
  auto unidOf = [&](GVNOTEID note, uint32_t property) {
    GVDOC doc = 0;
    EXPECT_EQ(GVDocumentOpen(raw.get(), note, GVOPEN_READONLY, &doc), 0u);
    std::string bytes(16, '\0');
    if (GVDocumentGetProperty(doc, property, bytes.data()) != 0) bytes.clear();
    GVDocumentClose(doc, GVCLOSE_DISCARD);
    return bytes;
  };
  // A keeps the identity it had in threads.odb, because the source read identities with kLoadUnid.
  EXPECT_EQ(Hex(unidOf(bySubject["A"], GVDOCPROP_UNID)), Unid(1));  // identity kept
  // Each response's parent is the copied identity of the document above it, so the thread shape
  // survives the copy.
  EXPECT_EQ(unidOf(bySubject["A1"], GVDOCPROP_PARENT), unidOf(bySubject["A"], GVDOCPROP_UNID));
  EXPECT_EQ(unidOf(bySubject["A1a"], GVDOCPROP_PARENT), unidOf(bySubject["A1"], GVDOCPROP_UNID));
  // B is a top document, so it has no parent property at all.
  EXPECT_EQ(unidOf(bySubject["B"], GVDOCPROP_PARENT), "");
  // Each document kept its own file of the shared name.
  for (auto [subject, data] : {std::pair{"A", "AAA"}, std::pair{"B", "BBB"}}) {
    // Both documents attach a file named same.txt, and each must extract to its own contents,
    // "AAA" for A and "BBB" for B.
    GVDOC doc = 0;
    ASSERT_EQ(GVDocumentOpen(raw.get(), bySubject[subject], GVOPEN_READONLY, &doc), 0u);
    const std::string out = env_ / (std::string(subject) + ".out");
    ASSERT_EQ(GVAttachmentExtract(doc, "same.txt", out.c_str()), 0u) << subject;
    EXPECT_EQ(twtest::ReadFile(out), data);
    GVDocumentClose(doc, GVCLOSE_DISCARD);
  }
}

TEST_P(OrdexExtras, FilesOfOneNameGoIntoFoldersOfTheirDocuments) {
  Link link;
  // The files folder is created first, so the link writes attachments into an existing directory.
  const std::string files = env_ / "files";
  std::filesystem::create_directories(files);
  // kLoadFile writes each document's attachments to disk under kFilePath, and kLoadRef adds the
  // parent reference; the condition keeps only the top documents A and B.
  link.On("threads.odb", "Topic")
      .Num(ordex::kLoadFile, 1)
      .Num(ordex::kLoadRef, 1)
      .Str(ordex::kFilePath, files)
      .Str(TWTOKEN_CONDITION, "Subject = 'A' | Subject = 'B'");
  ASSERT_EQ(link.Connect(), TWSUCCESS);
  List list(1);
  uint32_t count = 0;
  ASSERT_EQ(link.c.Select(TWNULLHANDLE, 1, list.get(), &count), TWSUCCESS);
  std::vector<std::string> contents;
  for (;;) {
    uint32_t n = 0;
    // Any status other than success ends the loop, including the end of data.
    if (link.c.Fetch(list.get(), 1, 1, &n) != TWSUCCESS) break;
    flowcore::StreamData paths;
    // Field 3 is a text list of the paths written for the current document, and each document here
    // has exactly one.
    ASSERT_EQ(TWFieldGetStream(list.Field(3), 1, 0, paths.get(), nullptr), TWSUCCESS);
    ASSERT_EQ(TWTextListGetCount(paths.get()), 1u);
    flowcore::StreamData path(TWSTREAMFMT_NATIVE);
    ASSERT_EQ(TWTextListFetch(paths.get(), 1, TWSTREAMFMT_NATIVE, path.get(), nullptr, nullptr),
              TWSUCCESS);
    // rfind with a start of 0 tests for a prefix: every path lies inside the files folder.
    EXPECT_EQ(std::string(path.view()).rfind(files + "/", 0), 0u);
    contents.push_back(twtest::ReadFile(std::string(path.view())));
    // Field 2 is the parent reference, which is null for a top document.
    EXPECT_TRUE(TWFieldIsNull(list.Field(2), 1));  // top documents have no parent
  }
  // Sorting makes the check independent of the order in which A and B are fetched.
  std::sort(contents.begin(), contents.end());
  EXPECT_EQ(contents, (std::vector<std::string>{"AAA", "BBB"}));
}

TEST_P(OrdexExtras, ReferenceAndIdentityMakeAResponse) {
  Link dest(0x00010002);
  // The destination writes into threads.odb itself, so the reference can point at Topic documents
  // already there.
  dest.On("threads.odb", "Topic").Num(TWTOKEN_MAP_NAME, 1);
  ASSERT_EQ(dest.Connect(), TWSUCCESS);
  List list(1);
  twtest::SetValue(list.Add("Subject", TWTYPE_TEXT), 1, "reply");
  // Turns two hex digits into one byte, so "0a" becomes the byte 10. It undoes Hex for the Unid
  // strings.
  auto bytes = [](const std::string& hex) {
    std::string out;
    for (size_t i = 0; i < hex.size(); i += 2)
      out += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    return out;
  };
  // Extra fields as another Ordex link reads them: marked with the library's link code.
  for (auto [name, unid] : {std::pair{"REF", 4}, std::pair{"UNID", 9}}) {
    // The virtual code marks REF and UNID as extra fields from another Ordex link, not as items of
    // the form.
    TWFIELD f = list.Add(name, TWTYPE_BINARY);
    ASSERT_EQ(TWFieldSetVirtualCode(f, 0x00010000), TWSUCCESS);
    SetBytes(f, 1, TWSTREAMFMT_BLOB, bytes(Unid(unid)));
  }
  uint32_t count = 0;
  // The insert takes REF as the new document's parent and UNID as its identity.
  ASSERT_EQ(dest.c.Insert(list.get(), 1, 1, &count), TWSUCCESS) << twtest::LogLast().text;
  dest.c.Disconnect(0);
  Raw raw("threads.odb");
  const auto notes = raw.Search("Subject = 'reply'");
  ASSERT_EQ(notes.size(), 1u);
  GVDOC doc = 0;
  ASSERT_EQ(GVDocumentOpen(raw.get(), notes[0], GVOPEN_READONLY, &doc), 0u);
  std::string parent(16, '\0'), unid(16, '\0');
  EXPECT_EQ(GVDocumentGetProperty(doc, GVDOCPROP_PARENT, parent.data()), 0u);
  EXPECT_EQ(GVDocumentGetProperty(doc, GVDOCPROP_UNID, unid.data()), 0u);
  GVDocumentClose(doc, GVCLOSE_DISCARD);
  EXPECT_EQ(Hex(parent), Unid(4));
  EXPECT_EQ(Hex(unid), Unid(9));
}

// Nothing of a record is lost on its way into a document, inserted or updated by key: a field
// the form lacks fails the mapping, a text where an identity belongs is a type mismatch, and a
// field marked as an Ordex link's that is no extra field is invalid. No document is made or
// changed.
TEST_P(OrdexExtras, AFieldWithoutAPlaceIsRefusedNotDropped) {
  // Every case is tried as an insert of a new subject and as a keyed update of A, and each must
  // fail with a count of 0.
  const struct {
    const char* what;
    const char* name;
    uint32_t virtualCode;
    bool mapName;
    uint32_t want;
  } cases[] = {
      {"a field the form lacks", "Bogus", 0, true, TWFAIL_MERGE_FIELD},
      {"a field beyond the form's", "Bogus", 0, false, TWFAIL_INVALID_FIELD},
      {"a text as the identity", "UNID", 0x00010000, true, TWFAIL_TYPE_MISMATCH},
      {"a text as the parent", "REF", 0x00010000, true, TWFAIL_TYPE_MISMATCH},
      {"an unknown extra field", "Bogus", 0x00010000, true, TWFAIL_INVALID_FIELD},
  };
  for (const auto& k : cases) {
    for (const bool update : {false, true}) {
      SCOPED_TRACE(std::string(k.what) + (update ? ", update" : ", insert"));
      Link dest(0x00010002);
      // Without name mapping, a field past the form's fields is invalid rather than a failed
      // merge.
      dest.On("threads.odb", "Topic").Num(TWTOKEN_MAP_NAME, k.mapName ? 1 : 0);
      ASSERT_EQ(dest.Connect(), TWSUCCESS);
      List list(1);
      TWFIELD subject = list.Add("Subject", TWTYPE_TEXT);
      // The update keys on Subject "A", an existing document, so a failed update would have
      // something to change.
      twtest::SetValue(subject, 1, update ? "A" : "new");
      if (update) {
        ASSERT_EQ(TWFieldSetFlags(subject, TWFIELDF_KEY), TWSUCCESS);
      }
      TWFIELD f = list.Add(k.name, TWTYPE_TEXT);
      if (k.virtualCode != 0) {
        ASSERT_EQ(TWFieldSetVirtualCode(f, k.virtualCode), TWSUCCESS);
      }
      // A 16-character text string given where the identity or the parent belongs is still text,
      // and so a type mismatch.
      twtest::SetValue(f, 1, "0123456789abcdef");
      uint32_t count = 0;
      EXPECT_EQ(update ? dest.c.Update(list.get(), 1, 1, &count)
                       : dest.c.Insert(list.get(), 1, 1, &count),
                k.want);
      EXPECT_EQ(count, 0u);
    }
  }
  // After all ten attempts threads.odb still holds its four topics, none named new.
  Raw raw("threads.odb");
  EXPECT_EQ(raw.Search("Form = 'Topic'").size(), 4u);
  EXPECT_TRUE(raw.Search("Subject = 'new'").empty());
  const auto a = raw.Search("Subject = 'A'");
  ASSERT_EQ(a.size(), 1u);
  GVDOC doc = 0;
  ASSERT_EQ(GVDocumentOpen(raw.get(), a[0], GVOPEN_READONLY, &doc), 0u);
  std::string parent(16, '\0'), unid(16, '\0');
  // A is still not a response, still carries identity 1, and has no Bogus item, so the failed
  // updates left it untouched.
  EXPECT_NE(GVDocumentGetProperty(doc, GVDOCPROP_PARENT, parent.data()), 0u);  // still no response
  EXPECT_EQ(GVDocumentGetProperty(doc, GVDOCPROP_UNID, unid.data()), 0u);
  EXPECT_EQ(Hex(unid), Unid(1));
  uint32_t type = 0, items = 0, length = 0;
  EXPECT_NE(GVItemGetInfo(doc, "Bogus", &type, &items, &length), 0u);
  GVDocumentClose(doc, GVCLOSE_DISCARD);
}

// Reading a view's cells opens no document: the hierarchy field, which names the current
// document, is refused by the Plexa API with its own text.
TEST_P(OrdexExtras, TheHierarchyOfAViewsCellsIsThePlexaFailure) {
  // With kFetchViewData the values come from the view's cells, and no document is open for the
  // hierarchy field to name.
  Link source;
  source.On("threads.odb", "Topic")
      .Str(ordex::kView, "Threads")
      .Num(ordex::kFetchViewData, 1)
      .Num(ordex::kCopyHierarchy, 1);
  ASSERT_EQ(source.Connect(), TWSUCCESS);
  List list(1);
  uint32_t count = 0, n = 0;
  ASSERT_EQ(source.c.Execute(nullptr, list.get(), &count), TWSUCCESS) << twtest::LogLast().text;
  // The fetch fails as an external failure, and the log keeps the store's own invalid-handle code.
  EXPECT_EQ(source.c.Fetch(list.get(), 1, 1, &n), TWFAIL_EXTERNAL);
  EXPECT_EQ(twtest::LogLast().externalCode, GVERR_INVALID_HANDLE);
}

TEST_P(OrdexExtras, AHandleNoLongerOpenIsRefused) {
  // Both cases write into the empty copy.odb, so a failed insert must leave it empty.
  Link dest(0x00010002);
  dest.On("copy.odb", "Topic").Num(TWTOKEN_MAP_NAME, 1);
  ASSERT_EQ(dest.Connect(), TWSUCCESS);
  // The values are handles a source link would have put in TWXFILE and TWXHIER, but no link holds
  // them open now.
  struct Case {
    const char* name;
    std::string value;
  } cases[] = {{"TWXFILE", std::string("\xEF\xBE\x00\x00", 4)},
               {"TWXHIER", std::string("\xEF\xBE\x00\x00\x02\x00\x00\x00", 8)}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    List list(1);
    // The Subject names the case, so either document, had it been stored, could be told apart.
    twtest::SetValue(list.Add("Subject", TWTYPE_TEXT), 1, k.name);
    TWFIELD f = list.Add(k.name, TWTYPE_BINARY);
    TWFieldSetVirtualCode(f, 0x00010000);
    SetBytes(f, 1, TWSTREAMFMT_BLOB, k.value);
    uint32_t count = 0;
    // Each insert is refused as a bad virtual value, and count stays 0.
    EXPECT_EQ(dest.c.Insert(list.get(), 1, 1, &count), TWFAIL_VIRTUAL_VALUE);
    EXPECT_EQ(count, 0u);
  }
  dest.c.Disconnect(0);
  Raw raw("copy.odb");
  EXPECT_TRUE(raw.Search("Form = 'Topic'").empty());
}

TEST_P(OrdexExtras, AttachmentNamesLeavingTheFolderAreRefused) {
  {
    // A document with an attachment named escape.txt is made through the raw API, which accepts
    // that name.
    Raw raw("threads.odb");
    GVDOC doc = 0;
    ASSERT_EQ(GVDocumentCreate(raw.get(), 0, &doc), 0u);
    ASSERT_EQ(GVItemPut(doc, "Form", 0, 0, GVTYPE_TEXT, "Topic", 0), 0u);
    ASSERT_EQ(GVItemPut(doc, "Subject", 0, 0, GVTYPE_TEXT, "evil", 0), 0u);
    const std::string file = env_ / "x.txt";
    twtest::WriteFile(file, "x");
    ASSERT_EQ(GVAttachmentAttach(doc, file.c_str(), "escape.txt", 0, 0), 0u);
    ASSERT_EQ(GVDocumentClose(doc, 0), 0u);
  }
  // Written by another program: the API itself never takes such a name.
  env_.Query("threads.odb", "UPDATE attachment SET name = '../escape.txt'");
  // The files folder exists, so the only place the file could land outside it is the directory
  // above.
  const std::string files = env_ / "files";
  std::filesystem::create_directories(files);
  Link link;
  // Only the document named evil is read, with its attachments written under the files folder.
  link.On("threads.odb", "Topic")
      .Num(ordex::kLoadFile, 1)
      .Str(ordex::kFilePath, files)
      .Str(TWTOKEN_CONDITION, "Subject = 'evil'");
  ASSERT_EQ(link.Connect(), TWSUCCESS);
  List list(1);
  uint32_t count = 0, n = 0;
  ASSERT_EQ(link.c.Select(TWNULLHANDLE, 1, list.get(), &count), TWSUCCESS);
  // Fetching the document whose stored attachment name climbs out of the folder is refused as a
  // bad virtual value.
  EXPECT_EQ(link.c.Fetch(list.get(), 1, 1, &n), TWFAIL_VIRTUAL_VALUE);
  // No file is written, neither where the name points nor inside the files folder.
  EXPECT_FALSE(std::filesystem::exists(env_ / "escape.txt"));
  EXPECT_FALSE(std::filesystem::exists(files + "/escape.txt"));
}

// Both suites run on SQLite and on Postgres, and EngineName gives each instance its name.
INSTANTIATE_TEST_SUITE_P(Stores, OrdexWrite,
                         ::testing::Values(storetest::Engine::kSqlite,
                                           storetest::Engine::kPostgres),
                         storetest::EngineName);
INSTANTIATE_TEST_SUITE_P(Stores, OrdexExtras,
                         ::testing::Values(storetest::Engine::kSqlite,
                                           storetest::Engine::kPostgres),
                         storetest::EngineName);

}  // namespace
