/*
 * Reads Windows BMP pictures into UI_BitmapData's numbers and writes them back out. Reading from
 * disk goes ReadFrom, which reads the 14-byte file header and a 40-byte info header, then
 * ReadData, which reads the colour table, checks the rows fit the file, reads them and unpacks
 * them. Reading from memory goes UI_CheckBmp, which checks every count and offset against the
 * buffer, then ReadFromBytes, which copies out the table and pixels. ToBmp rebuilds the file
 * bytes, and WriteTo stores them through a temporary file. On every read path the members are
 * assigned only after all checks and reads succeed.
 */
#include "twcl/ui/bitmap_data.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>

#include "twcl/base/binary_file.h"
#include "twcl/base/error.h"
#include "twcl/base/string.h"
#include "twcl/ui/dib.h"

namespace {

// Files larger than this are not pictures this library shows.
constexpr std::uint64_t kMaxFileBytes = 256u << 20;
// Byte sizes of the file header, the core header and the info header.
constexpr std::uint32_t kFileHeader = 14, kCoreHeader = 12, kInfoHeader = 40;

// Little-endian: the bytes 0x34, 0x12 give 0x1234.
std::uint32_t U16(const std::uint8_t* p) {
  return p[0] | p[1] << 8;
}
// Each byte is widened before shifting, so the top byte shifted by 24 cannot overflow a signed
// int.
std::uint32_t U32(const std::uint8_t* p) {
  return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
         std::uint32_t(p[3]) << 24;
}
// Low byte first; Put32 writes the low half then the high half, so 0x12345678 becomes 78 56 34 12.
void Put16(std::vector<std::uint8_t>& v, std::uint32_t x) {
  v.push_back(x & 0xff);
  v.push_back(x >> 8 & 0xff);
}
void Put32(std::vector<std::uint8_t>& v, std::uint32_t x) {
  Put16(v, x & 0xffff);
  Put16(v, x >> 16);
}

// Always false, so a caller can warn and fail in one return statement.
bool Invalid(const char* name, const char* why) {
  CL_Error::Warning("UI_Bitmap::ReadFrom: Invalid bitmap file '%s': %s", name, why);
  return false;
}

// 16 and 32 bits per pixel are refused everywhere in this file.
bool SupportedBits(unsigned bits) {
  return bits == 1 || bits == 4 || bits == 8 || bits == 24;
}

// The picture's values from BMP rows (bottom row first; bits per pixel, most significant
// first; 24-bit pixels as their three bytes in file order).
std::vector<std::uint32_t> Unpack(const std::uint8_t* rows, std::int64_t width, std::int64_t height,
                                  unsigned bits, std::uint64_t row) {
  // The caller must make sure rows holds row * height bytes.
  std::vector<std::uint32_t> pixels(std::size_t(width) * std::size_t(height));
  for (std::int64_t y = 0; y < height; ++y) {
    const std::uint8_t* r = rows + std::uint64_t(y) * row;  // bottom row first
    // File row y lands at output row height-1-y: with height 3, the first row in the file becomes
    // the last output row.
    std::uint32_t* out = pixels.data() + std::size_t(height - 1 - y) * std::size_t(width);
    for (std::int64_t x = 0; x < width; ++x) {
      if (bits == 24) {
        const std::uint8_t* p = r + x * 3;
        // The first byte of the pixel goes to bits 16 to 23 and the third to bits 0 to 7.
        out[x] = std::uint32_t(p[0]) << 16 | std::uint32_t(p[1]) << 8 | p[2];
      } else {
        std::uint64_t bit = std::uint64_t(x) * bits;
        // Bits are taken from the most significant end: at 4 bits, x = 3 gives bit 12, byte 1 and
        // shift 0, the low nibble; at 1 bit, x = 10 gives byte 1 and shift 5.
        unsigned shift = 8 - bits - unsigned(bit % 8);
        out[x] = (r[bit / 8] >> shift) & ((1u << bits) - 1);
      }
    }
  }
  return pixels;
}

}  // namespace

std::uint64_t UI_BitmapData::RowBytes(std::uint64_t width, unsigned bits) {
  // Bits are rounded up to a multiple of 32, then given in bytes: width 3 at 24 bits is 72 bits,
  // giving 3 words, 12 bytes; width 5 at 1 bit gives 4 bytes.
  return (width * bits + 31) / 32 * 4;
}

