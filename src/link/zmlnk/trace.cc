// Trace lines and dumps of the text-file connector.
#include "trace.h"

#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "ebcdic.h"
#include "flowcore.h"
#include "platform.h"
#include "text_util.h"

namespace flatrec {

namespace {

// "%y.%m.%d %I:%M:%S %p " of the local time, from the platform's clock.
std::string TimeStamp() {
  TWPlatDatetime now{};
  TWPlatGetDatetime(&now);
  // Twelve-hour clock: hour 0 gives 12 AM, 12 gives 12 PM, 13 gives 1 PM.
  int hour12 = now.hour % 12 == 0 ? 12 : now.hour % 12;
  return Format("%02d.%02d.%02d %02d:%02d:%02d %s ", now.year % 100, now.month, now.day, hour12,
                now.minute, now.second, now.hour < 12 ? "AM" : "PM");
}

void WriteAll(FILE* file, std::string_view a, std::string_view b) {
  TWFileWrite(file, static_cast<uint32_t>(a.size()), a.data());
  TWFileWrite(file, static_cast<uint32_t>(b.size()), b.data());
  // Each line gets a line feed of its own; the text itself carries none.
  TWFileWrite(file, 1, "\n");
}

char Shown(uint8_t b) {
  return b >= 0x20 && b <= 0x7E ? static_cast<char>(b) : '.';
}

}  // namespace

void Tracer::zWrite(std::string_view text) {
  // The capture list and the activity log get the bare text on every call, whatever the bits; the
  // prefix is built only for the Log file or standard output.
  if (capture_ != nullptr) capture_->emplace_back(text);
  TWStream stream{0, 0, TWSTREAMFMT_NATIVE, static_cast<uint32_t>(text.size()),
                  const_cast<char*>(text.data())};
  TWActivityLogStream(TWLOGSTREAMF_EVENT, &stream, 0);

  const bool toStdout = !On(kNoStdout);
  if (logFile_.empty() && !toStdout) return;
  std::string prefix;
  // The process id in hex, then a second field that is always 0.
  if (On(kDetail)) prefix = Format("%lx.%lx ", static_cast<unsigned long>(::getpid()), 0ul);
  prefix += TimeStamp();
  if (!logFile_.empty()) {
    // The Log file is opened in append mode and closed again for each line, so no handle is held
    // between lines.
    FILE* log = TWFileOpen(logFile_.c_str(), TWFILE_APPEND);
    if (log != nullptr) {
      WriteAll(log, prefix, text);
      TWFileClose(log);
    } else {
      // Only the Log file copy is lost; the line still goes to standard output when that is on.
      std::string why = Format("zWrite Error: %s\n", std::strerror(errno));
      TWFileWrite(stderr, static_cast<uint32_t>(why.size()), why.data());
    }
  }
  if (toStdout) {
    WriteAll(stdout, prefix, text);
    std::fflush(stdout);
  }
}

void Tracer::ZPTracePrint(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string text = FormatV(format, args);
  va_end(args);
  // The label is added before the cut, so it counts toward the 1023 bytes.
  if (On(kDetail)) text.insert(0, label_);
  // Lines are formatted into 1024 bytes at most.
  if (text.size() > 1023) text.resize(1023);
  zWrite(text);
}

void Tracer::zDump(std::string_view data) {
  // The handle shown in the header is the stdout pointer.
  for (const std::string& line : FormatDump(data, stdout)) zWrite(line);
}

std::vector<std::string> FormatDump(std::string_view data, const void* handle) {
  std::vector<std::string> lines;
  if (data.empty()) return lines;
  lines.push_back(
      Format("     0 1 2 3  4 5 6 7  8 9 A B  C D E F   -----ASCII------  -----EBCDIC----- %p(%d)",
             handle, static_cast<int>(data.size())));
  const auto* bytes = reinterpret_cast<const uint8_t*>(data.data());
  bool inRun = false;
  size_t runStart = 0;
  for (size_t off = 0; off < data.size(); off += 16) {
    const size_t n = data.size() - off < 16 ? data.size() - off : 16;
    // Only a full 16-byte line equal to the 16 bytes just before it starts or extends a run;
    // runStart keeps the offset of the first repeated line.
    if (off > 0 && n == 16 && std::memcmp(bytes + off, bytes + off - 16, 16) == 0) {
      if (!inRun) runStart = off;
      inRun = true;
      continue;
    }
    if (inRun) {
      // The run's marker goes out before the next line that differs.
      lines.push_back(Format("%03X0:< Same as above, until next line  >",
                             static_cast<unsigned>(runStart / 16)));
      inRun = false;
    }
    // Layout: offset in columns 0 to 4, byte i's hex at column 5 + 2i + i/4 (an extra blank after
    // every fourth byte, so byte 4 lands at 14 and byte 15 at 38), ASCII at 42 + i, EBCDIC at 60 +
    // i.
    std::string line(81, ' ');
    // The line index in hex followed by a literal 0: offset 0x120 prints "0120:".
    std::string head = Format("%03X0:", static_cast<unsigned>(off / 16));
    line.replace(0, head.size(), head);
    static const char kHex[] = "0123456789ABCDEF";
    for (size_t i = 0; i < n; ++i) {
      const uint8_t b = bytes[off + i];
      const size_t col = 5 + 2 * i + i / 4;
      line[col] = kHex[b >> 4];
      line[col + 1] = kHex[b & 0xF];
      line[42 + i] = Shown(b);
      // The byte is mapped through the EBCDIC table and then shown under the same printable-ASCII
      // rule.
      line[60 + i] = Shown(kEbcdicToAscii[b]);
    }
    // Cuts the line right after its last EBCDIC character, so a short final line carries no
    // trailing blanks.
    line.resize(60 + n);
    lines.push_back(std::move(line));
  }
  return lines;
}

}  // namespace flatrec
