// A simulator with a configuration object holding the core's defaults, and
// the core's settings emptied around each test.
#pragma once

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "common/processor/config/config_object.h"
#include "cyclesim/core/core_config.h"
#include "cyclesim/core/front/core_crack.h"
#include "tests/support/message_capture.h"
#include "tests/support/sim_startup.h"

namespace core_test {

// The lines of a report.
inline std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

// Every wanted line appears, in this order (other lines may come between).
inline void ExpectInOrder(const std::vector<std::string>& got, const std::vector<std::string>& want) {
  size_t at = 0;
  for (const std::string& w : want) {
    size_t k = at;
    while (k < got.size() && got[k] != w) ++k;
    ASSERT_LT(k, got.size()) << "missing, or out of order: \"" << w << "\"";
    at = k + 1;
  }
}

class CoreConfigTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Defining the preset forces the operation counts of every later crack
    // of the shared instruction table: a test that defines it must not leave
    // that to the tests after it in the same process.
    saved_forced_ = IOP_Globals.iop_counts_forced;
    saved_preset_used_ = CycleCore_PresetUsed;
    config_ = pell_test::MakeConfig("core_test_config");
    CycleCore_Settings = CycleCoreSettings{};
    CycleCore_Settings.num_cores = 1;
  }
  void TearDown() override {
    CycleCoreConfig_free_all(&CycleCore_Settings);
    CycleCore_Settings = CycleCoreSettings{};
    IOP_Globals.iop_counts_forced = saved_forced_;
    CycleCore_PresetUsed = saved_preset_used_;
  }

  void Set(const std::string& key, const std::string& value) {
    ConfigObject__SetValue(config_, key.c_str(), value.c_str(), nullptr, 1);
  }
  std::string Query(const std::string& key) {
    const char* v = ConfigObject__Query(config_, key.c_str());
    return v ? v : "(absent)";
  }
  // Reads the object; the first core's record, or null when refused.
  CycleCoreConfig* Read(int cores = 1) {
    CycleCore_Settings.num_cores = static_cast<uint32_t>(cores);
    if (!CycleCore_read_config(nullptr, config_)) return nullptr;
    return CycleCore_Settings.configs[0];
  }

  pell_test::Simulator sim_;
  ConfigObject* config_ = nullptr;
  int saved_forced_ = 0;
  bool saved_preset_used_ = false;
};

}  // namespace core_test