UI_BitmapData::UI_BitmapData(short width, short height, short bits, short colors,
                             const std::uint8_t* table, const std::uint32_t* pixels)
    : width_(width), height_(height), bits_(bits), colors_(colors) {
  // The fields are set even when table or pixels are null; an empty table_ makes ColorTable answer
  // null.
  if (table && colors > 0) table_.assign(table, table + std::size_t(colors) * 3);
  if (pixels && width > 0 && height > 0)
    pixels_.assign(pixels, pixels + std::size_t(width) * height);
}

bool UI_ReadBmpFileBytes(const char* path, std::vector<std::uint8_t>* out) {
  CL_BinaryFile file(path, CL_BinaryFile::kRead);
  CL_String err = file.ErrorString();
  if (!file.IsOpen()) {
    CL_Error::Warning("UI_Bitmap::ReadFrom: Invalid bitmap file '%s': %s", path, err.AsPtr());
    return false;
  }
  return UI_ReadBmpFileBytes(file, path, out);
}

bool UI_ReadBmpFileBytes(CL_BinaryFile& file, const char* name, std::vector<std::uint8_t>* out) {
  CL_Long size = file.Size();
  // A negative size is refused with the same message as one over 256 MiB.
  if (size < 0 || std::uint64_t(size) > kMaxFileBytes) return Invalid(name, "file too large");
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
  // A zero-length file skips the seek and read and yields an empty vector.
  if (size && !(file.SeekTo(0) && ReadFileInChunks(file, bytes.data(), std::uint64_t(size)))) {
    CL_Error::Warning("UI_BitmapData::ReadData: read of bits failed: %s",
                      file.ErrorString().AsPtr());
    return false;
  }
  *out = std::move(bytes);
  return true;
}

// A file without "BM" is refused silently, and any nonzero compression field is refused with a
// warning.
bool UI_BitmapData::ReadFrom(const char* path) {
  CL_BinaryFile file(path, CL_BinaryFile::kRead);
  if (!file.IsOpen()) {
    CL_Error::Warning("UI_Bitmap::ReadFrom: Invalid bitmap file '%s': %s", path,
                      file.ErrorString().AsPtr());
    return false;
  }
  std::uint8_t header[kFileHeader];
  if (file.Read(header, kFileHeader) != kFileHeader) {
    CL_Error::Warning("UI_Bitmap::ReadFrom: Read failed on header: %s", path);
    return false;
  }
  if (header[0] != 'B' || header[1] != 'M') return false;
  std::uint8_t info[kInfoHeader];
  if (file.Read(info, kInfoHeader) != kInfoHeader) {
    CL_Error::Warning("UI_Bitmap::ReadFrom: Read failed on info: %s", path);
    return false;
  }
  if (U32(info + 16) != 0) {
    CL_Error::Warning("UI_Bitmap::ReadFrom: File %s: TWCL doesn't support RLE compression", path);
    return false;
  }
  // The picture's numbers are 16-bit fields of this class, and its rows bottom-up.
  std::int32_t width = std::int32_t(U32(info + 4)), height = std::int32_t(U32(info + 8));
  // This range check keeps the short conversions below exact.
  if (width < 1 || width > 32767 || height < 1 || height > 32767)
    return Invalid(path, "bad width or height");
  // The data offset comes from file-header bytes 10 to 13 and the bit count from info bytes 14 and
  // 15; compressed is always false here.
  return ReadData(file, short(width), short(height), short(U16(info + 14)), long(U32(header + 10)),
                  false);
}

