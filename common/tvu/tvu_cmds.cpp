/*
 * Turns the words of a Tcl command line into calls on the transaction tracker and its answers into
 * Tcl results. The global command switches tracking for all handles, lists them, or binds a new
 * handle to a Tcl command of the user's choosing. That command passes its handle through the
 * shared table dispatcher, which walks the db, map and track tables to a handler. Handlers check
 * the word count first, then convert words, and call the tracker only once these checks have
 * passed. Failures leave a message starting with the command word and return TCL_ERROR.
 */
#include "common/tvu/tvu_cmds.h"

#include <cerrno>
#include <cinttypes>
#include <cstdarg>
#include <cstdlib>
#include <string>

#include "common/processor/config/config_parse.h"
#include "common/tcl/core/sim_cmd_roots.h"
#include "common/tvu/ISL_PerfTest.h"
#include "common/tvu/tvu.h"
#include "common/utils/str_utils.h"

// Adds to the interpreter's result instead of replacing it, so text left there earlier stays in
// front of the new text.
void TVU_AppendResult(Tcl_Interp* interp, const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  SimCmd_VAppendResult(interp, fmt, args);
  va_end(args);
}

namespace {

// The dispatcher hands the handle on in the place of a selection record.
TVU_Handle HandleOf(SimCmdSelection* sel) { return reinterpret_cast<TVU_Handle>(sel); }

// A whole word as an unsigned number in C notation; empty is 0.
bool ReadTime(const char* word, uint64_t* value) {
  // The pointer stops at the first character that is not part of the number, so the word counts as
  // whole only if that is its end. With base 0, "0x20" reads as 32 and "010" as 8, while "12ab"
  // stops at 'a' and is refused.
  char* end = nullptr;
  errno = 0;
  *value = std::strtoull(word, &end, 0);
  return end != nullptr && *end == '\0';
}

// A Tcl boolean word; a refused word leaves no text of Tcl's behind.
bool ReadBool(Tcl_Interp* interp, const char* word, int* value) {
  int ok = 0;
  *value = Parse_Bool(word, &ok);
  // Callers append their own message after a refusal; without this reset it would be joined to
  // whatever the parser had left in the result.
  if (!ok) Tcl_ResetResult(interp);
  return ok != 0;
}

// Goes through text because the times are unsigned 64-bit values: one above 2^63 - 1 would turn
// negative in a signed Tcl integer.
int SetTimeResult(Tcl_Interp* interp, uint64_t t) {
  TVU_AppendResult(interp, "%" PRIu64, t);
  return TCL_OK;
}

// A location list split into hop names, freed with the object.
class HopList {
 public:
  ~HopList() {
    // Tcl_SplitList puts the pointer array and the strings in one block, so a single Tcl_Free
    // releases both. The hop names are therefore valid only as long as this object lives.
    if (m_hops != nullptr) Tcl_Free(reinterpret_cast<char*>(m_hops));
  }
  bool Split(Tcl_Interp* interp, const char* path, const char* word) {
    // The null interpreter keeps Tcl's own list error out of the result, leaving just the message
    // below. An empty list succeeds with a count of 0, which the tracker takes as the root
    // location.
    if (Tcl_SplitList(nullptr, word, &m_count, &m_hops) == TCL_OK) return true;
    TVU_AppendResult(interp, "%s: location '%s' not a valid list", path, word);
    return false;
  }
  uint32_t Count() const { return static_cast<uint32_t>(m_count); }
  const char** Hops() const { return m_hops; }

