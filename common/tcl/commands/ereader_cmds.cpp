#include "common/tcl/commands/ereader_cmds.h"

#include <signal.h>
#include <sys/types.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <vector>

#include "common/processor/config/config_parse.h"
#include "common/processor/core/emitter/emitter.h"
#include "common/tcl/core/sim_cmd_table.h"
#include "common/utils/sim_error.h"
#include "tools/emit_reader/emit_data.h"

int EReader_StartCmd(SimCmdSelection*, Tcl_Interp* interp, int argc, const char* argv[]) {
  if (argc < 2) {
    MESSAGE("usage: start program-name [options] ...\n");
    return 1;
  }
  const char* program = argv[1];
  MESSAGE("Forking process for reader '%s'\n", program);
  // Readers that ended since the last start go now.
  Tcl_ReapDetachedProcs();
  // The child must not print what the simulator still holds in its buffers.
  std::fflush(nullptr);
  std::vector<char*> words;
  for (int i = 1; i < argc; ++i) words.push_back(const_cast<char*>(argv[i]));
  words.push_back(nullptr);
  const pid_t child = fork();
  if (child < 0) {
    SimCmd_AppendResult(interp, "error: couldn't fork process");
    return 1;
  }
  if (child == 0) {
    sigset_t interrupt;
    sigemptyset(&interrupt);
    sigaddset(&interrupt, SIGINT);
    sigprocmask(SIG_BLOCK, &interrupt, nullptr);
    MESSAGE("Child is starting process '%s'\n", program);
    execvp(program, words.data());
    std::perror(program);
    MESSAGE("Oops the execvp had a problem\n");
    std::fflush(nullptr);
    // No exit handler, destructor or inherited buffer of the simulator runs
    // here: they would remove the stream's segments or print twice.
    _exit(1);
  }
  Tcl_Pid pid = reinterpret_cast<Tcl_Pid>(static_cast<intptr_t>(child));
  Tcl_DetachPids(1, &pid);
  SimCmd_AppendResult(interp, "done");
  return 0;
}

int EReader_ExpectCmd(SimCmdSelection*, Tcl_Interp* interp, int, const char* argv[]) {
  int ok = 0;
  // The count is a 32-bit word of the control segment; below 1 no run
  // waits.
  const int64_t count = static_cast<int64_t>(Parse_Int(argv[1], &ok));
  if (!ok) {
    SimCmd_AppendResult(interp, "Usage: %s {num-readers}", argv[0]);
    return 1;
  }
  // No more readers can ever attach: a run would wait for them in vain.
  if (count > EMIT_MAX_READERS || count < INT32_MIN) {
    SimCmd_AppendResult(interp, "ERROR: readers_expected %lld exceeded MAXIMUM readers %d",
                        static_cast<long long>(count), EMIT_MAX_READERS);
    return 1;
  }
  if (!Emitter_Expect_Readers(static_cast<int>(count))) return 1;
  SimCmd_AppendResult(interp, "Expecting %s readers to attach", argv[1]);
  return 0;
}
