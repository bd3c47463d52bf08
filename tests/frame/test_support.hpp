// Shared helpers of the frame tests: a scratch folder that the test runs in,
// and a fresh run whose console is captured.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "frame/run.hpp"

namespace kvtest {

namespace fs = std::filesystem;

// Runs the test in a fresh folder of its own, with a fresh run whose console
// is captured.
class InScratchFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    dir_ = fs::path(KV_TEST_TMP) / (std::string(info->test_suite_name()) + "." + info->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    old_ = fs::current_path();
    fs::current_path(dir_);
  }
  void TearDown() override { fs::current_path(old_); }

  void writeFile(const std::string& name, const std::string& text) {
    std::ofstream(name, std::ios::binary) << text;
  }
  std::vector<std::string> readLines(const std::string& name) {
    std::ifstream in(name);
    std::vector<std::string> lines;
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    return lines;
  }
  std::vector<std::string> consoleLines() {
    std::vector<std::string> lines;
    std::istringstream in(console_.str());
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    return lines;
  }
  std::string console() const { return console_.str(); }

  std::ostringstream console_;
  fs::path dir_, old_;
  kv::Run run_{"KORVELAN-TEST", &console_};  // made after the console it writes to
  kv::Units& io_ = run_.io;
};

}  // namespace kvtest
