// Start-up: where the installation directory comes from, what a second start-up and the
// end leave behind, and the bounded search of directory lists.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "plat_test_util.h"
#include "platform.h"

namespace {

using twtest::ScopedCwd;
using twtest::ScopedEnv;
using twtest::TempDir;
using twtest::WriteFile;

// Builds a twmain.ini text with CRLF line ends whose Configuration section names the installation
// directory.
std::string Ini(const std::string& directory) {
  return "[Configuration]\r\nDirectory=" + directory + "\r\n";
}

// TearDown ends the platform after every test, so each test starts uninitialised and may call
// TWPlatInit itself.
class StartupTest : public ::testing::Test {
 protected:
  // Creates tmp/empty through its file, so the PATH below names a real directory that holds no
  // twmain.ini.
  void SetUp() override { WriteFile(tmp / "empty/keep", ""); }
  void TearDown() override { TWPlatTerm(); }

  TempDir tmp;
  ScopedCwd cwd;
  // Nothing on PATH holds a twmain.ini unless a test says so.
  ScopedEnv path{"PATH", (tmp / "empty").c_str()};
};

TEST_F(StartupTest, TwmainIniBesideTheProgramNamesTheDirectory) {
  // The trailing slash is added when the Directory value lacks it and is not doubled when present.
  // TWPlatTerm between rounds matters because a second TWPlatInit keeps the first directory.
  for (const char* directory : {"/opt/tarnway", "/opt/tarnway/"}) {
    WriteFile(tmp / "prog", "");
    WriteFile(tmp / "twmain.ini", Ini(directory));
    ASSERT_EQ(TWPlatInit((tmp / "prog").c_str()), TWSUCCESS) << directory;
    EXPECT_STREQ(TWFileExeDir(), "/opt/tarnway/");
    TWPlatTerm();
  }
}

TEST_F(StartupTest, TwmainIniOnPathWhenNotBesideTheProgram) {
  WriteFile(tmp / "bin/prog", "");
  WriteFile(tmp / "etc/twmain.ini", Ini("/srv/tw"));
  // The first PATH element does not exist and is passed over, and the twmain.ini in the second one
  // is used.
  ScopedEnv p("PATH", (tmp / "none:" + tmp.path() + "etc").c_str());
  ASSERT_EQ(TWPlatInit((tmp / "bin/prog").c_str()), TWSUCCESS);
  EXPECT_STREQ(TWFileExeDir(), "/srv/tw/");
}

TEST_F(StartupTest, WithoutTwmainIniTheProgramsOwnDirectoryAbsolute) {
  WriteFile(tmp / "sub/prog", "");
  ASSERT_TRUE(TWFileSetDir(tmp.path().c_str()));
  // Without any twmain.ini, the program's relative path is resolved against the current directory,
  // giving tmp/sub/ with a trailing slash.
  ASSERT_EQ(TWPlatInit("sub/prog"), TWSUCCESS);
  EXPECT_EQ(std::string(TWFileExeDir()), tmp / "sub/");
}

TEST_F(StartupTest, BareProgramNameIsLookedUpOnPath) {
  WriteFile(tmp / "bin/taskrun", "");
  ScopedEnv p("PATH", (tmp / "bin").c_str());
  // A name without a slash is searched for on PATH, and the directory holding it becomes the
  // installation directory.
  ASSERT_EQ(TWPlatInit("taskrun"), TWSUCCESS);
  EXPECT_EQ(std::string(TWFileExeDir()), tmp / "bin/");
}

// TWPlatFindExeDir returns 1 and rewrites path to an absolute directory ending in '/' only when
// the program and, if a non-empty file name is given, that file both lie there. On 0, path is left
// as it was.
TEST_F(StartupTest, FindExeDirAnswersTheProgramsAbsoluteDirectory) {
  WriteFile(tmp / "sub/prog", "");
  WriteFile(tmp / "sub/twmain.ini", "");
  ASSERT_TRUE(TWFileSetDir(tmp.path().c_str()));
  struct Case {
    const char* file;
    const char* path;
    int hit;
    std::string dir;  // what path holds afterwards
  } cases[] = {
      {nullptr, "sub/prog", 1, tmp / "sub/"},
      {"twmain.ini", "sub/prog", 1, tmp / "sub/"},
      {"", "sub/prog", 1, tmp / "sub/"},          // an empty name counts as none
      {"absent.ini", "sub/prog", 0, "sub/prog"},  // the file must be there too
      {nullptr, "sub/none", 0, "sub/none"},       // so must the program
      {nullptr, "./sub", 1, tmp.path()},          // a directory is cut like a program
      {"twmain.ini", "sub/", 1, tmp / "sub/"},
      {"keep", "", 0, ""},   // the current directory lacks it
      {nullptr, "", 0, ""},  // neither a path nor a file
  };
  // Each case starts from a fresh copy of its path, because a hit rewrites the buffer in place.
  for (const Case& c : cases) {
    char path[512];
    std::strcpy(path, c.path);
    EXPECT_EQ(TWPlatFindExeDir(c.file, path, sizeof path), c.hit) << c.path << " " << c.file;
    EXPECT_EQ(std::string(path), c.dir) << c.path;
  }
  char cwdPath[512] = "";
  ASSERT_TRUE(TWFileSetDir((tmp / "sub").c_str()));
  // An empty path means the current directory, here tmp/sub, which holds twmain.ini.
  EXPECT_EQ(TWPlatFindExeDir("twmain.ini", cwdPath, sizeof cwdPath), 1);
  EXPECT_EQ(std::string(cwdPath), tmp / "sub/");
  char small[4] = "";  // the directory does not fit: no answer, path unchanged
  ASSERT_TRUE(TWFileSetDir(tmp.path().c_str()));
  // The answer tmp/sub/ needs far more than 4 bytes, so the call fails instead of writing a cut
  // directory.
  EXPECT_EQ(TWPlatFindExeDir("sub/twmain.ini", small, sizeof small), 0);
  EXPECT_STREQ(small, "");
}

TEST_F(StartupTest, WithoutProgramTwmainIniOfTheCurrentDirectory) {
  WriteFile(tmp / "twmain.ini", Ini("/var/tw"));
  ASSERT_TRUE(TWFileSetDir(tmp.path().c_str()));
  // A null and an empty program name both fall back to the twmain.ini in the current directory.
  for (const char* program : {static_cast<const char*>(nullptr), ""}) {
    ASSERT_EQ(TWPlatInit(program), TWSUCCESS);
    EXPECT_STREQ(TWFileExeDir(), "/var/tw/");
    TWPlatTerm();
  }
}

// Each case must fail with its own status and leave TWFileExeDir empty.
TEST_F(StartupTest, FailuresLeaveNoDirectory) {
  WriteFile(tmp / "noKey/prog", "");
  WriteFile(tmp / "noKey/twmain.ini", "[Configuration]\r\nSNMP=1\r\n");
  struct Case {
    const char* name;
    std::string program;
    uint32_t status;
  } cases[] = {
      {"missing program", tmp / "nowhere/prog", TWFAIL_INI_ACCESS},
      {"bare name not on PATH", "no-such-program-here", TWFAIL_INI_ACCESS},
      {"twmain.ini without Directory", tmp / "noKey/prog", TWFAIL_INI_MISSING_KEY},
      {"no program, no twmain.ini in the current directory", "", TWFAIL_INI_ACCESS},
      // Found and refused by name, not passed over for the program's own directory.
      {"twmain.ini that is a directory", tmp / "dirIni/prog", TWFAIL_INI_NOT_FILE},
  };
  // A directory named twmain.ini gives the search something that is not a file.
  WriteFile(tmp / "dirIni/prog", "");
  std::filesystem::create_directories(tmp / "dirIni/twmain.ini");
  ASSERT_TRUE(TWFileSetDir(tmp.path().c_str()));
  for (const Case& c : cases) {
    EXPECT_EQ(TWPlatInit(c.program.c_str()), c.status) << c.name;
    EXPECT_STREQ(TWFileExeDir(), "") << c.name;
    // Even on this failure, TWPlatIniFile reports the path that was found.
    if (c.status == TWFAIL_INI_NOT_FILE)
      EXPECT_EQ(std::string(TWPlatIniFile()), tmp / "dirIni/twmain.ini") << c.name;
  }
  // A failed start-up may be retried.
  WriteFile(tmp / "good/prog", "");
  // good holds no twmain.ini and neither does PATH, so after the earlier failures this start-up
  // falls back to the program's own directory and succeeds.
  EXPECT_EQ(TWPlatInit((tmp / "good/prog").c_str()), TWSUCCESS);
  EXPECT_EQ(std::string(TWFileExeDir()), tmp / "good/");
}

TEST_F(StartupTest, SecondInitChangesNothing) {
  twtest::InitAt(tmp / "first/");
  // zone is set to 3 so the check below can tell the kept format apart from a freshly loaded one.
  TWIntlFormat custom = *TWPlatGetIntlFormat();
  custom.zone = 3;
  ASSERT_EQ(TWPlatSetIntlFormat(&custom), TWSUCCESS);

  WriteFile(tmp / "second/prog", "");
  // The second call reports success but keeps the first directory and the changed format.
  EXPECT_EQ(TWPlatInit((tmp / "second/prog").c_str()), TWSUCCESS);
  EXPECT_EQ(std::string(TWFileExeDir()), tmp / "first/");
  EXPECT_EQ(TWPlatGetIntlFormat()->zone, 3);
}

TEST_F(StartupTest, TermForgetsDirectoryAndFormat) {
  twtest::InitAt(tmp.path());
  const char* dir = TWFileExeDir();
  ASSERT_NE(TWPlatGetIntlFormat(), nullptr);
  EXPECT_EQ(TWPlatTerm(), TWSUCCESS);
  EXPECT_STREQ(dir, "");  // the pointer handed out earlier stays valid
  EXPECT_STREQ(TWFileExeDir(), "");
  // After TWPlatTerm no format is handed out until the next start-up.
  EXPECT_EQ(TWPlatGetIntlFormat(), nullptr);
  // Starting again after the end is allowed, and TearDown then ends this run.
  twtest::InitAt(tmp / "again/");
}

// The run directory of an installation (and the user's above it) goes with the clean end of
// the last process that keeps a pipe or a table there, and comes back when needed.
TEST_F(StartupTest, TermRemovesTheRunDirectoryOnlyOnceNothingLivesInIt) {
  // TMPDIR points at a fresh empty directory, so empty() tells whether every run directory made
  // under it is gone.
  TempDir base;
  ScopedEnv tmpdir("TMPDIR", base.path().c_str());
  auto empty = [&] { return std::filesystem::is_empty(base.path()); };
  twtest::InitAt(tmp.path());
  TWIPC* pipe = TWIPCCreate("Goes");
  ASSERT_NE(pipe, nullptr);
  TWProcShmem table{};
  ASSERT_EQ(TWProcShmemCreate(64, "Stays", &table), TWSUCCESS);
  // The pipe is shut down but the table is left in place, so this end must keep the run directory.
  EXPECT_EQ(TWIPCShutdown(pipe, "Goes"), 1);
  EXPECT_EQ(TWPlatTerm(), TWSUCCESS);
  EXPECT_FALSE(empty()) << "the table's owner still lives in the run directory";

  twtest::InitAt(tmp.path());
  // A new start-up can destroy the table left by the earlier one, and with nothing left, the next
  // end removes everything under base.
  EXPECT_EQ(TWProcShmemDestroy(&table), TWSUCCESS);
  EXPECT_EQ(TWPlatTerm(), TWSUCCESS);
  EXPECT_TRUE(empty());

  twtest::InitAt(tmp.path());
  pipe = TWIPCCreate("Again");
  ASSERT_NE(pipe, nullptr);
  // The pipe exists again, so the run directory was made anew after its removal.
  EXPECT_EQ(TWIPCExists("Again", 0), 1);
  EXPECT_EQ(TWIPCShutdown(pipe, "Again"), 1);
  EXPECT_EQ(TWPlatTerm(), TWSUCCESS);
  EXPECT_TRUE(empty());
  // Started once more so that TearDown's TWPlatTerm has a run to end.
  twtest::InitAt(tmp.path());
}

// ---------------------------------------------------------------- TWFindPath

class FindPathTest : public ::testing::Test {
 protected:
  // Runs TWFindPath over list; the answer is "" when there is no hit.
  std::string Find(const std::string& list, const char* file, size_t size = 512, int readOnly = 0) {
    // TW_TEST_DIRS is set only while this call runs.
    ScopedEnv var("TW_TEST_DIRS", list.c_str());
    // Eight guard bytes follow the size passed. On a miss the whole buffer must still be '#', with
    // not even a NUL written.
    std::string buf(size + 8, '#');
    int hit = TWFindPath("TW_TEST_DIRS", buf.data(), size, file, readOnly);
    EXPECT_EQ(buf.substr(size), std::string(8, '#')) << "written past the buffer";
    if (!hit) {
      EXPECT_EQ(buf, std::string(size + 8, '#')) << "written on a miss";
      return "";
    }
    return buf.c_str();
  }