bool UI_BitmapData::ReadData(CL_BinaryFile& file, short width, short height, short bits,
                             long offset, bool compressed) {
  // A compressed call fails without a warning; the other cases warn.
  if (compressed || width < 1 || height < 1 || !SupportedBits(unsigned(bits))) {
    if (!compressed) Invalid(file.FileName().AsPtr(), "unsupported bit count");
    return false;
  }
  // 1, 4 and 8 bits give 2, 16 and 256 entries; 1 << 24 truncated to 16 bits is 0, so quads is
  // empty.
  const std::uint16_t colors = std::uint16_t(1u << unsigned(bits));  // 0 for 24 bits
  std::vector<std::uint8_t> quads(std::size_t(colors) * 4);
  // The table is read from the current position, so the file must already stand just past the info
  // header, as ReadFrom leaves it.
  if (bits != 24 && file.Read(quads.data(), CL_Long(quads.size())) != CL_Long(quads.size())) {
    CL_Error::Warning("UI_BitmapData::ReadData: Read failed on color table: %s",
                      file.ErrorString().AsPtr());
    return false;
  }
  if (!file.SeekTo(offset)) {
    CL_Error::Warning("UI_Bitmap::ReadFrom: seek to %ld failed: %s", offset,
                      file.ErrorString().AsPtr());
    return false;
  }
  // Nothing is allocated for more rows than the file holds.
  const std::uint64_t row = RowBytes(std::uint64_t(width), unsigned(bits));
  const std::uint64_t image = row * std::uint64_t(height);
  CL_Long size = file.Size();
  std::vector<std::uint8_t> rows;
  // size >= offset is tested before subtracting, so the remainder cannot go negative. For example,
  // width 10 at 8 bits makes a 12-byte row, and height 4 needs 48 bytes after offset.
  bool ok = size >= offset && image <= std::uint64_t(size - offset);
  if (ok) {
    rows.resize(image);
    ok = file.SeekTo(offset) && ReadFileInChunks(file, rows.data(), image);
  }
  if (!ok) {
    CL_Error::Warning("UI_BitmapData::ReadData: read of bits failed: %s",
                      file.ErrorString().AsPtr());
    return false;
  }
  std::vector<std::uint8_t> table(std::size_t(colors) * 3);
  // Each 4-byte entry becomes 3 bytes in reverse order, and the fourth byte is dropped.
  for (std::size_t i = 0; i < colors; ++i) {  // blue, green, red in the file
    table[i * 3] = quads[i * 4 + 2];
    table[i * 3 + 1] = quads[i * 4 + 1];
    table[i * 3 + 2] = quads[i * 4];
  }
  // Reached only when every read succeeded, so a failure leaves the object as it was.
  width_ = width;
  height_ = height;
  colors_ = short(colors);
  bits_ = bits;
  table_ = std::move(table);
  pixels_ = Unpack(rows.data(), width, height, unsigned(bits), row);
  return true;
}

