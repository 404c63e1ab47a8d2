/*
 * Reads, builds and converts packed DIB blocks held as plain byte vectors, using little-endian
 * field helpers. UI_DibCheck is the gate: it parses either header form, derives the colour count,
 * table size and pixel size, and accepts the block only when all three fit inside it.
 * DIBBitsAddress and UI_BmpFromDib use those checked sizes instead of reading the header again.
 * UI_DibNew and UI_DibFromBmp produce blocks with a 40-byte header, and UI_BmpFromDib turns such a
 * block back into a BMP file by putting a 14-byte file header in front. The chunked read and write
 * helpers move large blocks through a CL_BinaryFile in pieces.
 */
#include "twcl/ui/dib.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "twcl/base/binary_file.h"
#include "twcl/ui/bitmap_data.h"

namespace {

// Byte sizes of the BMP file header and the two header kinds. A header-size field equal to
// kCoreHeader marks the layout with 16-bit dimensions and 3-byte colour entries.
constexpr std::uint32_t kFileHeader = 14, kCoreHeader = 12, kInfoHeader = 40;
// Blocks larger than this are not pictures this library keeps.
constexpr std::uint64_t kMaxBlock = std::uint64_t(1) << 30;

// Bytes are combined low first, so U16 of {0x34, 0x12} is 0x1234. U32 widens each byte before
// shifting, so the top byte lands in an unsigned 32-bit value.
std::uint32_t U16(const std::uint8_t* p) {
  return p[0] | p[1] << 8;
}
std::uint32_t U32(const std::uint8_t* p) {
  return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
         std::uint32_t(p[3]) << 24;
}
// The writers mirror U16 and U32: Set32 stores the low half first and the high half two bytes
// further on.
void Set16(std::uint8_t* p, std::uint32_t v) {
  p[0] = v & 0xff;
  p[1] = v >> 8 & 0xff;
}
void Set32(std::uint8_t* p, std::uint32_t v) {
  Set16(p, v & 0xffff);
  Set16(p + 2, v >> 16);
}

// The only bit depths UI_DibCheck accepts; any other pixel size rejects the block.
bool KnownBits(unsigned bits) {
  return bits == 1 || bits == 4 || bits == 8 || bits == 16 || bits == 24 || bits == 32;
}

}  // namespace

// Example: 0 becomes 1, 2 or 3 become 4, 5 to 8 become 8, and 16 or 32 become 24.
unsigned UI_DibRoundBits(unsigned bits) {
  if (bits <= 1) return 1;
  if (bits <= 4) return 4;
  if (bits <= 8) return 8;
  return 24;
}

// The width's magnitude is passed on, so a negative width sizes the same row as a positive one.
std::uint64_t UI_DibRowBytes(std::int64_t width, unsigned bits) {
  return UI_BitmapData::RowBytes(std::uint64_t(width < 0 ? -width : width), bits);
}

// A nonzero colours-used field counts only for an info header. For 8 bits with colors_used 10, an
// info header gets 10 entries and a core header gets 256.
std::uint64_t UI_DibColorCount(bool core, unsigned bits, std::uint64_t colors_used) {
  if (!core && colors_used) return colors_used;
  switch (bits) {
    case 1:
      return 2;
    case 4:
      return 16;
    case 8:
      return 256;
    default:
      return 0;
  }
}

// Every size is derived from the header. Example: a 40-byte header with 8 bits, colours-used 0,
// width 10 and height 5 gives 256 colours (1024 table bytes), 12-byte rows and 60 image bytes, so
// n must be at least 1124. out is written only on success.
bool UI_DibCheck(const std::uint8_t* p, std::size_t n, UI_DibInfo* out) {
  if (!p || n < 4 || n > kMaxBlock) return false;
  UI_DibInfo d;
  d.header = U32(p);
  d.core = d.header == kCoreHeader;
  // A header-size field beyond n is refused before any other field is read. This also keeps the
  // fixed offsets read below inside the block: up to 11 for a core header and up to 35 for an info
  // header.
  if ((!d.core && d.header < kInfoHeader) || d.header > n) return false;
  std::uint64_t colors_used = 0;
  if (d.core) {
    d.width = U16(p + 4);
    d.height = U16(p + 6);
    if (U16(p + 8) != 1) return false;
    d.bits = U16(p + 10);
  } else {
    d.width = std::int32_t(U32(p + 4));
    d.height = std::int32_t(U32(p + 8));
    if (U16(p + 12) != 1) return false;
    d.bits = U16(p + 14);
    d.compression = U32(p + 16);
    colors_used = U32(p + 32);
  }
  // Height may be negative (rows top-down) but not zero; width must be at least 1.
  if (d.width < 1 || d.height == 0 || !KnownBits(d.bits)) return false;
  // A palette image cannot declare more colours than its depth allows, for example at most 16 for
  // 4 bits.
  if (d.bits <= 8 && colors_used > (std::uint64_t(1) << d.bits)) return false;
  d.colors = UI_DibColorCount(d.core, d.bits, colors_used);
  // For deeper pixels, colours-used is not bounded by the depth, so this caps their table at 65536
  // entries.
  if (d.colors > 65536) return false;
  d.table_bytes = d.colors * (d.core ? 3 : 4);
  std::uint64_t rows = std::uint64_t(d.height < 0 ? -d.height : d.height);
  switch (d.compression) {
    case UI_DibRgb:
      d.image_bytes = UI_DibRowBytes(d.width, d.bits) * rows;
      break;
    case UI_DibRle8:
    case UI_DibRle4:
      // RLE needs the matching depth and a positive height. Its pixel size comes from the header's
      // image-size field rather than being computed.
      if (d.bits != (d.compression == UI_DibRle8 ? 8u : 4u) || d.height < 0) return false;
      d.image_bytes = U32(p + 20);
      break;
    default:
      return false;
  }
  // The three parts are summed in 64 bits before the comparison with n.
  if (std::uint64_t(d.header) + d.table_bytes + d.image_bytes > n) return false;
  *out = d;
  return true;
}

