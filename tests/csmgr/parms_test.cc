// GetDescription and PutDescription of the control store against real databases: fields
// gathered whole into field records, link names turned into ids, records stored back, and
// every truncated or lying record list refused.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "access_fixture.h"
#include "csmgr_wire.h"
#include "getparm.h"
#include "putparm.h"
#include "tw/coding.h"
#include "twconst.h"

namespace {

using csmgrtest::AccessTest;
using twtest::TextList;
using namespace tw::csmgr;

// One field record: its kind, format and token words, then the data bytes that follow the record's
// 16-byte head.
struct Record {
  uint32_t kind, format, token;
  std::string data;
};

// Decodes a record list from its first byte; fails the test on a malformed list.
std::vector<Record> Decode(std::string_view bytes, bool* ended) {
  std::vector<Record> out;
  *ended = false;
  size_t off = 0;
  // The loop runs only while a whole head remains. A list that runs out before a token-0 record
  // comes back with ended still false.
  while (bytes.size() - off >= CSMgrFieldRecord::kHeadSize) {
    Record r{tw::get_u32(bytes.data() + off),
             tw::get_u32(bytes.data() + off + 4),
             tw::get_u32(bytes.data() + off + 8),
             {}};
    const uint32_t len = tw::get_u32(bytes.data() + off + 12);
    // A zero token is the end record. It counts as ended only if the bytes left cover kEndSize, so
    // an end head cut short still reads as not ended.
    if (r.token == 0) {
      *ended = bytes.size() - off >= CSMgrFieldRecord::kEndSize;
      return out;
    }
    // The check subtracts from the bytes left instead of adding len to off. A length like
    // 0x7FFFFFF0 then cannot wrap around and pass the check.
    if (len > bytes.size() - off - CSMgrFieldRecord::kHeadSize) {
      ADD_FAILURE() << "record runs past the block";
      return out;
    }
    r.data.assign(bytes.data() + off + CSMgrFieldRecord::kHeadSize, len);
    out.push_back(std::move(r));
    // The next head starts right after the data; records carry no padding between them.
    off += CSMgrFieldRecord::kHeadSize + len;
  }
  return out;
}

// Writes each head in the order Decode reads it, then the data. The end is kEndSize zero bytes,
// whose token word Decode sees as zero.
std::string Encode(const std::vector<Record>& records, bool withEnd = true) {
  std::string out;
  for (const Record& r : records) {
    char head[16];
    tw::put_u32(head, r.kind);
    tw::put_u32(head + 4, r.format);
    tw::put_u32(head + 8, r.token);
    tw::put_u32(head + 12, static_cast<uint32_t>(r.data.size()));
    out.append(head, 16);
    out += r.data;
  }
  if (withEnd) out.append(CSMgrFieldRecord::kEndSize, '\0');
  return out;
}

// A 4-byte head with the count in its first two bytes, then one 8-byte double per value in host
// byte order. For example, {1, 2} gives 20 bytes with 2 at offset 0.
std::string NumberList(const std::vector<double>& values) {
  std::string out(4 + 8 * values.size(), '\0');
  tw::put_u16(out.data(), static_cast<uint16_t>(values.size()));
  for (size_t i = 0; i < values.size(); ++i) std::memcpy(out.data() + 4 + 8 * i, &values[i], 8);
  return out;
}

// An 8-byte head with its first two bytes set as shown and head-plus-text length in bytes 2..3,
// then the text, padded to an even size. For "hello", the length word is 13 and the record is 14
// bytes.
std::string TextRecord(const std::string& text) {
  std::string r(8, '\0');
  r[0] = static_cast<char>(0x85);
  r[1] = static_cast<char>(0xFF);
  tw::put_u16(r.data() + 2, static_cast<uint16_t>(8 + text.size()));
  r += text;
  if (r.size() % 2) r += '\0';
  return r;
}

std::string I32(int32_t v) {
  std::string s(4, '\0');
  tw::put_i32(s.data(), v);
  return s;
}

// These tokens lie above 0x10000, and the test tokens 1..9 lie below. GetDescription answers the
// two links and the option with numbers rather than their text.
constexpr uint32_t kSrcLink = 0x01030002, kDestLink = 0x02030002, kSrcOption = 0x01030003;

class Parms : public AccessTest {
 protected:
  // Warehouse exists so that SrcLink's text resolves to linkId_. Statement begins with whitespace,
  // which the gathered record drops. Blank holds only whitespace, Absent has no item, and DestLink
  // is empty.
  void SetUp() override {
    AccessTest::SetUp();
    GVDOC link = NewDocument(S().adminDb, "Link\\Ordex", "Warehouse");
    linkId_ = IdOf(link);
    OrdexCloseDocument(&link, false);
    doc_ = NewDocument(S().adminDb, "Activity\\Command", "Nightly");
    SetLists({"Count", "Statement", "Blank", "When", "Names", "Notes", "SrcLink", "SrcOption",
              "DestLink", "Absent"},
             {1, 2, 3, 4, 5, 6, kSrcLink, kSrcOption, kDestLink, 9});
    ASSERT_TRUE(OrdexWriteNumber(doc_, "Count", 42));
    ASSERT_TRUE(OrdexWriteText(doc_, "Statement", " \t\r\n" + longText_));
    ASSERT_TRUE(OrdexWriteText(doc_, "Blank", "  \r\n\t "));
    GVTIMEPARTS parts{2026, 5, 1, 0, 6, 30, 0, 0, 0, 0};
    ASSERT_EQ(GVDatetimeCreate(&parts, &when_), 0u);
    ASSERT_TRUE(OrdexWriteDatetime(doc_, "When", when_));
    ASSERT_TRUE(OrdexWriteRaw(doc_, "Names", GVTYPE_TEXT_LIST, TextList({"a", "bc"})));
    ASSERT_TRUE(OrdexWriteRichPieces(doc_, "Notes", TextRecord("hello") + TextRecord("world")));
    ASSERT_TRUE(OrdexWriteText(doc_, "SrcLink", "Warehouse"));
    ASSERT_TRUE(OrdexWriteText(doc_, "SrcOption", "NoSuchOptions"));
    ASSERT_TRUE(OrdexWriteText(doc_, "DestLink", ""));
  }
  void TearDown() override {
    OrdexCloseDocument(&doc_, false);
    AccessTest::TearDown();
  }
  // Names and tokens are paired by position, so the two lists must stay the same length for a
  // gather to succeed.
  void SetLists(const std::vector<std::string>& names, const std::vector<double>& tokens) {
    ASSERT_TRUE(OrdexWriteRaw(doc_, "PropNameList", GVTYPE_TEXT_LIST, TextList(names)));
    ASSERT_TRUE(OrdexWriteRaw(doc_, "PropTokenList", GVTYPE_NUMBER_LIST, NumberList(tokens)));
  }
  // A GetDescription reply block as the client sends it: one step long.
  std::vector<uint8_t> Block() {
    // The block is zeroed so the list starts empty. CSMgrGetParms may grow the block and rewrite
    // its length word.
    std::vector<uint8_t> block(get_description::kClientLength, 0);
    tw::put_u32(block.data() + CSMgrMsgHeader::kCode, code::kGetDescription);
    tw::put_u32(block.data() + CSMgrMsgHeader::kLength, get_description::kClientLength);
    return block;
  }
  // Records are decoded only up to the length word that CSMgrGetParms wrote back. That length must
  // be a whole number of kStep steps and no longer than the block.
  std::vector<Record> Gather(uint32_t* status, bool* ended, uint32_t* length = nullptr) {
    std::vector<uint8_t> block = Block();
    *status = CSMgrGetParms(doc_, block);
    const uint32_t len = tw::get_u32(block.data() + CSMgrMsgHeader::kLength);
    EXPECT_EQ(len % get_description::kStep, 0u);
    EXPECT_LE(len, block.size());
    if (length) *length = len;
    return Decode(std::string_view(reinterpret_cast<const char*>(block.data()), len)
                      .substr(get_description::kList),
                  ended);
  }

