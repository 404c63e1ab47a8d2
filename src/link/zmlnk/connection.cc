// The operations behind the text-file connector's entry points: connect and disconnect,
// column description, the record loops of fetch and insert, and actions.
#include "connection.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "data_files.h"
#include "platform.h"
#include "text_util.h"

namespace flatrec {

namespace {

TWStream View(std::string_view text) {
  return TWStream{0, 0, TWSTREAMFMT_NATIVE, static_cast<uint32_t>(text.size()),
                  const_cast<char*>(text.data())};
}

std::string Cut(std::string_view text) {
  return std::string(text.substr(0, kMaxPropertyText));
}

bool FirstLetterIs(std::string_view text, char letter) {
  return !text.empty() && AsciiUpper(text[0]) == letter;
}

// 0 unknown, else the direction the Linktype text names.
int DirectionOf(std::string_view linktype) {
  if (EqualsNoCase(linktype, "SOURCE")) return static_cast<int>(Direction::kSource);
  if (EqualsNoCase(linktype, "DESTINATION")) return static_cast<int>(Direction::kDestination);
  return 0;
}

// Checks the caller's field list and record slots before any record is consumed.
[[nodiscard]] uint32_t CheckList(TWFIELDLIST list, uint32_t index, uint32_t records) {
  if (list == TWNULLHANDLE) return TWFAIL_INVALID_FIELDLIST;
  if (TWFieldlistGetCount(list) == 0) return TWFAIL_EMPTY_FIELDLIST;
  const uint32_t slots = TWFieldlistGetRecordCount(list);
  if (slots == 0) return TWFAIL_NAME_FIELDLIST;
  if (index == 0) return TWFAIL_ZERO_INDEX;
  if (index > slots) return TWFAIL_RECORD_INDEX;
  if (records > slots - index + 1) return TWFAIL_RECORD_COUNT;
  return TWSUCCESS;
}

// A record count of 0 or less means one record.
uint32_t RecordsAsked(uint32_t records) {
  return static_cast<int32_t>(records) <= 0 ? 1 : records;
}

}  // namespace

Session::~Session() {
  // Only a session that failed on its way ends here with a file open: what it wrote is not
  // kept, so a failed close loses nothing, and a replacement never put in place goes.
  if (file != nullptr) TWFileClose(file);
  if (replacing && !tempName.empty()) TWFileDelete(tempName.c_str());
  TWStreamDataFree(&dateText);
  TWStreamDataFree(&convText);
  TWStreamDataFree(&numberText);
}

Connection::~Connection() = default;

std::string Connection::RecordLabel() const {
  const bool input = session == nullptr || session->settings.direction == Direction::kSource;
  return Format(input ? "[Input Record %lu]" : "[Output Record %lu]",
                static_cast<unsigned long>(recordCounter));
}

uint32_t Connection::WriteFailure(Session& s) {
  if (s.writeFailed) return TWFAIL_EXTERNAL;
  s.writeFailed = true;
  const int error = s.writer.error() != 0 ? s.writer.error() : (errno != 0 ? errno : EIO);
  std::string text =
      Format("ERROR: Unable to write file: %s (%s)", s.fileName.c_str(), std::strerror(error));
  TWStream stream = View(text);
  const uint32_t status = TWActivityLogStream(0, &stream, static_cast<uint32_t>(error));
  if (const int cut = s.writer.cutError()) {
    // The file may now end inside a record: a reader must hear of it as well.
    text = Format("ERROR: Unable to cut file %s back to its last whole record (%s)",
                  s.fileName.c_str(), std::strerror(cut));
    stream = View(text);
    const uint32_t cutStatus = TWActivityLogStream(0, &stream, static_cast<uint32_t>(cut));
    if (status == TWSUCCESS) return cutStatus;
  }
  return status;
}

uint32_t Connection::FileFailure(const std::string& text, int error) {
  const std::string line = "ERROR: " + text + " (" + std::strerror(error != 0 ? error : EIO) + ")";
  TWStream stream = View(line);
  const uint32_t status =
      TWActivityLogStream(0, &stream, static_cast<uint32_t>(error != 0 ? error : EIO));
  return status != TWSUCCESS ? status : TWFAIL_EXTERNAL;
}

// ---------------------------------------------------------------- life cycle

uint32_t Connection::Initialize(uint32_t code, uint32_t flags) {
  Routine routine(tracer, "TWXInitialize: ");
  if (tracer.On(Tracer::kDetail)) tracer.ZPTracePrint("TWXInitialize...");
  registry.set_tracer(&tracer);
  // A registry that cannot be had stays off; the connection works without it.
  (void)registry.ZPMemInit();
  if (uint32_t st = work1.Allocate(registry, kWorkBuffer, "TWXInitialize: "))
    return routine.Exit(st);
  if (uint32_t st = work2.Allocate(registry, kWorkBuffer, "TWXInitialize: "))
    return routine.Exit(st);
  ZPClear(work1.data(), 0, work1.size());
  ZPClear(work2.data(), 0, work2.size());
  connectCode = code;
  (void)flags;  // no process-wide set-up
  props = Props{};
  tw::twx::ApplyDefaults(kProperties, props);
  limit = kDefaultMaxRecSize;
  maxText = kDefaultMaxText;
  fixedSize = 0;
  minSize = 0;
  tracer.set_bits(static_cast<uint16_t>(props.trace));
  return routine.Exit(TWSUCCESS);
}

uint32_t Connection::Terminate(uint32_t flags) {
  Routine routine(tracer, "TWXTerminate: ");
  (void)flags;
  // A connection still open is closed properly: its buffered records must reach the file,
  // and when they cannot, the caller hears of it.
  const uint32_t status = session != nullptr ? Disconnect(0) : TWSUCCESS;
  session.reset();
  work1.Reset();
  work2.Reset();
  registry.ZPMemAudit();
  // What the registry reports at its end goes to standard error; the context ends all the same.
  (void)registry.ZPMemTerm();
  return routine.Exit(status);
}

// ---------------------------------------------------------------- connect

// Reads the description that the ZID property holds, or the file it names after '@', and
// compiles it into the session's columns; the embedded data after its marker comes with it.
// 0 or 12325, the reason traced.
uint32_t Connection::ZPReadZIDFile(Session& s, const Replacer& replacer) {
  Routine routine(tracer, "ZPReadZIDFile: ");
  const std::string& zid = props.zid;
  std::string text, source;
  if (!zid.empty() && zid[0] == '@') {
    source = zid.substr(1);
    FILE* file = TWFileOpen(source.c_str(), TWFILE_READ | TWFILE_BINARY);
    if (file == nullptr) {
      tracer.ZPTracePrint("ERROR: Unable to open ZID file: %s", source.c_str());
      return routine.Exit(TWFAIL_EXTERNAL);
    }
    char block[16384];
    uint32_t got;
    while ((got = TWFileRead(file, sizeof block, block)) > 0) text.append(block, got);
    const bool failed = std::ferror(file) != 0;
    TWFileClose(file);
    if (failed) {
      tracer.ZPTracePrint("ERROR: Unable to open ZID file: %s", source.c_str());
      return routine.Exit(TWFAIL_EXTERNAL);
    }
  } else {
    // The description is compiled from the property itself, which lies in work buffer 1.
    source = "(ZID property)";
    text.assign(work1.data(), zid.size());
  }
  const Settings& set = s.settings;
  ZidOptions options;
  options.direction = set.direction;
  options.checkForQuotes = props.checkForQuotes != 0;
  options.maxText = maxText;
  options.fixedRecSize = static_cast<int32_t>(fixedSize);
  options.echo = props.echoZid != 0;
  options.embeddedData = set.embedded;
  options.sourceName = source;
  const uint32_t status = CompileZid(text, options, replacer, tracer, &s.zid);
  if (status != TWSUCCESS) ZPFreeColArray(s);
  return routine.Exit(status);
}

void Connection::ZPFreeColArray(Session& s) {
  Routine routine(tracer, "ZPFreeColArray: ");
  for (Bucket& b : s.buckets) b.Clear();
  s.buckets.clear();
  s.zid.columns.clear();
  routine.ExitPlain();
}

void Connection::ZPClear(char* area, int byte, size_t length) {
  Routine routine(tracer, "ZPClear: ");
  // In pieces, as the area may be larger than one fill can take.
  constexpr size_t kPiece = 32000;
  for (size_t done = 0; done < length; done += kPiece)
    std::memset(area + done, byte, std::min(kPiece, length - done));
  routine.Exit(TWSUCCESS);
}

uint32_t Connection::ConnectSteps(Session& s) {
  Settings& set = s.settings;
  // A description that cannot be had (its text, its direction, its lines) answers 12545
  // without a log entry of its own: the lines traced say what is wrong, and the caller logs
  // the status.
  // 1. Replacement pairs, from METADATA and RepStrings in work buffer 2.
  std::string pairs = props.metadata;
  if (!props.repStrings.empty() && !pairs.empty()) pairs += "\r\n";
  pairs += props.repStrings;
  if (pairs.size() > kWorkBuffer - 1) {
    // Pairs that do not fit are refused, never silently dropped.
    tracer.ZPTracePrint("ERROR: Replacement strings exceed %d bytes", static_cast<int>(kWorkBuffer - 1));
    return TWFAIL_INVALID_METADATA;
  }
  ZPClear(work2.data(), 0, work2.size());
  std::memcpy(work2.data(), pairs.data(), pairs.size());
  Replacer replacer;
  replacer.Parse(std::string_view(work2.data(), pairs.size()));

  // 2. The description: a file named after '@', read at step 9, or the text itself in work
  // buffer 1.
  if (!props.zid.empty() && props.zid[0] == '@') {
    if (props.zid.size() - 1 > kMaxPropertyText) return tw::twx::InvalidValue(kZid);
  } else {
    if (props.zid.size() > kWorkBuffer - 1) {
      tracer.ZPTracePrint("ERROR: ZID text exceeds %d bytes", static_cast<int>(kWorkBuffer - 1));
      return TWFAIL_INVALID_METADATA;
    }
    ZPClear(work1.data(), 0, work1.size());
    std::memcpy(work1.data(), props.zid.data(), props.zid.size());
  }

  // 3. The data file.
  if (props.database.size() > kMaxPropertyText) {
    tracer.ZPTracePrint("ERROR: Unable to open file: %s", props.database.c_str());
    return tw::twx::InvalidValue(TWTOKEN_DATABASE);
  }
  set.dataName = props.database;
  set.embedded = !set.dataName.empty() && set.dataName[0] == '*';

  // 4. The direction.
  const int direction = DirectionOf(Cut(props.linktype));
  if (direction == 0) return TWFAIL_INVALID_METADATA;
  set.direction = static_cast<Direction>(direction);

  // 5. Limits, delimiter, file type, fill.
  if (props.maxRecSize < 0) return tw::twx::InvalidValue(kMaxRecSize);
  if (props.maxRecSize != 0) limit = static_cast<uint32_t>(props.maxRecSize);
  if (props.fixedRecSize < 0 || static_cast<uint32_t>(props.fixedRecSize) > limit)
    return tw::twx::InvalidValue(kFixedRecSize);
  if (props.fixedRecSize != 0) fixedSize = static_cast<uint32_t>(props.fixedRecSize);
  if (fixedSize > limit) return tw::twx::InvalidValue(kFixedRecSize);
  if (props.maxText < 0) return tw::twx::InvalidValue(kMaxText);
  if (props.maxText != 0) maxText = static_cast<uint32_t>(props.maxText);
  if (props.minRecSize > 0) minSize = static_cast<uint32_t>(props.minRecSize);
  set.limit = limit;
  set.fixedSize = fixedSize;
  set.minSize = minSize;
  set.maxText = maxText;
  set.delimiter = ZPParseEscapes(Cut(props.recordDelim));
  const std::string filetype = Cut(props.filetype);
  set.textType = FirstLetterIs(filetype, 'T');
  set.binaryType = FirstLetterIs(filetype, 'B');
  set.fill = ZPParseEscapes(Cut(props.fillCharacter));

  // 6. Day and month names, AM and PM.
  DateNames::Split(Cut(props.dayNames), &set.names.days);
  DateNames::Split(Cut(props.monthNames), &set.names.months);
  set.names.am = Cut(props.amString);
  set.names.pm = Cut(props.pmString);

  // 7. Header and trailer.
  set.header = ZPParseEscapes(props.headerRec);
  set.trailer = ZPParseEscapes(props.trailerRec);

  // 8. Text defaults of a destination.
  if (set.direction == Direction::kDestination && set.textType) {
    if (set.fill.empty()) set.fill = " ";
    if (set.delimiter.empty()) set.delimiter = "\n";
  }

  // 9. The description.
  if (ZPReadZIDFile(s, replacer) != TWSUCCESS) return TWFAIL_INVALID_METADATA;
  if (set.embedded) set.fixedSize = 0;

  // 10. Record buffers.
  s.buckets.assign(s.zid.columns.size(), Bucket{});
  s.arena.reserve(4096);
  if (set.direction == Direction::kDestination) {
    if (uint32_t st = s.area.Allocate(registry, set.limit == 0 ? 1 : set.limit, "TWXConnect: "))
      return st;
    ZPClear(s.area.data(), set.fill.empty() ? 0 : static_cast<unsigned char>(set.fill[0]),
            s.area.size());
  }

  // 11. and 12. The data file, and the header of a destination.
  return OpenData(s);
}

uint32_t Connection::OpenData(Session& s) {
  Settings& set = s.settings;
  if (set.dataName.empty()) return TWSUCCESS;
  s.fileName = set.embedded ? "(embedded data)" : set.dataName;
  if (set.direction == Direction::kSource) {
    RecordReader::Options options;
    if (set.fixedSize > 0) {
      options.mode = RecordReader::Mode::kFixed;
      options.fixedSize = set.fixedSize;
    } else if (!set.delimiter.empty()) {
      options.mode = RecordReader::Mode::kDelimited;
      options.delimiter = set.delimiter;
    } else {
      options.mode = RecordReader::Mode::kLines;
    }
    options.limit = set.limit;
    if (options.mode == RecordReader::Mode::kLines) {
      // A line, its line feed and a NUL fit a buffer of min(limit - 1, 0x7FFF) bytes.
      const int64_t line = static_cast<int64_t>(set.limit < 0x8000 ? set.limit : 0x8000) - 3;
      options.limit = line > 0 ? static_cast<size_t>(line) : 1;
    }
    options.textMode = !set.binaryType;
    options.keepLineEnd = options.mode == RecordReader::Mode::kLines && !set.textType;
    if (set.embedded) return s.reader.OpenMemory(registry, options, s.zid.embedded);
    s.file = TWFileOpen(set.dataName.c_str(), TWFILE_READ | TWFILE_BINARY);
    if (s.file == nullptr) {
      tracer.ZPTracePrint("ERROR: Unable to open file: %s", set.dataName.c_str());
      return TWFAIL_NOT_CONNECTED;
    }
    std::setvbuf(s.file, nullptr, _IONBF, 0);
    // A file that a writer appends to now, or died appending to, is read up to where its
    // records were whole.
    uint64_t whole = 0;
    if (AppendGuard::Limit(set.dataName, &whole)) options.readLimit = whole;
    return s.reader.Open(registry, options, s.file);
  }
  if (set.embedded) return TWSUCCESS;
  return OpenAppend(s, true);
}

uint32_t Connection::OpenAppend(Session& s, bool lead) {
  const Settings& set = s.settings;
  s.file = TWFileOpen(set.dataName.c_str(), TWFILE_APPEND | TWFILE_BINARY);
  if (s.file == nullptr) {
    tracer.ZPTracePrint("ERROR: Unable to open file: %s", set.dataName.c_str());
    return TWFAIL_NOT_CONNECTED;
  }
  // Unbuffered: the connector buffers itself, and a failing write shows at its flush.
  std::setvbuf(s.file, nullptr, _IONBF, 0);
  s.regular = TWFileIsRegular(s.file) == 1;
  s.cutAtOpen = false;
  if (s.regular) {
    uint64_t cut = 0;
    const int error = s.guard.Arm(set.dataName, s.file, &cut);
    s.cutAtOpen = cut > 0;
    if (error != 0) {
      if (s.guard.armed())
        return FileFailure("Unable to cut file " + set.dataName + " back to its last whole record",
                           error);
      // A directory that takes no new file (read-only, not ours) still takes records.
      tracer.ZPTracePrint("WARNING: Appending to %s without a guard: %s cannot be written (%s)",
                    set.dataName.c_str(), AppendGuard::MarkOf(set.dataName).c_str(),
                    std::strerror(error));
    } else if (cut > 0) {
      tracer.ZPTracePrint(
          "WARNING: File %s cut back from %llu to %llu bytes: a run that wrote it "
          "did not end",
          set.dataName.c_str(), static_cast<unsigned long long>(cut),
          static_cast<unsigned long long>(s.guard.length()));
    }
  }
  const long size = TWFileSeek(s.file, TWSEEK_END, 0);
  s.openedLength = size > 0 ? static_cast<uint64_t>(size) : 0;
  if (uint32_t st = s.writer.Open(registry, s.file)) return st;
  if (lead) {
    // The first new record of an existing file starts on a record of its own.
    if (size > 0 && !set.delimiter.empty()) s.writer.Write(set.delimiter);
    if (!set.header.empty() && s.writer.Write(set.header)) s.writer.EndRecord();
  }
  if (!s.writer.Flush()) return WriteFailure(s);
  return TWSUCCESS;
}

uint32_t Connection::CloseAppend(Session& s, uint32_t status, bool unchanged) {
  if (s.guard.armed()) {
    // A failed write left the file at its last whole record unless cutting it back failed;
    // then the mark stays, and the next writer cuts the file back to where this one began.
    if (s.writer.failed() && s.writer.cutError() != 0) {
      s.guard.Abandon();
    } else {
      // Synced before the mark goes: records the mark no longer covers must outlive a crash.
      // A file as it was before holds nothing new to lose.
      errno = 0;
      if (!unchanged && TWFileSync(s.file) != 0) {
        const uint32_t st = FileFailure("Unable to sync file " + s.settings.dataName, errno);
        if (status == TWSUCCESS) status = st;
        s.guard.Abandon();
      } else if (const int error = s.guard.Release()) {
        // The mark would make the next writer cut these records away.
        const uint32_t st =
            FileFailure("Unable to remove " + AppendGuard::MarkOf(s.settings.dataName), error);
        if (status == TWSUCCESS) status = st;
      }
    }
  }
  errno = 0;
  const int closed = TWFileClose(s.file);
  s.file = nullptr;
  if (closed != 0 && status == TWSUCCESS) status = WriteFailure(s);
  return status;
}

uint32_t Connection::StartReplacement(Session& s) {
  const Settings& set = s.settings;
  s.writer.Discard();
  if (s.replacing) {
    // Emptied again: the new file starts over.
    errno = 0;
    if (TWFileTruncate(s.file, 0) != 0)
      return FileFailure("Unable to empty the new file beside " + set.dataName, errno);
  } else {
    // What the connect wrote to the old file (a delimiter, the header) is taken back: the
    // old file stays as it was until the new one replaces it.
    errno = 0;
    if (TWFileTruncate(s.file, static_cast<long>(s.openedLength)) != 0)
      return FileFailure("Unable to cut file " + set.dataName + " back to its old length", errno);
    // Cut back to the length it had: the old file is unchanged unless its opening cut away
    // what a dead writer left, which must not come back after a crash.
    if (uint32_t st = CloseAppend(s, TWSUCCESS, !s.cutAtOpen)) return st;
    std::string name(set.dataName.size() + 40, '\0');
    errno = 0;
    s.file = TWFileCreateBeside(set.dataName.c_str(), name.data(), name.size());
    if (s.file == nullptr)
      return FileFailure("Unable to create a new file beside " + set.dataName, errno);
    s.tempName = name.c_str();
    s.replacing = true;
    std::setvbuf(s.file, nullptr, _IONBF, 0);
  }
  if (uint32_t st = s.writer.Open(registry, s.file)) return st;
  s.writeFailed = false;
  s.needDelimiter = false;
  if (!set.header.empty() && s.writer.Write(set.header)) s.writer.EndRecord();
  if (!s.writer.Flush()) return WriteFailure(s);
  return TWSUCCESS;
}

uint32_t Connection::EndReplacement(Session& s, bool keep) {
  FILE* file = s.file;
  s.file = nullptr;
  const std::string tmp = std::move(s.tempName);
  s.tempName.clear();
  s.replacing = false;
  if (!keep) {
    // The new file is thrown away, so a failed close loses nothing of it.
    if (TWFileClose(file) != 0)
      tracer.ZPTracePrint("WARNING: Closing the new file beside %s failed (%s)",
                    s.settings.dataName.c_str(), std::strerror(errno));
    errno = 0;
    if (!tmp.empty() && TWFileDelete(tmp.c_str()) == 0)
      return FileFailure("Unable to delete " + tmp, errno);
    return TWSUCCESS;
  }
  errno = 0;
  const int replaced = TWFileReplace(file, tmp.c_str(), s.settings.dataName.c_str());
  if (replaced < 0)
    return FileFailure("Unable to put the new file in place of " + s.settings.dataName, errno);
  if (replaced > 0)
    return FileFailure(
        "File " + s.settings.dataName + " was replaced, but its directory could not be synced",
        errno);
  return TWSUCCESS;
}

uint32_t Connection::Connect() {
  Routine routine(tracer, "TWXConnect: ");
  if (session != nullptr) return routine.Exit(TWFAIL_CONNECTED);
  auto s = std::make_unique<Session>();
  if (uint32_t st = ConnectSteps(*s)) return routine.Exit(st);
  session = std::move(s);
  return routine.Exit(TWSUCCESS);
}

uint32_t Connection::CloseData(Session& s, uint32_t errorFlag) {
  uint32_t status = TWSUCCESS;
  if (s.file == nullptr) return status;
  if (s.settings.direction != Direction::kDestination) {
    // A file only read: nothing of it can be lost in closing it.
    TWFileClose(s.file);
    s.file = nullptr;
    return status;
  }
  // A trailer marks a complete file: not after a failed write or a failed transfer.
  const bool ended = errorFlag == 0 && !s.writeFailed && !s.writer.failed();
  if (ended && !s.settings.trailer.empty())
    if (s.writer.Write(s.settings.trailer)) s.writer.EndRecord();
  if (!s.writer.Flush()) status = WriteFailure(s);
  if (s.replacing) {
    const uint32_t st = EndReplacement(s, ended && status == TWSUCCESS);
    return status != TWSUCCESS ? status : st;
  }
  return CloseAppend(s, status);
}

uint32_t Connection::Disconnect(uint32_t errorFlag) {
  Routine routine(tracer, "TWXDisconnect: ");
  if (session == nullptr) return routine.Exit(TWSUCCESS);
  const uint32_t status = CloseData(*session, errorFlag);
  ZPFreeColArray(*session);
  session.reset();
  return routine.Exit(status);
}

// ---------------------------------------------------------------- operations

uint32_t Connection::Unavailable(std::string_view entry) {
  // The routine's label names the entry point, as every traced routine's does.
  const std::string label = std::string(entry) + ": ";
  Routine routine(tracer, label.c_str());
  return routine.Exit(TWFAIL_UNAVAILABLE);
}

uint32_t Connection::Execute(const TWStream* statement, TWFIELDLIST dest, uint32_t* count) {
  Routine routine(tracer, "TWXExecute: ");
  if (tracer.On(Tracer::kDetail)) {
    if (statement == nullptr || statement->length == 0 || statement->data == nullptr) {
      tracer.ZPTracePrint("No statement provided!");
    } else {
      tracer.ZPTracePrint("Statement:");
      tracer.zDump(std::string_view(static_cast<const char*>(statement->data),
                                   statement->length < 255 ? statement->length : 255));
    }
  }
  *count = TWCOUNT_UNKNOWN;
  if (session == nullptr || dest == TWNULLHANDLE) return routine.Exit(TWSUCCESS);
  for (const Column& col : session->zid.columns) {
    if (col.name.empty() || col.placeholder) continue;
    const uint32_t type = col.sep.empty() ? col.engineType : static_cast<uint32_t>(TWTYPE_BINARY);
    TWStream name = View(col.name);
    TWFIELD field = TWNULLHANDLE;
    if (uint32_t st = TWFieldlistAppend(dest, &name, type, &field)) {
      if (tracer.On(Tracer::kDetail))
        tracer.ZPTracePrint("From TWFieldlistAppend for %s code=%08lx(%ld)", col.name.c_str(),
                      static_cast<unsigned long>(st), static_cast<long>(st));
      return routine.Exit(st);
    }
    uint32_t format = 0, size = 0;
    if (col.sep.empty()) {
      if (type == TWTYPE_TEXT && col.letter == 'T') {
        format = TWSTREAMFMT_NATIVE;
        size = col.textSize;
      }
    } else if (col.letter == 'D') {
      format = TWSTREAMFMT_DATETIME_LIST;
    } else if (col.letter == 'N') {
      format = TWSTREAMFMT_NUMBER_LIST;
    } else if (col.letter == 'T') {
      format = TWSTREAMFMT_TEXT_LIST;
    }
    if (format == 0) continue;
    if (uint32_t st = TWFieldSetFormatStream(field, 0, size, format)) {
      if (tracer.On(Tracer::kDetail))
        tracer.ZPTracePrint("From TWFieldSetFormatStream for %s code=%08lx(%ld)", col.name.c_str(),
                      static_cast<unsigned long>(st), static_cast<long>(st));
      return routine.Exit(st);
    }
  }
  return routine.Exit(TWSUCCESS);
}

uint32_t Connection::Fetch(TWFIELDLIST dest, uint32_t index, uint32_t records, uint32_t* count) {
  Routine routine(tracer, "TWXFetch: ");
  // One record a call, whatever the count asks: the caller learns from *count how many came.
  (void)records;
  const int direction = session != nullptr ? static_cast<int>(session->settings.direction)
                                           : DirectionOf(props.linktype);
  if (direction != static_cast<int>(Direction::kSource)) return routine.Exit(TWFAIL_UNAVAILABLE);
  if (session == nullptr || (session->file == nullptr && !session->settings.embedded) ||
      session->settings.dataName.empty())
    return routine.Exit(TWFAIL_NOT_CONNECTED);
  if (props.maxRecCount > 0 && recordCounter >= static_cast<uint32_t>(props.maxRecCount))
    return routine.Exit(TWFAIL_END_OF_DATA);
  ++recordCounter;
  session->zones.CheckRule();
  std::string_view record;
  if (uint32_t st = ZPGetInputRecord(*this, &record)) return routine.Exit(st);
  // The record is consumed whatever follows: a failing column must not make the next
  // fetch read the same bytes again.
  if (uint32_t st = ZPGetInputFields(*this, record)) return routine.Exit(st);
  if (uint32_t st = CheckList(dest, index, 1)) return routine.Exit(st);
  PrepareFields(*this, dest, index, 1);
  if (uint32_t st = MoveFields(*this, dest, 0)) return routine.Exit(st);
  ++*count;
  return routine.Exit(TWSUCCESS);
}

uint32_t Connection::Insert(TWFIELDLIST src, uint32_t index, uint32_t records, uint32_t* count) {
  Routine routine(tracer, "TWXInsert: ");
  const int direction = session != nullptr ? static_cast<int>(session->settings.direction)
                                           : DirectionOf(props.linktype);
  if (direction != static_cast<int>(Direction::kDestination))
    return routine.Exit(TWFAIL_UNAVAILABLE);
  if (session == nullptr || session->file == nullptr) return routine.Exit(TWFAIL_NOT_CONNECTED);
  if (session->writeFailed) return routine.Exit(TWFAIL_EXTERNAL);
  records = RecordsAsked(records);
  if (uint32_t st = CheckList(src, index, records)) return routine.Exit(st);
  session->zones.CheckRule();
  uint32_t status = TWSUCCESS;
  for (uint32_t r = 0; r < records; ++r) {
    if (props.maxRecCount > 0 && recordCounter >= static_cast<uint32_t>(props.maxRecCount)) {
      status = TWFAIL_END_OF_DATA;
      break;
    }
    ++recordCounter;
    if (r == 0) PrepareFields(*this, src, index, records);
    status = WriteRecord(*this, src, r);
    if (status != TWSUCCESS) break;
    ++*count;
  }
  // Each call's records reach the file before it answers, so a full disk shows here.
  if (!session->writer.Flush() && status != TWFAIL_EXTERNAL) status = WriteFailure(*session);
  return routine.Exit(status);
}

uint32_t Connection::Update(TWFIELDLIST, uint32_t, uint32_t, uint32_t*) {
  Routine routine(tracer, "TWXUpdate: ");
  const int direction = session != nullptr ? static_cast<int>(session->settings.direction)
                                           : DirectionOf(props.linktype);
  return routine.Exit(direction == static_cast<int>(Direction::kDestination) ? TWSUCCESS
                                                                             : TWFAIL_UNAVAILABLE);
}

uint32_t Connection::Action(uint32_t code) {
  Routine routine(tracer, "TWXAction: ");
  if (tracer.On(Tracer::kDetail))
    tracer.ZPTracePrint("Action code=%08lx(%ld)", static_cast<unsigned long>(code),
                  static_cast<long>(code));
  const int direction = session != nullptr ? static_cast<int>(session->settings.direction)
                                           : DirectionOf(props.linktype);
  const bool destination = direction == static_cast<int>(Direction::kDestination);
  switch (code) {
    case TWACTION_RESET: {
      uint32_t st = Disconnect(0);
      if (st == TWSUCCESS) st = Connect();
      return routine.Exit(st);
    }
    case TWACTION_TRUNCATE: {
      if (!destination) return routine.Exit(TWFAIL_UNAVAILABLE);
      if (session == nullptr || session->file == nullptr) return routine.Exit(TWFAIL_NOT_CONNECTED);
      Session& s = *session;
      if (s.regular) return routine.Exit(StartReplacement(s));
      // A device or a pipe is emptied, if at all, by opening it anew.
      s.writer.Discard();
      TWFileClose(s.file);
      s.file = TWFileOpen(s.settings.dataName.c_str(), TWFILE_WRITE | TWFILE_BINARY);
      if (s.file == nullptr) return routine.Exit(TWFAIL_NOT_CONNECTED);
      std::setvbuf(s.file, nullptr, _IONBF, 0);
      if (uint32_t st = s.writer.Open(registry, s.file)) return routine.Exit(st);
      s.writeFailed = false;
      s.needDelimiter = false;
      if (!s.settings.header.empty() && s.writer.Write(s.settings.header)) s.writer.EndRecord();
      if (!s.writer.Flush()) return routine.Exit(WriteFailure(s));
      return routine.Exit(TWSUCCESS);
    }
    case TWACTION_COMMIT: {
      if (!destination) return routine.Exit(TWFAIL_UNAVAILABLE);
      if (session == nullptr || session->file == nullptr) return routine.Exit(TWFAIL_NOT_CONNECTED);
      Session& s = *session;
      if (!s.writer.Flush()) return routine.Exit(WriteFailure(s));
      if (!s.replacing) return routine.Exit(TWSUCCESS);
      // What is committed must outlive a later failure: the new file takes the old one's
      // place now, and the work goes on appending to it.
      if (uint32_t st = EndReplacement(s, true)) return routine.Exit(st);
      return routine.Exit(OpenAppend(s, false));
    }
    default:
      return routine.Exit(TWFAIL_UNAVAILABLE);
  }
}

}  // namespace flatrec