// Example: width 3, height 2 and 24 bits give no table, 12-byte rows (9 bytes padded) and a
// 64-byte block. Compression and the other unset fields stay 0, so the rows are uncompressed.
std::vector<std::uint8_t> UI_DibNew(std::int64_t width, std::int64_t height, unsigned bits) {
  // A depth beyond 24 is none a new DIB knows: it gets 16 colours.
  bits = bits > 24 ? 4 : UI_DibRoundBits(bits);
  // Dimensions outside 1 to 32767 answer an empty vector, which is the failure result.
  if (width < 1 || height < 1 || width > 32767 || height > 32767) return {};
  std::uint64_t table = UI_DibColorCount(false, bits, 0) * 4;
  std::uint64_t size = kInfoHeader + table + UI_DibRowBytes(width, bits) * std::uint64_t(height);
  std::vector<std::uint8_t> out(size, 0);
  Set32(out.data(), kInfoHeader);
  Set32(out.data() + 4, std::uint32_t(width));
  Set32(out.data() + 8, std::uint32_t(height));
  Set16(out.data() + 12, 1);
  Set16(out.data() + 14, bits);
  return out;
}

// Example: a source of 8 bits with bits 0 and RLE8 answers 8, but with RLE4 it answers 0. Any
// nonzero bits value goes to UI_BitmapConversionBits, which ignores the source depth.
unsigned UI_DibConversionBits(unsigned source_bits, unsigned bits, std::uint32_t compression) {
  if (bits == 0) {
    if (compression == UI_DibRgb) return source_bits;
    if (compression == UI_DibRle4 && source_bits == 4) return 4;
    if (compression == UI_DibRle8 && source_bits == 8) return 8;
    return 0;
  }
  return UI_BitmapConversionBits(bits, compression);
}

// Only 1, 4, 8 and 24 are accepted. 1 and 24 allow no RLE, 4 pairs only with RLE4 and 8 only with
// RLE8. Bits 0 takes its depth from the RLE kind, and uncompressed gives 0.
unsigned UI_BitmapConversionBits(unsigned bits, std::uint32_t compression) {
  switch (bits) {
    case 0:
      return compression == UI_DibRle4 ? 4 : compression == UI_DibRle8 ? 8 : 0;
    case 1:
    case 24:
      return compression == UI_DibRgb ? bits : 0;
    case 4:
      return compression == UI_DibRgb || compression == UI_DibRle4 ? 4 : 0;
    case 8:
      return compression == UI_DibRgb || compression == UI_DibRle8 ? 8 : 0;
    default:
      return 0;
  }
}

// Copies a file that UI_CheckBmp has vetted into a new block with an info header, so core files
// come out with 4-byte colour entries and no compression.
bool UI_DibFromBmp(const std::uint8_t* data, std::size_t size, const char* name,
                   std::vector<std::uint8_t>* out) {
  UI_BmpLayout l;
  if (!UI_CheckBmp(data, size, name, &l)) return false;
  std::uint64_t image = l.row * std::uint64_t(l.height);
  std::vector<std::uint8_t> dib(kInfoHeader + l.colors * 4 + image, 0);
  std::uint8_t* h = dib.data();
  Set32(h, kInfoHeader);
  Set32(h + 4, std::uint32_t(l.width));
  Set32(h + 8, std::uint32_t(l.height));
  Set16(h + 12, 1);
  Set16(h + 14, l.bits);
  Set32(h + 20, std::uint32_t(image));
  if (!l.core) std::memcpy(h + 24, data + kFileHeader + 24, 8);  // resolution as filed
  // Colours-used is set only for palette depths and stays 0 for deeper pixels.
  Set32(h + 32, l.bits <= 8 ? std::uint32_t(l.colors) : 0);
  std::uint8_t* table = h + kInfoHeader;
  // Three bytes of each entry are copied at the file's stride l.entry; the fourth byte of every
  // new entry stays 0 from the zero fill.
  for (std::uint64_t i = 0; i < l.colors; ++i)
    std::memcpy(table + i * 4, data + l.table_at + i * l.entry, 3);
  // The pixel rows follow the table directly, whatever gap the file had before bits_offset.
  std::memcpy(table + l.colors * 4, data + l.bits_offset, image);
  *out = std::move(dib);
  return true;
}

