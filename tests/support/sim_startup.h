// The simulator brought up for a test the way the program brings it up, and
// taken down the way the program's exit takes it down.
//
// Start-up is the program's own: Sim_EarlyInit, then Sim_Tcl_Init on a fresh
// interpreter, so every step the program's start-up makes, a test makes too.
// Left out is only what the program does around those calls and a test must
// not: the banner, the command line and the start-up script (main), Tcl's
// library scripts, the graphical interface and the prompt (Sim_AppInit), and
// the host's signal handlers (a test program keeps its own).
//
// A test runs with the command line -n -C -t -i: consoles open no terminal
// windows and do not write to the command window, console lines carry no
// cycle or instruction numbers. A test may change any setting after
// start-up; what the fixture and the start-up set is put back afterwards.
//
// Take-down is Simulator_Quit, the exit handler the program installs (every
// machine, the triggers, the statistics, the command tables), then the
// configuration objects and the interpreter go.
//
// Fixtures nest: one made while another lives (a rig's own, inside a test
// that has one too) shares the simulator that is up; the last to go takes it
// down.
#pragma once

#include <tcl.h>

#include <string>
#include <utility>
#include <vector>

struct ConfigObject;
struct GenericMachine;

namespace pell_test {

// Configuration keys and their values, in the order they are set.
using Keys = std::vector<std::pair<std::string, std::string>>;

class Simulator {
 public:
  Simulator();
  ~Simulator();
  Simulator(const Simulator&) = delete;
  Simulator& operator=(const Simulator&) = delete;

  // The simulator's main interpreter (Sim_Globals.interp).
  Tcl_Interp* interp() const { return interp_; }
  // Evaluates a script at global level; the status, with the interpreter's
  // result in result().
  int eval(const std::string& script) const;
  std::string result() const;
  void reset_result() const;
  // Evaluates a script at global level; its result, the status in *status.
  std::string result_of(const std::string& script, int* status = nullptr) const;

  // A machine of that name made from MakeConfig(name, keys), or null when
  // the machine could not be made.
  GenericMachine* machine(const std::string& name, const Keys& keys = {}) const;

 private:
  Tcl_Interp* interp_ = nullptr;
};

// A listed, mutable configuration object with every default of a Caldrin
// machine, then the given keys (as the define command's copy would be).
ConfigObject* MakeConfig(const std::string& name, const Keys& keys = {});

}  // namespace pell_test