bool UI_CheckBmp(const std::uint8_t* data, std::size_t size, const char* name, UI_BmpLayout* out,
                 bool full_table) {
  if (size < kFileHeader) {
    CL_Error::Warning("UI_Bitmap::ReadFrom: Read failed on header: %s", name);
    return false;
  }
  if (data[0] != 'B' || data[1] != 'M') return false;
  std::uint64_t bits_offset = U32(data + 10);
  // Only the header-size field's 4 bytes are needed to pick core or info.
  if (size < kFileHeader + 4) {
    CL_Error::Warning("UI_Bitmap::ReadFrom: Read failed on info: %s", name);
    return false;
  }
  const std::uint8_t* h = data + kFileHeader;
  std::uint32_t header = U32(h);
  bool core = header == kCoreHeader;
  // 12 means core; sizes from 13 to 39 are refused, and 40 or more are read as info.
  if (!core && header < kInfoHeader) return Invalid(name, "unknown header size");
  // The whole header, however long, must lie inside data.
  if (std::uint64_t(kFileHeader) + header > size) {
    CL_Error::Warning("UI_Bitmap::ReadFrom: Read failed on info: %s", name);
    return false;
  }
  std::int64_t width, height;
  unsigned bits;
  std::uint64_t colors_used = 0;
  if (core) {
    // A core header holds 16-bit signed dimensions.
    width = std::int16_t(U16(h + 4));
    height = std::int16_t(U16(h + 6));
    bits = U16(h + 10);
  } else {
    width = std::int32_t(U32(h + 4));
    height = std::int32_t(U32(h + 8));
    bits = U16(h + 14);
    if (U32(h + 16) != 0) {
      CL_Error::Warning("UI_Bitmap::ReadFrom: File %s: TWCL doesn't support RLE compression", name);
      return false;
    }
    // The colours-used field; 0 means all that the bit count allows.
    colors_used = U32(h + 32);
  }
  // The picture's numbers are 16-bit fields of this class; top-down files (negative
  // height) are not a form this reader knows.
  if (width < 1 || width > 32767 || height < 1 || height > 32767)
    return Invalid(name, "bad width or height");
  if (!SupportedBits(bits)) return Invalid(name, "unsupported bit count");
  std::uint64_t colors = 0;
  // 24 bits has no table, so colors stays 0.
  if (bits <= 8) {
    std::uint64_t full = std::uint64_t(1) << bits;
    if (full_table) {
      colors = full;
    } else {
      if (colors_used > full) return Invalid(name, "bad colour count");
      colors = colors_used ? colors_used : full;
    }
  }
  std::uint64_t entry = core ? 3 : 4;
  std::uint64_t table_at = kFileHeader + std::uint64_t(header);
  // With an info header at 8 bits, table_at is 54 and the full table ends at 54 + 256 * 4 = 1078.
  if (table_at + colors * entry > size) {
    CL_Error::Warning("UI_BitmapData::ReadData: Read failed on color table: %s", "file too short");
    return false;
  }
  // An offset of 0 means the rows follow the table.
  if (bits_offset == 0) bits_offset = table_at + colors * entry;
  if (bits_offset < table_at + colors * entry || bits_offset > size) {
    CL_Error::Warning("UI_Bitmap::ReadFrom: seek to %ld failed: %s", long(bits_offset),
                      "offset outside the file");
    return false;
  }
  std::uint64_t row = UI_BitmapData::RowBytes(std::uint64_t(width), bits);
  // bits_offset <= size was checked, so size - bits_offset cannot wrap; the dimensions are at most
  // 32767, so the product fits.
  if (row * std::uint64_t(height) > size - bits_offset) {
    CL_Error::Warning("UI_BitmapData::ReadData: read of bits failed: %s", "file too short");
    return false;
  }
  *out = UI_BmpLayout{header, core, width, height, bits, colors, table_at, entry, bits_offset, row};
  return true;
}

bool UI_BitmapData::ReadFromBytes(const std::uint8_t* data, std::size_t size, const char* name) {
  UI_BmpLayout l;
  // full_table is true, so 1 << bits entries are always read, whatever the colours-used field
  // says.
  if (!UI_CheckBmp(data, size, name, &l, true)) return false;
  std::int64_t width = l.width, height = l.height;
  unsigned bits = l.bits;
  std::uint64_t colors = l.colors, entry = l.entry, table_at = l.table_at,
                bits_offset = l.bits_offset, row = l.row;
  std::vector<std::uint8_t> table(colors * 3);
  for (std::uint64_t i = 0; i < colors; ++i) {
    const std::uint8_t* e = data + table_at + i * entry;  // blue, green, red
    table[i * 3] = e[2];
    table[i * 3 + 1] = e[1];
    table[i * 3 + 2] = e[0];
  }
  // Every byte Unpack touches lies inside the bounds that UI_CheckBmp checked.
  std::vector<std::uint32_t> pixels = Unpack(data + bits_offset, width, height, bits, row);
  width_ = short(width);
  height_ = short(height);
  bits_ = short(bits);
  colors_ = short(colors);
  table_ = std::move(table);
  pixels_ = std::move(pixels);
  return true;
}

