/*
 * Tests the DIB helpers: header arithmetic (depth rounding, block sizes, colour counts), which
 * depths a conversion may produce, turning BMP files into DIB blocks and back, refusal of damaged
 * files and blocks, and the texts of error codes. A DIB here is a header, then a colour table,
 * then rows, so its size is the header plus table_bytes plus image_bytes as UI_DibCheck reports
 * them. Converting a damaged file leaves the output vector untouched.
 */
#include "twcl/ui/dib.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "collect_warnings.h"
#include "test_picture.h"
#include "twcl/ui/bitmap_data.h"

namespace {

using DibTest = CollectWarnings;

TEST(Dib, HeaderArithmetic) {
  struct Round {
    unsigned in, out;
  } rounds[] = {{0, 1}, {1, 1}, {2, 4}, {4, 4}, {5, 8}, {8, 8}, {16, 24}, {24, 24}, {32, 24}};
  // Depths round up to the next of 1, 4, 8 and 24; 0 becomes 1, and anything above 24, such as 32,
  // comes down to 24.
  for (const auto& r : rounds) EXPECT_EQ(UI_DibRoundBits(r.in), r.out) << r.in;

  struct New {
    long w, h;
    unsigned bits;
    std::size_t size;  // 0: refused
  } news[] = {
      {33, 2, 1, 40 + 2 * 4 + 8 * 2},  // 33 one-bit pixels take 8 bytes a row
      {3, 3, 4, 40 + 16 * 4 + 4 * 3},
      {5, 1, 8, 40 + 256 * 4 + 8},
      {5, 2, 24, 40 + 16 * 2},
      {5, 2, 32, 40 + 16 * 4 + 4 * 2},  // deeper than 24 bits: 16 colours
      {32767, 1, 24, 40 + 98304},
      {0, 5, 8, 0},
      {5, -1, 8, 0},
      {40000, 1, 24, 0},
  };
  // Expected sizes are the 40-byte header, 4 bytes a colour, and rows padded to 4 bytes: 32767
  // pixels at 24 bits are 98301 bytes, padded to 98304. A width of 40000, a zero width and a
  // negative height each get an empty vector.
  for (const auto& n : news) {
    SCOPED_TRACE(std::to_string(n.w) + "x" + std::to_string(n.h) + "x" + std::to_string(n.bits));
    std::vector<std::uint8_t> dib = UI_DibNew(n.w, n.h, n.bits);
    ASSERT_EQ(dib.size(), n.size);
    if (!n.size) continue;
    UI_DibInfo d;
    ASSERT_TRUE(UI_DibCheck(dib.data(), dib.size(), &d));
    EXPECT_EQ(d.width, n.w);
    EXPECT_EQ(d.height, n.h);
    // A depth above 24 comes back as 4 bits, matching the 16-colour table in the expected size,
    // while smaller depths come back rounded.
    EXPECT_EQ(d.bits, n.bits > 24 ? 4u : UI_DibRoundBits(n.bits));
    EXPECT_EQ(40 + d.table_bytes + d.image_bytes, n.size);
  }

  struct Colors {
    bool core;
    unsigned bits;
    std::uint64_t used, want;
  } colors[] = {{false, 1, 0, 2},   {false, 4, 0, 16}, {false, 8, 0, 256}, {false, 24, 0, 0},
                {false, 8, 17, 17}, {false, 24, 5, 5}, {true, 8, 17, 256}, {true, 24, 0, 0}};
  // Info headers take a nonzero colours-used value as it is, even 5 at 24 bits, and with 0 use 1
  // << bits up to 8 bits and none at 24. Core headers ignore the field, so 8 bits gives 256 even
  // when 17 is passed.
  for (const auto& c : colors) EXPECT_EQ(UI_DibColorCount(c.core, c.bits, c.used), c.want);
}

// Bits 0 means keep. UI_DibConversionBits keeps the source depth if the compression allows it
// (RLE4 needs 4 bits, RLE8 needs 8), so 8 bits to RLE4 is refused. UI_BitmapConversionBits has no
// source, so it picks 4 or 8 from the compression and refuses RGB. Depths 16 and 32 and
// compression 3 give 0.
TEST(Dib, ConversionPairs) {
  struct Case {
    unsigned source, bits;
    std::uint32_t compression;
    unsigned dib, bitmap;  // what ConvertDIB and ConvertBitmapToDIB make; 0 refused
  } cases[] = {
      {8, 0, UI_DibRgb, 8, 0},    {4, 0, UI_DibRle4, 4, 4},  {8, 0, UI_DibRle4, 0, 4},
      {8, 0, UI_DibRle8, 8, 8},   {4, 0, UI_DibRle8, 0, 8},  {8, 1, UI_DibRgb, 1, 1},
      {8, 1, UI_DibRle4, 0, 0},   {8, 4, UI_DibRgb, 4, 4},   {8, 4, UI_DibRle4, 4, 4},
      {8, 4, UI_DibRle8, 0, 0},   {4, 8, UI_DibRle8, 8, 8},  {4, 8, UI_DibRle4, 0, 0},
      {8, 24, UI_DibRgb, 24, 24}, {8, 24, UI_DibRle8, 0, 0}, {8, 16, UI_DibRgb, 0, 0},
      {8, 32, UI_DibRgb, 0, 0},   {8, 8, 3, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.source) + " -> " + std::to_string(c.bits) + "/" +
                 std::to_string(c.compression));
    EXPECT_EQ(UI_DibConversionBits(c.source, c.bits, c.compression), c.dib);
    EXPECT_EQ(UI_BitmapConversionBits(c.bits, c.compression), c.bitmap);
  }
}

