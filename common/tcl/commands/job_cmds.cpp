// The job commands. Job names are shown through Tcl's list quoting, so a
// name with blanks or braces stays one element of the list form.
#include "common/tcl/commands/job_cmds.h"

#include <cstddef>
#include <cstring>
#include <strings.h>

#include "common/machines/machine/generic_machine.h"
#include "common/tcl/core/cmd_internal.h"
#include "common/tcl/core/sim_cmd_table.h"
#include "common/tsim/src/tsim.h"
#include "common/processor/config/config_parse.h"

namespace {

constexpr uint32_t kShown = SIMCMD_REVEALED;

// Null when the selection has no machine or the machine has no kernel yet. The commands below
// treat that as nothing to do: they return 0 with an empty result instead of an error.
tsim* Kernel_Of(SimCmdSelection* sel) {
  GenericMachine* m = SimCmdSelection_GetMachine(sel);
  return m ? m->sim : nullptr;
}

// Both job lists, the first (the one names are looked up in) first.
template <typename F>
void For_Each_Job(tsim* sim, F f) {
  // The link is read after f returns, so f must not unlink or free the job it is given.
  for (tsim_job* j = sim->dynamic_jobs; j; j = j->dyn_next) f(j);
  for (tsim_job* j = sim->static_jobs; j; j = j->static_next) f(j);
}

// Searches the dynamic list only: a static job appears in the display but cannot be frozen, thawed
// or muted by name. The match is exact and case-sensitive, jobs with no name are passed over, and
// of several jobs with one name the first in the list wins.
tsim_job* Find_Job(tsim* sim, const char* name) {
  for (tsim_job* j = sim->dynamic_jobs; j; j = j->dyn_next)
    if (j->name && std::strcmp(j->name, name) == 0) return j;
  return nullptr;
}

// Turns a missing name into an empty string, so that the formatting and quoting calls get a real
// string.
const char* Name_Of(const tsim_job* job) { return job->name ? job->name : ""; }

// Builds a one-element list and prints its string form, which applies Tcl's quoting: idle stays
// idle, "my job" becomes {my job}, and an empty name becomes {}. The new list starts with no
// references, so one is taken here; dropping it frees the list and the word in it, which is why
// the text is appended first.
void Append_Quoted(Tcl_Interp* interp, const char* text) {
  Tcl_Obj* word = Tcl_NewStringObj(text, -1);
  Tcl_Obj* list = Tcl_NewListObj(1, &word);
  Tcl_IncrRefCount(list);
  SimCmd_AppendResult(interp, "%s", Tcl_GetString(list));
  Tcl_DecrRefCount(list);
}

// Steps back from a member to the object that holds it by subtracting the member's offset: a field
// at offset 24 found at 0x1018 belongs to an object at 0x1000. The pointer must really be that
// field of a T, as nothing here can check it.
template <typename T, typename M>
T* Container_Of(M* member, M T::*field) {
  const std::ptrdiff_t offset =
      reinterpret_cast<const char*>(&(static_cast<T*>(nullptr)->*field)) - static_cast<const char*>(nullptr);
  return reinterpret_cast<T*>(reinterpret_cast<char*>(member) - offset);
}

// Prints a header line for the job and then one line for each of its queue entries, numbered from
// 0.
void Long_Form(Tcl_Interp* interp, tsim_job* job) {
  SimCmd_AppendResult(interp, "\t\"%s\" (%d) -> %s", Name_Of(job), job->id,
                      job_counter_value(job) > 0 ? "frozen" : "active");
  // Bit 0 set means the messages are blocked; showdbg_cmd sets and clears it.
  if (job->debug_flags & 1u) SimCmd_AppendResult(interp, " and blocking debug messages.");
  int i = 0;
  // A job without an entries list is described by the entry embedded in it.
  for (jobq_entry* p = job->entries ? job->entries : &job->entry; p; p = p->next_entry, ++i) {
    SimCmd_AppendResult(interp, "\n\t\tproxy[%d]: ", i);
    const void* rc = reinterpret_cast<const void*>(static_cast<uintptr_t>(job->context.rip));
    switch (p->state) {
      case 0:
        if (p->queue)
          SimCmd_AppendResult(interp, "on ready-queue for time %lu with priority=%d and rc=<%p>.",
                              static_cast<unsigned long>(p->time), p->priority, rc);
        else
          SimCmd_AppendResult(interp, "ready");
        break;
      case 1:
        SimCmd_AppendResult(interp, "job_frozen");
        break;
      case 2: {
        const char* qname = p->queue && p->queue->name ? p->queue->name : "";
        SimCmd_AppendResult(interp, "blocked on \"%s\" with priority=%d and rc=<%p> ", qname, p->priority, rc);
        // The queue's name is the only sign that it sits inside a tsim_counter, so the name has to
        // be tested before stepping back to the counter. The same goes one level up: a counter
        // named "internal counter" is the internal member of a job, and that job's name is printed
        // as the owner.
        if (p->queue && std::strcmp(qname, "counter queue") == 0) {
          tsim_counter* counter = Container_Of(p->queue, &tsim_counter::queue);
          const char* cname = counter->name ? counter->name : "";
          SimCmd_AppendResult(interp, " <counter: \"%s\">", cname);
          if (std::strcmp(cname, "internal counter") == 0)
            SimCmd_AppendResult(interp, " of job (%s)", Name_Of(Container_Of(counter, &tsim_job::internal)));
        }
        break;
      }
      default:
        SimCmd_AppendResult(interp, "%s", job->entry.state == TSIM_JOB_TERMINATED ? "terminated" : "*unknown state *");
        break;
    }
    // The embedded entry stands alone here, so its next_entry link is not followed.
    if (p == &job->entry && !job->entries) break;
  }
  SimCmd_AppendResult(interp, " \n");
}

// Shared by freeze (hold 1) and thaw (hold 0). The hold is a level to set and not a step to add.
int Set_Hold(SimCmdSelection* sel, Tcl_Interp* interp, const char* name, int32_t hold) {
  tsim* sim = Kernel_Of(sel);
  if (!sim) return 0;
  // Inside a run (a job, or a procedure a job left on the dispatcher's
  // stack) the kernel is busy with its queues.
  if (tsim_current_job() || sim->running) {
    SimCmd_AppendResult(interp, "The 'job freeze/thaw' commands can only be run from the tcl command prompt.");
    return 1;
  }
  tsim_job* job = Find_Job(sim, name);
  if (!job) {
    SimCmd_AppendResult(interp, "Job: '%s' was not found.", name);
    return 1;
  }
  // The counter must hold its new value before job_apply_counter is asked to act on it.
  counter_set(&job->internal, hold);
  job_apply_counter(job);
  return 0;
}

}  // namespace

