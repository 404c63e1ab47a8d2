// INI files: reading, listing, capacity, rewriting, atomic replacement under
// failures, and concurrent writers in threads and processes.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "env.h"
#include "platform.h"

namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;

// Reads the whole file as bytes; a missing file gives "".
std::string read_all(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Replaces the file's content with exactly these bytes, creating the file if needed.
void write_all(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

// Puts a CR before every LF, so "A=1\nB" becomes "A=1\r\nB" and the same text can be tried with
// both line ends.
std::string crlf(std::string text) {
  std::string out;
  for (char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

// The value read by TWINIGetString with a roomy buffer.
struct Got {
  uint32_t status;
  std::string value;
};
Got get(const std::string& section, const char* key, const std::string& file) {
  char buf[1024];
  // The buffer is filled with 'x' first, so bytes the call did not set can be recognised.
  std::memset(buf, 'x', sizeof buf);
  uint32_t st = TWINIGetString(section.c_str(), key, buf, sizeof buf, file.c_str());
  return {st, std::string(buf)};
}

class IniTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the trailing XXXXXX in place, so it needs a writable, NUL-ended copy of the
    // template.
    std::string tmpl = ::testing::TempDir() + "ini_test.XXXXXX";
    std::vector<char> name(tmpl.begin(), tmpl.end());
    name.push_back('\0');
    ASSERT_NE(::mkdtemp(name.data()), nullptr);
    dir_ = name.data();
    file_ = dir_ + "/twmain.ini";
  }
  void TearDown() override {
    // Clearing the Env here also covers a test whose assertion returned between installing a
    // wrapper and clearing it.
    tw::Env::Set(nullptr);
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  // Names in the directory other than the INI file and its lock file.
  std::vector<std::string> strays() const {
    // Any other name, such as a left-over temporary "twmain1.tmp", counts as a stray; the lock
    // file is passed over.
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(dir_)) {
      std::string n = e.path().filename().string();
      if (n != "twmain.ini" && n != "twmain.ini.lock") out.push_back(n);
    }
    return out;
  }
  // Gives 0 for a missing file; a changed inode shows that the file was replaced and not left in
  // place.
  ino_t inode() const {
    struct stat st {};
    return ::stat(file_.c_str(), &st) == 0 ? st.st_ino : 0;
  }

  std::string dir_;
  std::string file_;
};

// ------------------------------------------------------------------ reading ---------

const std::string kLong(300, 'x');

// The sample has a comment line, keys that are prefixes of one another (SNMP, SNMPX), an empty
// value, an entry without "=", a 300-byte value, text after a "]", sections that differ only in
// case, and a last line with no line end.
std::string sample() {
  return "; comment\n"
         "[Configuration]\n"
         "Version=23\n"
         "SNMP=1\n"
         "SNMPX=7\n"
         "Empty=\n"
         "NoEq\n"
         "Long=" +
         kLong +
         "\n"
         "\n"
         "[Other]\n"
         "Version=99\n"
         "[X]\n"
         "SNMPX=5\n"
         "[Trail] ; text after the bracket\n"
         "A=b\n"
         "[cased]\n"
         "Key=v\n"
         "[Last]\n"
         "Final=end";  // no line end
}

// Keys and sections match without regard to case but only as whole names, and an empty value reads
// as missing; each miss gives MISSING_KEY with an emptied buffer.
TEST_F(IniTest, GetFindsValuesInCrlfAndLfFiles) {
  struct Case {
    const char* section;
    const char* key;
    uint32_t status;
    std::string value;
  } cases[] = {
      {"Configuration", "Version", 0, "23"},
      {"configuration", "VERSION", 0, "23"},
      {"Configuration", "snmp", 0, "1"},  // "snmp" finds "SNMP"
      {"Configuration", "SNMPX", 0, "7"},
      {"Configuration", "SNM", TWFAIL_INI_MISSING_KEY, ""},  // "SNMP" is a longer key
      {"X", "SNMP", TWFAIL_INI_MISSING_KEY, ""},             // "SNMPX" is not "SNMP"
      {"X", "snmpx", 0, "5"},
      {"Configuration", "Empty", TWFAIL_INI_MISSING_KEY, ""},  // empty value
      {"Configuration", "NoEq", TWFAIL_INI_MISSING_KEY, ""},   // entry without "="
      {"Configuration", "Long", 0, kLong},                     // longer than 255
      {"Configuration", "Missing", TWFAIL_INI_MISSING_KEY, ""},
      {"Other", "Version", 0, "99"},
      {"Other", "SNMP", TWFAIL_INI_MISSING_KEY, ""},  // the section ends at the next "["
      {"Nowhere", "Version", TWFAIL_INI_MISSING_KEY, ""},
      {"Trail", "A", 0, "b"},  // text after "]" is ignored
      {"CASED", "key", 0, "v"},
      {"Last", "Final", 0, "end"},  // last line without a line end
  };
  // Every case is checked on the LF text and again with CRLF line ends.
  for (bool windows : {false, true}) {
    write_all(file_, windows ? crlf(sample()) : sample());
    for (const Case& c : cases) {
      Got g = get(c.section, c.key, file_);
      EXPECT_EQ(g.status, c.status) << c.section << "/" << c.key << " crlf=" << windows;
      EXPECT_EQ(g.value, c.value) << c.section << "/" << c.key << " crlf=" << windows;
    }
  }
}

TEST_F(IniTest, GetOfMissingFileIs535AndEmptiesTheBuffer) {
  char buf[8] = "garbage";
  // For a missing file the status is TWFAIL_INI_ACCESS and the value buffer is emptied.
  EXPECT_EQ(TWINIGetString("S", "K", buf, sizeof buf, file_.c_str()), TWFAIL_INI_ACCESS);
  EXPECT_EQ(buf[0], '\0');
  std::memcpy(buf, "garbage", 8);
  // A null key lists the section, and an empty list is two NULs, so both of the first bytes are
  // cleared.
  EXPECT_EQ(TWINIGetString("S", nullptr, buf, sizeof buf, file_.c_str()), TWFAIL_INI_ACCESS);
  EXPECT_EQ(buf[0], '\0');
  EXPECT_EQ(buf[1], '\0');
}

TEST_F(IniTest, GetOfMissingSectionIs534) {
  write_all(file_, "[A]\r\nK=V\r\n");
  EXPECT_EQ(get("B", "K", file_).status, TWFAIL_INI_MISSING_KEY);
}

TEST_F(IniTest, NullBufferOnlyTellsWhetherTheKeyIsThere) {
  write_all(file_, "[A]\r\nK=V\r\nE=\r\n");
  // With a null buffer only the status tells whether the key has a value, whatever the size; a
  // null key asks whether the section has entries.
  EXPECT_EQ(TWINIGetString("A", "K", nullptr, 0, file_.c_str()), 0u);
  EXPECT_EQ(TWINIGetString("A", "K", nullptr, 100, file_.c_str()), 0u);
  EXPECT_EQ(TWINIGetString("A", "E", nullptr, 100, file_.c_str()), TWFAIL_INI_MISSING_KEY);
  EXPECT_EQ(TWINIGetString("A", "Z", nullptr, 100, file_.c_str()), TWFAIL_INI_MISSING_KEY);
  EXPECT_EQ(TWINIGetString("A", nullptr, nullptr, 100, file_.c_str()), 0u);
  EXPECT_EQ(TWINIGetString("B", nullptr, nullptr, 100, file_.c_str()), TWFAIL_INI_MISSING_KEY);
}

// ------------------------------------------------------------------ listing ---------

std::string listing(const char* section, const char* key, const std::string& file,
                    uint32_t* status) {
  // The 'x' fill lets the scan below find the list's end, the first NUL right after another NUL:
  // for "A=1\0\0" the scan stops with n at 4 and five bytes are kept.
  char buf[256];
  std::memset(buf, 'x', sizeof buf);
  *status = TWINIGetString(section, key, buf, sizeof buf, file.c_str());
  // Up to and including the double NUL.
  size_t n = 0;
  while (n + 1 < sizeof buf && !(buf[n] == '\0' && (n == 0 || buf[n - 1] == '\0'))) ++n;
  // An empty list has a NUL at 0, where the scan stops at once; two bytes are kept so that the
  // second NUL is compared too.
  if (n == 0) return std::string(buf, 2);
  return std::string(buf, n + 1);
}

// A listing gives each line of the section that is neither empty nor a comment, "Bare" included,
// each ended by a NUL and followed by one more NUL; an empty key lists like a null one.
TEST_F(IniTest, ListingGivesTheSectionsLinesEachEndedByNulAndAFinalNul) {
  struct Case {
    const char* section;
    const char* key;
    uint32_t status;
    std::string list;
  } cases[] = {
      {"S", nullptr, 0, "A=1\0B=2\0Bare\0\0"s},
      {"S", "", 0, "A=1\0B=2\0Bare\0\0"s},
      {"s", nullptr, 0, "A=1\0B=2\0Bare\0\0"s},
      {"Empty", nullptr, TWFAIL_INI_MISSING_KEY, "\0\0"s},
      {"Comments", nullptr, TWFAIL_INI_MISSING_KEY, "\0\0"s},
      {"Missing", nullptr, TWFAIL_INI_MISSING_KEY, "\0\0"s},
      {"Tail", nullptr, 0, "Z=26\0\0"s},  // last line without a line end
  };
  std::string text =
      "[S]\n; a comment\nA=1\n\nB=2\nBare\n\n[Empty]\n\n[Comments]\n;x=1\n[Tail]\nZ=26";
  for (bool windows : {false, true}) {
    write_all(file_, windows ? crlf(text) : text);
    for (const Case& c : cases) {
      uint32_t st;
      std::string got = listing(c.section, c.key, file_, &st);
      EXPECT_EQ(st, c.status) << c.section << " crlf=" << windows;
      EXPECT_EQ(got, c.list) << c.section << " crlf=" << windows;
    }
  }
}

// ------------------------------------------------------------------ capacity --------

TEST_F(IniTest, ValueIsCutToTheCapacityAndNothingPastItIsWritten) {
  // A value is cut to size-1 characters plus the NUL and the status stays 0, so size 4 gives
  // "abc"; size 0 writes nothing.
  write_all(file_, "[S]\r\nK=abcdef\r\n");
  for (size_t size = 0; size <= 9; ++size) {
    char buf[32];
    std::memset(buf, 0x7F, sizeof buf);
    EXPECT_EQ(TWINIGetString("S", "K", buf, size, file_.c_str()), 0u) << size;
    // No byte from the given size on may change.
    for (size_t i = size; i < sizeof buf; ++i) ASSERT_EQ(buf[i], 0x7F) << size << " at " << i;
    if (size == 0) continue;
    std::string expect = std::string("abcdef").substr(0, size - 1);
    EXPECT_EQ(std::string(buf), expect) << size;
  }
}

TEST_F(IniTest, ListingIsCutAtAWholeEntryAndStillEndsWithTheDoubleNul) {
  write_all(file_, "[S]\r\nA=1\r\nBB=22\r\nCCC=333\r\n");
  const std::vector<std::string> entries = {"A=1", "BB=22", "CCC=333"};
  for (size_t size = 0; size <= 24; ++size) {
    char buf[40];
    std::memset(buf, 0x7F, sizeof buf);
    EXPECT_EQ(TWINIGetString("S", nullptr, buf, size, file_.c_str()), 0u) << size;
    for (size_t i = size; i < sizeof buf; ++i) ASSERT_EQ(buf[i], 0x7F) << size << " at " << i;
    if (size == 0) continue;
    // A one-byte buffer holds only a single NUL.
    if (size == 1) {
      EXPECT_EQ(buf[0], '\0');
      continue;
    }
    std::string expect;
    for (const std::string& e : entries) {
      // An entry goes in only if it, its NUL and the final NUL all fit: with size 5, "A=1" needs
      // 3+2 and fits, while "BB=22" would need 4+5+2, so the list is "A=1\0\0".
      if (expect.size() + e.size() + 2 > size) break;
      expect += e;
      expect += '\0';
    }
    expect += '\0';
    if (expect.size() == 1) expect += '\0';  // an empty list is two NULs
    EXPECT_EQ(std::string(buf, expect.size()), expect) << size;
  }
}

// ------------------------------------------------------------------ writing ---------

TEST_F(IniTest, SetAndRemoveRewriteTheFileAsDescribed) {
  // A 400-byte line must come through a rewrite of another section unchanged.
  const std::string longLine = "L=" + std::string(400, 'q');
  struct Case {
    const char* what;
    std::optional<std::string> before;  // nullopt: no file
    const char* section;
    const char* key;
    const char* value;  // null removes
    std::string after;
  } cases[] = {
      {"insert after the last non-empty line, before two empty lines and the next section",
       "[A]\r\nX=1\r\n\r\n\r\n[B]\r\nY=2\r\n", "A", "K", "V",
       "[A]\r\nX=1\r\nK=V\r\n\r\n\r\n[B]\r\nY=2\r\n"},
      {"empty lines inside the section stay", "[A]\r\nX=1\r\n\r\nZ=3\r\n\r\n[B]\r\n", "A", "K", "V",
       "[A]\r\nX=1\r\n\r\nZ=3\r\nK=V\r\n\r\n[B]\r\n"},
      {"insert at the end of the file before held empty lines", "[A]\r\nX=1\r\n\r\n", "A", "K", "V",
       "[A]\r\nX=1\r\nK=V\r\n\r\n"},
      {"replace with the caller's spelling", "[A]\r\nk=old\r\nZ=1\r\n", "A", "K", "new",
       "[A]\r\nK=new\r\nZ=1\r\n"},
      {"replace only in the named section", "[B]\r\nK=b\r\n[A]\r\nK=a\r\n", "a", "K", "z",
       "[B]\r\nK=b\r\n[A]\r\nK=z\r\n"},
      {"remove", "[A]\r\nX=1\r\n\r\nK=V\r\n[B]\r\n", "A", "K", nullptr,
       "[A]\r\nX=1\r\n\r\n[B]\r\n"},
      {"section missing: empty line, section, key", "[A]\r\nX=1\r\n", "S", "K", "V",
       "[A]\r\nX=1\r\n\r\n[S]\r\nK=V\r\n"},
      {"missing file", std::nullopt, "S", "K", "V", "[S]\r\nK=V\r\n"},
      {"empty file: the section follows an empty line", "", "S", "K", "V", "\r\n[S]\r\nK=V\r\n"},
      {"LF file is written with CRLF", "[A]\nX=1\n[B]\nY=2\n", "B", "K", "V",
       "[A]\r\nX=1\r\n[B]\r\nY=2\r\nK=V\r\n"},
      {"last line without line end, same section", "[A]\r\nX=1", "A", "K", "V",
       "[A]\r\nX=1\r\nK=V\r\n"},
      {"last line without line end, other section", "[A]\r\nX=1\r\n[B]\r\nY=2", "A", "K", "V",
       "[A]\r\nX=1\r\nK=V\r\n[B]\r\nY=2\r\n"},
      {"last line without line end, new section", "[A]\r\nX=1", "S", "K", "V",
       "[A]\r\nX=1\r\n\r\n[S]\r\nK=V\r\n"},
      {"long lines are kept", "[A]\r\n" + longLine + "\r\n[B]\r\n", "B", "K", "V",
       "[A]\r\n" + longLine + "\r\n[B]\r\nK=V\r\n"},
      {"replace a long line", "[A]\r\nK=" + std::string(300, 'w') + "\r\nZ=1\r\n", "A", "K", "s",
       "[A]\r\nK=s\r\nZ=1\r\n"},
      {"SNMP does not replace SNMPX", "[A]\r\nSNMPX=1\r\n", "A", "SNMP", "2",
       "[A]\r\nSNMPX=1\r\nSNMP=2\r\n"},
      {"empty value", "[A]\r\n", "A", "K", "", "[A]\r\nK=\r\n"},
      {"entry without =", "[A]\r\nK\r\n", "A", "K", "1", "[A]\r\nK=1\r\n"},
      {"text after ] is ignored", "[A] ; c\r\nX=1\r\n", "A", "K", "V", "[A] ; c\r\nX=1\r\nK=V\r\n"},
      {"section matched without regard to case", "[a]\r\n", "A", "K", "V", "[a]\r\nK=V\r\n"},
      {"value holding = and blanks", "[A]\r\n", "A", "K", "x = y", "[A]\r\nK=x = y\r\n"},
  };
  // Each case starts from its own file, or from none; afterwards the bytes must match exactly, the
  // value must read back, and no temporary may be left.
  for (const Case& c : cases) {
    std::error_code ec;
    fs::remove(file_, ec);
    if (c.before) write_all(file_, *c.before);
    EXPECT_EQ(TWINISetString(c.section, c.key, c.value, file_.c_str()), 0u) << c.what;
    EXPECT_EQ(read_all(file_), c.after) << c.what;
    Got g = get(c.section, c.key, file_);
    // An empty value is written as "K=" but reads as a missing key, as reading treats empty
    // values.
    if (c.value == nullptr || *c.value == '\0') {
      EXPECT_EQ(g.status, TWFAIL_INI_MISSING_KEY) << c.what;
      EXPECT_EQ(g.value, "") << c.what;
    } else {
      EXPECT_EQ(g.status, 0u) << c.what;
      EXPECT_EQ(g.value, c.value) << c.what;
    }
    EXPECT_TRUE(strays().empty()) << c.what;
  }
}

TEST_F(IniTest, CallsThatChangeNothingLeaveTheFileByteIdentical) {
  struct Case {
    const char* what;
    std::string before;
    const char* section;
    const char* key;
    const char* value;
  } cases[] = {
      {"remove of a missing key", "[A]\nX=1\n\n[B]\nY=2", "A", "K", nullptr},
      {"remove of a key of another section", "[A]\r\nX=1\r\n[B]\r\nK=2\r\n", "A", "K", nullptr},
      {"remove in the last section", "[A]\r\nX=1\r\n", "A", "K", nullptr},
      {"remove in a missing section", "[A]\r\nK=1\r\n", "S", "K", nullptr},
      {"set of the value already there", "[A]\r\nK=V\r\n", "A", "K", "V"},
  };
  for (const Case& c : cases) {
    write_all(file_, c.before);
    // The inode before and after shows whether the file was replaced: a call that changes nothing
    // must not rewrite it, not even the LF file that a rewrite would turn into CRLF.
    ino_t before = inode();
    EXPECT_EQ(TWINISetString(c.section, c.key, c.value, file_.c_str()), 0u) << c.what;
    EXPECT_EQ(read_all(file_), c.before) << c.what;
    EXPECT_EQ(inode(), before) << c.what << ": the file was rewritten";
  }
}

TEST_F(IniTest, RemoveOnAMissingFileCreatesNothing) {
  // Removing from a missing file answers 0 and creates neither the file nor anything beside it.
  EXPECT_EQ(TWINIRemoveString("S", "K", file_.c_str()), 0u);
  EXPECT_FALSE(fs::exists(file_));
  EXPECT_TRUE(strays().empty());
}

TEST_F(IniTest, RemoveStringIsSetWithANullValue) {
  write_all(file_, "[S]\r\nA=1\r\nK=2\r\nB=3\r\n");
  // The key matches without regard to case: "k" removes "K=2".
  EXPECT_EQ(TWINIRemoveString("S", "k", file_.c_str()), 0u);
  EXPECT_EQ(read_all(file_), "[S]\r\nA=1\r\nB=3\r\n");
}

TEST_F(IniTest, LineBreaksAndUnreadableNamesAreRefusedAndTheFileIsUntouched) {
  struct Case {
    const char* section;
    const char* key;
    const char* value;
  } cases[] = {
      {"S\r", "K", "V"},  {"S\n", "K", "V"},  {"S", "K\r", "V"},    {"S", "\nK", "V"},
      {"S", "K", "a\nb"}, {"S", "K", "a\rb"}, {"S", "K", "ab\r\n"}, {"S", "K\n", nullptr},
      {"S", "a=b", "V"},  {"S", "[K", "V"},   {"a]b", "K", "V"},
  };
  const std::string before = "[S]\r\nK=1\r\n";
  // Each refused input answers TWFAIL_INI_ACCESS whether the file exists or not, and neither
  // changes it nor creates it: a CR or LF in section, key or value (also when removing), "=" in a
  // key, a key starting with "[", or "]" in a section.
  for (const Case& c : cases) {
    write_all(file_, before);
    EXPECT_EQ(TWINISetString(c.section, c.key, c.value, file_.c_str()), TWFAIL_INI_ACCESS)
        << c.section << "/" << c.key;
    EXPECT_EQ(read_all(file_), before);
    fs::remove(file_);
    EXPECT_EQ(TWINISetString(c.section, c.key, c.value, file_.c_str()), TWFAIL_INI_ACCESS);
    EXPECT_FALSE(fs::exists(file_));
  }
}

TEST_F(IniTest, MissingArguments) {
  // A null or empty key gives TWFAIL_INI_MISSING_KEY, while a null section or file name gives
  // TWFAIL_INI_ACCESS, for reading as for writing.
  EXPECT_EQ(TWINISetString("S", nullptr, "V", file_.c_str()), TWFAIL_INI_MISSING_KEY);
  EXPECT_EQ(TWINISetString("S", "", "V", file_.c_str()), TWFAIL_INI_MISSING_KEY);
  EXPECT_EQ(TWINISetString(nullptr, "K", "V", file_.c_str()), TWFAIL_INI_ACCESS);
  EXPECT_EQ(TWINISetString("S", "K", "V", nullptr), TWFAIL_INI_ACCESS);
  EXPECT_EQ(TWINIGetString(nullptr, "K", nullptr, 0, file_.c_str()), TWFAIL_INI_ACCESS);
  EXPECT_EQ(TWINIGetString("S", "K", nullptr, 0, nullptr), TWFAIL_INI_ACCESS);
  EXPECT_EQ(TWINIDelete(nullptr), 0);
  EXPECT_FALSE(fs::exists(file_));
}

TEST_F(IniTest, SetInAMissingDirectoryIs536AndRemoveThereIs0) {
  std::string file = dir_ + "/no/such/dir/x.ini";
  // Setting needs the directory to exist and does not make it; removing, whether by name or by a
  // null value, finds nothing to change and answers 0.
  EXPECT_EQ(TWINISetString("S", "K", "V", file.c_str()), TWFAIL_INI_OPEN);
  EXPECT_EQ(TWINIRemoveString("S", "K", file.c_str()), 0u);
  EXPECT_EQ(TWINISetString("S", "K", nullptr, file.c_str()), 0u);
  EXPECT_FALSE(fs::exists(dir_ + "/no"));
}

// A write leaves nothing but the file, with the modes it had; a delete leaves nothing.
TEST_F(IniTest, WriteKeepsModesAndLeavesNoLockFile) {
  write_all(file_, "[S]\r\nK=V\r\n");
  // With the mode set to 0600 beforehand, the replaced file must still carry exactly owner read
  // and write.
  ASSERT_EQ(::chmod(file_.c_str(), 0600), 0);
  EXPECT_EQ(TWINISetString("S", "K", "W", file_.c_str()), 0u);
  EXPECT_FALSE(fs::exists(file_ + ".lock"));
  EXPECT_EQ(fs::status(file_).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
  // TWINIDelete answers 1 when it removed the file and 0 after that; the empty directory shows
  // that the lock file went too.
  EXPECT_EQ(TWINIDelete(file_.c_str()), 1);
  EXPECT_TRUE(fs::is_empty(dir_));
  EXPECT_EQ(TWINIDelete(file_.c_str()), 0);
  EXPECT_TRUE(fs::is_empty(dir_));
}

TEST_F(IniTest, RelativeNamesLieInTheInstallationDirectory) {
  // Before TWPlatInit the installation directory is "", so the name is taken as it is.
  std::string base = TWFileExeDir();
  // Without an installation directory the name is taken as it stands, which puts the file in dir_
  // once the working directory is dir_.
  std::string where = base.empty() ? dir_ + "/" : base;
  std::string cwd = fs::current_path();
  fs::current_path(dir_);
  // The process id keeps the name apart from other runs when the installation directory is shared.
  std::string name = "rel" + std::to_string(::getpid()) + ".ini";
  EXPECT_EQ(TWINISetString("S", "K", "V", name.c_str()), 0u);
  EXPECT_EQ(read_all(where + name), "[S]\r\nK=V\r\n");
  EXPECT_EQ(get("S", "K", name).value, "V");
  EXPECT_EQ(TWINIDelete(name.c_str()), 1);
  EXPECT_FALSE(fs::exists(where + name));
  // The working directory is put back for the tests that follow.
  fs::current_path(cwd);
}

// A holder that removes the lock file before unlocking (as TWINIDelete does) must not let
// a waiter on the removed file and a newcomer on a new file hold the lock together.
TEST_F(IniTest, LockSurvivesTheRemovalOfItsFile) {
  tw::Env* env = tw::Env::Default();
  const std::string lock = file_ + ".lock";
  // inside counts the current holders, and most keeps the largest count seen.
  std::atomic<int> inside{0}, most{0};
  auto hold = [&] {
    int fd = env->Lock(lock);
    ASSERT_GE(fd, 0);
    int now = ++inside;
    int seen = most.load();
    // The compare-exchange loop raises most to now only if now is larger, retrying while another
    // thread changes it.
    while (now > seen && !most.compare_exchange_weak(seen, now)) {
    }
    // Holding for 100 ms gives a second holder time to overlap, if the lock allowed it.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    --inside;
    env->Unlock(fd);
  };
  int first = env->Lock(lock);
  ASSERT_GE(first, 0);
  // The waiter blocks on the lock file that is removed next.
  std::thread waiter(hold);  // blocks on the file that is about to be removed
  // The sleep lets the waiter reach its wait before the file is removed.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  // The file is removed while it is still locked and only then unlocked, the order the comment
  // above describes.
  ASSERT_TRUE(env->Remove(lock));
  env->Unlock(first);
  std::thread newcomer(hold);  // finds no file and creates a new one
  waiter.join();
  newcomer.join();
  // A most of 1 means the waiter and the newcomer never held the lock at the same time.
  EXPECT_EQ(most.load(), 1);
}

// ------------------------------------------------------------------ failures --------

// Fails the Nth of the file operations of a replacement (counted from 1), once.
class FailNth : public tw::EnvWrapper {
 public:
  // n picks which of the counted calls fails; calls to other Env members pass through uncounted.
  FailNth(tw::Env* target, int n) : EnvWrapper(target), n_(n) {}
  int CreateExclusive(const std::string& p) override {
    if (hit("CreateExclusive")) return fail(-1);
    return target_->CreateExclusive(p);
  }
  bool Write(int fd, std::string_view d) override {
    if (hit("Write")) return fail(false);
    return target_->Write(fd, d);
  }
  bool Sync(int fd) override {
    if (hit("Sync")) return fail(false);
    return target_->Sync(fd);
  }
  bool Close(int fd) override {
    // Unlike the other calls, the injected failure is reported after the real call has run.
    bool ok = target_->Close(fd);  // the descriptor is released either way
    if (hit("Close")) return fail(false);
    return ok;
  }
  bool Rename(const std::string& f, const std::string& t) override {
    if (hit("Rename")) return fail(false);
    return target_->Rename(f, t);
  }
  const std::string& failed() const { return failed_; }

 private:
  // Every counted call advances the count and only the nth fails, so each wrapper fails at most
  // once.
  bool hit(const char* op) {
    if (++count_ != n_) return false;
    failed_ = op;
    return true;
  }
  template <class T>
  T fail(T v) {
    errno = EIO;
    return v;
  }
  int n_;
  int count_ = 0;
  std::string failed_;
};

TEST_F(IniTest, AFailedReplacementLeavesTheFileAndNoTemporary) {
  struct Case {
    const char* what;
    std::optional<std::string> before;
    const char* key;
    const char* value;
    std::string after;
  } cases[] = {
      {"update", "[S]\r\nA=1\r\n\r\n[T]\r\nB=2\r\n", "K", "V",
       "[S]\r\nA=1\r\nK=V\r\n\r\n[T]\r\nB=2\r\n"},
      {"remove", "[S]\r\nA=1\r\nK=2\r\n", "K", nullptr, "[S]\r\nA=1\r\n"},
      {"create", std::nullopt, "K", "V", "[S]\r\nK=V\r\n"},
  };
  for (const Case& c : cases) {
    std::set<std::string> failedOps;
    bool done = false;
    // The 1st, 2nd, ... operation is failed in turn; once n passes the number of operations,
    // nothing fails and the run is the success case, with 50 runs as the bound.
    for (int n = 1; n <= 50 && !done; ++n) {
      std::error_code ec;
      fs::remove(file_, ec);
      if (c.before) write_all(file_, *c.before);
      // The wrapper is installed only around the library call, so only that call goes through it.
      FailNth env(tw::Env::Default(), n);
      tw::Env::Set(&env);
      uint32_t st = TWINISetString("S", c.key, c.value, file_.c_str());
      tw::Env::Set(nullptr);
      // An empty failed() means the call made fewer than n counted operations, so none failed and
      // the replacement must be complete.
      if (env.failed().empty()) {
        EXPECT_EQ(st, 0u) << c.what << " n=" << n;
        EXPECT_EQ(read_all(file_), c.after) << c.what;
        done = true;
      } else {
        failedOps.insert(env.failed());
        // The expected status follows the failed operation: CreateExclusive gives TWFAIL_INI_OPEN,
        // Write gives TWFAIL_INI_MISSING_KEY, and Sync, Close and Rename give TWFAIL_INI_ACCESS.
        const uint32_t want = env.failed() == "CreateExclusive" ? TWFAIL_INI_OPEN
                              : env.failed() == "Write"         ? TWFAIL_INI_MISSING_KEY
                                                                : TWFAIL_INI_ACCESS;
        EXPECT_EQ(st, want) << c.what << " failing " << env.failed();
        // A failure at any step leaves the old file exactly as it was, or no file at all when
        // there was none.
        if (c.before)
          EXPECT_EQ(read_all(file_), *c.before) << c.what << " failing " << env.failed();
        else
          EXPECT_FALSE(fs::exists(file_)) << c.what << " failing " << env.failed();
      }
      EXPECT_TRUE(strays().empty()) << c.what << " n=" << n << " failing " << env.failed();
    }
    EXPECT_TRUE(done) << c.what;
    // Each of the five operations must have been reached, and failed once, in every case, creation
    // included.
    EXPECT_EQ(failedOps,
              (std::set<std::string>{"CreateExclusive", "Write", "Sync", "Close", "Rename"}))
        << c.what;
  }
}

// Every temporary name is taken: no temporary can be formed (537), the file stays.
class NamesTaken : public tw::EnvWrapper {
 public:
  using EnvWrapper::EnvWrapper;
  // Every candidate name reports EEXIST, so the call must stop with TWFAIL_INI_TEMP and leave the
  // file untouched.
  int CreateExclusive(const std::string&) override {
    errno = EEXIST;
    return -1;
  }
};

TEST_F(IniTest, NoFreeTemporaryNameIs537) {
  write_all(file_, "[S]\r\nA=1\r\n");
  NamesTaken env(tw::Env::Default());
  tw::Env::Set(&env);
  uint32_t st = TWINISetString("S", "K", "V", file_.c_str());
  tw::Env::Set(nullptr);
  EXPECT_EQ(st, TWFAIL_INI_TEMP);
  EXPECT_EQ(read_all(file_), "[S]\r\nA=1\r\n");
}

// Records the names of the files that a rewrite creates.
class RecordCreates : public tw::EnvWrapper {
 public:
  using EnvWrapper::EnvWrapper;
  // Records each path the replacement tries to create, in order, then creates it.
  int CreateExclusive(const std::string& p) override {
    created.push_back(p);
    return target_->CreateExclusive(p);
  }
  std::vector<std::string> created;
};

// The temporary is the path up to the file name's first dot, the first free number from 1
// and ".tmp", beside the file (the test directory's own name holds a dot, which must not
// move the temporary out of it); a temporary left by an earlier writer stays untouched.
TEST_F(IniTest, TheTemporaryIsNumberedFromOneBesideTheFile) {
  struct Case {
    const char* what;
    const char* subdir;  // under the test directory; "" for none
    const char* name;
    std::vector<std::string> leftovers;
    std::vector<std::string> tried;  // the names tried, beside the file
  } cases[] = {
      {"twmain.ini", "", "twmain.ini", {}, {"twmain1.tmp"}},
      {"leftovers passed over",
       "",
       "twmain.ini",
       {"twmain1.tmp", "twmain2.tmp"},
       {"twmain1.tmp", "twmain2.tmp", "twmain3.tmp"}},
      {"cut at the name's first dot", "", "a.b.ini", {}, {"a1.tmp"}},
      {"a name without a dot", "", "conf", {}, {"conf1.tmp"}},
      {"a dotted directory", "v2.0", "twmain.ini", {}, {"twmain1.tmp"}},
  };
  for (const Case& c : cases) {
    const std::string dir = *c.subdir != '\0' ? dir_ + "/" + c.subdir : dir_;
    fs::create_directories(dir);
    const std::string file = dir + "/" + c.name;
    write_all(file, "[S]\r\nA=1\r\n");
    // The leftovers hold "old" and must be skipped, neither reused nor overwritten.
    for (const std::string& l : c.leftovers) write_all(dir + "/" + l, "old");
    RecordCreates env(tw::Env::Default());
    tw::Env::Set(&env);
    uint32_t st = TWINISetString("S", "K", "V", file.c_str());
    tw::Env::Set(nullptr);
    EXPECT_EQ(st, 0u) << c.what;
    std::vector<std::string> tried;
    for (const std::string& p : env.created)
      tried.push_back(p.substr(0, p.rfind('/')) == dir ? p.substr(dir.size() + 1) : p);
    EXPECT_EQ(tried, c.tried) << c.what;
    EXPECT_EQ(read_all(file), "[S]\r\nA=1\r\nK=V\r\n") << c.what;
    for (const std::string& l : c.leftovers) {
      EXPECT_EQ(read_all(dir + "/" + l), "old") << c.what;
      fs::remove(dir + "/" + l);
    }
    fs::remove(file);
    // With the file and the leftovers removed, an empty directory shows that neither the temporary
    // nor the lock file stayed.
    EXPECT_TRUE(fs::is_empty(dir)) << c.what << ": something was left beside the file";
  }
}

// Fails the read of the file or Lock.
class FailRead : public tw::EnvWrapper {
 public:
  FailRead(tw::Env* target, bool lock) : EnvWrapper(target), lock_(lock) {}
  // With lock false the read of the file fails; with lock true the read passes through and taking
  // the lock fails instead.
  Read ReadConfigFile(const std::string& p, size_t m, std::string* c) override {
    if (!lock_) return Read::failed;
    return target_->ReadConfigFile(p, m, c);
  }
  int Lock(const std::string& p) override { return lock_ ? -1 : target_->Lock(p); }

 private:
  bool lock_;
};

// Several keys in one replacement: each failing step of it leaves the file as it was, and a
// success brings every key in, other keys kept.
TEST_F(IniTest, SetStringsReplacesTheFileOnceWithEveryKey) {
  const std::string before = "[Configuration]\r\nDiagnostics=0\r\nVersion=22\r\n";
  const char* keys[] = {"Version", "Tarnway", "Gone", "Directory"};
  // A null value removes its key, so "Gone" goes while the other three are set.
  const char* values[] = {"23", "tw server 1", nullptr, "/opt/tw/"};
  bool done = false;
  for (int n = 1; n <= 50 && !done; ++n) {
    // "Gone=x" is appended on each run so the removal has something to remove.
    write_all(file_, before + "Gone=x\r\n");
    FailNth env(tw::Env::Default(), n);
    tw::Env::Set(&env);
    uint32_t st = TWINISetStrings("Configuration", keys, values, 4, file_.c_str());
    tw::Env::Set(nullptr);
    if (env.failed().empty()) {
      EXPECT_EQ(st, 0u);
      // Version is replaced in place, the new keys follow in the order given at the end of the
      // section, and Gone is gone.
      EXPECT_EQ(read_all(file_),
                "[Configuration]\r\nDiagnostics=0\r\nVersion=23\r\n"
                "Tarnway=tw server 1\r\nDirectory=/opt/tw/\r\n");
      done = true;
    } else {
      // Whatever step fails, the file keeps every old key and gains none, because all the keys go
      // in through one replacement.
      EXPECT_NE(st, 0u);
      EXPECT_EQ(read_all(file_), before + "Gone=x\r\n") << "failing " << env.failed();
    }
    EXPECT_TRUE(strays().empty());
  }
  EXPECT_TRUE(done);
  // One unwritable value refuses them all.
  const char* bad[] = {"23", "two\nlines", nullptr, "/opt/tw/"};
  write_all(file_, before);
  // One value with a line break refuses the whole call, the valid keys included.
  EXPECT_EQ(TWINISetStrings("Configuration", keys, bad, 4, file_.c_str()), TWFAIL_INI_ACCESS);
  EXPECT_EQ(read_all(file_), before);
}

TEST_F(IniTest, UnreadableFileOrLockIs536AndTheFileIsUntouched) {
  const std::string before = "[S]\r\nK=1\r\n";
  for (bool lock : {false, true}) {
    write_all(file_, before);
    FailRead env(tw::Env::Default(), lock);
    tw::Env::Set(&env);
    // A failed read and a failed lock both answer TWFAIL_INI_OPEN and leave the file and the
    // directory as they were.
    EXPECT_EQ(TWINISetString("S", "K", "2", file_.c_str()), TWFAIL_INI_OPEN) << lock;
    tw::Env::Set(nullptr);
    EXPECT_EQ(read_all(file_), before);
    EXPECT_TRUE(strays().empty());
  }
}

// A name that is no INI file is neither read whole nor waited on nor replaced: a link to a
// device that never ends, a FIFO that would wait for a writer, a directory, a file far
// larger than any configuration.
TEST_F(IniTest, ANameThatIsNoIniFileIs540AndStaysAsItWas) {
  // 2 << 20 gives 2 MiB of ';' after a valid section, so only the size can make the file refused.
  const std::string big = "[S]\r\nK=1\r\n" + std::string(2 << 20, ';');
  struct Case {
    const char* what;
    std::function<void(const std::string&)> make;
  } cases[] = {
      {"link to /dev/zero", [](const std::string& f) { fs::create_symlink("/dev/zero", f); }},
      {"fifo", [](const std::string& f) { ASSERT_EQ(::mkfifo(f.c_str(), 0600), 0); }},
      {"directory", [](const std::string& f) { fs::create_directory(f); }},
      {"far too large", [&](const std::string& f) { write_all(f, big); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(file_);
    c.make(file_);
    // The entry's own type, not that of a link's target, is kept to show afterwards that it was
    // not replaced by a regular file.
    const auto type = fs::symlink_status(file_).type();
    // Reading and writing both answer TWFAIL_INI_NOT_FILE and return at once, without waiting on
    // the FIFO or reading the endless device.
    EXPECT_EQ(get("S", "K", file_).status, TWFAIL_INI_NOT_FILE);
    EXPECT_EQ(TWINISetString("S", "K", "2", file_.c_str()), TWFAIL_INI_NOT_FILE);
    EXPECT_EQ(fs::symlink_status(file_).type(), type);
    EXPECT_TRUE(strays().empty());
  }
  // The large file, made last, is still there byte for byte.
  EXPECT_EQ(read_all(file_), big);
}

// ------------------------------------------------------------------ concurrency -----

constexpr int kWriters = 6;
// Six writers of 25 keys each give 150 keys, and every one must survive.
constexpr int kKeysEach = 25;

// Writer 3, key 7 gives "W3K7", and value_of gives "3007"; k stays below 1000, so no two values
// repeat.
std::string key_of(int writer, int k) {
  return "W" + std::to_string(writer) + "K" + std::to_string(k);
}
std::string value_of(int writer, int k) {
  return std::to_string(writer * 1000 + k);
}

bool write_keys(const std::string& file, int writer) {
  // The call comes before "&& ok", so every key is still written after one fails.
  bool ok = true;
  for (int k = 0; k < kKeysEach; ++k) {
    // Two sections so writers also create and extend sections concurrently.
    const char* section = (k % 2) ? "Odd" : "Even";
    ok = TWINISetString(section, key_of(writer, k).c_str(), value_of(writer, k).c_str(),
                        file.c_str()) == 0 &&
         ok;
  }
  return ok;
}

void expect_all_keys(const std::string& file) {
  for (int w = 0; w < kWriters; ++w)
    for (int k = 0; k < kKeysEach; ++k) {
      // Odd keys are looked up in "Odd" and even ones in "Even", as write_keys put them.
      Got g = get((k % 2) ? "Odd" : "Even", key_of(w, k).c_str(), file);
      EXPECT_EQ(g.status, 0u) << key_of(w, k);
      EXPECT_EQ(g.value, value_of(w, k)) << key_of(w, k);
    }
}

TEST_F(IniTest, ConcurrentThreadsLoseNoUpdate) {
  write_all(file_, "[Configuration]\r\nVersion=23\r\n");
  std::vector<std::thread> threads;
  std::vector<int> ok(kWriters, 0);
  // ok holds int, not bool, so each thread writes its own element and shares no packed bits with
  // the others.
  for (int w = 0; w < kWriters; ++w) threads.emplace_back([&, w] { ok[w] = write_keys(file_, w); });
  for (auto& t : threads) t.join();
  for (int w = 0; w < kWriters; ++w) EXPECT_TRUE(ok[w]) << w;
  expect_all_keys(file_);
  // The key that was present before the race must survive every rewrite.
  EXPECT_EQ(get("Configuration", "Version", file_).value, "23");
  EXPECT_TRUE(strays().empty());
}

TEST_F(IniTest, ConcurrentProcessesLoseNoUpdate) {
  // No file at first: the processes also race to create it.
  std::vector<pid_t> children;
  for (int w = 0; w < kWriters; ++w) {
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    // _exit ends the child without running atexit handlers or static destructors inherited from
    // the parent; the exit code tells whether all its writes succeeded.
    if (pid == 0) _exit(write_keys(file_, w) ? 0 : 1);
    children.push_back(pid);
  }
  for (pid_t pid : children) {
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    // Each child must end normally with 0.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  expect_all_keys(file_);
  EXPECT_TRUE(strays().empty());
}

}  // namespace
