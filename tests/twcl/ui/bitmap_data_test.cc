/*
 * Tests UI_BitmapData's BMP reading and writing. Pictures built in memory are turned into BMP
 * bytes or files with either header kind, read back and compared pixel for pixel. Damaged bytes
 * are fed to the reader to pin down which are refused and with which warning. The CollectWarnings
 * fixture gathers warnings in g_warnings, so each test checks that the list is empty after clean
 * reads and clears it after each expected warning. A failed read is expected to leave the object
 * as it was.
 */
#include "twcl/ui/bitmap_data.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "collect_warnings.h"
#include "test_picture.h"
#include "twcl/base/binary_file.h"

namespace {

using BitmapDataTest = CollectWarnings;

// Builds a w by h test picture in which each pixel is its index times a fixed multiplier, masked
// to the depth, so neighbouring pixels differ. Paletted depths get 1 << bits table entries of
// three bytes each, and 24 bits gets none: for bits 4 the mask is 15 and the table holds 16
// entries, 48 bytes.
UI_BitmapData Picture(short w, short h, short bits) {
  std::vector<std::uint32_t> px(std::size_t(w) * h);
  std::uint32_t mask = bits == 24 ? 0xffffff : (1u << bits) - 1;
  for (std::size_t i = 0; i < px.size(); ++i) px[i] = std::uint32_t(i * 2654435761u) & mask;
  std::vector<std::uint8_t> table;
  short colors = bits == 24 ? 0 : short(1 << bits);
  for (int i = 0; i < colors; ++i) {
    table.push_back(std::uint8_t(i));
    table.push_back(std::uint8_t(255 - i));
    table.push_back(std::uint8_t(i * 3));
  }
  // A 24-bit picture passes a null table with zero colours, which is what the round trip expects
  // ColorTable to give back.
  return UI_BitmapData(w, h, bits, colors, table.empty() ? nullptr : table.data(), px.data());
}

// Case sizes are the 14-byte file header, then the 40-byte info or 12-byte core header, then a
// colour table of 4 bytes a colour (info) or 3 (core), then each row padded to a multiple of 4
// bytes. For width 3 at 24 bits a row is 9 bytes padded to 12, so 14 + 40 + 12 * 3.
TEST_F(BitmapDataTest, RoundTripsEveryDepthAndHeader) {
  struct Case {
    short w, h, bits;
    bool core;
    std::size_t file_size;
  } cases[] = {
      {33, 3, 1, false, 14 + 40 + 2 * 4 + 8 * 3},  // a 1-bit row of width 33 takes 8 bytes
      {5, 4, 4, false, 14 + 40 + 16 * 4 + 4 * 4},
      {7, 2, 8, false, 14 + 40 + 256 * 4 + 8 * 2},
      {3, 3, 24, false, 14 + 40 + 12 * 3},
      {9, 2, 1, true, 14 + 12 + 2 * 3 + 4 * 2},
      {3, 5, 4, true, 14 + 12 + 16 * 3 + 4 * 5},
      {4, 4, 8, true, 14 + 12 + 256 * 3 + 4 * 4},
      {2, 2, 24, true, 14 + 12 + 8 * 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.bits) + (c.core ? " core" : " info"));
    UI_BitmapData pic = Picture(c.w, c.h, c.bits);
    std::vector<std::uint8_t> bytes = pic.ToBmp(c.core);
    // Stop on a wrong size, so the read below never runs on bytes laid out differently from what
    // the case describes.
    ASSERT_EQ(bytes.size(), c.file_size);
    UI_BitmapData back;
    ASSERT_TRUE(back.ReadFromBytes(bytes.data(), bytes.size(), "pic.bmp"));
    EXPECT_EQ(back.Width(), c.w);
    EXPECT_EQ(back.Height(), c.h);
    EXPECT_EQ(back.BitCount(), c.bits);
    EXPECT_EQ(back.ColorCount(), pic.ColorCount());
    EXPECT_EQ(back.Pixels(), pic.Pixels());
    // The in-memory table holds three bytes a colour whichever header the file used, so one
    // comparison covers the core and info cases alike.
    if (pic.ColorCount())
      EXPECT_EQ(0, std::memcmp(back.ColorTable(), pic.ColorTable(), std::size_t(pic.ColorCount()) * 3));
    else
      EXPECT_EQ(back.ColorTable(), nullptr);
  }
  EXPECT_TRUE(g_warnings.empty());
}

// The pixel's first file byte, at offset 54 (14 + 40, just past the headers, with no table at 24
// bits), is its highest byte 0x01, and the third is the lowest, 0x03.
TEST_F(BitmapDataTest, TwentyFourBitPixelsKeepFileOrderFirstByteHighest) {
  std::uint32_t px[] = {0x010203};
  std::vector<std::uint8_t> bytes = UI_BitmapData(1, 1, 24, 0, nullptr, px).ToBmp();
  EXPECT_EQ(bytes[54], 0x01);
  EXPECT_EQ(bytes[56], 0x03);
}