// The optional word is matched without regard to case, and an unknown word gives the long form of
// every job, as no word does. The row allows any number of words, hence the argc test.
int display_cmd(SimCmdSelection* sel, Tcl_Interp* interp, int argc, const char* argv[]) {
  tsim* sim = Kernel_Of(sel);
  if (!sim) return 0;
  const char* word = argc > 1 ? argv[1] : "";
  const bool list_form = strcasecmp(word, "listformat") == 0;
  const bool active_only = strcasecmp(word, "active") == 0;
  bool first = true;
  // The list form is itself a Tcl list with one three-part element per job, such as {idle thawed
  // showing} {{my job} frozen blocking}. The first flag keeps a blank from leading it.
  For_Each_Job(sim, [&](tsim_job* job) {
    if (list_form) {
      if (!first) SimCmd_AppendResult(interp, " ");
      SimCmd_AppendResult(interp, "{");
      Append_Quoted(interp, Name_Of(job));
      SimCmd_AppendResult(interp, " %s %s}", job_counter_value(job) > 0 ? "frozen" : "thawed",
                          (job->debug_flags & 1u) ? "blocking" : "showing");
      first = false;
      return;
    }
    // Only the long form is filtered; the list form has already returned.
    if (active_only && job_counter_value(job) > 0) return;
    Long_Form(interp, job);
  });
  return 0;
}

int freeze_cmd(SimCmdSelection* sel, Tcl_Interp* interp, int, const char* argv[]) {
  return Set_Hold(sel, interp, argv[1], 1);
}

int thaw_cmd(SimCmdSelection* sel, Tcl_Interp* interp, int, const char* argv[]) {
  return Set_Hold(sel, interp, argv[1], 0);
}

int showdbg_cmd(SimCmdSelection* sel, Tcl_Interp* interp, int, const char* argv[]) {
  tsim* sim = Kernel_Of(sel);
  if (!sim) return 0;
  tsim_job* job = Find_Job(sim, argv[1]);
  if (!job) {
    SimCmd_AppendResult(interp, "Job: '%s' was not found.", argv[1]);
    return 1;
  }
  int ok = 0;
  const uint64_t value = Parse_Int(argv[2], &ok);
  // The command says show while the flag says block, so the sense is inverted: a nonzero number
  // clears the bit, and 0 or a word that does not parse sets it.
  if (ok && value != 0)
    job->debug_flags &= ~1u;
  else
    job->debug_flags |= 1u;
  return 0;
}

// Walks the kernel's time buckets in list order and, within each, the entries from the head of its
// queue.
int readyq_cmd(SimCmdSelection* sel, Tcl_Interp* interp, int, const char*[]) {
  tsim* sim = Kernel_Of(sel);
  if (!sim) return 0;
  for (tsim_bucket* b = sim->buckets; b; b = b->next) {
    SimCmd_AppendResult(interp, "\nReadyQ for time %lu", static_cast<unsigned long>(b->q.time));
    for (jobq_entry* e = b->q.head; e; e = e->next) {
      // An entry with callback set is reported by its function and argument; any other is reported
      // by its job's name.
      if (e->callback)
        SimCmd_AppendResult(interp, "\n\tService Proxy. func=<%p>, arg=<%p>, priority=%d",
                            reinterpret_cast<void*>(e->function), e->argument, e->priority);
      else
        SimCmd_AppendResult(interp, "\n\tJob=\"%s\", priority=%d", e->job ? Name_Of(e->job) : "", e->priority);
    }
  }
  return 0;
}

SimCmdTable* Job_CmdTable(const char*) {
  static const SimCmdRow rows[] = {
      SIMCMD_CMD("display", display_cmd, -1, kShown, "[listformat | active]"),
      SIMCMD_CMD("freeze", freeze_cmd, 1, kShown, "{job name}"),
      SIMCMD_CMD("readyq", readyq_cmd, 0, kShown, ""),
      SIMCMD_CMD("showdebug", showdbg_cmd, 2, kShown, "{job name} {0|1}"),
      SIMCMD_CMD("thaw", thaw_cmd, 1, kShown, "{job name}"),
  };
  return SimCmd_BuildTable("job", rows);
}
