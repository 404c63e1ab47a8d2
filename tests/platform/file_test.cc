// Files and directories: the access-mode table, seeking, directories made level by level,
// and the listing of plug-in files with bounded name copies.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>

#include "plat_test_util.h"
#include "platform.h"

namespace {

using twtest::ReadFile;
using twtest::TempDir;
using twtest::WriteFile;

// Each test gets its own temporary directory and a scoped working directory; cwd is declared after
// tmp, so it is destroyed before tmp. TearDown calls TWPlatTerm after every test, whether or not
// the test set the platform up.
class FileTest : public ::testing::Test {
 protected:
  void TearDown() override { TWPlatTerm(); }
  TempDir tmp;
  twtest::ScopedCwd cwd;
};

// The table gives, per mode, what happens to an existing three-byte file and to a missing name;
// only the low four bits choose, so 0x41 and 0x47 must act exactly like 1 and 7.
TEST_F(FileTest, ModeTable) {
  // What each mode does to an existing file holding "abc" and to a missing one.
  struct Case {
    int mode;
    // truncates means the existing file is emptied on open; appends means writes land at the end
    // whatever the position.
    bool opensExisting, createsMissing, reads, writes, truncates, appends;
  } cases[] = {
      {1, true, false, true, false, false, false},
      {3, true, false, true, true, false, false},
      {10, true, false, true, true, false, false},
      {11, true, false, true, true, false, false},
      {6, true, true, false, true, true, false},
      {7, true, true, true, true, true, false},
      {14, true, true, false, true, false, true},
      {15, true, true, true, true, false, true},
      {0x11, true, false, true, false, false, false},
      {0x13, true, false, true, true, false, false},
      {0x16, true, true, false, true, true, false},
      {0x1E, true, true, false, true, false, true},
      // Bits above the binary bit are no part of the mode: the low four still choose.
      {0x21, true, false, true, false, false, false},
      {0x41, true, false, true, false, false, false},
      {0x101, true, false, true, false, false, false},
      {0x47, true, true, true, true, true, false},
      {0x10E, true, true, false, true, false, true},
  };
  // Every call must refuse these modes on both names and create nothing: their low four bits name
  // no mode (0x108 has 8, 0x10 and 0x20 have 0), and -16 has every high bit set over low bits of
  // 0.
  for (int mode : {0, 2, 4, 5, 8, 9, 12, 13, 0x10, 0x20, 0x108, -16}) {
    // The files are reset on each pass so that a mode one pass wrongly accepts cannot spoil the
    // next pass.
    WriteFile(tmp / "existing", "abc");
    std::remove((tmp / "missing").c_str());
    EXPECT_EQ(TWFileOpen((tmp / "existing").c_str(), mode), nullptr) << mode;
    EXPECT_EQ(TWFileOpen((tmp / "missing").c_str(), mode), nullptr) << mode;
    EXPECT_EQ(TWFileExist((tmp / "missing").c_str()), 0) << mode;
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    std::string existing = tmp / "existing", missing = tmp / "missing";
    WriteFile(existing, "abc");
    std::remove(missing.c_str());

    // The missing name is tried first; a handle must come back exactly for the creating modes, and
    // it is closed before the existing file is opened.
    FILE* f = TWFileOpen(missing.c_str(), c.mode);
    EXPECT_EQ(f != nullptr, c.createsMissing);
    if (f) TWFileClose(f);
    EXPECT_EQ(TWFileExist(missing.c_str()), c.createsMissing ? 1 : 0);

    f = TWFileOpen(existing.c_str(), c.mode);
    // ASSERT ends the case on a mismatch, since the reads and writes below need a handle.
    ASSERT_EQ(f != nullptr, c.opensExisting);
    if (!f) {
      EXPECT_EQ(ReadFile(existing), "abc");
      continue;
    }
    char buf[8] = {};
    // The three bytes come back only in reading modes that keep the content; mode 7 reads but has
    // emptied the file, so its read returns less than 3.
    EXPECT_EQ(TWFileRead(f, 3, buf) == 3, c.reads && !c.truncates);
    if (c.reads && !c.truncates) {
      EXPECT_STREQ(buf, "abc");
    }
    // Seeking to the start before writing shows that the append modes ignore the position: mode 14
    // still ends as "abcXY".
    TWFileSeek(f, TWSEEK_START, 0);
    EXPECT_EQ(TWFileWrite(f, 2, "XY") == 2, c.writes);
    EXPECT_EQ(TWFileClose(f), 0);
    // For example, mode 3 reads "abc" and writes "XY" over the first two bytes, leaving "XYc";
    // mode 6 has emptied the file and leaves "XY".
    std::string want = c.truncates ? "XY" : c.appends ? "abcXY" : c.writes ? "XYc" : "abc";
    EXPECT_EQ(ReadFile(existing), want);
  }
}

// A directory is no file in any mode, though the C library would open one for reading.
TEST_F(FileTest, ADirectoryIsNotOpened) {
  // TWMkDir answers 1 on success.
  ASSERT_EQ(TWMkDir((tmp / "dir").c_str()), 1);
  for (int mode : {1, 3, 6, 7, 10, 11, 14, 15, 0x11, 0x13, 0x16, 0x1E}) {
    // errno is cleared so that the EISDIR checked next must come from this open.
    errno = 0;
    EXPECT_EQ(TWFileOpen((tmp / "dir").c_str(), mode), nullptr) << mode;
    EXPECT_EQ(errno, EISDIR) << mode;
  }
}

// Text mode reads a CR before an LF as nothing, also where the two fall on either side of
// the stream's reads (at 4 KiB and 8 KiB); a lone CR stays, and binary mode reads every byte.
TEST_F(FileTest, TextModeDropsACrBeforeAnLf) {
  // The head holds a CRLF at 1, a lone CR at 4 followed by a CRLF at 5, and a lone CR at 8; then
  // come 12300 'x' and a lone CR as the last byte.
  std::string body = "a\r\nb\r\r\nc\rd\n" + std::string(12300, 'x') + "\r";
  // Each pair becomes a CR at 4095/8191 and an LF at 4096/8192, so the CR ends one 4 KiB block and
  // the LF starts the next.
  for (size_t at : {size_t{8191}, size_t{4095}}) body.replace(at, 2, "\r\n");
  // A lone CR sits as the last byte before 12 KiB with an 'x' after it; it must stay, though the
  // byte that decides this lies in the next block.
  body[12287] = '\r';
  std::string text = body;
  // Erasing from the highest position down keeps the lower positions valid; 5 is the CR right
  // before an LF, so the CR at 4 stays.
  for (size_t at : {size_t{8191}, size_t{4095}, size_t{5}, size_t{1}}) text.erase(at, 1);
  WriteFile(tmp / "t", body);
  for (int mode : {int{TWFILE_READ}, int{TWFILE_UPDATE}, int{TWFILE_READ_APPEND},
                   TWFILE_READ | TWFILE_BINARY}) {
    SCOPED_TRACE(mode);
    FILE* f = TWFileOpen((tmp / "t").c_str(), mode);
    ASSERT_NE(f, nullptr);
    std::string got;
    // Reads of 3, 4101 and 20000 bytes put the read boundaries off the 4 KiB grid; the last read
    // asks for more than is left.
    for (size_t chunk : {size_t{3}, size_t{4101}, size_t{20000}}) {
      std::string part(chunk, '\0');
      // The string is cut to the count actually returned, so a short final read adds no NULs.
      part.resize(TWFileRead(f, static_cast<uint32_t>(chunk), part.data()));
      got += part;
    }
    EXPECT_EQ(got, (mode & TWFILE_BINARY) ? body : text);
    // Seek positions count raw file bytes even in text mode: byte 2 is the LF of the first CRLF,
    // whose CR the text read dropped.
    EXPECT_EQ(TWFileSeek(f, TWSEEK_START, 2), 2);
    char c = 0;
    EXPECT_EQ(TWFileRead(f, 1, &c), 1u);
    EXPECT_EQ(c, '\n');
    EXPECT_EQ(TWFileClose(f), 0);
  }
  // A read that ends at a CR looks one byte ahead; a write after it lands where the position
  // says, not past that byte.
  WriteFile(tmp / "u", std::string(8191, 'x') + "\rcd");
  FILE* f = TWFileOpen((tmp / "u").c_str(), TWFILE_UPDATE);
  ASSERT_NE(f, nullptr);
  std::string head(8192, '\0');
  // All 8192 bytes come back, the CR at 8191 included, because the byte after it is 'c' and not
  // LF.
  EXPECT_EQ(TWFileRead(f, 8192, head.data()), 8192u);
  // The position is 8192, not 8193 past the byte looked at, so the write that follows replaces
  // 'c'.
  EXPECT_EQ(TWFileSeek(f, TWSEEK_CURRENT, 0), 8192);
  EXPECT_EQ(TWFileWrite(f, 1, "Z"), 1u);
  EXPECT_EQ(TWFileClose(f), 0);
  EXPECT_EQ(ReadFile(tmp / "u"), std::string(8191, 'x') + "\rZd");
}

TEST_F(FileTest, SeekOrigins) {
  WriteFile(tmp / "s", "0123456789");
  FILE* f = TWFileOpen((tmp / "s").c_str(), TWFILE_READ);
  ASSERT_NE(f, nullptr);
  // Each seek answers the new position from the start; from the end, -3 in ten bytes gives 7.
  EXPECT_EQ(TWFileSeek(f, TWSEEK_START, 4), 4);
  EXPECT_EQ(TWFileSeek(f, TWSEEK_CURRENT, 2), 6);
  EXPECT_EQ(TWFileSeek(f, TWSEEK_END, -3), 7);
  // Unknown origins answer 0 and leave the position.
  for (int origin : {0, 4, -1, 1000}) {
    // An unknown origin answers 0, not -1, and leaves the position at 7, so the next read still
    // gives '7'.
    EXPECT_EQ(TWFileSeek(f, origin, 1), 0) << origin;
    char c = 0;
    ASSERT_EQ(TWFileRead(f, 1, &c), 1u);
    EXPECT_EQ(c, '7') << origin;
    // The read moved the position to 8, so it is set back to 7 for the next origin.
    TWFileSeek(f, TWSEEK_START, 7);
  }
  // A negative absolute position is refused with -1.
  EXPECT_EQ(TWFileSeek(f, TWSEEK_START, -1), -1);
  TWFileClose(f);
  EXPECT_EQ(TWFileSeek(nullptr, TWSEEK_START, 0), -1);
}

TEST_F(FileTest, NullArgumentsAreHarmless) {
  WriteFile(tmp / "n", "x");
  FILE* f = TWFileOpen((tmp / "n").c_str(), TWFILE_UPDATE);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(TWFileRead(f, 1, nullptr), 0u);
  EXPECT_EQ(TWFileWrite(f, 1, nullptr), 0u);
  // With a null stream the read answers 0 even though a non-null buffer is given.
  EXPECT_EQ(TWFileRead(nullptr, 1, f), 0u);
  EXPECT_EQ(TWFileWrite(nullptr, 1, "x"), 0u);
  TWFileClose(f);
  // Closing a null stream gives EOF, not 0.
  EXPECT_EQ(TWFileClose(nullptr), EOF);
  EXPECT_EQ(TWFileOpen(nullptr, TWFILE_READ), nullptr);
  EXPECT_EQ(TWFileExist(nullptr), 0);
  EXPECT_EQ(TWFileDelete(nullptr), 0);
  EXPECT_EQ(TWFileSetDir(nullptr), 0);
  // An empty name is refused like null, both for setting the directory and for making one.
  EXPECT_EQ(TWFileSetDir(""), 0);
  EXPECT_EQ(TWMkDir(nullptr), 0);
  EXPECT_EQ(TWMkDir(""), 0);
}

TEST_F(FileTest, ExistAndDelete) {
  WriteFile(tmp / "d", "");
  EXPECT_EQ(TWFileExist((tmp / "d").c_str()), 1);
  // TWFileExist answers 1 for a directory as well as for a file.
  EXPECT_EQ(TWFileExist(tmp.path().c_str()), 1);
  EXPECT_EQ(TWFileDelete((tmp / "d").c_str()), 1);
  EXPECT_EQ(TWFileExist((tmp / "d").c_str()), 0);
  // A second delete of the same name answers 0.
  EXPECT_EQ(TWFileDelete((tmp / "d").c_str()), 0);
}

TEST_F(FileTest, CurrentDirectoryFitsOrIsNotCopied) {
  ASSERT_EQ(TWFileSetDir(tmp.path().c_str()), 1);
  // tmp.path() ends in "/", while TWFileGetDir gives the name without it.
  std::string want = tmp.path().substr(0, tmp.path().size() - 1);  // no trailing "/"
  std::string buf(want.size() + 8, '#');
  // A buffer of the name's length plus one holds the name and its NUL exactly; the seven '#' after
  // it show that nothing more is written.
  EXPECT_EQ(TWFileGetDir(buf.data(), static_cast<uint32_t>(want.size() + 1)), 1);
  EXPECT_EQ(std::string(buf.c_str()), want);
  EXPECT_EQ(buf.substr(want.size() + 1), std::string(7, '#'));

  std::string small(want.size() + 8, '#');
  // One byte short answers 0 and leaves the whole buffer as it was; no cut-down name is written.
  EXPECT_EQ(TWFileGetDir(small.data(), static_cast<uint32_t>(want.size())), 0);
  EXPECT_EQ(small, std::string(want.size() + 8, '#'));
  EXPECT_EQ(TWFileGetDir(nullptr, 100), 0);
  EXPECT_EQ(TWFileGetDir(small.data(), 0), 0);
  EXPECT_EQ(TWFileSetDir((tmp / "missing").c_str()), 0);
}

TEST_F(FileTest, MkDirCreatesEveryLevel) {
  WriteFile(tmp / "file", "");
  // The working directory is tmp, so the relative "rel/one" is made under it.
  ASSERT_EQ(TWFileSetDir(tmp.path().c_str()), 1);
  struct Case {
    std::string path;
    int result;
    const char* check;  // a directory that must exist afterwards, relative to tmp
  } cases[] = {
      {tmp / "a/b/c", 1, "a/b/c"}, {tmp / "a/b/c", 1, "a/b/c"},  // all there already
      {tmp / "x//y/", 1, "x/y"},   {"rel/one", 1, "rel/one"},   {tmp / "file/sub", 0, nullptr},
      {tmp / "file", 0, nullptr},  {"/", 1, nullptr},
  };
  // A path that already exists answers 1 again; "x//y/" with a doubled and a trailing slash makes
  // x and y; a regular file in the way, as the target or as a parent, answers 0; "/" answers 1.
  for (const Case& c : cases) {
    EXPECT_EQ(TWMkDir(c.path.c_str()), c.result) << c.path;
    if (c.check) {
      struct stat st;
      EXPECT_TRUE(::stat((tmp / c.check).c_str(), &st) == 0 && S_ISDIR(st.st_mode)) << c.path;
    }
  }
}

// ---------------------------------------------------------------- plug-in file lists

class FileListTest : public FileTest {
 protected:
  // The listing searches the installation directory set here, not the working directory;
  // FileTest's TearDown still ends the platform.
  void SetUp() override { twtest::InitAt(tmp.path()); }

