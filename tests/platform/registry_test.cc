// The file-backed registry: values under the components key, reading from the root, deleting,
// bounded reads, texts of any kind, concurrent writers and failed writes.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "env.h"
#include "plat_test_util.h"
#include "platform.h"

namespace {

using twtest::TempDir;

// Each test gets its own temporary directory as the installation directory, so the store file
// under it (registry/machine.reg) starts absent and no test sees another's values.
class RegistryTest : public ::testing::Test {
 protected:
  void SetUp() override { twtest::InitAt(tmp.path()); }
  // The Env override is cleared before TWPlatTerm so that a test which installed a wrapper and
  // then stopped early on a failed ASSERT does not leave the platform pointing at a local object
  // that has gone out of scope.
  void TearDown() override {
    tw::Env::Set(nullptr);
    TWPlatTerm();
  }

  // The value's text, or "!<status>" when it cannot be read.
  static std::string Get(const char* subkey, const char* name, uint32_t size = 256) {
    // Four guard bytes follow the size the call is told about: with size 11 the string holds 15
    // '#', and only the first 11 may change.
    std::string buf(size + 4, '#');
    uint32_t st = TWRegistryGetString(subkey, name, buf.data(), size);
    EXPECT_EQ(buf.substr(size), "####") << "written past the buffer";
    if (st != TWSUCCESS) {
      // A failed read must still leave a terminated empty string, not the stale '#' fill.
      EXPECT_EQ(buf[0], '\0') << "buffer not emptied";
      return "!" + std::to_string(st);
    }
    // c_str() cuts at the first NUL, which drops the rest of the buffer and the guard.
    return buf.c_str();
  }