 private:
  int m_count = 0;
  const char** m_hops = nullptr;
};

// Without an argument it reports the handle's state as a Tcl boolean; with one it sets the state
// and leaves the result empty.
int TVU_Track_Cmd(SimCmdSelection* sel, Tcl_Interp* interp, int argc, const char* argv[]) {
  TVU_Handle handle = HandleOf(sel);
  if (argc < 2) {
    Tcl_SetObjResult(interp, Tcl_NewBooleanObj(TVU_IsEnabled(handle)));
    return TCL_OK;
  }
  int on = 0;
  if (!ReadBool(interp, argv[1], &on)) {
    TVU_AppendResult(interp, "%s: Malformed boolean '%s'", argv[0], argv[1]);
    return TCL_ERROR;
  }
  TVU_Enable(handle, on);
  return TCL_OK;
}

// ---- map ----

int TVU_Map_Show_Cmd(SimCmdSelection* sel, Tcl_Interp*, int, const char*[]) {
  TVU_Map_Show(HandleOf(sel));
  return TCL_OK;
}

// The word count picks the direction: a location alone asks for its action, a location with an
// action defines it.
int TVU_Map_Define_Cmd(SimCmdSelection* sel, Tcl_Interp* interp, int argc, const char* argv[]) {
  if (argc < 2) {
    TVU_AppendResult(interp, "%s: Usage '%s' {location_list} {action}", argv[0], argv[0]);
    return TCL_ERROR;
  }
  HopList hops;
  if (!hops.Split(interp, argv[0], argv[1])) return TCL_ERROR;
  if (argc >= 3) {
    TVU_Map_Define(HandleOf(sel), interp, hops.Count(), hops.Hops(), argv[2]);
    return TCL_OK;
  }
  const char* text = TVU_Map_Lookup_Action(HandleOf(sel), hops.Count(), hops.Hops());
  // The string object copies the text, which matters because the looked-up pointer is valid only
  // until the next lookup. A location without an action answers with the word "undefined" and
  // still returns TCL_OK, so scripts must compare the result to notice it.
  Tcl_SetObjResult(interp, Tcl_NewStringObj(text != nullptr ? text : "undefined", -1));
  return TCL_OK;
}

int TVU_Map_UnDefine_Cmd(SimCmdSelection* sel, Tcl_Interp* interp, int argc, const char* argv[]) {
  if (argc < 2) {
    TVU_AppendResult(interp, "%s: Usage '%s' {location_list}", argv[0], argv[0]);
    return TCL_ERROR;
  }
  HopList hops;
  if (!hops.Split(interp, argv[0], argv[1])) return TCL_ERROR;
  TVU_Map_Remove_Action(HandleOf(sel), hops.Count(), hops.Hops());
  return TCL_OK;
}

// The count of 5 includes the command word itself, so the location, id, info and text are all
// required. The status of the action call is returned as it comes.
int TVU_Map_Call_Cmd(SimCmdSelection* sel, Tcl_Interp* interp, int argc, const char* argv[]) {
  if (argc < 5) {
    TVU_AppendResult(interp, "%s: Usage '%s' {location_list} id info text", argv[0], argv[0]);
    return TCL_ERROR;
  }
  HopList hops;
  if (!hops.Split(interp, argv[0], argv[1])) return TCL_ERROR;
  return TVU_Map_Call_Action(HandleOf(sel), hops.Count(), hops.Hops(), argv[2], argv[3], argv[4]);
}

// ---- db ----

int TVU_DB_Show_Cmd(SimCmdSelection* sel, Tcl_Interp*, int, const char*[]) {
  TVU_TransDBase_Show(HandleOf(sel));
  return TCL_OK;
}

// The one time word of query and invoke.
bool ReadQueryTime(Tcl_Interp* interp, int argc, const char* argv[], uint64_t* t) {
  if (argc < 2) {
    TVU_AppendResult(interp, "%s: Usage '%s' time", argv[0], argv[0]);
    return false;
  }
  if (!ReadTime(argv[1], t)) {
    TVU_AppendResult(interp, "%s: invalid cycle time '%s'", argv[0], argv[1]);
    return false;
  }
  return true;
}

// The tracker returns a new list object and the interpreter's result takes it over, so nothing is
// released here.
int TVU_DB_Query_Cmd(SimCmdSelection* sel, Tcl_Interp* interp, int argc, const char* argv[]) {
  uint64_t t = 0;
  if (!ReadQueryTime(interp, argc, argv, &t)) return TCL_ERROR;
  Tcl_SetObjResult(interp, TVU_TransDBase_Query(HandleOf(sel), t));
  return TCL_OK;
}

// Reads its time exactly as query does, but returns the tracker's status and sets no result of its
// own on success.
int TVU_DB_Invoke_Cmd(SimCmdSelection* sel, Tcl_Interp* interp, int argc, const char* argv[]) {
  uint64_t t = 0;
  if (!ReadQueryTime(interp, argc, argv, &t)) return TCL_ERROR;
  return TVU_TransDBase_Invoke(HandleOf(sel), t);
}

// The begin and end words of match and splat.
bool ReadRange(Tcl_Interp* interp, const char* argv[], uint64_t* beg, uint64_t* end) {
  if (!ReadTime(argv[1], beg)) {
    TVU_AppendResult(interp, "%s: invalid cycle begin time '%s'", argv[0], argv[1]);
    return false;
  }
  if (!ReadTime(argv[2], end)) {
    TVU_AppendResult(interp, "%s: invalid cycle end time '%s'", argv[0], argv[2]);
    return false;
  }
  return true;
}

// Takes its words in the order begin, end, pattern, limit. The times are checked before the limit,
// so with several bad words the message names the first one.
int TVU_DB_Match_Cmd(SimCmdSelection* sel, Tcl_Interp* interp, int argc, const char* argv[]) {
  if (argc < 4) {
    TVU_AppendResult(interp, "%s: Usage '%s' beg_time end_time pattern {match limit}", argv[0], argv[0]);
    return TCL_ERROR;
  }
  // The limit stays 0 when the fifth word is left out, and that 0 is what the tracker receives.
  uint64_t beg = 0, end = 0, limit = 0;
  if (!ReadRange(interp, argv, &beg, &end)) return TCL_ERROR;
  if (argc >= 5 && !ReadTime(argv[4], &limit)) {
    TVU_AppendResult(interp, "%s: invalid integer match limit '%s'", argv[0], argv[4]);
    return TCL_ERROR;
  }
  Tcl_SetObjResult(interp, TVU_TransDBase_MatchList(HandleOf(sel), interp, beg, end, argv[3],
                                                    static_cast<uint32_t>(limit)));
  return TCL_OK;
}

// Shares the range and pattern words with match but requires an action as the fifth word, and
// hands back the tracker's status instead of a list.
int TVU_DB_Splat_Cmd(SimCmdSelection* sel, Tcl_Interp* interp, int argc, const char* argv[]) {
  if (argc < 5) {
    TVU_AppendResult(interp, "%s: Usage '%s' beg_time end_time pattern {action}", argv[0], argv[0]);
    return TCL_ERROR;
  }
  uint64_t beg = 0, end = 0;
  if (!ReadRange(interp, argv, &beg, &end)) return TCL_ERROR;
  return TVU_TransDBase_MatchInvoke(HandleOf(sel), interp, beg, end, argv[3], argv[4]);
}

// The time word after "near" or "set".
bool ReadWordTime(Tcl_Interp* interp, int argc, const char* argv[], uint64_t* t) {
  // The count is 3 because argv[1] holds the subcommand word and the time follows in argv[2].
  if (argc < 3) {
    TVU_AppendResult(interp, "%s: Missing cycle time argument to '%s'", argv[0], argv[1]);
    return false;
  }
  if (!ReadTime(argv[2], t)) {
    TVU_AppendResult(interp, "%s: Invalid cycle time '%s'", argv[0], argv[2]);
    return false;
  }
  return true;
}

int TVU_DB_TCurs_Cmd(SimCmdSelection* sel, Tcl_Interp* interp, int argc, const char* argv[]) {
  TVU_Handle handle = HandleOf(sel);
  // Each successful form answers with a time: the bare command reads the cursor, the others move
  // it first. The result is the value the tracker returns, not the word that was typed.
  if (argc < 2) return SetTimeResult(interp, TVU_TransDBase_CursorTime(handle));
  if (Str_Equal(argv[1], "set")) {
    uint64_t t = 0;
    if (!ReadWordTime(interp, argc, argv, &t)) return TCL_ERROR;
    return SetTimeResult(interp, TVU_TransDBase_SetCursorTime(handle, t));
  }
  if (Str_Equal(argv[1], "next")) return SetTimeResult(interp, TVU_TransDBase_NextCursorTime(handle));
  if (Str_Equal(argv[1], "prev")) return SetTimeResult(interp, TVU_TransDBase_PrevCursorTime(handle));
  TVU_AppendResult(interp, "%s: Usage '%s' {set <t>|prev|next}", argv[0], argv[0]);
  return TCL_ERROR;
}

// Only reads recorded times and leaves the cursor to tcurs. The word "near" needs a time after it,
// whereas first and last ignore further words.
int TVU_DB_Time_Cmd(SimCmdSelection* sel, Tcl_Interp* interp, int argc, const char* argv[]) {
  TVU_Handle handle = HandleOf(sel);
  if (argc < 2) {
    TVU_AppendResult(interp, "%s: Usage '%s' {first|last|near <t>}", argv[0], argv[0]);
    return TCL_ERROR;
  }
  if (Str_Equal(argv[1], "first")) return SetTimeResult(interp, TVU_TransDBase_FirstTime(handle));
  if (Str_Equal(argv[1], "last")) return SetTimeResult(interp, TVU_TransDBase_LastTime(handle));
  if (Str_Equal(argv[1], "near")) {
    uint64_t t = 0;
    if (!ReadWordTime(interp, argc, argv, &t)) return TCL_ERROR;
    return SetTimeResult(interp, TVU_TransDBase_NearestTime(handle, t));
  }
  TVU_AppendResult(interp, "%s: Unknown argument '%s'", argv[0], argv[1]);
  return TCL_ERROR;
}

int TVU_DB_Test_Unit_Cmd(SimCmdSelection* sel, Tcl_Interp*, int, const char*[]) {
  TVU_TransDBase_UnitTest(HandleOf(sel));
  return TCL_OK;
}

int TVU_DB_Test_Perf_Cmd(SimCmdSelection*, Tcl_Interp*, int, const char*[]) {
  TVU_ISL_Perf_Test();
  return TCL_OK;
}

// ---- tables ----

SimCmdTable* TVU_DB_Test_CmdTable(const char* name) {
  // Each row pairs the word a user types with its handler and the handler's name as text, so a
  // renamed handler needs both changed.
  SimCmdTable* table = Init_SimCmdTable(name);
  Add_SimCmdTableCmd(table, "unit", TVU_DB_Test_Unit_Cmd, "TVU_DB_Test_Unit_Cmd", -1, 0, nullptr);
  Add_SimCmdTableCmd(table, "perf", TVU_DB_Test_Perf_Cmd, "TVU_DB_Test_Perf_Cmd", -1, 0, nullptr);
  return table;
}

SimCmdTable* TVU_DB_CmdTable(const char* name) {
  SimCmdTable* table = Init_SimCmdTable(name);
  Add_SimCmdTableCmd(table, "show", TVU_DB_Show_Cmd, "TVU_DB_Show_Cmd", -1, 0, nullptr);
  Add_SimCmdTableCmd(table, "query", TVU_DB_Query_Cmd, "TVU_DB_Query_Cmd", -1, 0, nullptr);
  Add_SimCmdTableCmd(table, "invoke", TVU_DB_Invoke_Cmd, "TVU_DB_Invoke_Cmd", -1, 0, nullptr);
  Add_SimCmdTableCmd(table, "match", TVU_DB_Match_Cmd, "TVU_DB_Match_Cmd", -1, 0, nullptr);
  Add_SimCmdTableCmd(table, "splat", TVU_DB_Splat_Cmd, "TVU_DB_Splat_Cmd", -1, 0, nullptr);
  Add_SimCmdTableCmd(table, "tcurs", TVU_DB_TCurs_Cmd, "TVU_DB_TCurs_Cmd", -1, 0, nullptr);
  Add_SimCmdTableCmd(table, "time", TVU_DB_Time_Cmd, "TVU_DB_Time_Cmd", -1, 0, nullptr);
  // A nested table is registered through its builder function, not as a finished table. The
  // builder has to be declared earlier, which is why the tables stand innermost first.
  Add_SimCmdTableSubTable(table, "test", nullptr, "NULL", TVU_DB_Test_CmdTable, 0, nullptr);
  return table;
}

SimCmdTable* TVU_Map_CmdTable(const char* name) {
  SimCmdTable* table = Init_SimCmdTable(name);
  Add_SimCmdTableCmd(table, "show", TVU_Map_Show_Cmd, "TVU_Map_Show_Cmd", -1, 0, nullptr);
  Add_SimCmdTableCmd(table, "def", TVU_Map_Define_Cmd, "TVU_Map_Define_Cmd", -1, 0, nullptr);
  Add_SimCmdTableCmd(table, "undef", TVU_Map_UnDefine_Cmd, "TVU_Map_UnDefine_Cmd", -1, 0, nullptr);
  Add_SimCmdTableCmd(table, "call", TVU_Map_Call_Cmd, "TVU_Map_Call_Cmd", -1, 0, nullptr);
  return table;
}

}  // namespace

