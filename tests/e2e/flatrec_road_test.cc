// Text files through taskrun, each activity run by name under a server that serves its
// control store: quoted values with quotes and delimiters inside written and read back whole;
// a run killed outright part-way leaves the old file whole when it overwrites and whole
// records when it appends; a run under a file-size limit fails as on a full disk, with whole
// records and its log entry closed.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "road_fixture.h"

namespace {

namespace fs = std::filesystem;
using road::Count;
using road::Has;

constexpr char kKvZid[] = "ID TYPE NUMBER DELIM ,\nNAME TYPE TEXT\n";

class FlatrecRoad : public road::RoadFixture {
 protected:
  void SetUp() override {
    RoadFixture::SetUp();
    if (!fs::exists(PluginPath("flatrec.twx"))) GTEST_SKIP() << "flatrec.twx is not built";
    MakeDatabases();
    ASSERT_NO_FATAL_FAILURE(InstallPlugin("flatrec.twx"));
    twtest::WriteFile(inst_ / "kv.zid", kKvZid);
  }
  void TearDown() override {
    if (server_) {
      server_->Type("D\n");
      EXPECT_EQ(server_->Wait(road::kWaitMs), 0) << server_->Err();
      server_.reset();
    }
    RoadFixture::TearDown();
  }

  // Starts the server, which starts the control store, and waits until that serves.
  void Serve() {
    server_.emplace(inst_.path());
    ASSERT_TRUE(road::Within(road::kWaitMs, [] { return TWIPCExists(tw::csmgr::kPipeName, 0); }))
        << server_->Out() << server_->Err();
  }

  // A direct transfer from the text link src to the text link dest that runs only when asked
  // for by name.
  void Transfer(const std::string& name, const std::string& src, const std::string& dest,
                bool overwrite) {
    std::vector<std::string> args = {"new",
                                     "qtwadm.odx",
                                     "Activity\\Direct Transfer",
                                     "Name=" + name,
                                     "StartDate:time=2999-01-01 00:00:00",
                                     "SrcLink=" + src,
                                     "DestLink=" + dest};
    if (overwrite) args.push_back("Overwrite:number=1");
    Adm(args);
  }

  std::vector<std::string> RunEnv() const {
    std::vector<std::string> env = twtest::InheritedEnv();
    env.push_back("PLEXA_ROOT=" + path("ordex"));
    return env;
  }
  // taskrun running the activity named name, behind the command prefix (a program that sets
  // a limit and starts the rest); its exit code.
  int RunByName(const std::string& name, std::vector<std::string> prefix = {}) {
    prefix.push_back(path("taskrun"));
    prefix.push_back(name);
    twtest::ProcessResult r = twtest::RunProgram(prefix, RunEnv(), inst_.path(), "", 120000);
    EXPECT_FALSE(r.overran) << name;
    return r.exitCode;
  }

  // Files beside name whose names begin with name's and differ from it.
  std::vector<std::string> Beside(const std::string& name) const {
    std::vector<std::string> found;
    for (const auto& e : fs::directory_iterator(inst_.path())) {
      const std::string f = e.path().filename().string();
      if (f != name && f.rfind(name, 0) == 0) found.push_back(f);
    }
    return found;
  }