  TempDir tmp;
};

const std::string k538 = "!" + std::to_string(TWFAIL_REGISTRY_ACCESS);
const std::string k539 = "!" + std::to_string(TWFAIL_REGISTRY_MISSING_VALUE);

TEST_F(RegistryTest, SetGetOverwriteAndCase) {
  ASSERT_EQ(TWRegistrySetString("QuenscriptExtensions\\2.0", "Path", "/opt/tw/scriptbind"), 0u);
  EXPECT_EQ(Get("QuenscriptExtensions\\2.0", "Path"), "/opt/tw/scriptbind");
  // Lookups ignore case in both the key path and the value name.
  EXPECT_EQ(Get("quenscriptextensions\\2.0", "PATH"), "/opt/tw/scriptbind");
  // A write through a differently cased key replaces the one value instead of adding a second, and
  // blanks and '=' in the text are kept.
  ASSERT_EQ(TWRegistrySetString("QUENSCRIPTEXTENSIONS\\2.0", "path", " a = b "), 0u);
  EXPECT_EQ(Get("QuenscriptExtensions\\2.0", "Path"), " a = b ");
  // A null value name is the key's unnamed value.
  ASSERT_EQ(TWRegistrySetString("Tarnway", nullptr, "default"), 0u);
  EXPECT_EQ(Get("Tarnway", ""), "default");
  EXPECT_TRUE(std::filesystem::exists(tmp / "registry/machine.reg"));
}

TEST_F(RegistryTest, BackslashReadsFromTheRoot) {
  ASSERT_EQ(TWRegistrySetString("Tarnway", "Version", "2.0"), 0u);
  // A relative subkey lies under Software\Quendal\Components, so both paths name the same key.
  EXPECT_EQ(Get("\\Software\\Quendal\\Components\\Tarnway", "Version"), "2.0");
  EXPECT_EQ(Get("\\Tarnway", "Version"), k538);            // no such key at the root
  EXPECT_EQ(Get("\\Software\\Quendal", "Version"), k539);  // the key exists, the value not
  // A lone backslash is the root itself, which exists but holds no Version.
  EXPECT_EQ(Get("\\", "Version"), k539);
}

TEST_F(RegistryTest, DeletingValues) {
  ASSERT_EQ(TWRegistrySetString("Tarnway", "A", "1"), 0u);
  ASSERT_EQ(TWRegistrySetString("Tarnway", "B", "2"), 0u);
  // Writing an empty text deletes the value rather than storing "".
  EXPECT_EQ(TWRegistrySetString("Tarnway", "A", ""), 0u);
  EXPECT_EQ(Get("Tarnway", "A"), k539);
  // Removal matches the name regardless of case, so "b" deletes "B".
  EXPECT_EQ(TWRegistryRemoveString("Tarnway", "b"), 0u);
  EXPECT_EQ(Get("Tarnway", "B"), k539);
  EXPECT_EQ(TWRegistryRemoveString("Tarnway", "A"), TWFAIL_REGISTRY_MISSING_VALUE);
  // Deleting in a missing key still creates the key, as the system registry does.
  EXPECT_EQ(Get("Other", "A"), k538);
  // A null text deletes too. The value is missing, yet the key now exists, so the read below moves
  // from k538 to k539.
  EXPECT_EQ(TWRegistrySetString("Other", "A", nullptr), TWFAIL_REGISTRY_MISSING_VALUE);
  EXPECT_EQ(Get("Other", "A"), k539);
}

TEST_F(RegistryTest, ReadsAreBounded) {
  ASSERT_EQ(TWRegistrySetString("Tarnway", "Path", "0123456789"), 0u);
  EXPECT_EQ(Get("Tarnway", "Path", 11), "0123456789");
  // The size counts the terminator: ten characters need 11 bytes, and a size of 10 fails outright
  // instead of returning "012345678".
  EXPECT_EQ(Get("Tarnway", "Path", 10), k539);  // does not fit with its NUL: not cut
  EXPECT_EQ(Get("Tarnway", "Path", 1), k539);
  EXPECT_EQ(TWRegistryGetString("Tarnway", "Path", nullptr, 10), TWFAIL_NULL_BUFFER);
  char one = 'x';
  // A size of zero is treated like a null buffer, and no byte is written, as one staying 'x'
  // shows.
  EXPECT_EQ(TWRegistryGetString("Tarnway", "Path", &one, 0), TWFAIL_NULL_BUFFER);
  EXPECT_EQ(one, 'x');
}

// Keys, value names and texts holding what the store's own lines are made of are stored and
// read back as given, and the values beside them stay.
TEST_F(RegistryTest, AnyTextIsKept) {
  // Written first so that the checks after the loop show the odd names did not disturb a
  // neighbour.
  ASSERT_EQ(TWRegistrySetString("Tarnway", "Keep", "kept"), 0u);
  struct Case {
    const char* subkey;
    const char* name;
    const char* text;
  } cases[] = {
      {"Tarnway", "Lines", "two\nlines\r\nand a CR\r"},
      {"Tarnway", "a=b", "x=y"},
      {"Tarnway", "[Tarnway]", "[Tarnway]"},
      {"Tarnway", "new\nline", "x"},
      {"Tarnway", "Percent", "100% %25 %0A %zz %"},
      {"Tarnway", "%3D", "%5B"},
      {"Tar\nway", "Keep", "other key"},
      {"Odd]\\[Key", "]x", "[Tarnway]"},
  };
  // All writes happen before any read, so a later write that damaged an earlier entry is caught.
  for (const Case& c : cases)
    ASSERT_EQ(TWRegistrySetString(c.subkey, c.name, c.text), 0u) << c.name;
  for (const Case& c : cases) EXPECT_EQ(Get(c.subkey, c.name), c.text) << c.name;
  EXPECT_EQ(Get("Tarnway", "Keep"), "kept");
  // The name "a=b" is not split at '=', so no value "a" appears.
  EXPECT_EQ(Get("Tarnway", "a"), k539);
  EXPECT_EQ(TWRegistryRemoveString("Tarnway", "a=b"), 0u);
  EXPECT_EQ(Get("Tarnway", "a=b"), k539);
  EXPECT_EQ(Get("Tarnway", "[Tarnway]"), "[Tarnway]");
  // A null subkey is an access failure for both writing and reading.
  EXPECT_EQ(TWRegistrySetString(nullptr, "Keep", "x"), TWFAIL_REGISTRY_ACCESS);
  EXPECT_EQ(Get(nullptr, "Keep"), k538);
}

TEST_F(RegistryTest, ConcurrentWritersLoseNothing) {
  constexpr int kThreads = 6, kValues = 15;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([t] {
      for (int i = 0; i < kValues; ++i) {
        std::string name = "v" + std::to_string(t) + "_" + std::to_string(i);
        EXPECT_EQ(TWRegistrySetString("Busy", name.c_str(), name.c_str()), 0u);
      }
    });
  // Only after every writer has joined are all 90 names, such as "v5_14", read back; a missing one
  // means one writer's update overwrote another's.
  for (auto& th : threads) th.join();
  for (int t = 0; t < kThreads; ++t)
    for (int i = 0; i < kValues; ++i) {
      std::string name = "v" + std::to_string(t) + "_" + std::to_string(i);
      EXPECT_EQ(Get("Busy", name.c_str()), name);
    }
}

// Fails every rename: the store's replacement never lands.
class FailRename : public tw::EnvWrapper {
 public:
  using EnvWrapper::EnvWrapper;
  bool Rename(const std::string&, const std::string&) override { return false; }
};

TEST_F(RegistryTest, FailedWriteKeepsTheOldStore) {
  ASSERT_EQ(TWRegistrySetString("Tarnway", "A", "old"), 0u);
  std::string before = twtest::ReadFile(tmp / "registry/machine.reg");
  // Only Rename is overridden, so every write that must replace the store file fails at that step.
  FailRename env(tw::Env::Default());
  tw::Env::Set(&env);
  // Replacing or deleting an existing value reports the missing-value status, while creating a new
  // key reports an access failure.
  EXPECT_EQ(TWRegistrySetString("Tarnway", "A", "new"), TWFAIL_REGISTRY_MISSING_VALUE);
  EXPECT_EQ(TWRegistrySetString("Tarnway", "A", nullptr), TWFAIL_REGISTRY_MISSING_VALUE);
  EXPECT_EQ(TWRegistrySetString("NewKey", "A", nullptr), TWFAIL_REGISTRY_ACCESS);
  // The override is removed before checking, so the reads below go through the default Env.
  tw::Env::Set(nullptr);
  EXPECT_EQ(twtest::ReadFile(tmp / "registry/machine.reg"), before);
  EXPECT_EQ(Get("Tarnway", "A"), "old");
  for (const auto& entry : std::filesystem::directory_iterator(tmp / "registry"))
    EXPECT_EQ(entry.path().string().find(".tmp"), std::string::npos) << entry.path();
}

// No fixture here, so the platform was never started and has no installation directory: both calls
// fail with an access error, and the read still empties buf.
TEST(RegistryNoInit, NeedsAnInstallationDirectory) {
  ASSERT_STREQ(TWFileExeDir(), "");
  char buf[16] = "x";
  EXPECT_EQ(TWRegistrySetString("Tarnway", "A", "1"), TWFAIL_REGISTRY_ACCESS);
  EXPECT_EQ(TWRegistryGetString("Tarnway", "A", buf, sizeof buf), TWFAIL_REGISTRY_ACCESS);
  EXPECT_STREQ(buf, "");
}

}  // namespace