  GVDOC doc_ = 0;
  GVNOTEID linkId_ = 0;
  GVTIMEDATE when_{};
  // At 5003 bytes this text overflows one step, which forces the reply to grow to a second kStep.
  const std::string longText_ = std::string(5000, 'q') + "end";
};

// Gathers the fixture's document and checks every record in order. The records follow the
// property-list order. Blank (whitespace only) and Absent (no item) give no record. A Library text
// record, which is not in either list, comes last. Each text and list record's data ends with a
// NUL.
TEST_F(Parms, GatherTurnsItemsIntoRecordsWhole) {
  uint32_t status = 1, length = 0;
  bool ended = false;
  std::vector<Record> records = Gather(&status, &ended, &length);
  ASSERT_EQ(status, 0u);
  EXPECT_TRUE(ended);
  EXPECT_EQ(length, 2 * get_description::kStep);  // the long text needed a second step

  // A date-time record's data is the ticks word followed by the date word.
  std::string when(8, '\0');
  tw::put_u32(when.data(), when_.ticks);
  tw::put_u32(when.data() + 4, when_.date);
  const std::vector<Record> expected = {
      {CSMgrFieldRecord::kNumber, 0, 1, I32(42)},
      {CSMgrFieldRecord::kText, CSMgrFieldRecord::kTextFormat, 2, longText_ + std::string(1, '\0')},
      {CSMgrFieldRecord::kDatetime, 0, 4, when},
      {CSMgrFieldRecord::kList, CSMgrFieldRecord::kTextListFormat, 5,
       TextList({"a", "bc"}) + std::string(1, '\0')},
      {CSMgrFieldRecord::kList, CSMgrFieldRecord::kRichTextFormat, 6,
       TextRecord("hello") + TextRecord("world") + std::string(1, '\0')},
      {CSMgrFieldRecord::kNumber, 0, kSrcLink, I32(static_cast<int32_t>(linkId_))},
      {CSMgrFieldRecord::kNumber, 0, kSrcOption, I32(0)},
      {CSMgrFieldRecord::kNumber, 0, kDestLink, I32(0)},
      {CSMgrFieldRecord::kText, CSMgrFieldRecord::kTextFormat, TWTOKEN_LIBRARY,
       std::string("command") + '\0'},
  };
  ASSERT_EQ(records.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(records[i].kind, expected[i].kind) << i;
    EXPECT_EQ(records[i].format, expected[i].format) << i;
    EXPECT_EQ(records[i].token, expected[i].token) << i;
    EXPECT_EQ(records[i].data, expected[i].data) << i;
  }
}

// Each failure must still leave a list that Decode finds ended by a zero token.
TEST_F(Parms, GatherFailuresStillEndTheList) {
  struct Case {
    const char* what;
    std::vector<std::string> names;
    std::vector<double> tokens;
    uint32_t status;
  } cases[] = {
      {"five names, four tokens",
       {"Count", "Statement", "Blank", "When", "Names"},
       {1, 2, 3, 4},
       TWFAIL_ACTIVITY_ITEM},
      {"unknown link", {"Count", "SrcLink"}, {1, kSrcLink}, TWFAIL_NO_LINK_DOC},
  };
  // This is set once before the loop, so the "unknown link" case looks up a name that no Link
  // document has.
  ASSERT_TRUE(OrdexWriteText(doc_, "SrcLink", "Nowhere"));
  for (const Case& c : cases) {
    SetLists(c.names, c.tokens);
    uint32_t status = 0;
    bool ended = false;
    Gather(&status, &ended);
    EXPECT_EQ(status, c.status) << c.what;
    EXPECT_TRUE(ended) << c.what;
  }
  // With the token list gone entirely, the gather fails with the same status as a name/token count
  // mismatch.
  ASSERT_TRUE(OrdexDeleteItem(doc_, "PropTokenList"));
  uint32_t status = 0;
  bool ended = false;
  Gather(&status, &ended);
  EXPECT_EQ(status, TWFAIL_ACTIVITY_ITEM);
  EXPECT_TRUE(ended);
}

// The copy's lists leave out Blank and all three link and option tokens, and they add Library. The
// reads afterwards show Put drops the text's NUL, gives Notes back as one piece and does not store
// the Names text list.
TEST_F(Parms, PutStoresWhatGetGathered) {
  uint32_t status = 1;
  bool ended = false;
  std::vector<Record> records = Gather(&status, &ended);
  ASSERT_EQ(status, 0u);
  GVDOC copy = NewDocument(S().adminDb, "Activity\\Command", "Copy");
  ASSERT_TRUE(OrdexWriteRaw(copy, "PropNameList", GVTYPE_TEXT_LIST,
                            TextList({"Count", "Statement", "When", "Notes", "Library", "Names"})));
  ASSERT_TRUE(OrdexWriteRaw(copy, "PropTokenList", GVTYPE_NUMBER_LIST,
                            NumberList({1, 2, 4, 6, TWTOKEN_LIBRARY, 5})));
  std::vector<Record> known;
  // This keeps the records with tokens below 0x10000, plus Library. It drops the link and option
  // records, which carry ids rather than text.
  for (const Record& r : records)
    if (r.token < 0x10000 || r.token == TWTOKEN_LIBRARY) known.push_back(r);
  ASSERT_EQ(CSMgrPutParms(copy, Encode(known)), 0u);

  int32_t count = 0;
  ASSERT_TRUE(OrdexReadNumber(copy, "Count", &count));
  EXPECT_EQ(count, 42);
  std::string text;
  ASSERT_TRUE(OrdexReadText(copy, "Statement", &text));
  EXPECT_EQ(text, longText_);
  GVTIMEDATE when{};
  ASSERT_TRUE(OrdexReadDatetime(copy, "When", &when));
  EXPECT_EQ(when.ticks, when_.ticks);
  EXPECT_EQ(when.date, when_.date);
  std::vector<std::string> pieces;
  ASSERT_TRUE(OrdexReadRichPieces(copy, "Notes", &pieces));
  ASSERT_EQ(pieces.size(), 1u);
  EXPECT_EQ(pieces[0], TextRecord("hello") + TextRecord("world"));
  uint32_t type = 0;
  ASSERT_TRUE(OrdexItemType(copy, "Names", &type));
  EXPECT_EQ(type, 0u);  // text lists are not stored
  OrdexCloseDocument(&copy, false);
}

TEST_F(Parms, PutRefusesTruncatedAndLyingRecords) {
  const std::string good = Encode({{CSMgrFieldRecord::kNumber, 0, 1, I32(7)},
                                   {CSMgrFieldRecord::kText, 256, 2, std::string("abc") + '\0'}});
  // Every cut of the list before its end record is refused, whatever was stored before it.
  for (size_t cut = 0; cut + 1 < good.size(); ++cut) {
    EXPECT_EQ(CSMgrPutParms(doc_, std::string_view(good).substr(0, cut)), TWFAIL_ACTIVITY_ITEM)
        << cut;
  }
  struct Case {
    const char* what;
    std::string records;
  } cases[] = {
      {"length beyond the block",
       [] {
         std::string r = Encode({{CSMgrFieldRecord::kNumber, 0, 1, I32(9)}});
         // The length word is overwritten so that it claims far more data than the four bytes
         // present.
         tw::put_u32(r.data() + 12, 0x7FFFFFF0);
         return r;
       }()},
      {"number too short", Encode({{CSMgrFieldRecord::kNumber, 0, 1, "ab"}})},
      {"date-time too short", Encode({{CSMgrFieldRecord::kDatetime, 0, 4, "abcd"}})},
      {"text without its NUL", Encode({{CSMgrFieldRecord::kText, 256, 2, "abc"}})},
      {"malformed rich text", Encode({{CSMgrFieldRecord::kList, CSMgrFieldRecord::kRichTextFormat,
                                       6, std::string("\x85\xFF\x00\x00", 4)}})},
  };
  for (const Case& c : cases)
    EXPECT_EQ(CSMgrPutParms(doc_, c.records), TWFAIL_ACTIVITY_ITEM) << c.what;
  int32_t count = 0;
  ASSERT_TRUE(OrdexReadNumber(doc_, "Count", &count));
  EXPECT_EQ(count, 7);  // stored by the cuts that held a whole first record

  // An unknown token stops the walk: nothing after it is stored.
  EXPECT_EQ(CSMgrPutParms(doc_, Encode({{CSMgrFieldRecord::kNumber, 0, 0x777, I32(1)},
                                        {CSMgrFieldRecord::kNumber, 0, 1, I32(99)}})),
            TWFAIL_ACTIVITY_ITEM);
  ASSERT_TRUE(OrdexReadNumber(doc_, "Count", &count));
  EXPECT_EQ(count, 7);
}

TEST_F(Parms, LongRichTextIsStoredInThreePieces) {
  // Each record is 8 + 992 = 1000 bytes and needs no pad. The loop stops at 150 records, 150000
  // bytes, which Put splits into three pieces.
  std::string records;
  while (records.size() < 150000) records += TextRecord(std::string(992, 'r'));
  ASSERT_EQ(CSMgrPutParms(doc_, Encode({{CSMgrFieldRecord::kList, CSMgrFieldRecord::kRichTextFormat,
                                         6, records + std::string(1, '\0')}})),
            0u);
  uint32_t count = 0;
  // This is the count that GVItemGetInfo reports for the Notes item; the test expects 3.
  ASSERT_EQ(GVItemGetInfo(doc_, "Notes", nullptr, &count, nullptr), 0u);
  EXPECT_EQ(count, 3u);
  std::vector<std::string> pieces;
  ASSERT_TRUE(OrdexReadRichPieces(doc_, "Notes", &pieces));
  std::string all;
  // Joined back together, the pieces must equal the records exactly, without the NUL that ended
  // the record's data.
  for (const auto& p : pieces) all += p;
  EXPECT_EQ(all, records);
}

}  // namespace
