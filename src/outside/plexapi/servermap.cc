// Reading the server map.
#include "servermap.h"

#include <libpq-fe.h>

#include <sstream>

#include "env.h"
#include "paths.h"
#include "plexapi.h"
#include "session.h"

namespace plexa {
namespace {

// Far beyond any real map (a line per mapped server).
constexpr size_t kMaxMapBytes = 1 << 20;

// Strips spaces and tabs from both ends, plus a trailing '\r', so a map saved with CRLF line ends
// reads the same: "  alpha x\r" gives "alpha x".
std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
    s.remove_suffix(1);
  return s;
}

// Equal when the lengths match and every byte matches after folding ASCII A–Z to lower case; other
// bytes compare as they are, so "Srv1" matches "SRV1".
bool SameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    auto x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
    if (x >= 'A' && x <= 'Z') x = static_cast<unsigned char>(x + 32);
    if (y >= 'A' && y <= 'Z') y = static_cast<unsigned char>(y + 32);
    if (x != y) return false;
  }
  return true;
}

// Why conninfo cannot be used ("" when it can).
std::string ConnInfoFault(const std::string& conninfo) {
  char* error = nullptr;
  // A string libpq cannot parse gives null options; error then holds a message allocated by libpq,
  // freed with PQfreemem, whose trailing newlines are dropped so the fault stays on one line.
  PQconninfoOption* options = PQconninfoParse(conninfo.c_str(), &error);
  if (options == nullptr) {
    std::string why = error != nullptr ? error : "not a libpq connection string";
    PQfreemem(error);
    while (!why.empty() && why.back() == '\n') why.pop_back();
    return why;
  }
  std::string why;
  // Walks the option array up to its entry with a null keyword; any non-empty password rejects the
  // line, and the array is freed whatever the outcome.
  for (PQconninfoOption* o = options; o->keyword != nullptr; ++o)
    if (std::string_view(o->keyword) == "password" && o->val != nullptr && *o->val != '\0')
      why = "a password belongs in libpq's password file, not in the map";
  PQconninfoFree(options);
  return why;
}

}  // namespace

// A missing or unreadable file is an empty map with status 0, while a refused one fails. The first
// bad line ends the read with its line number.
uint32_t ReadServerMap(std::string_view root, std::vector<MappedServer>& out) {
  out.clear();
  const std::string file = std::string(root) + std::string(kServerMapFile);
  std::string contents;
  switch (tw::Env::Default()->ReadConfigFile(file, kMaxMapBytes, &contents)) {
    case tw::Env::Read::ok:
      break;
    case tw::Env::Read::refused:
      return Fail(GVERR_FILE, file + ": not a regular file, or larger than any server map");
    case tw::Env::Read::missing:
    case tw::Env::Read::failed:
      return 0;
  }
  std::istringstream in(contents);
  std::vector<MappedServer> servers;
  std::string line;
  // number counts blank and comment lines too, so a reported line matches the file.
  for (int number = 1; std::getline(in, line); ++number) {
    std::string_view text = Trim(line);
    if (text.empty() || text.front() == '#') continue;
    // "alpha host=db dbname=x" gives name "alpha" and rest "host=db dbname=x"; a name with nothing
    // after it fails below.
    size_t gap = text.find_first_of(" \t");
    std::string_view name = text.substr(0, gap);
    std::string_view rest =
        gap == std::string_view::npos ? std::string_view() : Trim(text.substr(gap));
    auto fault = [&](const std::string& why) {
      return Fail(GVERR_FILE, file + " line " + std::to_string(number) + ": " + why);
    };
    if (rest.empty()) return fault("\"" + std::string(name) + "\" has no connection string");
    if (name.find('@') != std::string_view::npos || name.find("!!") != std::string_view::npos ||
        name.size() >= GV_SERVER_NAME_SIZE)
      return fault("\"" + std::string(name) + "\" is not a server name");
    if (IsLocalServer(name)) return fault("the local server is always a directory");
    MappedServer s{std::string(name), std::string(rest)};
    if (std::string why = ConnInfoFault(s.conninfo); !why.empty()) return fault(why);
    // Duplicates are found by a linear scan with folded case, so "A" after "a" fails.
    for (const MappedServer& other : servers)
      if (SameName(other.name, s.name)) return fault("\"" + s.name + "\" is mapped twice");
    servers.push_back(std::move(s));
  }
  // out receives the servers only after every line has passed.
  out = std::move(servers);
  return 0;
}

uint32_t MappedConnection(std::string_view root, std::string_view server, std::string& conninfo) {
  conninfo.clear();
  std::vector<MappedServer> servers;
  if (uint32_t st = ReadServerMap(root, servers)) return st;
  std::string_view bare = StripPort(server);
  // The loop does not stop at a match, but duplicates were rejected, so at most one name matches;
  // none leaves conninfo empty and still answers 0.
  for (const MappedServer& s : servers)
    if (SameName(s.name, bare)) conninfo = s.conninfo;
  return 0;
}

}  // namespace plexa