  std::optional<road::Twmain> server_;
};

// The records "i,Name i" for i from first to last, separated as the connector writes them.
std::string Records(int first, int last) {
  std::string out;
  for (int i = first; i <= last; ++i)
    out += (i > first ? "\n" : "") + std::to_string(i) + ",Name " + std::to_string(i);
  return out;
}

// Every line of text is one of the lines of whole.
bool LinesAreWhole(const std::string& text, const std::string& whole) {
  std::vector<std::string> known;
  std::istringstream w(whole);
  for (std::string line; std::getline(w, line);) known.push_back(line);
  std::sort(known.begin(), known.end());
  std::istringstream t(text);
  for (std::string line; std::getline(t, line);)
    if (!std::binary_search(known.begin(), known.end(), line)) {
      ADD_FAILURE() << "not a whole record: " << line;
      return false;
    }
  return true;
}

// Names with quotes, commas, accents, CJK and 4-byte characters go out quoted into a CSV
// file and come back whole into a tab-separated one, byte for byte: none is cut at an inner
// quote, no row's columns shift. A value without quotes is written as it always was.
TEST_F(FlatrecRoad, QuotedValuesWithQuotesAndDelimitersComeBackWhole) {
  const std::string tsv =
      "1\tTexto \"Verdade Tropical\"\t7\n"
      "2\tSampa, \"Ao Vivo\", 1978\t8\n"
      "3\t\xC3\x87"
      "a \"va\", tr\xC3\xA8s bien\t9\n"
      "4\t\xE6\x9D\xB1\xE4\xBA\xAC \"\xE3\x83\xA9\xE3\x83\x96, \xE3\x82\xB9\"\t10\n"
      "5\t\xF0\x9D\x84\x9E \"\" \xF0\x9F\x8E\xB5 ends in a quote\"\t11\n"
      "6\t\"\t12\n"
      "7\tPlain name\t13\n"
      "8\t,\t14";
  twtest::WriteFile(inst_ / "in.tsv", tsv);
  twtest::WriteFile(inst_ / "tsv.zid",
                    "ID TYPE NUMBER DELIM \\t\nNAME TYPE TEXT DELIM \\t\nALBUM TYPE NUMBER\n");
  twtest::WriteFile(inst_ / "csv.zid",
                    "ID TYPE NUMBER DELIM ,\nNAME TYPE TEXT QUOTES DELIM ,\nALBUM TYPE NUMBER\n");
  TextLink("TsvIn", "in.tsv", "tsv.zid", "SOURCE");
  TextLink("CsvOut", "out.csv", "csv.zid", "DESTINATION");
  TextLink("CsvIn", "out.csv", "csv.zid", "SOURCE");
  TextLink("TsvOut", "back.tsv", "tsv.zid", "DESTINATION");
  Transfer("ToCsv", "TsvIn", "CsvOut", true);
  Transfer("FromCsv", "CsvIn", "TsvOut", true);
  ASSERT_NO_FATAL_FAILURE(Serve());
  ASSERT_EQ(RunByName("ToCsv"), 0) << ActivityLog();
  const std::string csv = twtest::ReadFile(path("out.csv"));
  EXPECT_TRUE(Has(csv, "1,\"Texto \"\"Verdade Tropical\"\"\",7\n")) << csv;
  EXPECT_TRUE(Has(csv, "\n6,\"\"\"\",12\n")) << csv;
  EXPECT_TRUE(Has(csv, "\n7,\"Plain name\",13\n8,\",\",14")) << csv;
  ASSERT_EQ(RunByName("FromCsv"), 0) << ActivityLog();
  EXPECT_EQ(twtest::ReadFile(path("back.tsv")), tsv);
}

// Wall-clock times under runners whose zone skips an hour in spring and repeats one in
// autumn: those hours and the ends of the years go from one text file to another as written.
TEST_F(FlatrecRoad, WallClockTimesGoThroughAsWrittenUnderAZoneWithDaylightSaving) {
  StampLinks("0001-01-01 00:00:00", "9999-12-31 23:59:59");
  const std::string out =
      RunLegs({{"Stamps", "StampsIn", "StampsOut", "Overwrite:number=1"}}, {road::kBerlin});
  EXPECT_TRUE(Has(out, "Activity 'Stamps' completed successfully.")) << out << ActivityLog();
  EXPECT_EQ(twtest::ReadFile(path("stamps_back.txt")),
            road::StampRecords("0001-01-01 00:00:00", "9999-12-31 23:59:59"));
}

// kill -9 of taskrun in the middle of a transfer, once the file it writes has grown: with
// Overwrite the old file is there whole; appending, a reader of the file meets only whole
// records, and the next run that appends takes back what the killed one left and adds its
// own records.
TEST_F(FlatrecRoad, AKilledTransferLeavesTheOldFileOrWholeRecords) {
  const std::string old = "1,old\n2,older";
  const int big = 400000;
  twtest::WriteFile(inst_ / "big.txt", Records(1, big));
  twtest::WriteFile(inst_ / "small.txt", Records(7, 8));
  TextLink("Big", "big.txt", "kv.zid", "SOURCE");
  TextLink("Small", "small.txt", "kv.zid", "SOURCE");
  TextLink("Out", "out.txt", "kv.zid", "DESTINATION");
  TextLink("OutIn", "out.txt", "kv.zid", "SOURCE");
  TextLink("Copy", "copy.txt", "kv.zid", "DESTINATION");
  Transfer("Replace", "Big", "Out", true);
  Transfer("Append", "Big", "Out", false);
  Transfer("AppendSmall", "Small", "Out", false);
  Transfer("Read", "OutIn", "Copy", true);
  ASSERT_NO_FATAL_FAILURE(Serve());

  for (const bool overwrite : {true, false}) {
    SCOPED_TRACE(overwrite ? "Overwrite" : "appending");
    twtest::WriteFile(inst_ / "out.txt", old);
    twtest::ChildProcess run;
    ASSERT_TRUE(run.StartWithFiles({path("taskrun"), overwrite ? "Replace" : "Append"}, RunEnv(),
                                   inst_.path(), false, path("run.out"), path("run.err")));
    // The file being written has grown well past its start: out.txt when appending, else
    // the new file that taskrun holds open beside it (which has no name while written).
    auto grown = [&] {
      std::error_code ec;
      if (!overwrite) return fs::file_size(inst_ / "out.txt", ec) > old.size() + 65536;
      const fs::path fds = "/proc/" + std::to_string(run.pid()) + "/fd";
      for (const auto& fd : fs::directory_iterator(fds, ec)) {
        const std::string target = fs::read_symlink(fd.path(), ec).string();
        if (target.rfind(inst_.path(), 0) == 0 &&
            (Has(target, " (deleted)") || Has(target, "out.txt.tmp")) &&
            fs::file_size(fd.path(), ec) > 65536)
          return true;
      }
      return false;
    };
    ASSERT_TRUE(road::Within(road::kWaitMs, grown)) << twtest::ReadFile(path("run.err"));
    ASSERT_TRUE(run.Alive()) << "the transfer ended before it could be killed";
    run.Kill();
    if (overwrite) {
      EXPECT_EQ(twtest::ReadFile(path("out.txt")), old);
      continue;
    }
    ASSERT_EQ(RunByName("Read"), 0) << ActivityLog();
    EXPECT_EQ(twtest::ReadFile(path("copy.txt")), old);
    ASSERT_EQ(RunByName("AppendSmall"), 0) << ActivityLog();
    const std::string out = twtest::ReadFile(path("out.txt"));
    EXPECT_EQ(out, old + "\n" + Records(7, 8));
    EXPECT_TRUE(LinesAreWhole(out, old + "\n" + Records(1, big)));
    EXPECT_TRUE(Beside("out.txt").empty());
  }
}

// Under a file-size limit a transfer fails with a clear error instead of being ended by the
// limit's signal: appending, the file ends at its last whole record; overwriting, the old
// file stays whole and nothing is left beside it. Either way the run's log entry is closed.
TEST_F(FlatrecRoad, AFileSizeLimitFailsTheRunWithWholeRecords) {
  const std::string old = "1,old\n2,older";
  twtest::WriteFile(inst_ / "in.txt", Records(1, 20000));
  TextLink("In", "in.txt", "kv.zid", "SOURCE");
  TextLink("Out", "out.txt", "kv.zid", "DESTINATION");
  Transfer("Append", "In", "Out", false);
  Transfer("Replace", "In", "Out", true);
  ASSERT_NO_FATAL_FAILURE(Serve());
  int runs = 0;
  for (const bool overwrite : {false, true}) {
    SCOPED_TRACE(overwrite ? "Overwrite" : "appending");
    twtest::WriteFile(inst_ / "out.txt", old);
    EXPECT_EQ(RunByName(overwrite ? "Replace" : "Append", {"/usr/bin/prlimit", "--fsize=65536"}),
              1);
    ++runs;
    const std::string log = ActivityLog();
    EXPECT_EQ(Count(log, "Unable to write file: " + path("out.txt") + " (File too large)"),
              static_cast<size_t>(runs))
        << log;
    EXPECT_EQ(Count(log, "\"FinishTime\""), static_cast<size_t>(runs)) << log;
    const std::string out = twtest::ReadFile(path("out.txt"));
    EXPECT_TRUE(Beside("out.txt").empty());
    if (overwrite) {
      EXPECT_EQ(out, old);
      continue;
    }
    const std::string whole = old + "\n" + Records(1, 20000);
    ASSERT_GT(out.size(), old.size() + 60000);
    ASSERT_LE(out.size(), 65536u);
    EXPECT_EQ(whole.compare(0, out.size(), out), 0);
    EXPECT_EQ(whole[out.size()], '\n') << "the file ends inside a record";
  }
}

}  // namespace