// External linkage sets this builder apart from the others, which stay in the unnamed namespace
// and are reached through it.
SimCmdTable* TVU_CmdTable(const char* name) {
  SimCmdTable* table = Init_SimCmdTable(name);
  Add_SimCmdTableSubTable(table, "db", nullptr, "NULL", TVU_DB_CmdTable, 0, nullptr);
  Add_SimCmdTableSubTable(table, "map", nullptr, "NULL", TVU_Map_CmdTable, 0, nullptr);
  Add_SimCmdTableCmd(table, "track", TVU_Track_Cmd, "TVU_Track_Cmd", -1, 0, nullptr);
  return table;
}

int tvu_handle_cmd(ClientData handle, Tcl_Interp* interp, int argc, const char* argv[]) {
  SimCmdArgs args;
  SimCmdArgs_Set(&args, argc, argv);
  Message_FlushRepeats();
  // The cast only carries the handle through the dispatcher's selection parameter, and HandleOf
  // undoes it in the handlers. The pointer must not be followed as a selection record on the way.
  // Every nonzero status becomes TCL_ERROR, so Tcl codes such as break or continue do not pass
  // through.
  return SimCmdDispatch(SimCmd_TvuTable, &args, static_cast<SimCmdSelection*>(handle), interp, argc, argv) != 0
             ? TCL_ERROR
             : TCL_OK;
}