TEST_F(DibTest, BmpFilesBecomeDibsAndBack) {
  struct Case {
    short w, h, bits;
    bool core;
  } cases[] = {{33, 3, 1, false}, {5, 4, 4, false}, {7, 2, 8, false}, {3, 3, 24, false},
               {9, 2, 1, true},   {4, 4, 8, true},  {2, 2, 24, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.bits) + (c.core ? " core" : " info"));
    UI_BitmapData pic = TestPicture(c.w, c.h, c.bits);
    std::vector<std::uint8_t> file = pic.ToBmp(c.core), dib, back;
    ASSERT_TRUE(UI_DibFromBmp(file.data(), file.size(), "p.bmp", &dib));
    UI_DibInfo d;
    ASSERT_TRUE(UI_DibCheck(dib.data(), dib.size(), &d));
    EXPECT_EQ(d.header, 40u);  // core files come out with an info header
    EXPECT_EQ(d.width, c.w);
    EXPECT_EQ(d.height, c.h);
    EXPECT_EQ(d.bits, unsigned(c.bits));
    EXPECT_EQ(dib.size(), 40 + d.table_bytes + d.image_bytes);
    // UI_BmpFromDib returns 0 on success and a nonzero code otherwise, which the block cases below
    // show as 20.
    ASSERT_EQ(UI_BmpFromDib(dib.data(), dib.size(), &back), 0);
    UI_BitmapData again;
    ASSERT_TRUE(again.ReadFromBytes(back.data(), back.size(), "back.bmp"));
    EXPECT_EQ(again.Pixels(), pic.Pixels());
    // Core files cannot come back byte for byte, since their DIB was given a 40-byte header.
    if (!c.core) {
      EXPECT_EQ(back, file);  // an info-header file comes back byte for byte
    }
  }
  EXPECT_TRUE(g_warnings.empty());
}

