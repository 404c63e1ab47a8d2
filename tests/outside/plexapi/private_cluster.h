// A PostgreSQL cluster of a test's own, made by scripts/pg.sh, for tests that stop it, start
// it again or change its roles: the test command's cluster serves every other test at the
// same time. The including target defines TW_SOURCE_DIR.
#ifndef TW_TESTS_OUTSIDE_PLEXAPI_PRIVATE_CLUSTER_H_
#define TW_TESTS_OUTSIDE_PLEXAPI_PRIVATE_CLUSTER_H_

#include <gtest/gtest.h>
#include <stdlib.h>

#include <iostream>
#include <regex>
#include <string>

#include "process_util.h"
#include "store_fixture.h"

namespace storetest {

// Stopped and removed on every path.
class PrivateCluster {
 public:
  PrivateCluster() {
    // Under /tmp itself, not the test's private TMPDIR: the user postgres runs the server
    // and must reach its directory.
    char pattern[] = "/tmp/tw-pg-own.XXXXXX";
    if (::mkdtemp(pattern) == nullptr) {
      ADD_FAILURE() << "mkdtemp";
      return;
    }
    dir_ = pattern;
    twtest::ProcessResult r = Run("start");
    std::smatch m;
    if (r.exitCode != 0 || !std::regex_search(r.out, m, std::regex("TW_PG_PORT=([0-9]+)"))) {
      ADD_FAILURE() << "pg.sh start: " << r.out << r.err;
      return;
    }
    port_ = m[1];
  }
  ~PrivateCluster() {
    if (!dir_.empty()) {
      // What PostgreSQL logged explains a failed test.
      if (::testing::Test::HasFailure())
        std::cerr << "PostgreSQL's log:\n" << twtest::ReadFile(dir_ + "/log");
      twtest::ProcessResult r = Run("stop");
      EXPECT_EQ(r.exitCode, 0) << r.err;
    }
  }
  PrivateCluster(const PrivateCluster&) = delete;
  PrivateCluster& operator=(const PrivateCluster&) = delete;

  const std::string& port() const { return port_; }
  // Its directory, which holds its socket.
  const std::string& dir() const { return dir_; }
  std::string ConnInfo(const std::string& dbname) const {
    return "host=127.0.0.1 port=" + port_ + " user=tw dbname=" + dbname;
  }
  // Runs sql on the maintenance database; the first column of its first row, or the error.
  std::string Exec(const std::string& sql) const {
    std::string value;
    const std::string error = ExecAt(ConnInfo("postgres"), sql, &value);
    return error.empty() ? value : error;
  }
  // scripts/pg.sh's verb on the cluster ("halt", "resume", "restart"); false when it failed.
  bool Script(const std::string& verb) {
    twtest::ProcessResult r = Run(verb);
    EXPECT_EQ(r.exitCode, 0) << verb << ": " << r.err;
    return r.exitCode == 0;
  }

 private:
  twtest::ProcessResult Run(const std::string& verb) {
    return twtest::RunProgram({"/bin/bash", TW_SOURCE_DIR "/scripts/pg.sh", verb, dir_},
                              twtest::InheritedEnv(), TW_SOURCE_DIR, "", 120000);
  }
  std::string dir_, port_;
};

}  // namespace storetest

#endif  // TW_TESTS_OUTSIDE_PLEXAPI_PRIVATE_CLUSTER_H_