int tvu_cmd(ClientData, Tcl_Interp* interp, int argc, const char* argv[]) {
  if (argc < 2) {
    TVU_AppendResult(interp, "%s: Usage '%s' {list|on|off|<obj handle>}", argv[0], argv[0]);
    return TCL_ERROR;
  }
  // A single word is either "list" or a boolean. The comparison with "list" comes first, because
  // the boolean reader would refuse that word.
  if (argc == 2) {
    if (Str_Equal(argv[1], "list")) {
      Tcl_SetObjResult(interp, TVU_Manager_Node_List());
      return TCL_OK;
    }
    int on = 0;
    if (!ReadBool(interp, argv[1], &on)) {
      TVU_AppendResult(interp, "%s: Expecting boolean or 'list' when given single argument", argv[0]);
      return TCL_ERROR;
    }
    TVU_Enable_All(on);
    return TCL_OK;
  }
  Tcl_CmdInfo info;
  // A command that already exists keeps its binding, and argv[1] is then not used. Repeating the
  // same call therefore creates no second handle.
  if (Tcl_GetCommandInfo(interp, argv[2], &info) == 0) {
    // The name is passed as an argument of "%s" because the tracker expects a format; a percent
    // sign typed by the user stays plain text.
    TVU_Handle handle = TVU_New_Handle("%s", argv[1]);
    // The handle travels as client data and returns as the first argument of tvu_handle_cmd. With
    // no delete procedure, removing the Tcl command does not touch the handle.
    Tcl_CreateCommand(interp, argv[2], tvu_handle_cmd, handle, nullptr);
  }
  // The command name is the result in both cases, so a script can use it directly. The cast gives
  // the ending null pointer type, since a bare 0 would pass through the variable arguments as an
  // int.
  Tcl_AppendResult(interp, argv[2], static_cast<char*>(nullptr));
  return TCL_OK;
}
