// A simulator with a configuration object holding the core's defaults, and
// the core's settings emptied around each test.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "common/machines/record/machine_record.h"
#include "common/processor/config/config_object.h"
#include "common/utils/tracked_alloc.h"
#include "cyclesim/core/core_config.h"
#include "cyclesim/core/front/core_crack.h"
#include "cyclesim/core/core_state.h"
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

// The cycle-level core's records of a machine that has read its
// configuration.
inline CycleCoreSettings& SettingsOf(const GenericMachine* machine) { return *CycleCore_settings(machine); }
inline CycleCoreModels& ModelsOf(const GenericMachine* machine) { return *CycleCore_models(machine); }

// The tracked blocks made while it lives and not yet freed, by tag.
class LiveBlocks {
 public:
  LiveBlocks() {
    Live().clear();
    Set_MemMgmt_Hooks(Free, Malloc, Calloc, Realloc);
  }
  ~LiveBlocks() { Stop(); }
  LiveBlocks(const LiveBlocks&) = delete;
  LiveBlocks& operator=(const LiveBlocks&) = delete;
  // Puts the default allocation calls back (the blocks counted stay counted).
  void Stop() { Set_MemMgmt_Hooks(nullptr, nullptr, nullptr, nullptr); }
  // How many live blocks carry one of the tags.
  int count(const std::set<std::string>& tags) const {
    int n = 0;
    for (const auto& [p, tag] : Live()) n += tags.count(tag) ? 1 : 0;
    return n;
  }
  // The tags of the live blocks among the given ones, one per block.
  std::vector<std::string> among(const std::set<std::string>& tags) const {
    std::vector<std::string> out;
    for (const auto& [p, tag] : Live())
      if (tags.count(tag)) out.push_back(tag);
    return out;
  }

 private:
  static std::map<void*, std::string>& Live() {
    static auto* live = new std::map<void*, std::string>;
    return *live;
  }
  static void* Malloc(size_t total, size_t, const char* tag, const char*, int) {
    void* p = std::malloc(total ? total : 1);
    Live()[p] = tag ? tag : "";
    return p;
  }
  static void* Calloc(size_t total, size_t, const char* tag, const char*, int) {
    void* p = std::calloc(1, total ? total : 1);
    Live()[p] = tag ? tag : "";
    return p;
  }
  static void* Realloc(void* old, size_t total, size_t, const char* tag, const char*, int) {
    void* p = std::realloc(old, total ? total : 1);
    Live().erase(old);
    Live()[p] = tag ? tag : "";
    return p;
  }
  static void Free(void* p, const char*, int) {
    Live().erase(p);
    std::free(p);
  }
};

class CoreConfigTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Defining the preset forces the operation counts of every later crack
    // of the shared instruction table: a test that defines it must not leave
    // that to the tests after it in the same process.
    saved_forced_ = IOP_Globals.iop_counts_forced;
    saved_preset_used_ = CycleCore_PresetUsed;
    config_ = pell_test::MakeConfig("core_test_config");
    settings_ = CycleCoreSettings{};
    settings_.num_cores = 1;
  }
  void TearDown() override {
    CycleCoreConfig_free_all(&settings_);
    settings_ = CycleCoreSettings{};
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
  // Reads the object into settings_; the first core's record, or null when
  // refused.
  CycleCoreConfig* Read(int cores = 1) {
    settings_.num_cores = static_cast<uint32_t>(cores);
    if (!CycleCore_read_settings(&settings_, config_)) return nullptr;
    return settings_.configs[0];
  }

  pell_test::Simulator sim_;
  ConfigObject* config_ = nullptr;
  CycleCoreSettings settings_{};  // what Read reads, of no machine
  int saved_forced_ = 0;
  bool saved_preset_used_ = false;
};

}  // namespace core_test
