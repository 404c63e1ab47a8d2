// The times a Log document carries, read from plexadm's export lines: a time item's wall clock
// and the stamp of a Body line, in seconds, their zone not applied.
#ifndef TW_TESTS_SERVER_LOG_TIMES_H_
#define TW_TESTS_SERVER_LOG_TIMES_H_

#include <cstdio>
#include <ctime>
#include <string>

namespace twtest {

// The wall clock of a time item of a Log document (an export line) in seconds, its zone not
// applied; 0 when it has none.
inline double WallClockItem(const std::string& doc, const std::string& item) {
  const size_t at = doc.find("\"name\":\"" + item + "\"");
  const size_t value = at == std::string::npos ? at : doc.find("\"value\":\"", at);
  if (value == std::string::npos) return 0;
  struct tm t {};
  int hundredths = 0;
  if (std::sscanf(doc.c_str() + value + 9, "%d-%d-%dT%d:%d:%d.%d", &t.tm_year, &t.tm_mon,
                  &t.tm_mday, &t.tm_hour, &t.tm_min, &t.tm_sec, &hundredths) != 7)
    return 0;
  t.tm_year -= 1900;
  t.tm_mon -= 1;
  return static_cast<double>(::timegm(&t)) + hundredths / 100.0;
}

// The wall clock, in seconds, that stamps the Body line holding text in an export (the first
// such line): "12/13/2026 01:02:03.45 PM", a tab, the line's text; 0 when there is none.
inline double LineStamp(const std::string& exported, const std::string& text) {
  const size_t at = exported.find(text);
  const size_t tab = at == std::string::npos ? at : exported.rfind("\\t", at);
  if (tab == std::string::npos) return 0;
  const size_t quote = exported.rfind('"', tab);
  const size_t newline = exported.rfind("\\n", tab);
  size_t begin = quote == std::string::npos ? 0 : quote + 1;
  if (newline != std::string::npos && newline + 2 > begin) begin = newline + 2;
  const std::string stamp = exported.substr(begin, tab - begin);
  struct tm t {};
  int read = 0, hundredths = 0, more = 0;
  if (std::sscanf(stamp.c_str(), "%d/%d/%d %d:%d:%d%n", &t.tm_mon, &t.tm_mday, &t.tm_year,
                  &t.tm_hour, &t.tm_min, &t.tm_sec, &read) != 6)
    return 0;
  if (std::sscanf(stamp.c_str() + read, ".%d%n", &hundredths, &more) == 1) read += more;
  const std::string rest = stamp.substr(static_cast<size_t>(read));
  if (rest.find("PM") != std::string::npos && t.tm_hour < 12) t.tm_hour += 12;
  if (rest.find("AM") != std::string::npos && t.tm_hour == 12) t.tm_hour = 0;
  t.tm_year -= 1900;
  t.tm_mon -= 1;
  return static_cast<double>(::timegm(&t)) + hundredths / 100.0;
}

}  // namespace twtest

#endif  // TW_TESTS_SERVER_LOG_TIMES_H_