TEST_F(BitmapDataTest, FileRoundTripAndMissingFile) {
  // mkdtemp replaces the XXXXXX in place inside the string's buffer, so dir then names the
  // directory it made.
  std::string dir = (std::filesystem::temp_directory_path() / "twbmp.XXXXXX").string();
  ASSERT_NE(mkdtemp(dir.data()), nullptr);
  std::string path = std::string(dir) + "/p.bmp";
  for (short bits : {1, 4, 8, 24}) {
    SCOPED_TRACE(bits);
    UI_BitmapData pic = Picture(10, 6, bits);
    ASSERT_TRUE(pic.WriteTo(path.c_str()));
    UI_BitmapData back;
    ASSERT_TRUE(back.ReadFrom(path.c_str()));
    EXPECT_EQ(back.Pixels(), pic.Pixels());
    EXPECT_EQ(back.ColorCount(), bits == 24 ? 0 : 1 << bits);
    // ReadData on its own: the file stands at the end of the info header.
    CL_BinaryFile file(path.c_str(), CL_BinaryFile::kRead);
    ASSERT_TRUE(file.SeekTo(54));
    // Pixels start after the headers and a table of 4 bytes a colour: for 4 bits that is 54 + 64 =
    // 118, and at 24 bits there is no table.
    const long offset = 54 + (bits == 24 ? 0 : 4L << bits);
    UI_BitmapData data;
    // ReadData reads from wherever the file stands, here the first table entry, and is handed the
    // width, height, depth and pixel offset itself.
    ASSERT_TRUE(data.ReadData(file, 10, 6, bits, offset, false));
    EXPECT_EQ(data.Pixels(), pic.Pixels());
    EXPECT_EQ(data.BitCount(), bits);
    // More rows than the file holds.
    ASSERT_TRUE(file.SeekTo(54));
    // 600 rows of 10 pixels need far more bytes than the file has, so the read of rows fails;
    // Height still being 6 afterwards shows that the failed call kept what the successful one
    // before it stored.
    EXPECT_FALSE(data.ReadData(file, 10, 600, bits, offset, false));
    ASSERT_EQ(g_warnings.size(), 1u);
    EXPECT_EQ(g_warnings[0].rfind("UI_BitmapData::ReadData: read of bits failed", 0), 0u);
    g_warnings.clear();
    EXPECT_EQ(data.Height(), 6);
  }
  UI_BitmapData pic = Picture(10, 6, 4), back;
  ASSERT_TRUE(pic.WriteTo(path.c_str()));
  ASSERT_TRUE(back.ReadFrom(path.c_str()));
  std::remove(path.c_str());
  // The file was removed just above, so the read fails with the path in its warning, and back
  // keeps the pixels of its last good read.
  EXPECT_FALSE(back.ReadFrom(path.c_str()));
  ASSERT_EQ(g_warnings.size(), 1u);
  EXPECT_EQ(g_warnings[0].rfind("UI_Bitmap::ReadFrom: Invalid bitmap file '" + path + "': ", 0), 0u);
  EXPECT_EQ(back.Pixels(), pic.Pixels());  // a failed read changes nothing
  // Depth 3 is not one of the written depths, so WriteTo refuses, and the access check shows it
  // left no file behind; that also leaves the directory empty for rmdir.
  EXPECT_FALSE(UI_BitmapData(2, 2, 3, 0, nullptr, nullptr).WriteTo(path.c_str()));
  EXPECT_NE(access(path.c_str(), F_OK), 0);
  rmdir(dir.c_str());
}