  // Lists with the given buffer size, checking that no call writes past it.
  std::set<std::string> List(size_t size = 256) {
    std::set<std::string> names;
    // Four '#' bytes past the size given to the calls catch any write beyond it.
    std::string buf(size + 4, '#');
    TWFileListContext* ctx = nullptr;
    uint32_t st = TWFileListFirst("*.twx", buf.data(), size, &ctx);
    while (st == TWSUCCESS) {
      EXPECT_EQ(buf.substr(size), "####");
      // The name is taken as a C string, so a cut name is stored as cut.
      names.insert(buf.c_str());
      st = TWFileListNext(buf.data(), size, ctx);
    }
    // The loop must end with END_OF_DATA and not with some other failure.
    EXPECT_EQ(st, TWFAIL_END_OF_DATA);
    // A context is closed only if First made one; when there is nothing to list it stays null.
    if (ctx != nullptr) {
      EXPECT_EQ(TWFileListClose(ctx), TWSUCCESS);
    }
    return names;
  }
};

TEST_F(FileListTest, ListsPluginFilesOfTheInstallationDirectory) {
  for (const char* name : {"flatrec.twx", "oracle.twx", "upper.TWX", "flatrec.twx.bak", "x.txt"})
    WriteFile(tmp / name, "");
  std::filesystem::create_directories(tmp / "dir.twx");
  WriteFile(tmp / "sub/inner.twx", "");
  // upper.TWX (other case), the .bak and .txt names, the directory dir.twx and the file in sub are
  // all left out, so only regular files directly in the directory with the exact lower-case suffix
  // are listed.
  EXPECT_EQ(List(), (std::set<std::string>{"flatrec.twx", "oracle.twx"}));
}

TEST_F(FileListTest, NamesAreCutToTheBuffer) {
  WriteFile(tmp / "flatrec.twx", "");
  // A buffer of 5 holds four characters and the NUL, giving "flat"; a buffer of 1 holds only the
  // NUL.
  EXPECT_EQ(List(5), std::set<std::string>{"flat"});
  EXPECT_EQ(List(1), std::set<std::string>{""});
}

TEST_F(FileListTest, NoPluginsEndsAtOnce) {
  char name[64] = "untouched";
  TWFileListContext* ctx = nullptr;
  EXPECT_EQ(TWFileListFirst("*.twx", name, sizeof name, &ctx), TWFAIL_END_OF_DATA);
  // With nothing to list, First answers END_OF_DATA at once, leaves ctx null and writes nothing
  // into the name.
  EXPECT_EQ(ctx, nullptr);
  EXPECT_STREQ(name, "untouched");
}

TEST_F(FileListTest, OnlyTheExactPatternAndRequiredArguments) {
  WriteFile(tmp / "a.twx", "");
  char name[64];
  TWFileListContext* ctx = nullptr;
  for (const char* pattern :
       std::initializer_list<const char*>{"*.TWX", "*.*", "*", "a.twx", "*.twx ", "", nullptr})
    EXPECT_EQ(TWFileListFirst(pattern, name, sizeof name, &ctx), TWFAIL_UNAVAILABLE)
        << (pattern ? pattern : "null");
  // Every pattern other than exactly "*.twx" is refused as unavailable, even one that would match
  // a.twx, and no context is made.
  EXPECT_EQ(ctx, nullptr);
  // A null context pointer and a null buffer each have their own status.
  EXPECT_EQ(TWFileListFirst("*.twx", name, sizeof name, nullptr), TWFAIL_NULL_RESULT);
  EXPECT_EQ(TWFileListFirst("*.twx", nullptr, sizeof name, &ctx), TWFAIL_NULL_BUFFER);
  EXPECT_EQ(TWFileListNext(name, sizeof name, nullptr), TWFAIL_FILELIST_CONTEXT);
  EXPECT_EQ(TWFileListClose(nullptr), TWFAIL_FILELIST_CONTEXT);
}

TEST_F(FileTest, ListingWithoutInstallationDirectoryFindsNothing) {
  WriteFile(tmp / "a.twx", "");
  ASSERT_EQ(TWFileSetDir(tmp.path().c_str()), 1);
  char name[64];
  TWFileListContext* ctx = nullptr;
  // Without an installation directory nothing is found, even though a.twx lies in the working
  // directory.
  EXPECT_EQ(TWFileListFirst("*.twx", name, sizeof name, &ctx), TWFAIL_END_OF_DATA);
  EXPECT_EQ(ctx, nullptr);
}

}  // namespace