// out is cleared first, so every failure or refusal leaves it empty. Example: an 8-bit block of
// 1124 bytes yields a 1138-byte file whose pixel offset is 14 + 40 + 1024 = 1078.
int UI_BmpFromDib(const std::uint8_t* p, std::size_t n, std::vector<std::uint8_t>* out) {
  out->clear();
  UI_DibInfo d;
  if (!UI_DibCheck(p, n, &d)) return 20;
  // A header other than 40 bytes is not written, and no error code is given for it.
  if (d.header != kInfoHeader) return 0;
  // Only the size UI_DibCheck proved to lie within n is copied, so any bytes after it are dropped.
  std::uint64_t block = kInfoHeader + d.table_bytes + d.image_bytes;
  std::vector<std::uint8_t> file(kFileHeader + block);
  file[0] = 'B';
  file[1] = 'M';
  // The file size goes at offset 2 and the pixel offset at 10; the reserved bytes between them
  // stay 0 from the vector's zero fill.
  Set32(file.data() + 2, std::uint32_t(file.size()));
  Set32(file.data() + 10, std::uint32_t(kFileHeader + kInfoHeader + d.table_bytes));
  std::memcpy(file.data() + kFileHeader, p, block);
  // For uncompressed pixels, the computed size replaces whatever the header's image-size field
  // held; RLE keeps its own value.
  if (d.compression == UI_DibRgb)
    Set32(file.data() + kFileHeader + 20, std::uint32_t(d.image_bytes));
  *out = std::move(file);
  return 0;
}

// Codes index the table from 0, so 20 gives the "Invalid Handle" text for UI_BmpFromDib's 20.
const char* UI_DibErrorText(int code) {
  static const char* const kTexts[] = {
      "Not a Windows DIB file!",
      "Couldn't allocate memory!",
      "Error reading file!",
      "Error locking memory!",
      "Error opening file!",
      "Error creating palette!",
      "Error getting a DC!",
      "Error creating Device Dependent Bitmap",
      "StretchBlt() failed!",
      "StretchDIBits() failed!",
      "SetDIBitsToDevice() failed!",
      "Printer: StartDoc failed!",
      "Printing: GetModuleHandle() couldn't find GDI!",
      "Printer: SetAbortProc failed!",
      "Printer: StartPage failed!",
      "Printer: NEWFRAME failed!",
      "Printer: EndPage failed!",
      "Printer: EndDoc failed!",
      "SetDIBits() failed!",
      "File Not Found!",
      "Invalid Handle",
      "General Error on call to DIB function",
  };
  if (code < 0 || code >= int(sizeof kTexts / sizeof kTexts[0])) return "Undefined Error!";
  return kTexts[code];
}

// The header is skipped by its own size field, so headers longer than 40 bytes are stepped over
// too.
const std::uint8_t* DIBBitsAddress(const std::uint8_t* p, std::size_t n) {
  UI_DibInfo d;
  if (!p || !UI_DibCheck(p, n, &d)) return nullptr;
  return p + d.header + d.table_bytes;
}

// Forwards to the const overload; the cast only restores the constness p already had.
std::uint8_t* DIBBitsAddress(std::uint8_t* p, std::size_t n) {
  return const_cast<std::uint8_t*>(DIBBitsAddress(static_cast<const std::uint8_t*>(p), n));
}

namespace {
// A file's single read or write is limited to what a 16-bit signed count holds.
constexpr std::uint64_t kChunk = 32767;
}  // namespace

// Example: n = 70000 reads pieces of 32767, 32767 and 4466 bytes. n = 0 reads nothing and answers
// true.
bool ReadFileInChunks(CL_BinaryFile& file, void* buffer, std::uint64_t n) {
  auto* p = static_cast<std::uint8_t*>(buffer);
  for (std::uint64_t done = 0; done < n;) {
    CL_Long piece = CL_Long(std::min(kChunk, n - done));
    // A short piece stops the loop at once, and done is not advanced for it.
    if (file.Read(p + done, piece) != piece) return false;
    done += std::uint64_t(piece);
  }
  return true;
}

bool WriteFileInChunks(CL_BinaryFile& file, const void* buffer, std::uint64_t n) {
  const auto* p = static_cast<const std::uint8_t*>(buffer);
  for (std::uint64_t done = 0; done < n;) {
    CL_Long piece = CL_Long(std::min(kChunk, n - done));
    // Write reports success as a bool rather than a count, so a failed piece ends the loop with
    // the earlier pieces already written.
    if (!file.Write(p + done, piece)) return false;
    done += std::uint64_t(piece);
  }
  return true;
}