TEST_F(DibTest, CorruptFilesAndBlocksAreRefused) {
  // The DIB reader goes through the picture reader's checks: the same warnings.
  const std::vector<std::uint8_t> file = TestPicture(8, 4, 8).ToBmp();
  using Edit = std::function<void(std::vector<std::uint8_t>&)>;
  struct FileCase {
    const char* name;
    Edit edit;
    const char* warning;
  } files[] = {
      {"truncated header", [](auto& b) { b.resize(20); },
       "UI_Bitmap::ReadFrom: Read failed on info: bad.bmp"},
      {"height huge", [](auto& b) { Set32(b, 22, 0x7fffffff); },
       "UI_Bitmap::ReadFrom: Invalid bitmap file"},
      {"colours used huge", [](auto& b) { Set32(b, 46, 0xffffffff); },
       "UI_Bitmap::ReadFrom: Invalid bitmap file"},
      {"bits offset past the end", [](auto& b) { Set32(b, 10, 0xfffffff0); },
       "UI_Bitmap::ReadFrom: seek to"},
      {"rows cut", [](auto& b) { b.pop_back(); }, "UI_BitmapData::ReadData: read of bits failed"},
  };
  for (const auto& c : files) {
    SCOPED_TRACE(c.name);
    g_warnings.clear();
    // dib starts with three bytes, so the check after a failed conversion shows they were left as
    // they were.
    std::vector<std::uint8_t> bytes = file, dib{1, 2, 3};
    c.edit(bytes);
    EXPECT_FALSE(UI_DibFromBmp(bytes.data(), bytes.size(), "bad.bmp", &dib));
    EXPECT_EQ(dib, (std::vector<std::uint8_t>{1, 2, 3}));
    ASSERT_EQ(g_warnings.size(), 1u);
    EXPECT_EQ(g_warnings[0].rfind(c.warning, 0), 0u) << g_warnings[0];
  }

  // Blocks handed in as DIBs: every count checked against the block's size.
  std::vector<std::uint8_t> good;
  // good is the DIB of the untouched file. Each block case edits one of its fields at DIB offsets
  // (0 header size, 4 width, 8 height, 14 bit count, 16 compression, 20 image size, 32 colours
  // used).
  ASSERT_TRUE(UI_DibFromBmp(file.data(), file.size(), "good.bmp", &good));
  struct BlockCase {
    const char* name;
    Edit edit;
    bool ok;
  } blocks[] = {
      {"as made", [](auto&) {}, true},
      {"header size past the block", [](auto& b) { Set32(b, 0, 0x7fffffff); }, false},
      {"header size 20", [](auto& b) { Set32(b, 0, 20); }, false},
      {"rows cut", [](auto& b) { b.pop_back(); }, false},
      {"width 0", [](auto& b) { Set32(b, 4, 0); }, false},
      {"width huge", [](auto& b) { Set32(b, 4, 0x7fffffff); }, false},
      {"top-down rows", [](auto& b) { Set32(b, 8, std::uint32_t(-4)); }, true},
      {"bit count 7", [](auto& b) { Set16(b, 14, 7); }, false},
      {"colours used beyond the depth", [](auto& b) { Set32(b, 32, 300); }, false},
      {"RLE8 image size past the block",
       [](auto& b) {
         // Compression 1 with an image size of 1 << 31 bytes, far more than the block holds.
         Set32(b, 16, 1);
         Set32(b, 20, 1u << 31);
       },
       false},
      {"RLE4 on 8 bits", [](auto& b) { Set32(b, 16, 2); }, false},
      {"unknown compression", [](auto& b) { Set32(b, 16, 9); }, false},
      {"too short for a size", [](auto& b) { b.resize(3); }, false},
  };
  for (const auto& c : blocks) {
    SCOPED_TRACE(c.name);
    std::vector<std::uint8_t> b = good, out;
    c.edit(b);
    UI_DibInfo d;
    EXPECT_EQ(UI_DibCheck(b.data(), b.size(), &d), c.ok);
    // A block that UI_DibCheck refuses gets code 20 from UI_BmpFromDib and an empty output; one it
    // accepts gets 0 and a file.
    EXPECT_EQ(UI_BmpFromDib(b.data(), b.size(), &out), c.ok ? 0 : 20);
    EXPECT_EQ(out.empty(), !c.ok);
  }
  // A core-header block is a DIB, but its file is not written.
  std::vector<std::uint8_t> core = {12, 0, 0, 0, 1, 0, 1, 0, 1, 0, 24, 0, 0, 0, 0, 0}, out{9};
  UI_DibInfo d;
  EXPECT_TRUE(UI_DibCheck(core.data(), core.size(), &d));
  EXPECT_EQ(UI_BmpFromDib(core.data(), core.size(), &out), 0);
  EXPECT_TRUE(out.empty());
  // A null pointer is refused whatever size is claimed.
  EXPECT_FALSE(UI_DibCheck(nullptr, 100, &d));
}

TEST(Dib, ErrorTexts) {
  struct Case {
    int code;
    const char* text;
  } cases[] = {{0, "Not a Windows DIB file!"}, {4, "Error opening file!"},
               {19, "File Not Found!"},        {21, "General Error on call to DIB function"},
               {22, "Undefined Error!"},       {-1, "Undefined Error!"}};
  // Codes without a text of their own, 22 and -1 here, fall back to "Undefined Error!".
  for (const auto& c : cases) EXPECT_STREQ(UI_DibErrorText(c.code), c.text) << c.code;
}

}  // namespace
