// Record framing of the text-file connector: fixed blocks, delimited records and lines, text
// and binary, as tables of input bytes and the records they give; the same through a file
// and across the read buffer's boundaries.
#include "record_reader.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "plat_test_util.h"
#include "platform.h"

namespace flatrec {
namespace {

using Mode = RecordReader::Mode;

// One row of the framing table: the input bytes, the reader options they map to through OptionsOf,
// and the records expected back in order.
struct Framing {
  const char* name;
  std::string data;
  Mode mode;
  std::string delimiter;
  // Outside kFixed this is only the limit, but OptionsOf also passes it as the limit for fixed
  // rows, so a fixed row's limit equals its block size.
  size_t size;  // fixed size, or the record limit
  bool text;
  bool keepLineEnd;
  std::vector<std::string> records;
  // Only cut records add an entry here. For example, "abcdefgh|xy|" with limit 4 yields "abcd" and
  // the full length 8, while "xy" adds nothing.
  std::vector<uint64_t> full;  // lengths in the file, when a record was cut
};

// Maps a table row onto reader options; fixedSize stays zero unless the row is kFixed.
RecordReader::Options OptionsOf(const Framing& f) {
  RecordReader::Options o;
  o.mode = f.mode;
  o.delimiter = f.delimiter;
  o.fixedSize = f.mode == Mode::kFixed ? f.size : 0;
  o.limit = f.size;
  o.textMode = f.text;
  o.keepLineEnd = f.keepLineEnd;
  return o;
}

// Copies each record view into an owned string until Next returns anything other than kRecord.
// When full is given, it gets the reported length of each record that truncated() flags after that
// call, so its entries match cut records only.
std::vector<std::string> ReadAll(RecordReader& reader, std::vector<uint64_t>* full) {
  std::vector<std::string> out;
  std::string_view rec;
  uint64_t length = 0;
  while (reader.Next(&rec, &length) == RecordReader::Result::kRecord) {
    out.emplace_back(rec);
    if (full != nullptr && reader.truncated()) full->push_back(length);
  }
  return out;
}

// Rows list name, data, mode, delimiter, size, text, keepLineEnd, records, full. In "multi-byte
// overlapping start", "x---y" matches "--" at index 1, ending "x", and the third dash then begins
// the record "-y".
const Framing kFramings[] = {
    {"CRLF delimiter", "A\r\nB", Mode::kDelimited, "\r\n", 100, false, false, {"A", "B"}, {}},
    {"CRLF at the end", "A\r\nB\r\n", Mode::kDelimited, "\r\n", 100, false, false, {"A", "B"}, {}},
    {"lone CR stays data",
     "A\rX\r\nB",
     Mode::kDelimited,
     "\r\n",
     100,
     false,
     false,
     {"A\rX", "B"},
     {}},
    {"CRLF delimiter, text",
     "A\r\nB\r\n",
     Mode::kDelimited,
     "\r\n",
     100,
     true,
     false,
     {"A", "B"},
     {}},
    {"LF delimiter, text drops CR",
     "A\r\nB\n",
     Mode::kDelimited,
     "\n",
     100,
     true,
     false,
     {"A", "B"},
     {}},
    {"LF delimiter, binary keeps CR",
     "A\r\nB\n",
     Mode::kDelimited,
     "\n",
     100,
     false,
     false,
     {"A\r", "B"},
     {}},
    // Line ends kept (a binary file) leave a delimiter where it is: consumed.
    {"delimiter, line ends kept",
     "A\r\nB--C--",
     Mode::kDelimited,
     "--",
     100,
     false,
     true,
     {"A\r\nB", "C"},
     {}},
    {"empty records", "a||b|", Mode::kDelimited, "|", 100, false, false, {"a", "", "b"}, {}},
    {"multi-byte", "aab--b-c--", Mode::kDelimited, "--", 100, false, false, {"aab", "b-c"}, {}},
    {"multi-byte overlapping start",
     "x---y",
     Mode::kDelimited,
     "--",
     100,
     false,
     false,
     {"x", "-y"},
     {}},
    {"empty file", "", Mode::kDelimited, "\n", 100, false, false, {}, {}},
    // A delimiter that the end of the file cuts short ends the last record as a whole one.
    {"multi-byte cut short at the end",
     "A##B#",
     Mode::kDelimited,
     "##",
     100,
     false,
     false,
     {"A", "B"},
     {}},
    {"cut short, longer", "A###B##", Mode::kDelimited, "###", 100, false, false, {"A", "B"}, {}},
    {"not the delimiter's start stays data",
     "A###B#x",
     Mode::kDelimited,
     "###",
     100,
     false,
     false,
     {"A", "B#x"},
     {}},
    {"cut and resumed after the delimiter",
     "abcdefgh|xy|",
     Mode::kDelimited,
     "|",
     4,
     false,
     false,
     {"abcd", "xy"},
     {8}},
    {"cut, multi-byte",
     "abcdef#!gh#!",
     Mode::kDelimited,
     "#!",
     3,
     false,
     false,
     {"abc", "gh"},
     {6}},
    {"cut at the end", "abcdefgh", Mode::kDelimited, "|", 4, false, false, {"abcd"}, {8}},
    {"fixed with a short last block",
     "AAAABBBBCC",
     Mode::kFixed,
     "",
     4,
     false,
     false,
     {"AAAA", "BBBB", "CC"},
     {}},
    {"fixed, text mode drops CR before LF",
     "AB\r\nCD",
     Mode::kFixed,
     "",
     3,
     true,
     false,
     {"AB\n", "CD"},
     {}},
    {"lines, text",
     "one\r\ntwo\nthree",
     Mode::kLines,
     "",
     100,
     true,
     false,
     {"one", "two", "three"},
     {}},
    {"lines, binary keep the line feed",
     "one\ntwo",
     Mode::kLines,
     "",
     100,
     false,
     true,
     {"one\n", "two"},
     {}},
    // A long line is cut with the rest skipped: never extra records.
    {"long line", "abcdefghij\nxy\n", Mode::kLines, "", 4, true, false, {"abcd", "xy"}, {10}},
};

// A fresh registry and reader for each row keep state from leaking between rows; the row name tags
// every failure.
TEST(FlatrecFraming, FromMemory) {
  for (const Framing& f : kFramings) {
    MemRegistry registry;
    RecordReader reader;
    ASSERT_EQ(reader.OpenMemory(registry, OptionsOf(f), f.data), 0u) << f.name;
    std::vector<uint64_t> full;
    EXPECT_EQ(ReadAll(reader, &full), f.records) << f.name;
    EXPECT_EQ(full, f.full) << f.name;
  }
}

// Runs the same table through a file on disk, opened in binary so CR bytes reach the reader as
// written. One path is rewritten for each row, and the cut lengths are not checked here.
TEST(FlatrecFraming, FromAFile) {
  twtest::TempDir dir;
  for (const Framing& f : kFramings) {
    const std::string path = dir / "data";
    twtest::WriteFile(path, f.data);
    FILE* file = TWFileOpen(path.c_str(), TWFILE_READ | TWFILE_BINARY);
    ASSERT_NE(file, nullptr);
    MemRegistry registry;
    RecordReader reader;
    ASSERT_EQ(reader.Open(registry, OptionsOf(f), file), 0u) << f.name;
    EXPECT_EQ(ReadAll(reader, nullptr), f.records) << f.name;
    TWFileClose(file);
  }
}

// Records and delimiters that straddle the buffer's refills, and a CR held back at the end
// of one read.
TEST(FlatrecFraming, AcrossReadBlocks) {
  // Covers a one-byte delimiter, CRLF in binary and text mode, and a five-byte delimiter.
  const struct {
    std::string delimiter;
    bool text;
  } variants[] = {{"\n", false}, {"\r\n", false}, {"\r\n", true}, {"<EOR>", false}};
  for (const auto& v : variants) {
    std::string data;
    std::vector<std::string> expected;
    // Grows data past three read blocks. Each record carries i % 97 extra x's, so with i = 5 it is
    // "record-5xxxxx", and delimiter positions shift against the block boundaries from record to
    // record.
    for (int i = 0; data.size() < 3 * RecordReader::kReadBlock; ++i) {
      std::string rec =
          "record-" + std::to_string(i) + std::string(static_cast<size_t>(i % 97), 'x');
      expected.push_back(rec);
      data += rec + v.delimiter;
    }
    RecordReader::Options o;
    o.mode = Mode::kDelimited;
    o.delimiter = v.delimiter;
    // Every generated record is "record-", a few digits and at most 96 x's, well under 1000, so
    // none is cut and the output must match expected exactly.
    o.limit = 1000;
    o.textMode = v.text;
    MemRegistry registry;
    RecordReader reader;
    ASSERT_EQ(reader.OpenMemory(registry, o, data), 0u);
    EXPECT_EQ(ReadAll(reader, nullptr), expected) << v.delimiter;
  }
}

TEST(FlatrecFraming, AnOverlongRecordSpanningManyBlocks) {
  // One line of 5 * kReadBlock 'z' bytes, followed by a short line, so the overlong record spans
  // several refills before its delimiter appears.
  const std::string data = std::string(5 * RecordReader::kReadBlock, 'z') + "\nnext\n";
  RecordReader::Options o;
  o.mode = Mode::kDelimited;
  o.delimiter = "\n";
  // With limit 16 the first record is the first 16 z's. The rest of that line must be skipped
  // across the refills, so "next" comes second rather than further chunks of z's.
  o.limit = 16;
  MemRegistry registry;
  RecordReader reader;
  ASSERT_EQ(reader.OpenMemory(registry, o, data), 0u);
  std::vector<uint64_t> full;
  EXPECT_EQ(ReadAll(reader, &full), (std::vector<std::string>{std::string(16, 'z'), "next"}));
  // The reported full length counts every z in the line, not just the 16 bytes kept.
  EXPECT_EQ(full, std::vector<uint64_t>{5 * RecordReader::kReadBlock});
}

}  // namespace
}  // namespace flatrec
