// The message catalogue: verbatim texts, truncation, missing ids, plug-in tables.
#include "catalogue.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

namespace {

// Looks up an id in a 1024-byte buffer and checks that the returned count equals the string's
// length, so the count excludes the terminator; building the string from buf stops at the first
// NUL, and a missing id comes back as an empty string.
std::string text(uint32_t id) {
  char buf[1024];
  int n = TWLibraryLoadString(id, buf, sizeof buf);
  EXPECT_EQ(n, static_cast<int>(std::strlen(buf)));
  return buf;
}

// The bracketed markers such as [[TWS1]] and [[TWX(]] must come back exactly as stored; the lookup
// fills nothing in.
TEST(Catalogue, KnownTextsAreVerbatim) {
  struct Case {
    uint32_t id;
    const char* text;
  } cases[] = {
      {0, "No Error"},
      {258, "Unable to allocate memory"},
      {528, "Invalid File list context"},
      {12290, "The last data value has been retrieved"},
      {12546,
       "Type mismatch[[TWX(]] for field '[[TWS1]]'[[TWX)]][[TWX(]]; Tarnway: [[TWT1]][[TWX)]]"
       "[[TWX(]], Link: [[TWT2]][[TWX)]]"},
      {12816, "Invalid data value for virtual field[[TWX]] '[[TWS1]]'"},
  };
  // Streaming the id into the expectation names the failing row when several cases fail at once.
  for (const Case& c : cases) EXPECT_EQ(text(c.id), c.text) << c.id;
}

TEST(Catalogue, BlanksAndLineFeedsAreKept) {
  // Rows with leading, trailing or repeated blanks and line feeds must come through as is.
  int checked = 0;
  // Scans every id up to the highest known one; missing ids give an empty string, which none of
  // the four tests below can match, so only real rows are counted.
  for (uint32_t id = 1; id <= 12816; ++id) {
    std::string t = text(id);
    if (t.find('\n') != std::string::npos || t.find("  ") != std::string::npos ||
        (!t.empty() && (t.front() == ' ' || t.back() == ' ')))
      ++checked;
  }
  // This only proves that some row keeps its blanks or line feeds; the exact texts are pinned by
  // the next test.
  EXPECT_GT(checked, 0);
  // Offset 86 in row 823 lands on the bar followed by eight blanks, so any collapsing of the
  // blanks or change to the text before it moves this offset.
  EXPECT_EQ(text(823).find("|        1) Run setup"), 86u);
}

TEST(Catalogue, RowsWithBlanksAndLineFeedsAreVerbatim) {
  // Leading, trailing and repeated blanks and line feeds are part of these texts: the console
  // aligns its columns with them and the installers join their prompts with them.
  struct Case {
    uint32_t id;
    const char* text;
  } cases[] = {
      {820, "Quendal Tarnway Report:  Activity '%s', completion status '%s'"},
      {823, "Tarnway Administrator database has not been fully upgraded to this version of Tarnway |        1) Run setup (if not already done) to upgrade Tarnway |        2) Then run the Refresh all Documents Agent in the Administrator"},
      {1476, "  -- %s    (%s)"},
      {1477, "  (%s)"},
      {1478, "Error: "},
      {1480, ",  "},
      {4355, "\nInitialization successful."},
      {4356, "\nInitialization failed."},
      {4369, "     [%d]..'%s' running since %s Attempting to Close"},
      {4370, "     [%d]..'%s' running since %s Running"},
      {4372, "Server ID:         %d"},
      {4373, "Status Interval:   %d (min)"},
      {4374, "Polling Interval:  %d (sec)"},
      {4375, "Close Timeout:     %d (sec)"},
      {4376, "Max Run time:      %d (min)"},
      {4377, "Max Activities:    %d"},
      {4381, "Server Name:              %s"},
      {4382, "Server running since:     %s"},
      {4383, "Current Tarnway time:   %s"},
      {4384, "The Tarnway Server is:  %s"},
      {4453, "   Usage   H | h | ?             - display full help."},
      {4455, "   Usage   L | l                 - list all of the activities."},
      {4457, "   Usage   C | c <index,...>     - close the index activity."},
      {4459, "   Usage   K | k <index,...>     - kill the index activity."},
      {4461, "   Usage   R | r                 - reconfigure this server"},
      {4463, "   Usage   S | s                 - show the status of the server including"},
      {4464, "                                     startup information."},
      {4466, "   Usage   D | d                 - shutdown the server when the last"},
      {4467, "                                     running activity is finished."},
      {4469, "   Usage   P | p                 - Stop the server now!"},
      {4561, " Shut(D)own"},
      {4562, " Sto(P)"},
      {4563, "Show notify message                  1"},
      {4564, "Show polling message                 2"},
      {4565, "Show Activity launch                 4"},
      {4566, "Show Activity Done                   8"},
      {4567, "Show Thread Timeout                 16"},
      {4568, "Show Activity Errors                32"},
      {4569, "Show Control Store Manager Errors   64"},
      {4570, "Show Attempts to kill threads      128"},
      {4571, "Show Internal failures             256"},
      {5122, "      Release 2.0"},
      {5131, "Choose a selection: "},
      {5138, "===> "},
      {5140, "         Are you sure (Y/N)? "},
      {5141, ">>>>> Installation "},
      {5142, ">>>>> De-installation "},
      {5146, "  ** pending manual removal of databases not deleted **"},
      {5200, "Enter the name of the Tarnway Server to create: "},
      {5201, "Ordex Server to install Tarnway Administrator on: "},
      {5202, "Ordex Server on which the Tarnway Administrator is installed: "},
      {5203, "Use the default Tarnway Administrator database '%s' (Y/N)? "},
      {5204, "Enter the Ordex database filepath for the Tarnway Administrator: "},
      {5205, "Use the default Tarnway Log database '%s' (Y/N)? "},
      {5206, "Enter the Ordex database filepath for the Tarnway Log: "},
      {5207, "Enter the level of SNMP support for this Tarnway Server: "},
      {5208, "     0) None"},
      {5209, "     1) Query only"},
      {5210, "     2) Full"},
      {5212, "If not sure of the proper setting, refer to the Tarnway documentation: "},
      {5213, "     0) Disabled - all text data is in compatible character sets"},
      {5214, "     1) QMBCS only - all non-Ordex data is in compatible character sets"},
      {5215, "     2) Enabled - always translate between different character sets"},
      {5216, "(P)roceed with installation, (R)eenter information, or (Q)uit: "},
      {5220, "Copy the Tarnway online documentation database '%s' (Y/N)? "},
      {5240, "Are you sure you want to remove Tarnway Server '%s' (Y/N)? "},
      {5242, "         Are you sure you want to destroy this Administrator (Y/N)? "},
      {5245, "      Remove the database manually."},
      {5290, "ERROR: "},
      {5320, "Error deleting files (%s),\nnot all files removed from program directory.\n"},
      {5326, "Error recording documentation db name in administrator database.\n"},
  };
  // Each row is compared whole, so a trimmed, padded or re-wrapped text fails here under its own
  // id.
  for (const Case& c : cases) EXPECT_EQ(text(c.id), c.text) << c.id;
}

TEST(Catalogue, AllRowsArePresent) {
  int rows = 0;
  char buf[4];
  // A 4-byte buffer is enough because only a positive return is counted; a present row truncated
  // to three characters still returns 3, and id 0 is included in the range.
  for (uint32_t id = 0; id <= 12816; ++id) rows += TWLibraryLoadString(id, buf, sizeof buf) > 0;
  // 826 to 828 included: the refusal of a second run of an activity that is running, the late
  // report of a run taken over, and the registration again of a server found gone; and 540,
  // an initialization file that is no file of its kind.
  EXPECT_EQ(rows, 469);
}

TEST(Catalogue, MissingIdsYieldNothing) {
  // The ids lie in gaps of the main table, beyond its last row, or at the largest positive 32-bit
  // value; 29185 exists only in the plug-in tables.
  for (uint32_t id : {5321u, 5327u, 5328u, 5330u, 1u, 29185u, 0x7FFFFFFFu}) {
    // The buffer is pre-filled so the check below proves that a missing id writes an empty string
    // rather than leaving the old bytes.
    char buf[16] = "garbage";
    EXPECT_EQ(TWLibraryLoadString(id, buf, sizeof buf), 0) << id;
    EXPECT_STREQ(buf, "") << id;
  }
}

TEST(Catalogue, TruncatesToTheBuffer) {
  char buf[8];
  // A size of 1 leaves room only for the terminator, so the result is an empty string and a count
  // of 0.
  EXPECT_EQ(TWLibraryLoadString(258, buf, 1), 0);
  EXPECT_STREQ(buf, "");
  // A size of 7 holds six characters plus the terminator, which yields "Unable" from row 258 and a
  // count of 6.
  EXPECT_EQ(TWLibraryLoadString(258, buf, 7), 6);
  EXPECT_STREQ(buf, "Unable");
  // No buffer or no room: nothing is written.
  EXPECT_EQ(TWLibraryLoadString(258, nullptr, 10), 0);
  // The marker shows that a zero size writes nothing at all, not even a terminator.
  buf[0] = 'x';
  EXPECT_EQ(TWLibraryLoadString(258, buf, 0), 0);
  EXPECT_EQ(buf[0], 'x');
}

TEST(Catalogue, EventStatusReadsItsId) {
  // The event flag is set in the id passed in, so the lookup must strip it and read row 807.
  EXPECT_EQ(text(TWSTATUSF_EVENT | 807), "Activity killed by user");
}

TEST(Catalogue, TextsForPeopleNameMissingIds) {
  // Unlike the loader, which gives an empty string for a missing id, the text for people names the
  // missing id.
  EXPECT_EQ(tw::message_text(5321), "MSG#5321 NOT FOUND");
  EXPECT_EQ(tw::message_text(TWFAIL_MEMORY), "Unable to allocate memory");
  char small[6];
  // A 6-byte buffer keeps five characters of the not-found text, and the count is those five.
  EXPECT_EQ(TWMessageText(5321, small, sizeof small), 5);
  EXPECT_STREQ(small, "MSG#5");
}

TEST(Catalogue, StatusNamesMatchTheirIds) {
  // These pin the numeric values of the names, so renumbering a constant fails here instead of
  // silently showing another row's text; 258 is the row tested above.
  EXPECT_EQ(TWFAIL_PROGRAM, 257);
  EXPECT_EQ(TWFAIL_MEMORY, 258);
  EXPECT_EQ(TWFAIL_UNAVAILABLE, 12289);
  EXPECT_EQ(TWFAIL_INVALID_PROPERTY, 12555);
  EXPECT_EQ(TWFAIL_VIRTUAL_VALUE, 12816);
  EXPECT_EQ(TWFAIL_INI_TEMP, 537);
  EXPECT_EQ(TWMSG_NORMAL_TERMINATION, 4171);
}

TEST(Catalogue, EventNamesCarryTheEventFlag) {
  // An event name is the status it is logged with; its text is its row's.
  struct Case {
    uint32_t status;
    uint32_t id;
    const char* text;
  } cases[] = {
      {TWEVENT_ACTIVITY_KILLED, 807, "Activity killed by user"},
      {TWEVENT_EXTERNAL, 12326, "External event"},
      {TWEVENT_CHARACTER_SET, 12557,
       "Unsupported Link character set[[TWX(]] '[[TWS1]]'[[TWX)]]; using native character set"},
  };
  for (const Case& c : cases) {
    // Each event name must equal the flag OR-ed with its row id, and looking up the whole status
    // must yield that row's text.
    EXPECT_EQ(c.status, TWSTATUSF_EVENT | c.id) << c.text;
    EXPECT_EQ(text(c.status), c.text);
  }
}

TEST(Catalogue, EachPluginReadsItsOwnTable) {
  // TW_BUILD_DIR must point at the build tree that holds the test plug-ins.
  std::string dir = std::string(std::getenv("TW_BUILD_DIR")) + "/tests/";
  // RTLD_LOCAL keeps each library's symbols out of global resolution, so the two functions named
  // test_module_text stay separate.
  void* admin = dlopen((dir + "msgtable_admin.so").c_str(), RTLD_NOW | RTLD_LOCAL);
  void* script = dlopen((dir + "msgtable_script.so").c_str(), RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(admin, nullptr) << dlerror();
  ASSERT_NE(script, nullptr) << dlerror();
  using Fn = int (*)(uint32_t, char*, int);
  auto a = reinterpret_cast<Fn>(dlsym(admin, "test_module_text"));
  auto s = reinterpret_cast<Fn>(dlsym(script, "test_module_text"));
  ASSERT_TRUE(a && s);
  char buf[128];
  // The same id 29185 yields different texts from the two modules, which shows that each function
  // reads its own module's table; the counts are not checked here.
  a(29185, buf, sizeof buf);
  EXPECT_STREQ(buf, "Created copy of Administrator database");
  s(29185, buf, sizeof buf);
  EXPECT_STREQ(buf, "Unable to open the temporary script file");
  EXPECT_EQ(a(29186, buf, sizeof buf), 0);  // only the script plug-in has 29186
  // 29 is the length of the script module's row 29188, "Agent is not a scripted agent".
  EXPECT_EQ(s(29188, buf, sizeof buf), 29);
  dlclose(admin);
  dlclose(script);
}

TEST(Catalogue, PluginTextsKeepTheirBlanks) {
  // The replication activity builds its conflict lines from these pieces and the script
  // activity prefixes a Plexa error text with its own: the blanks at their ends are the
  // separators.
  std::string dir = std::string(std::getenv("TW_BUILD_DIR")) + "/tests/";
  using Fn = int (*)(uint32_t, char*, int);
  struct Case {
    const char* module;
    uint32_t id;
    const char* text;
  } cases[] = {
      {"msgtable_replica.so", 29186, "*Replication Conflict*   Action:  "},
      {"msgtable_replica.so", 29187, ";|  Record key values:  "},
      {"msgtable_replica.so", 29188, "Skip"},
      {"msgtable_replica.so", 29189, "Insert into "},
      {"msgtable_replica.so", 29190, "Update at "},
      {"msgtable_replica.so", 29191, "Remove from "},
      {"msgtable_replica.so", 29192, "Skip Remove from "},
      {"msgtable_replica.so", 29193, "Link A"},
      {"msgtable_replica.so", 29194, "Link B"},
      {"msgtable_script.so", 29186, "Unable to write to the temporary script file"},
      {"msgtable_script.so", 29187, "Quendal Ordex: "},
      {"msgtable_script.so", 29188, "Agent is not a scripted agent"},
  };
  for (const Case& c : cases) {
    // Each case opens its module and closes it again, so a module listed several times is loaded
    // again per case.
    void* module = dlopen((dir + c.module).c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(module, nullptr) << dlerror();
    auto lookup = reinterpret_cast<Fn>(dlsym(module, "test_module_text"));
    ASSERT_NE(lookup, nullptr);
    char buf[128];
    // The count must include trailing blanks; for example, "Skip Remove from " counts 17, so a
    // trimmed text returns a smaller number and fails.
    EXPECT_EQ(lookup(c.id, buf, sizeof buf), static_cast<int>(std::strlen(c.text))) << c.id;
    // Naming the module and the id in the message tells apart the same id in different plug-ins.
    EXPECT_STREQ(buf, c.text) << c.module << " " << c.id;
    dlclose(module);
  }
}

}  // namespace
