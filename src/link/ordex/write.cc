// The writing side: insert, update and remove, items from field values, rich text and long
// text, the extra fields read and written, and the creation and removal of databases, forms
// and views.
#include <strings.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "connection.h"
#include "tw/coding.h"

namespace ordex {

// Name of the scratch item that rich and long text are built in before they go under their real
// name; each writer that fills it deletes it again afterwards.
const char* const kTempItem = "TWX@!&%$TempItemqzza()...ttty";

// ExtraOf turns a row's index into an Extra, and the extract and copy methods turn an Extra back
// into a row index, so this table and the enum keep one order. The last column matches the byte
// counts the writing side demands: GV_UNID_SIZE for UNID and REF, 8 for TWXHIER (an index and a
// note id) and 4 for TWXFILE.
const ExtraRow kExtras[6] = {
    {kLoadUnid, "UNID", TWTYPE_BINARY, TWSTREAMFMT_BLOB, GV_UNID_SIZE},
    {kLoadNoteid, "NOTEID", TWTYPE_INT, 0, 4},
    {kLoadRef, "REF", TWTYPE_BINARY, TWSTREAMFMT_BLOB, GV_UNID_SIZE},
    {kLoadFile, "FILE", TWTYPE_BINARY, TWSTREAMFMT_TEXT_LIST, 0},
    {kCopyHierarchy, "TWXHIER", TWTYPE_BINARY, TWSTREAMFMT_BLOB, 8},
    {kCopyFile, "TWXFILE", TWTYPE_BINARY, TWSTREAMFMT_BLOB, 4},
};

// Matches a name against the six row names regardless of case. Lengths are compared first, so a
// prefix such as "UN" never matches "UNID". It gives Extra::kNone when no row matches.
Extra ExtraOf(std::string_view name) {
  for (size_t i = 0; i < 6; ++i) {
    const std::string_view extra = kExtras[i].name;
    if (extra.size() == name.size() && strncasecmp(extra.data(), name.data(), name.size()) == 0)
      return static_cast<Extra>(i);
  }
  return Extra::kNone;
}

// ---------------------------------------------------------------- byte helpers ----------

namespace {

// The length of the record at the start of bytes with its padding, 0 when it does not fit.
size_t RecordLength(std::string_view bytes) {
  if (bytes.size() < 2) return 0;
  uint16_t word = 0;
  std::memcpy(&word, bytes.data(), 2);
  size_t length = 0, header = 0;
  // Three header forms are chosen by the first 16-bit word, read in host order. A word of 0xFF00
  // or more starts a 4-byte header with a 16-bit length after it. A nonzero high byte is itself
  // the length, with a 2-byte header. A zero high byte starts a 6-byte header with a 32-bit
  // length. For the word 0x0C41 the high byte gives length 12 and header 2.
  if (word >= 0xFF00) {
    header = 4;
    if (bytes.size() < header) return 0;
    uint16_t l = 0;
    std::memcpy(&l, bytes.data() + 2, 2);
    length = l;
  } else if ((word >> 8) != 0) {
    header = 2;
    length = word >> 8;
  } else {
    header = 6;
    if (bytes.size() < header) return 0;
    uint32_t l = 0;
    std::memcpy(&l, bytes.data() + 2, 4);
    length = l;
  }
  // The length includes its header, so a length below the header size is no record. A 7-byte
  // record is taken as 8 bytes and needs 8 bytes present.
  if (length < header) return 0;
  // An odd record keeps its padding byte, the last one too: the store refuses a stream
  // without it, so such bytes are no record stream.
  const size_t padded = length + (length & 1);
  return padded <= bytes.size() ? padded : 0;
}

// True for a status from 0x3200 to 0x32FF; callers log such a status with the field's name and any
// other status through TWActivityLog alone.
bool InFieldBlock(uint32_t status) {
  return (status & 0xFFFFFF00u) == 0x3200u;
}

// A stream with no data reads as an empty view, whatever its length says.
std::string_view View(const TWStream& s) {
  return s.data != nullptr ? std::string_view(static_cast<const char*>(s.data), s.length)
                           : std::string_view();
}

// Whether every value of a number list (u16 count, u16 ranges, then the doubles) is finite;
// a malformed list is left for the store to refuse.
bool FiniteNumbers(std::string_view list) {
  // The count sits in the first two bytes and value i at 4 + 8 * i. The loop also stops at the end
  // of the buffer, so a count of 3 in 20 bytes checks only the values at 4 and 12. A list shorter
  // than its 4-byte header passes.
  if (list.size() < 4) return true;
  const uint16_t count = tw::get_u16(list.data());
  for (size_t i = 0; i < count && 4 + 8 * i + 8 <= list.size(); ++i)
    if (!std::isfinite(std::bit_cast<double>(tw::get_u64(list.data() + 4 + 8 * i)))) return false;
  return true;
}

}  // namespace

// True only for a nonempty run of whole records that ends exactly at the end of the bytes; one
// cut-short record makes it false. WriteValue uses it to decide whether a blob bound for a rich
// text item is a record stream.
bool OrdexCheckCdStream(std::string_view bytes) {
  if (bytes.empty()) return false;
  while (!bytes.empty()) {
    const size_t n = RecordLength(bytes);
    if (n == 0) return false;
    bytes.remove_prefix(n);
  }
  return true;
}

// Takes whole records from the front while their running total stays within limit, and returns
// that byte count. It returns 0 when the first record alone exceeds limit or is malformed, and
// callers handle that. With records of 40, 40 and 30 bytes and a limit of 100 it returns 80.
size_t CompositePiece(std::string_view bytes, size_t limit) {
  size_t taken = 0;
  while (taken < bytes.size()) {
    const size_t n = RecordLength(bytes.substr(taken));
    if (n == 0 || taken + n > limit) break;
    taken += n;
  }
  return taken;
}

// Cuts at limit or earlier so the cut never falls inside a UTF-8 sequence: while the byte at the
// cut is a continuation byte (10xxxxxx) the cut moves back one. It returns 0 when no lead byte is
// found back to the start, and callers then cut at limit themselves.
size_t Utf8Cut(std::string_view text, size_t limit) {
  if (text.size() <= limit) return text.size();
  size_t n = limit;
  while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
  return n;
}

// A text list is a 16-bit count, one 16-bit length per entry, then the texts back to back. A list
// within limit, or shorter than 2 bytes, comes back as is. A list whose length table does not fit
// in its bytes comes back empty.
std::string CutTextList(std::string_view list, size_t limit) {
  if (list.size() <= limit || list.size() < 2) return std::string(list);
  uint16_t count = 0;
  std::memcpy(&count, list.data(), 2);
  std::vector<uint16_t> lengths(count);
  if (list.size() < 2u + 2u * count) return std::string(list.substr(0, 0));
  std::memcpy(lengths.data(), list.data() + 2, 2u * count);
  // Keep the most whole entries whose header and texts fit.
  uint16_t keep = 0;
  size_t texts = 0;
  // Entry keep + 1 is kept while the shrunk header plus all kept texts still fit. With a limit of
  // 20 and lengths 5, 6 and 7, two entries need 2 + 4 + 11 = 17 bytes and three need 26, so two
  // are kept.
  while (keep < count && 2u + 2u * (keep + 1) + texts + lengths[keep] <= limit)
    texts += lengths[keep++];
  std::string out(2u + 2u * keep, '\0');
  std::memcpy(out.data(), &keep, 2);
  std::memcpy(out.data() + 2, lengths.data(), 2u * keep);
  // The kept texts start right after the original header, 2 + 2 * count bytes in, and are the
  // first texts bytes there.
  out.append(list.substr(2u + 2u * count, texts));
  return out;
}

// ---------------------------------------------------------------- rich text -------------

uint32_t Connection::OrdexReadRichText(GVDOC doc, const std::string& name, std::string& records) {
  NXDOC core = 0;
  uint32_t status = GVDocumentGetOrdexHandle(doc, GVHANDLE_CORE, &core);
  if (status != 0) return OrdexLogError(status);
  const uint16_t nameLength = static_cast<uint16_t>(name.size());
  NXBLOCK item = 0, value = 0;
  uint16_t type = 0;
  uint32_t length = 0;
  size_t total = 0;
  // The first pass only sums the value sizes so records is reserved once; items of other types
  // under the same name are skipped in both passes.
  for (uint16_t s = NXItemFirst(core, name.c_str(), nameLength, &item, &type, &value, &length);
       s == 0; s = NXItemNext(core, item, name.c_str(), nameLength, &item, &type, &value, &length))
    if (type == NXTYPE_COMPOSITE && length >= 2) total += length - 2;
  records.clear();
  records.reserve(total);
  // Each composite value loses its first two bytes and the rest is appended, so several items of
  // one name join into one record stream, in the order NXItemNext gives them.
  for (uint16_t s = NXItemFirst(core, name.c_str(), nameLength, &item, &type, &value, &length);
       s == 0;
       s = NXItemNext(core, item, name.c_str(), nameLength, &item, &type, &value, &length)) {
    if (type != NXTYPE_COMPOSITE || length < 2) continue;
    const auto* bytes = static_cast<const char*>(NXBlockLock(value));
    // A block that cannot be locked ends the read with records holding only the items before it.
    if (bytes == nullptr) return OrdexLogError(GVERR_INVALID_HANDLE);
    records.append(bytes + 2, length - 2);
    NXBlockUnlock(value);
  }
  return TWSUCCESS;
}

uint32_t Connection::OrdexWriteRichText(GVDOC doc, const std::string& name,
                                        std::string_view records, uint32_t itemType) {
  // An empty stream writes nothing and leaves any existing item as it is.
  if (records.empty()) return TWSUCCESS;
  NXDOC core = 0;
  uint32_t status = GVDocumentGetOrdexHandle(doc, GVHANDLE_CORE, &core);
  if (status != 0) return OrdexLogError(status);
  // A composite item takes the records under its own name after the old item is deleted. Any other
  // item type gets them first in kTempItem, and they are then handed to GVItemPut as a composite
  // value for an item of itemType.
  const bool rich = itemType == GVTYPE_COMPOSITE;
  const std::string target = rich ? name : kTempItem;
  // The temporary item is no field of the form: the document's check is lifted around it.
  const bool lift = !rich && p.enforceForm;
  const uint32_t off = 0, on = 1;
  if (lift) GVDocumentSetProperty(doc, GVDOCPROP_FORM_CHECK, &off);
  // A failed delete leaves status nonzero, so nothing is appended and that status is returned.
  if (rich) status = GVItemDelete(doc, name.c_str());
  while (status == 0 && !records.empty()) {
    // Records go in pieces of whole records of at most kRichPiece bytes, each piece appended as
    // one item.
    size_t n = CompositePiece(records, kRichPiece);
    // A record larger than a piece goes whole, as an item of its own.
    if (n == 0) n = RecordLength(records);
    if (n == 0) {
      status = GVERR_COMPOSITE;
      break;
    }
    const uint16_t s = NXItemAppend(core, 0, target.c_str(), static_cast<uint16_t>(target.size()),
                                    NXTYPE_COMPOSITE, records.data(), static_cast<uint32_t>(n));
    // An NX status is carried with the top bit set, the same form the UNID case of
    // OrdexCopyHierarchyAndFiles uses.
    if (s != 0) status = 0x80000000u | s;
    records.remove_prefix(n);
  }
  if (status == 0 && !rich) {
    GVCOMP comp = 0;
    status = GVCompositeOpen(doc, kTempItem, &comp);
    if (status == 0) {
      status = GVItemPut(doc, name.c_str(), itemType, 0, GVTYPE_COMPOSITE, &comp, 0);
      const uint32_t closed = GVCompositeClose(comp, GVCOMPCLOSE_WRITE);
      if (status == 0) status = closed;
    }
  }
  // The scratch item is deleted on success and failure alike; the form check is put back only if
  // it was lifted.
  if (!rich) GVItemDelete(doc, kTempItem);
  if (lift) GVDocumentSetProperty(doc, GVDOCPROP_FORM_CHECK, &on);
  return status != 0 ? OrdexLogError(status) : TWSUCCESS;
}

uint32_t Connection::OrdexWriteLongText(GVDOC doc, const std::string& name, std::string_view text) {
  // The first piece goes in as plain text put into a composite item under name. A text of at most
  // kTextPiece bytes is done after that single put.
  size_t first = Utf8Cut(text, kTextPiece);
  // Utf8Cut finds no boundary when the text opens with continuation bytes. The piece is then cut
  // at kTextPiece bytes so the loop still moves forward.
  if (first == 0 && !text.empty()) first = std::min<size_t>(text.size(), kTextPiece);
  const std::string head(text.substr(0, first));
  uint32_t status = GVItemPut(doc, name.c_str(), GVTYPE_COMPOSITE,
                              static_cast<uint32_t>(head.size()), GVTYPE_TEXT, head.c_str(), 0);
  if (status != 0 || first == text.size()) return status != 0 ? OrdexLogError(status) : TWSUCCESS;
  const uint32_t off = 0, on = 1;
  // The form check is lifted only once more than one piece is needed, because kTempItem is no
  // field of the form.
  if (p.enforceForm) GVDocumentSetProperty(doc, GVDOCPROP_FORM_CHECK, &off);
  GVCOMP whole = 0;
  bool temp = false;
  // Each further piece is put into kTempItem as a composite of its own, opened, and merged into
  // the whole item held open here.
  status = GVCompositeOpen(doc, name.c_str(), &whole);
  text.remove_prefix(first);
  while (status == 0 && !text.empty()) {
    size_t n = Utf8Cut(text, kTextPiece);
    if (n == 0) n = std::min<size_t>(text.size(), kTextPiece);
    const std::string piece(text.substr(0, n));
    text.remove_prefix(n);
    temp = true;
    status = GVItemPut(doc, kTempItem, GVTYPE_COMPOSITE, static_cast<uint32_t>(piece.size()),
                       GVTYPE_TEXT, piece.c_str(), 0);
    GVCOMP part = 0;
    if (status == 0) status = GVCompositeOpen(doc, kTempItem, &part);
    if (status == 0) {
      status = GVCompositeMerge(whole, 0, part);
      const uint32_t closed = GVCompositeClose(part, GVCOMPCLOSE_WRITE);
      if (status == 0) status = closed;
    }
    // The scratch item is deleted after every piece, whether the merge worked or not.
    GVItemDelete(doc, kTempItem);
  }
  if (whole != 0) {
    // The whole item is written only if every piece merged; otherwise its changes are discarded.
    const uint32_t closed =
        GVCompositeClose(whole, status == 0 ? GVCOMPCLOSE_WRITE : GVCOMPCLOSE_DISCARD);
    if (status == 0) status = closed;
  }
  uint32_t result = TWSUCCESS;
  // On failure both the scratch item and the partly built item are deleted, so no partial text
  // stays under name.
  if (status != 0) {
    result = OrdexLogError(status);
    if (temp) GVItemDelete(doc, kTempItem);
    GVItemDelete(doc, name.c_str());
  }
  if (p.enforceForm) GVDocumentSetProperty(doc, GVDOCPROP_FORM_CHECK, &on);
  return result;
}

// ---------------------------------------------------------------- extra fields ----------

namespace {

// 12546 logged for an extra field whose type or format its row does not take.
uint32_t ExtraMismatch(const ExtraRow& row, uint32_t type, uint32_t format, std::string_view name) {
  flowcore::StreamData s(TWSTREAMFMT_QMBCS);
  (void)s.Set(TWSTREAMFMT_QMBCS, name);
  // The type found is the stream format for a binary field that has one, else the field type. The
  // type wanted is the row's format, else its type. A text field on the UNID row thus logs
  // TWTYPE_TEXT against TWSTREAMFMT_BLOB.
  return TWActivityLogEx(TWFAIL_TYPE_MISMATCH, type == TWTYPE_BINARY && format != 0 ? format : type,
                         row.format != 0 ? row.format : row.type, 0, s.get(), nullptr, nullptr);
}

// The rows that carry bytes (UNID, REF, TWXHIER, TWXFILE) take only a binary field of that
// format, reading or writing: the bytes of a text are no identity, response or handle.
uint32_t CheckBlobExtra(const ExtraRow& row, TWFIELD field, std::string_view name) {
  // Rows of another format pass untouched; FILE gets its own type check where it is used.
  if (row.format != TWSTREAMFMT_BLOB) return TWSUCCESS;
  const uint32_t type = TWFieldGetType(field);
  uint32_t flags = 0, maxLength = 0, format = 0;
  // Only text and binary fields have a stream format to read; for any other type format stays 0
  // and the check fails.
  if (type == TWTYPE_TEXT || type == TWTYPE_BINARY)
    TWFieldGetFormatStream(field, &flags, &maxLength, &format);
  if (type == TWTYPE_BINARY && format == TWSTREAMFMT_BLOB) return TWSUCCESS;
  return ExtraMismatch(row, type, format, name);
}

}  // namespace

// Reading side of the extra fields: each case reads a property or the attachments of the current
// document r.doc and stores the result in the field for record, logging failures itself.
uint32_t Connection::OrdexExtractAttachments(TWFIELD field, uint32_t record, Extra extra,
                                             std::string_view name) {
  const ExtraRow& row = kExtras[static_cast<size_t>(extra)];
  const uint32_t type = TWFieldGetType(field);
  uint32_t flags = 0, maxLength = 0, format = 0;
  if (type == TWTYPE_TEXT || type == TWTYPE_BINARY)
    TWFieldGetFormatStream(field, &flags, &maxLength, &format);
  auto mismatch = [&] { return ExtraMismatch(row, type, format, name); };
  if (uint32_t status = CheckBlobExtra(row, field, name)) return status;
  // Stores n bytes as a blob stream in the field; a failure of either step is logged.
  auto blob = [&](const void* bytes, size_t n) {
    flowcore::StreamData s(TWSTREAMFMT_BLOB);
    uint32_t st = s.Set(TWSTREAMFMT_BLOB, std::string_view(static_cast<const char*>(bytes), n));
    if (st == TWSUCCESS) st = TWFieldSetStream(field, record, s.get());
    return st == TWSUCCESS ? st : TWActivityLog(st);
  };
  // Without a current document (a view's cells read) the Plexa call on it fails and says so.
  uint32_t status = 0;
  switch (extra) {
    case Extra::kUnid: {
      uint8_t unid[GV_UNID_SIZE] = {};
      status = GVDocumentGetProperty(r.doc, GVDOCPROP_UNID, unid);
      if (status == 0) return blob(unid, sizeof unid);
      break;
    }
    case Extra::kNoteid: {
      uint32_t note = 0;
      status = GVDocumentGetProperty(r.doc, GVDOCPROP_NOTE_ID, &note);
      if (status == 0) {
        // The note id is handed over as a signed 32-bit value, so ids of 0x80000000 and up read as
        // negative.
        const int32_t v = static_cast<int32_t>(note);
        const uint32_t st = TWFieldSetInt(field, record, &v);
        return st == TWSUCCESS ? st : TWActivityLog(st);
      }
      break;
    }
    case Extra::kRef: {
      uint8_t parent[GV_UNID_SIZE] = {};
      status = GVDocumentGetProperty(r.doc, GVDOCPROP_PARENT, parent);
      // A document with no parent gets an empty blob and then a null, so the field reads as null
      // rather than as an error.
      if (status == GVERR_NO_ENTRY) {
        const uint32_t st = blob(parent, 0);
        return st == TWSUCCESS ? TWFieldSetNull(field, record, 1) : st;
      }
      if (status == 0) return blob(parent, sizeof parent);
      break;
    }
    case Extra::kFile: {
      // FILE takes a text field, or a binary one as a text list or blob; anything else is a
      // mismatch, caught before any file is extracted.
      if (!(type == TWTYPE_TEXT || (type == TWTYPE_BINARY && (format == TWSTREAMFMT_TEXT_LIST ||
                                                              format == TWSTREAMFMT_BLOB))))
        return mismatch();
      uint32_t note = 0;
      GVDocumentGetProperty(r.doc, GVDOCPROP_NOTE_ID, &note);
      // Each document's files go into a folder of its own: two documents may attach files of
      // one name.
      const std::string folder = p.filePath + std::to_string(note) + "/";
      std::vector<std::string> paths;
      GVAttachmentInfo info{};
      for (uint32_t pos = GV_LIST_FIRST; (status = GVAttachmentList(r.doc, pos, &info)) == 0;
           pos = GV_LIST_NEXT) {
        const std::string_view file = info.name;
        // A name that is empty, holds a slash or "..", or is just "." is refused as a virtual
        // value before any path is built from it.
        if (file.empty() || file.find('/') != std::string_view::npos || file == "." ||
            file.find("..") != std::string_view::npos)
          return LogNamed(TWFAIL_VIRTUAL_VALUE, name);
        const std::string path = folder + std::string(file);
        // A path that does not fit below kPathRoom bytes is refused in the same way.
        if (path.size() >= static_cast<size_t>(kPathRoom))
          return LogNamed(TWFAIL_VIRTUAL_VALUE, name);
        // The folder is made just before the first file, so a document without attachments creates
        // none; an existing folder is reused.
        if (paths.empty() && mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
          return OrdexLogError(GVERR_FILE);
        uint32_t st = GVAttachmentExtract(r.doc, info.name, path.c_str());
        if (st != 0) return OrdexLogError(st);
        paths.push_back(path);
      }
      // GVERR_NO_MORE is the list's normal end and any other status is a failure. No attachments
      // at all gives a null field.
      if (status != GVERR_NO_MORE) return OrdexLogError(status);
      if (paths.empty()) return TWFieldSetNull(field, record, 1);
      // The paths are packed in the text list layout CutTextList reads: a 16-bit count, a 16-bit
      // length per path, then the paths. Two paths of 20 and 25 bytes make 2 + 4 + 45 = 51 bytes.
      std::string list(2 + 2 * paths.size(), '\0');
      const uint16_t count = static_cast<uint16_t>(paths.size());
      std::memcpy(list.data(), &count, 2);
      for (size_t i = 0; i < paths.size(); ++i) {
        const uint16_t l = static_cast<uint16_t>(paths[i].size());
        std::memcpy(list.data() + 2 + 2 * i, &l, 2);
      }
      for (const std::string& path : paths) list += path;
      flowcore::StreamData s(TWSTREAMFMT_TEXT_LIST);
      uint32_t st = s.Set(TWSTREAMFMT_TEXT_LIST, list);
      if (st == TWSUCCESS) st = TWFieldSetStream(field, record, s.get());
      return st == TWSUCCESS ? st : TWActivityLog(st);
    }
    case Extra::kHier: {
      // TWXHIER is the current index and the document's note id, 8 bytes that CopyHierarchy checks
      // before copying.
      uint32_t value[2] = {r.index, 0};
      status = GVDocumentGetProperty(r.doc, GVDOCPROP_NOTE_ID, &value[1]);
      if (status == 0) return blob(value, sizeof value);
      break;
    }
    case Extra::kTwxFile:
      // TWXFILE is the bytes of the document handle itself. The TWXFILE case of
      // OrdexCopyHierarchyAndFiles reads them back as the source of attachments.
      return blob(&r.doc, sizeof r.doc);
    case Extra::kNone:
      return LogNamed(TWFAIL_VIRTUAL_FIELD, name);
  }
  // Reached only when a property read failed; that status is logged.
  return OrdexLogError(status);
}

uint32_t Connection::CopyHierarchy(GVDOC doc, std::string_view value, std::string_view name) {
  // The value is the 8 bytes that TWXHIER extraction writes: the index, then the note id it stood
  // on.
  if (value.size() != 8) return LogNamed(TWFAIL_VIRTUAL_VALUE, name);
  uint32_t words[2] = {};
  std::memcpy(words, value.data(), sizeof words);
  const GVINDEX index = words[0];
  GVNOTEID current = 0;
  uint32_t entry = 0;
  // The source must still stand on the document the value names.
  if (GVIndexNavigate(index, GVNAV_CURRENT, 0, &current, &entry) != 0 || current != words[1])
    return LogNamed(TWFAIL_VIRTUAL_VALUE, name);
  // With no descendant below the source there is nothing to copy, and the view position is left
  // untouched.
  if (GVIndexNavigate(index, GVNAV_FIRST_DESCENDANT, GVNAVF_PEEK, nullptr, nullptr) != 0)
    return TWSUCCESS;
  char position[GV_POSITION_SIZE] = "";
  // The position is saved here and restored at the end whatever the outcome, because the walk
  // below moves the index.
  uint32_t status = GVIndexGetViewPosition(index, GVPOSF_WALK, position);
  if (status != 0) return OrdexLogError(status);
  // Levels sit in bits 8 to 15 of an entry; top is the source's level.
  const uint32_t top = (entry >> 8) & 0xFF;
  // parents[d] is the copy standing for the source's entry d levels below the top.
  std::vector<std::array<uint8_t, GV_UNID_SIZE>> parents(1);
  // The new document stands for the source, so entries one level below the top get its UNID as
  // parent.
  status = GVDocumentGetProperty(doc, GVDOCPROP_UNID, parents[0].data());
  uint32_t direction = GVNAV_FIRST_DESCENDANT;
  while (status == 0) {
    GVNOTEID note = 0;
    if (GVIndexNavigate(index, direction, 0, &note, &entry) != 0) break;
    direction = GVNAV_NEXT_DESCENDANT;
    // A note id of 0 has no document to copy and is passed over.
    if (note == 0) continue;
    const uint32_t level = (entry >> 8) & 0xFF;
    // With top 2, an entry at level 3 has depth 1 and takes parents[0]. One at level 4 has depth 2
    // and takes parents[1], the copy made for the last depth-1 entry. A level at or above top
    // counts as depth 1.
    const size_t depth = level > top ? level - top : 1;
    if (depth > parents.size()) continue;  // beneath a category or a skipped entry
    GVNOTEID copy = note;
    // GVIndexCopyHierarchy copies the entry's note into db and leaves the copy's note id in copy.
    status = GVIndexCopyHierarchy(index, db, &copy, 0);
    GVDOC d = 0;
    if (status == 0) status = GVDocumentOpen(db, copy, 0, &d);
    if (status != 0) break;
    std::array<uint8_t, GV_UNID_SIZE> unid{};
    status = GVDocumentSetProperty(d, GVDOCPROP_PARENT, parents[depth - 1].data());
    if (status == 0) status = GVDocumentGetProperty(d, GVDOCPROP_UNID, unid.data());
    const uint32_t closed = GVDocumentClose(d, status == 0 ? GVCLOSE_STORE : GVCLOSE_DISCARD);
    if (status == 0) status = closed;
    // The stack is cut back to this entry's depth and its copy pushed, so parents[depth] is the
    // parent for its children and deeper copies from an earlier branch are dropped.
    parents.resize(depth);
    parents.push_back(unid);
  }
  // A failed restore is reported only when the copy itself succeeded.
  const uint32_t restored = GVIndexSetViewPosition(index, position);
  if (status == 0) status = restored;
  return status != 0 ? OrdexLogError(status) : TWSUCCESS;
}

uint32_t Connection::OrdexCopyHierarchyAndFiles(GVDOC doc, TWFIELD field, uint32_t record,
                                                Extra extra, std::string_view name) {
  // Writing side of the extras; a name that matches no row is an invalid field.
  if (extra == Extra::kNone) return LogNamed(TWFAIL_INVALID_FIELD, name);
  const ExtraRow& row = kExtras[static_cast<size_t>(extra)];
  // NOTEID is only read, never written, and a null value writes nothing.
  if (extra == Extra::kNoteid || TWFieldIsNull(field, record)) return TWSUCCESS;
  if (uint32_t status = CheckBlobExtra(row, field, name)) return status;
  flowcore::StreamData value;
  // FILE values are fetched as a text list; all others are fetched in the field's own stream
  // format.
  uint32_t st = TWFieldGetStream(field, record,
                                 row.format == TWSTREAMFMT_TEXT_LIST ? TWSTREAMFMT_TEXT_LIST : 0,
                                 value.get(), nullptr);
  if (st != TWSUCCESS) return InFieldBlock(st) ? LogNamed(st, name) : TWActivityLog(st);
  const std::string_view bytes = value.view();
  uint32_t status = 0;
  switch (extra) {
    case Extra::kUnid: {
      if (bytes.size() != GV_UNID_SIZE) return LogNamed(TWFAIL_VIRTUAL_VALUE, name);
      NXDOC core = 0;
      // The UNID goes into the identity header through the core handle. The header is read, only
      // its unid bytes are replaced, and it is written back, so its other fields keep their
      // values.
      status = GVDocumentGetOrdexHandle(doc, GVHANDLE_CORE, &core);
      NXIdentity identity{};
      if (status == 0) {
        uint16_t s = NXHeaderRead(core, NXHEADER_IDENTITY, &identity);
        if (s == 0) {
          std::memcpy(identity.unid, bytes.data(), GV_UNID_SIZE);
          s = NXHeaderWrite(core, NXHEADER_IDENTITY, &identity);
        }
        if (s != 0) status = 0x80000000u | s;
      }
      break;
    }
    case Extra::kRef:
      if (bytes.size() != GV_UNID_SIZE) return LogNamed(TWFAIL_VIRTUAL_VALUE, name);
      status = GVDocumentSetProperty(doc, GVDOCPROP_PARENT, bytes.data());
      break;
    case Extra::kFile: {
      // Entries are fetched 1-based. Each must be at most 256 bytes and is attached from that
      // path, and the first failed attach ends the loop.
      const uint32_t n = TWTextListGetCount(value.get());
      for (uint32_t i = 1; i <= n && status == 0; ++i) {
        flowcore::StreamData entry(TWSTREAMFMT_QMBCS);
        st = TWTextListFetch(value.get(), i, TWSTREAMFMT_QMBCS, entry.get(), nullptr, nullptr);
        if (st != TWSUCCESS) return TWActivityLog(st);
        if (entry.view().size() > 256) return LogNamed(TWFAIL_VIRTUAL_VALUE, name);
        const std::string path(entry.view());
        status = GVAttachmentAttach(doc, path.c_str(), nullptr, 0, 0);
      }
      break;
    }
    case Extra::kHier:
      return CopyHierarchy(doc, bytes, name);
    case Extra::kTwxFile: {
      if (bytes.size() != 4) return LogNamed(TWFAIL_VIRTUAL_VALUE, name);
      GVDOC source = 0;
      // The four bytes are taken back as the handle that TWXFILE extraction stored.
      std::memcpy(&source, bytes.data(), 4);
      GVAttachmentInfo info{};
      status = GVAttachmentList(source, GV_LIST_FIRST, &info);
      // The source document is gone: the value names nothing any more.
      if (status == GVERR_INVALID_HANDLE) return LogNamed(TWFAIL_VIRTUAL_VALUE, name);
      // Attachments are copied one by one and GVERR_NO_MORE after the last counts as success. Any
      // other status stops the copy, and attachments already copied stay on doc.
      while (status == 0) {
        status = GVAttachmentCopy(source, info.name, doc);
        if (status == 0) status = GVAttachmentList(source, GV_LIST_NEXT, &info);
      }
      if (status == GVERR_NO_MORE) status = 0;
      break;
    }
    default:
      return LogNamed(TWFAIL_INVALID_FIELD, name);
  }
  return status != 0 ? OrdexLogError(status) : TWSUCCESS;
}

// ---------------------------------------------------------------- items -----------------

uint32_t Connection::WriteValue(Slot& slot, GVDOC doc, TWFIELD field, uint32_t record,
                                uint32_t itemType, const std::string& name) {
  const bool updating = slot.kind == SlotKind::kUpdate;
  // A null on insert leaves the item out; on update it deletes the item, so the stored value goes
  // too.
  if (TWFieldIsNull(field, record)) {
    if (!updating) return TWSUCCESS;
    const uint32_t status = GVItemDelete(doc, name.c_str());
    return status != 0 ? OrdexLogError(status) : TWSUCCESS;
  }
  const uint32_t flags = TWFieldGetFlags(field);
  const bool truncData = (flags & TWFIELDF_TRUNC_DATA) != 0;
  const uint32_t type = TWFieldGetType(field);
  uint32_t status = 0;
  switch (type) {
    // All four numeric types are read as a double and stored as a number item.
    case TWTYPE_FLOAT:
    case TWTYPE_INT:
    case TWTYPE_CURRENCY:
    case TWTYPE_NUMERIC: {
      double d = 0;
      uint32_t st = TWFieldGetFloat(field, record, &d, nullptr);
      if (st != TWSUCCESS) return LogNamed(st, name);
      // A document's number is finite: NaN and the infinities lie beyond its range.
      if (!std::isfinite(d)) return LogNamed(TWFAIL_OVERFLOW, name);
      status = GVItemPut(doc, name.c_str(), itemType, 0, GVTYPE_NUMBER, &d, 0);
      break;
    }
    case TWTYPE_DATETIME: {
      TWDatetime v{};
      uint32_t st = TWFieldGetDatetime(field, record, &v, nullptr);
      if (st != TWSUCCESS) return LogNamed(st, name);
      const GVTIMEDATE t{v.ticks, v.date};
      status = GVItemPut(doc, name.c_str(), 0, 0, GVTYPE_TIME, &t, 0);
      break;
    }
    case TWTYPE_TEXT:
    case TWTYPE_BINARY: {
      void* buffer = nullptr;
      TWFieldGetBuffer(field, record, &buffer, nullptr);
      const auto* stream = static_cast<const TWStream*>(buffer);
      if (stream == nullptr) return LogNamed(TWFAIL_INVALID_TYPE, name);
      const uint32_t format = stream->format;
      // Streams with the binary flag carry item bytes in a list or record layout; all others are
      // text and are converted further down.
      if ((format & TWSTREAMFMTF_BINARY) != 0) {
        std::string_view bytes = View(*stream);
        // A blob counts as rich text only when the item is composite and the bytes parse as whole
        // records. Other bytes bound for a composite item go the long-text way below.
        const bool composite = format == TWSTREAMFMT_COMPOSITE ||
                               (format == TWSTREAMFMT_BLOB && itemType == GVTYPE_COMPOSITE &&
                                OrdexCheckCdStream(bytes));
        if (composite) return OrdexWriteRichText(doc, name, bytes, itemType);
        // The stream format chooses the item kind; a plain blob becomes text unless the item is
        // GVTYPE_OTHER.
        uint32_t kind = format == TWSTREAMFMT_TEXT_LIST       ? GVTYPE_TEXT_LIST
                        : format == TWSTREAMFMT_NUMBER_LIST   ? GVTYPE_NUMBER_LIST
                        : format == TWSTREAMFMT_DATETIME_LIST ? GVTYPE_TIME_LIST
                        : itemType == GVTYPE_OTHER            ? GVTYPE_OTHER
                                                              : GVTYPE_TEXT;
        // A number list holding a NaN or an infinity is refused like a single number. In the
        // single-value check that follows, 12 bytes is the 4-byte header plus one 8-byte value, so
        // a list of one value passes without the flag.
        if (kind == GVTYPE_NUMBER_LIST && !FiniteNumbers(bytes))
          return LogNamed(TWFAIL_OVERFLOW, name);
        // A list of more than one value for an item of one value is taken whole, and only
        // under TWFIELDF_TRUNC_DATA.
        if (((kind == GVTYPE_NUMBER_LIST && itemType == GVTYPE_NUMBER) ||
             (kind == GVTYPE_TIME_LIST && itemType == GVTYPE_TIME)) &&
            bytes.size() > 12 && !truncData)
          return LogNamed(TWFAIL_OVERFLOW, name);
        std::string held;
        // A composite item takes the bytes as long text with no size check here, since
        // OrdexWriteLongText splits them into pieces.
        if (itemType == GVTYPE_COMPOSITE) return OrdexWriteLongText(doc, name, bytes);
        // Over kMaxItem the bytes are cut only under TWFIELDF_TRUNC_DATA. Text lists keep whole
        // entries. Number and time lists keep whole 8-byte values, with the count rewritten and
        // the range count set to 0. Anything else is cut at kMaxItem bytes.
        if (bytes.size() > kMaxItem) {
          if (!truncData) return LogNamed(TWFAIL_OVERFLOW, name);
          if (kind == GVTYPE_TEXT_LIST) {
            held = CutTextList(bytes, kMaxItem);
          } else if (kind == GVTYPE_NUMBER_LIST || kind == GVTYPE_TIME_LIST) {
            // Whole values only, ranges dropped.
            const uint16_t values = static_cast<uint16_t>((kMaxItem - 4) / 8);
            held.assign(bytes.substr(0, 4 + 8u * values));
            const uint16_t header[2] = {values, 0};
            std::memcpy(held.data(), header, 4);
          } else {
            held.assign(bytes.substr(0, kMaxItem));
          }
          bytes = held;
        }
        // An empty list goes as its empty layout.
        static const char kEmptyList[4] = {0, 0, 0, 0};
        // An empty text list is its 2-byte zero count; number and time lists take 4 zero bytes, a
        // count and a range count.
        if (bytes.empty() && kind != GVTYPE_TEXT && kind != GVTYPE_OTHER)
          bytes = std::string_view(kEmptyList, kind == GVTYPE_TEXT_LIST ? 2 : 4);
        // Text goes through a copy in held, so GVItemPut is given a NUL-terminated string.
        if (kind == GVTYPE_TEXT) {
          held.assign(bytes);
          status = GVItemPut(doc, name.c_str(), itemType, static_cast<uint32_t>(held.size()), kind,
                             held.c_str(), 0);
        } else {
          status = GVItemPut(doc, name.c_str(), itemType, static_cast<uint32_t>(bytes.size()), kind,
                             bytes.data(), 0);
        }
        break;
      }
      // Text streams are converted to QMBCS before any length check, so kMaxItem applies to the
      // converted bytes.
      flowcore::StreamData text(TWSTREAMFMT_QMBCS);
      uint32_t st = TWStreamDataConvert(text.get(), stream, 0, TWSTREAMFMT_QMBCS, nullptr, nullptr);
      if (st != TWSUCCESS) return InFieldBlock(st) ? LogNamed(st, name) : TWActivityLog(st);
      std::string_view bytes = text.view();
      if (itemType == GVTYPE_COMPOSITE) return OrdexWriteLongText(doc, name, bytes);
      // A text too long for its item is a precision loss, not lost data: it is cut under
      // TWFIELDF_TRUNC_PREC, which a default transfer sets.
      if (bytes.size() > kMaxItem) {
        if ((flags & TWFIELDF_TRUNC_PREC) == 0) return LogNamed(TWFAIL_OVERFLOW, name);
        // Utf8Cut keeps the cut off a multi-byte character, so the stored text can end a few bytes
        // short of kMaxItem.
        bytes = bytes.substr(0, Utf8Cut(bytes, kMaxItem));
      }
      const std::string held(bytes);
      status = GVItemPut(doc, name.c_str(), itemType, static_cast<uint32_t>(held.size()),
                         GVTYPE_TEXT, held.c_str(), 0);
      break;
    }
    default:
      return LogNamed(TWFAIL_INVALID_TYPE, name);
  }
  return status != 0 ? OrdexLogError(status) : TWSUCCESS;
}

// Writes the mapped fields first and then the extras into doc for record, stopping at the first
// failure. On update, fields flagged TWFIELDF_NO_UPDATE are skipped in both loops.
uint32_t Connection::OrdexWriteDocumentFields(Slot& slot, GVDOC doc, uint32_t record) {
  const bool updating = slot.kind == SlotKind::kUpdate;
  for (const Mapped& m : slot.fields) {
    if (updating && (TWFieldGetFlags(m.field) & TWFIELDF_NO_UPDATE) != 0) continue;
    // A field mapped to item type 0 fails the whole write as an invalid field.
    if (m.item == 0) return LogNamed(TWFAIL_INVALID_FIELD, m.name);
    if (uint32_t status = WriteValue(slot, doc, m.field, record, m.item, m.name)) return status;
  }
  for (const Mapped& m : slot.extras) {
    if (updating && (TWFieldGetFlags(m.field) & TWFIELDF_NO_UPDATE) != 0) continue;
    if (uint32_t status = OrdexCopyHierarchyAndFiles(doc, m.field, record, m.extra, m.name))
      return status;
  }
  return TWSUCCESS;
}

// ---------------------------------------------------------------- insert, update, remove

uint32_t Connection::Insert(TWFIELDLIST src, uint32_t recordIndex, uint32_t recordCount,
                            uint32_t* count) {
  // The form's fields are reloaded when the form changed since the last insert. The map is rebuilt
  // when the caller's list or its sequence changed, so repeated calls with one list reuse it.
  if (insert.form == 0 || insert.form != formId) {
    if (uint32_t status = OrdexLoadFormFields(insert)) return status;
  }
  if (src != insert.caller || TWFieldlistGetSequence(src) != insert.sequence) {
    if (uint32_t status = OrdexMapFields(insert, src, false)) return status;
  }
  for (uint32_t i = 0; i < recordCount; ++i) {
    GVDOC doc = 0;
    // With the form enforced, the document is created against formId; otherwise it is a plain
    // document given a Form item holding the form's name.
    uint32_t status = GVDocumentCreate(db, p.enforceForm ? formId : 0, &doc);
    if (status == 0 && !p.enforceForm)
      status = GVItemPut(doc, "Form", 0, 0, GVTYPE_TEXT, insert.formName.c_str(), 0);
    if (status != 0) {
      if (doc != 0) GVDocumentClose(doc, GVCLOSE_DISCARD);
      return OrdexLogError(status);
    }
    const uint32_t written = OrdexWriteDocumentFields(insert, doc, recordIndex + i);
    // A record whose fields fail is discarded, not stored; records before it stay written and
    // counted.
    if (written != TWSUCCESS) {
      GVDocumentClose(doc, GVCLOSE_DISCARD);
      return written;
    }
    // A mailed document is sent and then discarded, instead of going through CloseWritten.
    if (p.insertMail) {
      status = GVMailSend(doc, p.mailEmbedForm ? GVMAIL_EMBED_FORM : 0);
      GVDocumentClose(doc, GVCLOSE_DISCARD);
    } else {
      status = CloseWritten(doc);
    }
    if (status != 0) return OrdexLogError(status);
    ++*count;
  }
  return TWSUCCESS;
}

// Positions by key one record at a time through OrdexPositionByKey, which receives count; the
// first failure ends the batch.
uint32_t Connection::EachByKey(Slot& slot, TWFIELDLIST list, uint32_t recordIndex,
                               uint32_t recordCount, uint32_t* count) {
  for (uint32_t i = 0; i < recordCount; ++i)
    if (uint32_t status = OrdexPositionByKey(slot, list, recordIndex + i, count)) return status;
  return TWSUCCESS;
}

// Write-back works on the one document that fetching has open, so it needs r.doc and at most one
// record per call.
uint32_t Connection::WriteBackReady(uint32_t recordCount) {
  if (r.doc == 0) return TWActivityLog(TWFAIL_NO_WRITEBACK);
  if (recordCount > 1) return TWActivityLog(TWFAIL_WRITEBACK_COUNT);
  return TWSUCCESS;
}

uint32_t Connection::Update(TWFIELDLIST src, uint32_t recordIndex, uint32_t recordCount,
                            uint32_t* count) {
  // Without write-back, an update goes by key. With it, the fields land in the open fetched
  // document and are not stored here.
  if (!p.writeBack) return EachByKey(updateKey, src, recordIndex, recordCount, count);
  if (uint32_t refused = WriteBackReady(recordCount)) return refused;
  // The update map follows the form of the current selection; a new form frees the old map before
  // it is rebuilt below.
  if (updatePlace.form != select.form) {
    OrdexFreeFieldMap(updatePlace, false);
    updatePlace.form = select.form;
    updatePlace.formName = select.formName;
  }
  if (src != updatePlace.caller || TWFieldlistGetSequence(src) != updatePlace.sequence) {
    if (uint32_t status = OrdexMapFields(updatePlace, src, false)) return status;
  }
  const uint32_t status = OrdexWriteDocumentFields(updatePlace, r.doc, recordIndex);
  // A document whose writing failed is discarded when fetching moves on, never stored.
  if (status != TWSUCCESS) {
    r.docSpoiled = true;
    return status;
  }
  *count = 1;
  return TWSUCCESS;
}

uint32_t Connection::Remove(TWFIELDLIST keys, uint32_t recordIndex, uint32_t recordCount,
                            uint32_t* count) {
  if (!p.writeBack) return EachByKey(removeKey, keys, recordIndex, recordCount, count);
  if (uint32_t refused = WriteBackReady(recordCount)) return refused;
  GVNOTEID note = 0;
  // The note id is read before the close, since r.doc is gone afterwards.
  uint32_t status = GVDocumentGetProperty(r.doc, GVDOCPROP_NOTE_ID, &note);
  // The document goes: closed as fetching would close it (a spoiled one discarded), then
  // deleted.
  const uint32_t closed = GVDocumentClose(r.doc, r.docSpoiled ? GVCLOSE_DISCARD : GVCLOSE_STORE);
  // r.doc is cleared at once, so a further write-back is refused by WriteBackReady.
  r.doc = 0;
  r.docSpoiled = false;
  if (status == 0) status = GVDocumentDelete(db, note, p.bulkStore ? GVCLOSE_BULK : 0);
  if (status != 0) return OrdexLogError(status);
  *count = 1;
  // The document went, but a store that failed says the database took no write: answered.
  return closed != 0 ? OrdexLogError(closed) : TWSUCCESS;
}

// ---------------------------------------------------------------- design ----------------

GVViewColumn ViewColumn(uint32_t kind, const char* formula, std::string_view title) {
  // The title is cut so a terminating zero still fits, which the zeroed column supplies. The fixed
  // display values are the same for every column.
  GVViewColumn c{};
  c.width = 80;
  c.kind = kind;
  c.display[11] = 0x0A;
  c.display[12] = 1;
  c.attr48 = 2;
  c.attr52 = 2;
  c.attr56 = 14;
  c.formula = formula;
  const size_t n = std::min(title.size(), sizeof c.title - 1);
  std::memcpy(c.title, title.data(), n);
  return c;
}

GVViewDesign ViewDesign(uint32_t style, std::string_view name, const char* selection) {
  // The name is cut like a column title, and the selection is always given as a formula, possibly
  // null.
  GVViewDesign design{};
  design.style = style;
  design.selectionKind = GVVIEWSEL_FORMULA;
  design.display[3] = design.display[7] = design.display[11] = 0x0A;
  design.selection = selection;
  const size_t n = std::min(name.size(), sizeof design.name - 1);
  std::memcpy(design.name, name.data(), n);
  return design;
}

namespace {

bool ValidFieldName(std::string_view name) {
  // A name starts with a letter and goes on with letters, digits, '_' or '$'. "Total$2" passes;
  // "2nd" and "a-b" fail.
  if (name.empty() || !std::isalpha(static_cast<unsigned char>(name[0]))) return false;
  for (char ch : name)
    if (!std::isalnum(static_cast<unsigned char>(ch)) && ch != '_' && ch != '$') return false;
  return true;
}

}  // namespace

uint32_t Connection::OrdexCreateForm(TWFIELDLIST src) {
  // The form is named by the metadata property; an already located formId is reported as a
  // duplicate.
  if (p.metadata.empty()) return LogNamed(TWFAIL_INVALID_METADATA, "");
  if (formId != 0) return LogNamed(TWFAIL_DUPLICATE, formName);
  struct FieldDef {
    std::string name;
    uint32_t item;
  };
  std::vector<FieldDef> defs;
  const uint32_t n = TWFieldlistGetCount(src);
  for (uint32_t i = 1; i <= n; ++i) {
    TWFIELD field = TWNULLHANDLE;
    flowcore::StreamData nameStream(TWSTREAMFMT_QMBCS);
    if (uint32_t st = TWFieldlistGetField(src, i, TWSTREAMFMT_QMBCS, &field, nameStream.get()))
      return TWActivityLog(st);
    const uint32_t flags = TWFieldGetFlags(field);
    // Names are cut to GV_FIELD_NAME_SIZE - 1 bytes before they are checked, so an over-long name
    // is shortened rather than refused.
    std::string name(nameStream.view().substr(0, GV_FIELD_NAME_SIZE - 1));
    // This library's virtual fields (the extra fields of any Ordex link) are no items.
    const uint32_t code = TWFieldGetVirtualCode(field);
    if ((flags & TWFIELDF_NO_CREATE) != 0 || (code != 0 && code == linkCode)) continue;
    if (!ValidFieldName(name)) return LogNamed(TWFAIL_INVALID_FIELDNAME, name);
    uint32_t item = GVTYPE_TEXT;
    const uint32_t type = TWFieldGetType(field);
    uint32_t sflags = 0, maxLength = 0, format = 0;
    if (type == TWTYPE_TEXT || type == TWTYPE_BINARY)
      TWFieldGetFormatStream(field, &sflags, &maxLength, &format);
    switch (type) {
      case TWTYPE_INT:
      case TWTYPE_FLOAT:
      case TWTYPE_CURRENCY:
      case TWTYPE_NUMERIC:
        item = GVTYPE_NUMBER;
        break;
      case TWTYPE_DATETIME:
        item = GVTYPE_TIME;
        break;
      case TWTYPE_TEXT:
        // A text with a maxLength from 1 to kMaxItem fits a text item; 0 or anything larger gets a
        // composite item.
        item = maxLength >= 1 && maxLength <= kMaxItem ? GVTYPE_TEXT : GVTYPE_COMPOSITE;
        break;
      case TWTYPE_BINARY:
        item = format == TWSTREAMFMT_COMPOSITE       ? GVTYPE_COMPOSITE
               : format == TWSTREAMFMT_TEXT_LIST     ? GVTYPE_TEXT_LIST
               : format == TWSTREAMFMT_NUMBER_LIST   ? GVTYPE_NUMBER_LIST
               : format == TWSTREAMFMT_DATETIME_LIST ? GVTYPE_TIME_LIST
                                                     : GVTYPE_TEXT;
        break;
      default:
        return LogNamed(TWFAIL_INVALID_TYPE, name);
    }
    defs.push_back({std::move(name), item});
  }
  // Form checking is off on the database while the form is built, and afterwards it is turned back
  // on only under enforceForm.
  GVDatabaseSetProperty(db, GVDBPROP_FORM_CHECK, 0);
  GVDOC scratch = 0;
  GVCOMP body = 0;
  // The body is a composite built in a scratch document. A paragraph definition, a paragraph and a
  // paragraph select open it. Each field then gets a paragraph of its own with its name, ":" and a
  // tab, and its field record.
  uint32_t status = GVDocumentCreate(db, 0, &scratch);
  if (status == 0) status = GVCompositeCreate(scratch, nullptr, &body);
  GVParagraphDef par{};
  par.leftMargin = 1440;
  par.rightMargin = 1440;
  par.firstTab = 720;
  if (status == 0) status = GVCDRecordInsert(body, 0, GVCD_PARDEF, &par);
  if (status == 0) status = GVCDRecordInsert(body, 0, GVCD_PARAGRAPH, nullptr);
  if (status == 0) status = GVCDRecordInsert(body, 0, GVCD_PARSELECT, &par);
  for (const FieldDef& def : defs) {
    if (status != 0) break;
    GVFieldRecord rec{};
    rec.itemType = def.item;
    rec.flags = GVFIELDF_STORED;
    rec.display[7] = 0x0A;
    rec.display[8] = 1;
    rec.attr40 = 2;
    rec.attr44 = 2;
    // The list item types are taken as the range from GVTYPE_TEXT_LIST to GVTYPE_TIME_LIST and
    // make the field multi-value.
    rec.listFlags =
        def.item >= GVTYPE_TEXT_LIST && def.item <= GVTYPE_TIME_LIST ? GVFIELD_MULTIVALUE : 0;
    rec.name = def.name.c_str();
    status = GVCDRecordInsert(body, 0, GVCD_PARAGRAPH, nullptr);
    if (status == 0) status = GVCDRecordInsert(body, 0, GVCD_TEXT, def.name.c_str());
    if (status == 0) status = GVCDRecordInsert(body, 0, GVCD_TEXT, ":\t");
    if (status == 0) status = GVCDRecordInsert(body, 0, GVCD_FIELD, &rec);
  }
  GVFormDesign design{};
  design.formType = GVFORM_DOCUMENT;
  // snprintf cuts the metadata name to fit design.name.
  std::snprintf(design.name, sizeof design.name, "%s", p.metadata.c_str());
  GVNOTEID form = 0;
  if (status == 0) status = GVFormCreate(db, &design, body, &form);
  // Body and scratch are discarded even on success, once GVFormCreate has used the body.
  if (body != 0) GVCompositeClose(body, GVCOMPCLOSE_DISCARD);
  if (scratch != 0) GVDocumentClose(scratch, GVCLOSE_DISCARD);
  if (p.enforceForm) GVDatabaseSetProperty(db, GVDBPROP_FORM_CHECK, 1);
  if (status != 0) return OrdexLogError(status);
  LocateForm();
  return TWSUCCESS;
}

uint32_t Connection::OrdexCreateView(TWFIELDLIST src) {
  if (p.index.empty())
    return TWActivityLogEx(TWFAIL_MISSING_PROPERTY, TWTOKEN_INDEX, 0, 0, nullptr, nullptr, nullptr);
  // A view of that name already present is a duplicate.
  if (GVViewLocateByName(db, p.index.c_str()) != 0) return LogNamed(TWFAIL_DUPLICATE, p.index);
  std::vector<std::string> names;
  const uint32_t n = TWFieldlistGetCount(src);
  for (uint32_t i = 1; i <= n; ++i) {
    TWFIELD field = TWNULLHANDLE;
    flowcore::StreamData name(TWSTREAMFMT_QMBCS);
    if (uint32_t st = TWFieldlistGetField(src, i, TWSTREAMFMT_QMBCS, &field, name.get()))
      return TWActivityLog(st);
    const uint32_t flags = TWFieldGetFlags(field);
    // Only key fields without TWFIELDF_NO_CREATE become columns, in list order, with names cut to
    // 80 bytes. Each column sorts on the field of that name and is titled with it.
    if ((flags & TWFIELDF_KEY) == 0 || (flags & TWFIELDF_NO_CREATE) != 0) continue;
    names.emplace_back(name.view().substr(0, 80));
  }
  std::vector<GVViewColumn> columns;
  for (const std::string& name : names)
    columns.push_back(ViewColumn(GVCOL_SORTED, name.c_str(), name));
  // No selection formula is given; names stays alive until GVViewCreate returns.
  const GVViewDesign design = ViewDesign(GVVIEW_STANDARD, p.index, nullptr);
  const uint32_t status =
      GVViewCreate(db, &design, static_cast<uint32_t>(columns.size()), columns.data(), nullptr);
  return status != 0 ? OrdexLogError(status) : TWSUCCESS;
}

uint32_t Connection::Create(uint32_t objectType, TWFIELDLIST src) {
  switch (objectType) {
    case TWOBJECT_DATABASE: {
      // A database is created only while none is open. Server and template arguments go as null
      // when their properties are empty, and the last flag is set only when a template database is
      // named.
      if (db != 0) return LogNamed(TWFAIL_DUPLICATE, p.database);
      if (p.database.empty())
        return TWActivityLogEx(TWFAIL_MISSING_PROPERTY, TWTOKEN_DATABASE, 0, 0, nullptr, nullptr,
                               nullptr);
      const uint32_t status = GVDatabaseCreate(
          p.server.empty() ? nullptr : p.server.c_str(), p.database.c_str(), nullptr, 0,
          p.templateServer.empty() ? nullptr : p.templateServer.c_str(),
          p.templateDatabase.empty() ? nullptr : p.templateDatabase.c_str(), GVCREATE_DOCUMENTS,
          p.templateDatabase.empty() ? 0 : 1);
      return status != 0 ? OrdexLogError(status) : TWSUCCESS;
    }
    case TWOBJECT_METADATA:
      return OrdexCreateForm(src);
    case TWOBJECT_INDEX:
      return OrdexCreateView(src);
    default:
      // Other object types get TWFAIL_UNAVAILABLE without being logged.
      return TWFAIL_UNAVAILABLE;
  }
}

uint32_t Connection::Drop(uint32_t objectType) {
  uint32_t status = 0;
  switch (objectType) {
    case TWOBJECT_METADATA:
      // Dropping the form needs both the metadata property and a located form.
      if (p.metadata.empty() || formId == 0) return MissingForm();
      status = GVFormDelete(db, formId);
      if (status == 0) {
        // After the delete, the form id and name are cleared and the insert, update-by-key and
        // remove-by-key maps are freed, so their next use reloads fields.
        formId = 0;
        formName.clear();
        OrdexFreeFieldMap(insert, true);
        OrdexFreeFieldMap(updateKey, true);
        OrdexFreeFieldMap(removeKey, true);
      }
      break;
    case TWOBJECT_INDEX: {
      if (p.index.empty())
        return TWActivityLogEx(TWFAIL_MISSING_PROPERTY, TWTOKEN_INDEX, 0, 0, nullptr, nullptr,
                               nullptr);
      const GVNOTEID view = GVViewLocateByName(db, p.index.c_str());
      // A missing view is reported as GVERR_NO_VIEW through OrdexLogError.
      status = view != 0 ? GVViewDelete(db, view) : GVERR_NO_VIEW;
      break;
    }
    case TWOBJECT_DATABASE:
      // The database can be deleted only while not connected to it.
      if (db != 0) return TWActivityLog(TWFAIL_CONNECTED);
      status = GVDatabaseDelete(p.server.empty() ? nullptr : p.server.c_str(), p.database.c_str());
      break;
    default:
      return TWFAIL_UNAVAILABLE;
  }
  return status != 0 ? OrdexLogError(status) : TWSUCCESS;
}

}  // namespace ordex