std::vector<std::uint8_t> UI_BitmapData::ToBmp(bool core_header) const {
  std::vector<std::uint8_t> out;
  // An empty answer is how WriteTo learns the picture cannot be stored.
  if (width_ < 1 || height_ < 1 || !SupportedBits(unsigned(bits_)) ||
      pixels_.size() != std::size_t(width_) * std::size_t(height_))
    return out;
  unsigned bits = unsigned(bits_);
  // The file always gets the full 1 << bits table.
  std::uint64_t colors = bits <= 8 ? std::uint64_t(1) << bits : 0;
  std::uint64_t entry = core_header ? 3 : 4;
  std::uint32_t header = core_header ? kCoreHeader : kInfoHeader;
  std::uint64_t row = RowBytes(std::uint64_t(width_), bits);
  std::uint64_t image = row * std::uint64_t(height_);
  // The rows start after both headers and the table: an info header at 4 bits gives 14 + 40 + 64 =
  // 118.
  std::uint64_t offset = kFileHeader + header + colors * entry;
  out.reserve(offset + image);
  out.push_back('B');
  out.push_back('M');
  // The total file size, then 4 reserved zero bytes, then the offset of the rows.
  Put32(out, std::uint32_t(offset + image));
  Put32(out, 0);
  Put32(out, std::uint32_t(offset));
  Put32(out, header);
  if (core_header) {
    Put16(out, std::uint32_t(width_));
    Put16(out, std::uint32_t(height_));
    // The plane count, 1.
    Put16(out, 1);
    Put16(out, bits);
  } else {
    Put32(out, std::uint32_t(width_));
    Put32(out, std::uint32_t(height_));
    Put16(out, 1);
    Put16(out, bits);
    Put32(out, 0);  // uncompressed
    Put32(out, std::uint32_t(image));
    Put32(out, 2835);  // 72 dots per inch
    Put32(out, 2835);
    // The colours-used field holds the full table count, 0 for 24 bits.
    Put32(out, std::uint32_t(colors));
    Put32(out, 0);
  }
  for (std::uint64_t i = 0; i < colors; ++i) {
    std::uint8_t r = 0, g = 0, b = 0;
    // Entries beyond colors_ or beyond table_ are written black.
    if (i < std::uint64_t(colors_ > 0 ? colors_ : 0) && i * 3 + 2 < table_.size()) {
      r = table_[i * 3];
      g = table_[i * 3 + 1];
      b = table_[i * 3 + 2];
    }
    out.push_back(b);
    out.push_back(g);
    out.push_back(r);
    if (!core_header) out.push_back(0);
  }
  std::size_t rows_at = out.size();
  // Zero-filling keeps the row padding zero and gives the OR below a clean start.
  out.resize(rows_at + image, 0);
  for (std::int64_t y = 0; y < height_; ++y) {
    // Output row y is written at file row height-1-y, so the top row goes last.
    std::uint8_t* r = out.data() + rows_at + std::uint64_t(height_ - 1 - y) * row;
    const std::uint32_t* in = pixels_.data() + std::size_t(y) * std::size_t(width_);
    for (std::int64_t x = 0; x < width_; ++x) {
      if (bits == 24) {
        r[x * 3] = in[x] >> 16 & 0xff;
        r[x * 3 + 1] = in[x] >> 8 & 0xff;
        r[x * 3 + 2] = in[x] & 0xff;
      } else {
        std::uint64_t bit = std::uint64_t(x) * bits;
        unsigned shift = 8 - bits - unsigned(bit % 8);
        // Masking keeps an index too large for the bit count from spilling into neighbouring
        // pixels.
        r[bit / 8] |= std::uint8_t((in[x] & ((1u << bits) - 1)) << shift);
      }
    }
  }
  return out;
}

bool UI_BitmapData::WriteTo(const char* path, bool core_header) const {
  std::vector<std::uint8_t> bytes = ToBmp(core_header);
  if (bytes.empty()) {
    CL_Error::Warning("UI_BitmapData::WriteTo: '%s': not a picture a BMP file can hold", path);
    return false;
  }
  // Written beside the target and renamed over it, so that a failed write leaves no
  // half-written picture under the name.
  std::string tmp = std::string(path) + ".tmp";
  {
    // The inner block ends the file object's scope before the rename.
    CL_BinaryFile file(tmp.c_str(), CL_BinaryFile::kWrite | CL_BinaryFile::kCreate);
    if (!file.IsOpen() || !file.Write(bytes.data(), CL_Long(bytes.size()))) {
      CL_Error::Warning("UI_BitmapData::WriteTo: cannot write '%s': %s", path,
                        file.ErrorString().AsPtr());
      // The partial temporary file is deleted, so only the old target (if any) remains.
      std::remove(tmp.c_str());
      return false;
    }
  }
  // Only after a full write does the new picture replace the old one under its name.
  if (std::rename(tmp.c_str(), path) != 0) {
    CL_Error::Warning("UI_BitmapData::WriteTo: cannot write '%s': %s", path, std::strerror(errno));
    std::remove(tmp.c_str());
    return false;
  }
  return true;
}