// Each case edits one field of a good 8 by 4, 8-bit file at its BMP offset (10 pixel offset, 14
// header size, 18 width, 22 height, 26 planes, 28 bit count, 30 compression, 34 image size, 46
// colours used) and states how the reader must answer.
TEST_F(BitmapDataTest, CorruptFilesAreRefusedWithTheirWarning) {
  const std::vector<std::uint8_t> good = Picture(8, 4, 8).ToBmp();  // 14 + 40 + 1024 + 32
  using Edit = std::function<void(std::vector<std::uint8_t>&)>;
  struct Case {
    const char* name;
    Edit edit;
    const char* warning;  // the start of the one warning expected; "": refused without one;
                          // null: read
  } cases[] = {
      {"empty", [](auto& b) { b.clear(); }, "UI_Bitmap::ReadFrom: Read failed on header: bad.bmp"},
      {"cut in the file header", [](auto& b) { b.resize(10); },
       "UI_Bitmap::ReadFrom: Read failed on header: bad.bmp"},
      {"not BM", [](auto& b) { b[0] = 'X'; }, ""},
      {"cut in the info header", [](auto& b) { b.resize(30); },
       "UI_Bitmap::ReadFrom: Read failed on info: bad.bmp"},
      {"header size 0", [](auto& b) { Set32(b, 14, 0); },
       "UI_Bitmap::ReadFrom: Invalid bitmap file"},
      {"header size huge", [](auto& b) { Set32(b, 14, 0x7fffffff); },
       "UI_Bitmap::ReadFrom: Read failed on info: bad.bmp"},
      {"RLE", [](auto& b) { Set32(b, 30, 1); },
       "UI_Bitmap::ReadFrom: File bad.bmp: TWCL doesn't support RLE compression"},
      {"width 0", [](auto& b) { Set32(b, 18, 0); }, "UI_Bitmap::ReadFrom: Invalid bitmap file"},
      {"width negative", [](auto& b) { Set32(b, 18, 0xffffff00); },
       "UI_Bitmap::ReadFrom: Invalid bitmap file"},
      {"width past 16 bits", [](auto& b) { Set32(b, 18, 65544); },
       "UI_Bitmap::ReadFrom: Invalid bitmap file"},
      {"height huge", [](auto& b) { Set32(b, 22, 0x7fffffff); },
       "UI_Bitmap::ReadFrom: Invalid bitmap file"},
      {"width that overflows a 16-bit row size", [](auto& b) { Set32(b, 18, 32767); },
       "UI_BitmapData::ReadData: read of bits failed"},
      {"bit count 0", [](auto& b) { Set16(b, 28, 0); }, "UI_Bitmap::ReadFrom: Invalid bitmap file"},
      {"bit count 32", [](auto& b) { Set16(b, 28, 32); },
       "UI_Bitmap::ReadFrom: Invalid bitmap file"},
      {"bit count 65535", [](auto& b) { Set16(b, 28, 65535); },
       "UI_Bitmap::ReadFrom: Invalid bitmap file"},
      {"planes 2 (not looked at)", [](auto& b) { Set16(b, 26, 2); }, nullptr},
      {"colours used beyond the depth (not looked at)", [](auto& b) { Set32(b, 46, 257); },
       nullptr},
      {"colours used huge (not looked at)", [](auto& b) { Set32(b, 46, 0xffffffff); }, nullptr},
      {"colour table cut", [](auto& b) { b.resize(14 + 40 + 100); },
       "UI_BitmapData::ReadData: Read failed on color table"},
      {"bits offset past the end", [](auto& b) { Set32(b, 10, 0xfffffff0); },
       "UI_Bitmap::ReadFrom: seek to"},
      {"bits offset inside the table", [](auto& b) { Set32(b, 10, 20); },
       "UI_Bitmap::ReadFrom: seek to"},
      {"rows cut", [](auto& b) { b.pop_back(); }, "UI_BitmapData::ReadData: read of bits failed"},
      {"image size field lies (ignored)", [](auto& b) { Set32(b, 34, 0xffffffff); }, nullptr},
      {"fewer colours used than the depth", [](auto& b) { Set32(b, 46, 0); }, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    g_warnings.clear();
    std::vector<std::uint8_t> bytes = good;
    c.edit(bytes);
    UI_BitmapData pic;
    // Each case reads into a fresh object, so the checks below see only what this read left.
    bool ok = pic.ReadFromBytes(bytes.data(), bytes.size(), "bad.bmp");
    if (!c.warning) {
      EXPECT_TRUE(ok);
      EXPECT_TRUE(g_warnings.empty());
      continue;
    }
    EXPECT_FALSE(ok);
    // A refused read on an empty object must leave it empty, with no width and no pixels.
    EXPECT_EQ(pic.Width(), 0);
    EXPECT_TRUE(pic.Pixels().empty());
    if (!*c.warning) {
      EXPECT_TRUE(g_warnings.empty());
      continue;
    }
    ASSERT_EQ(g_warnings.size(), 1u);
    // rfind with position 0 can only match at the start, so this checks that the warning begins
    // with the expected text.
    EXPECT_EQ(g_warnings[0].rfind(c.warning, 0), 0u) << g_warnings[0];
  }
}

TEST_F(BitmapDataTest, ColourTableHoldsEveryColourOfTheDepth) {
  // The table is as long as the bit count allows, whatever the colours-used field says: a
  // 4-bit file that says 3 colours has 16, and one that holds only 3 entries is cut short.
  UI_BitmapData pic = Picture(4, 2, 4);
  std::vector<std::uint8_t> full = pic.ToBmp();
  Set32(full, 46, 3);
  UI_BitmapData back;
  ASSERT_TRUE(back.ReadFromBytes(full.data(), full.size(), "full.bmp"));
  EXPECT_EQ(back.ColorCount(), 16);
  EXPECT_EQ(back.Pixels(), pic.Pixels());

  // The short file keeps the two headers and the first 3 table entries (12 bytes), then the last 8
  // bytes, which are the pixel rows: width 4 at 4 bits is 2 bytes a row, padded to 4, times 2
  // rows.
  std::vector<std::uint8_t> b(full.begin(), full.begin() + 54 + 3 * 4);
  b.insert(b.end(), full.end() - 8, full.end());
  // The pixel offset (66) and the file size fields are fixed up so that only the table length is
  // wrong: the reader still wants 16 entries, 64 bytes, and only 20 remain past the headers.
  Set32(b, 10, 54 + 12);
  Set32(b, 2, std::uint32_t(b.size()));
  g_warnings.clear();
  EXPECT_FALSE(back.ReadFromBytes(b.data(), b.size(), "short.bmp"));
  ASSERT_EQ(g_warnings.size(), 1u);
  EXPECT_EQ(g_warnings[0].rfind("UI_BitmapData::ReadData: Read failed on color table", 0), 0u);
}

}  // namespace
