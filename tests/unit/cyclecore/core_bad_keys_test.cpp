// Bad values for every core key: each numeric key fed 0, -1, 65,536, 2^32
// and text that is not a number, each text key fed "", 129 characters, a
// name the grammars do not know and unit or queue numbers beyond the
// tables. A value is either refused with a message (the machine is not
// made, or the switch into the CYCLE mode leaves the machine where it was)
// or taken, and then a small program runs in the CYCLE mode: nothing may
// crash, hang or run off the end of a table.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>
#include <tcl.h>
#include <string>
#include <vector>

#include "common/machines/machine/generic_machine.h"
#include "common/machines/machine/machine_modes.h"
#include "common/machines/record/machine_record.h"
#include "common/machines/record/simulation_modes.h"
#include "core_config_fixture.h"

namespace core_test {
namespace {

bool IsNumber(const char* text) {
  char* end = nullptr;
  std::strtod(text, &end);
  if (end != text && *end == 0) return true;
  std::strtoull(text, &end, 0);
  return end != text && *end == 0;
}

bool IsSwitch(const char* text) {
  for (const char* word : {"on", "off", "yes", "no", "true", "false"})
    if (!strcasecmp(text, word)) return true;
  return false;
}

struct Outcome {
  std::string where;
  std::string what;
};

class CoreBadKeys : public CoreConfigTest {
 protected:
  // One machine with the key set to the value, taken through its refusal
  // or a short run in the CYCLE mode; an empty text when all went well.
  // What a value must give: anything of the above, a refusal when the
  // machine is made, or a machine made with the reader's warning.
  enum Want { kAny, kRefused, kWarned };

  std::string Try(const std::string& key, const std::string& value, Want want = kAny) {
    const std::string object = "badcfg" + std::to_string(++objects_);
    Tcl_SetVar(sim_.interp(), "key", key.c_str(), TCL_GLOBAL_ONLY);
    Tcl_SetVar(sim_.interp(), "value", value.c_str(), TCL_GLOBAL_ONLY);
    if (sim_.eval("define dup caldrin " + object + "\n" + object + " config core/configured yes\n" + object +
                  " config $key $value") != TCL_OK)
      return "the key could not be set: " + sim_.result();
    pell_test::MessageCapture capture;
    const int made = sim_.eval("define machine " + object + " badkey");
    GenericMachine* m = Machine_FindByName("badkey");
    if (made != TCL_OK) {
      if (m) return "refused, but the machine is there";
      if (sim_.result_of("info commands badkey") != "") return "refused, but its command is there";
      if (capture.fatals().empty()) return "refused without a message";
      return "";
    }
    if (!m) return "made, but no machine";
    if (want == kRefused) problem_ = "made";
    const std::string warning = key.substr(0, 5) + "0/" + key.substr(5) + ": cannot read";
    if (want == kWarned) {
      problem_ = "made without the warning";
      for (const std::string& w : capture.warnings())
        if (w.rfind(warning, 0) == 0) problem_.clear();
    }
    std::string problem = problem_;
    problem_.clear();
    // r3 = 6, stored and loaded back into r4, r3 = r3 + r4; then b . for ever.
    const char* setup =
        "set a 0x1000\n"
        "foreach w {0x38600005 0x38630001 0x90602000 0x80802000 0x7C632214 0x48000000} {\n"
        "  badkey memory set $a word $w; incr a 4\n"
        "}\n"
        "badkey cpu 0 config_on\n"
        "badkey cpu 0:0 set spr pc 0x1000\n";
    if (sim_.eval(setup) != TCL_OK) problem = "set-up failed: " + sim_.result();
    if (problem.empty()) {
      sim_.eval("badkey mode cycle");
      if (m->mode != SIM_MODE_CYCLE) {
        if (m->mode != SIM_MODE_SIMPLE) problem = "a refused switch left the machine in another mode";
        else if (capture.fatals().empty()) problem = "switch refused without a message";
      } else {
        // Six instructions within a million cycles (a stage of 65,536
        // cycles is slow, not stuck).
        sim_.eval("proc badkey_late {} { simstop }\n"
                  "badkey trigger set cycle [expr {[badkey display cycles] + 1000000}] badkey_late");
        if (sim_.eval("badkey step 6") != TCL_OK) problem = "run failed: " + sim_.result();
        const int64_t done = std::strtoll(sim_.result_of("badkey display instruction_count").c_str(), nullptr, 0);
        const std::string r3 = sim_.result_of("badkey cpu 0 display gpr 3");
        const std::string r4 = sim_.result_of("badkey cpu 0 display gpr 4");
        if (problem.empty() && done < 6) problem = "only " + std::to_string(done) + " instructions in 1000000 cycles";
        if (problem.empty() && (std::strtoull(r3.c_str(), nullptr, 0) != 12 || std::strtoull(r4.c_str(), nullptr, 0) != 6))
          problem = "r3 " + r3 + ", r4 " + r4;
        sim_.eval("badkey mode simple");
      }
    }
    sim_.eval("badkey quit");
    if (Machine_FindByName("badkey")) {
      Machine_Quit(m);
      if (problem.empty()) problem = "quit left the machine";
    }
    return problem;
  }

  int objects_ = 0;
  std::string problem_;

  void Sweep(bool numeric) {
    int count = 0;
    const CoreKeyRow* rows = CycleCore_default_rows(&count);
    const std::string long_text(129, 'A');
    const std::vector<std::string> numbers = {"0", "-1", "65536", "4294967296", "seven"};
    const std::vector<std::string> texts = {"", long_text, "NOSUCH", "FXU200|LSU9", "99|98", "BRU200"};
    std::vector<Outcome> problems;
    for (int i = 0; i < count; ++i) {
      const char* value = rows[i].value;
      if (IsSwitch(value) || !strcmp(rows[i].key, "configured")) continue;
      if (IsNumber(value) != numeric) continue;
      const std::string key = std::string("core/") + rows[i].key;
      for (const std::string& v : numeric ? numbers : texts) {
        // Unit lists name only units of the tables; a name of a kind
        // (bp_type, mdp_policy) that matches nothing is warned about.
        const bool units = key.size() > 4 && key.compare(key.size() - 4, 4, "_fus") == 0;
        const bool named = key == "core/bp_type" || key == "core/mdp_policy";
        const std::string p = Try(key, v, units ? kRefused : named ? kWarned : kAny);
        if (!p.empty()) problems.push_back({key + " = \"" + v.substr(0, 20) + "\"", p});
      }
    }
    for (const Outcome& o : problems) ADD_FAILURE() << o.where << ": " << o.what;
  }
};

TEST_F(CoreBadKeys, NumericKeys) { Sweep(true); }
TEST_F(CoreBadKeys, TextKeys) { Sweep(false); }

// Lane and queue shapes at the edge of what the pipeline stages run:
// a branch lane long enough to hold more branches in flight than a short
// lane's pool of elements, a load/store queue of two entries (the in-order
// select job) with a load after a store, and load/store lanes with no
// execution stages and with a single one.
TEST_F(CoreBadKeys, PipelineEdges) {
  const struct {
    const char* key;
    const char* value;
  } cases[] = {
      {"core/bru0_lane0_ex_stages", "1000"}, {"core/bru0_lane0_ex_stages", "65536"},
      {"core/iq2_size", "2"},                {"core/iq2_size", "16"},
      {"core/lsu0_lane0_ex_stages", "0"},    {"core/lsu0_lane0_ex_stages", "1"},
  };
  for (const auto& k : cases) EXPECT_EQ(Try(k.key, k.value), "") << k.key << " = " << k.value;
}

}  // namespace
}  // namespace core_test