  TempDir tmp;
};

// ';' and ':' both separate elements, empty elements are skipped, and the first directory holding
// the file wins. The answer gets exactly one trailing '/', and a directory named like the file is
// no hit.
TEST_F(FindPathTest, SeparatorsEmptyElementsAndFirstHit) {
  WriteFile(tmp / "a/f.ini", "");
  WriteFile(tmp / "b/f.ini", "");
  WriteFile(tmp / "b/only.ini", "");
  std::filesystem::create_directories(tmp / "c/dir.ini");
  std::string a = tmp / "a", b = tmp / "b", c = tmp / "c";
  struct Case {
    std::string list;
    const char* file;
    std::string want;
  } cases[] = {
      {";;" + a + ";" + b, "f.ini", a + "/"},
      {b + "/:" + a, "f.ini", b + "/"},
      {a + "::" + b + ";", "only.ini", b + "/"},
      {a + ";" + b, "missing.ini", ""},
      {c, "dir.ini", ""},
      {"", "f.ini", ""},
  };
  for (const Case& k : cases) EXPECT_EQ(Find(k.list, k.file), k.want) << k.list;
}

TEST_F(FindPathTest, DirectoryThatDoesNotFitIsNoHit) {
  WriteFile(tmp / "long-directory/f", "");
  WriteFile(tmp / "s/f", "");
  std::string lng = tmp / "long-directory/", shrt = tmp / "s/";
  std::string list = lng + ":" + shrt;
  // lng already ends in '/', so lng.size() + 1 bytes hold it with its NUL. One byte less skips to
  // the shorter directory, and shrt.size() bytes fit neither.
  EXPECT_EQ(Find(list, "f", lng.size() + 1), lng);  // exactly fits with its NUL
  EXPECT_EQ(Find(list, "f", lng.size()), shrt);
  EXPECT_EQ(Find(list, "f", shrt.size()), "");
}

TEST_F(FindPathTest, NullArgumentsAndUnsetVariable) {
  WriteFile(tmp / "f", "");
  ScopedEnv var("TW_TEST_DIRS", tmp.path().c_str());
  ScopedEnv unset("TW_TEST_UNSET", nullptr);
  char buf[256];
  // A null or empty argument, a zero size and an unset variable each give 0. The last call shows
  // the setup itself would hit.
  EXPECT_EQ(TWFindPath(nullptr, buf, sizeof buf, "f", 0), 0);
  EXPECT_EQ(TWFindPath("TW_TEST_DIRS", nullptr, sizeof buf, "f", 0), 0);
  EXPECT_EQ(TWFindPath("TW_TEST_DIRS", buf, 0, "f", 0), 0);
  EXPECT_EQ(TWFindPath("TW_TEST_DIRS", buf, sizeof buf, nullptr, 0), 0);
  EXPECT_EQ(TWFindPath("TW_TEST_DIRS", buf, sizeof buf, "", 0), 0);
  EXPECT_EQ(TWFindPath("TW_TEST_UNSET", buf, sizeof buf, "f", 0), 0);
  EXPECT_EQ(TWFindPath("TW_TEST_DIRS", buf, sizeof buf, "f", 0), 1);
}

TEST_F(FindPathTest, ReadOnlyWantsAFileThatCannotBeOpenedForWriting) {
  std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe");
  std::string selfDir = self.parent_path().string();
  std::string selfName = self.filename().string();
  // A running program cannot be opened for writing on this system; where it can, the
  // read-only search has nothing to tell apart.
  int fd = ::open(self.c_str(), O_WRONLY | O_CLOEXEC);
  if (fd >= 0) {
    ::close(fd);
    GTEST_SKIP() << "running programs are writable here";
  }
  WriteFile(tmp / "plain", "");
  // readOnly 1 accepts the running program, which cannot be opened for writing, but not the
  // writable plain file, which readOnly 0 finds.
  EXPECT_EQ(Find(selfDir, selfName.c_str(), 4096, 1), selfDir + "/");
  EXPECT_EQ(Find(tmp.path(), "plain", 512, 1), "");
  EXPECT_EQ(Find(tmp.path(), "plain", 512, 0), tmp.path());
}

}  // namespace
