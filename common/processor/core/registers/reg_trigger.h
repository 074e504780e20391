// Register triggers: Tcl procedures bound to reads or writes of one
// architected register of one thread. A read trigger runs on every read; a
// write trigger runs when the written value changes in chosen bits (a change
// trigger) or matches a value under a mask (a match trigger). The records
// hang off the register's slot; the register paths fire them (reg_override.h)
// and test only whether the enabled lists are empty.
#pragma once

#include <cstdarg>
#include <cstdint>

#include <tcl.h>

#include "common/utils/sim_error.h"  // PELL_PRINTF

struct SimCmdTable;
struct SimCmdSelection;
struct ProcessorState;

// Bytes of a register name and of a procedure name, terminator included.
constexpr int REG_TRIGGER_NAME_LEN = 64;
constexpr int REG_TRIGGER_PROC_LEN = 256;

// A list node (tag "Reg_Trigger_Node"). In an "all" list a node whose
// payload is none is a free slot that the next definition reuses, so
// trigger numbers stay stable; the enabled lists hold their own nodes
// pointing at the same payloads.
struct Reg_Trigger_Node {
  void* payload;
  Reg_Trigger_Node* next;
  Reg_Trigger_Node* previous;
};

struct Reg_Trigger_List {
  Reg_Trigger_Node* head;
  Reg_Trigger_Node* tail;
  int32_t count;
};

// Read trigger payload (tag "Reg_Trigger_Read").
struct Reg_Trigger_ReadPayload {
  char procedure[REG_TRIGGER_PROC_LEN];
};

// Write trigger payload (tag "Reg_Trigger_Write"): a change trigger has a
// match mask of 0 (a plain write trigger: change mask all ones); a match
// trigger has a change mask of 0.
struct Reg_Trigger_WritePayload {
  uint64_t change_mask;
  uint64_t match_mask;
  uint64_t match_value;
  char procedure[REG_TRIGGER_PROC_LEN];
};

// The trigger record of one register (tag "Reg_Trigger_Desc").
struct Reg_Trigger_Desc {
  char name[REG_TRIGGER_NAME_LEN];   // "gpr:%d" or the SPR name
  Reg_Trigger_List read_all;
  Reg_Trigger_List read_enabled;
  Reg_Trigger_List write_all;
  Reg_Trigger_List write_enabled;
};

// Enabled register triggers of all threads together (nodes of the enabled
// lists): while there is none, no register access can run a procedure.
// Each one is an interest of WATCH_REGISTER_TRIGGER in every thread's watch
// word (common/utils/watch.h).
extern int64_t Reg_Triggers_Enabled;

Reg_Trigger_Node* Reg_Trigger_List_Append(Reg_Trigger_List* list);
// Frees the payload (and its enabled node); the slot stays as a free slot.
void Reg_Trigger_List_Delete(Reg_Trigger_List* all, Reg_Trigger_List* enabled, Reg_Trigger_Node* node);
// Frees every node of both lists and every payload; both become empty.
void Reg_Trigger_List_Clear(Reg_Trigger_List* all, Reg_Trigger_List* enabled);
// Enables (on) or disables the node's payload. Enabling drops every
// translation so that no fast path skips the new trigger.
void Enable_Trigger(Reg_Trigger_List* enabled, Reg_Trigger_Node* node, int on);
// Gives the node a read payload when it has none, with the procedure, enabled.
void Reg_Trigger_Read(Reg_Trigger_Desc* record, Reg_Trigger_Node* node, const char* procedure);
void Reg_Trigger_Write_Change(Reg_Trigger_Desc* record, Reg_Trigger_Node* node, const char* procedure,
                              uint64_t change_mask);
void Reg_Trigger_Write_Match(Reg_Trigger_Desc* record, Reg_Trigger_Node* node, const char* procedure,
                             uint64_t mask, uint64_t value);
// A change trigger in the first free write slot; its number.
int Reg_Trigger_Add_Write(Reg_Trigger_Desc* record, const char* register_name, const char* procedure,
                          uint64_t change_mask);
// Frees a record with its triggers.
void Reg_Trigger_Desc_Free(Reg_Trigger_Desc* record);

// The subcommand language of "ppc_trig": argv[first] is the command's own
// name, the words after it the operation. The record is made when the
// register has none. A Tcl status; the text goes to the interpreter's result.
int Reg_Trigger_Subcommand(Tcl_Interp* interp, const char* register_name, Reg_Trigger_Desc** place, int argc,
                           const char* const* argv, int first);
// Parses argv[1] as an integer in [0, count - 1]; 0 on success, 1 on error.
int Reg_Trigger_Parse_Number(Tcl_Interp* interp, const char* kind, int count, int argc, const char* const* argv,
                             int* number);
void Reg_Trigger_List_Read(Tcl_Interp* interp, Reg_Trigger_Desc* record);
void Reg_Trigger_List_Write(Tcl_Interp* interp, Reg_Trigger_Desc* record);

// printf-style append to the interpreter's result.
void Tcl_AppendResultf(Tcl_Interp* interp, const char* format, ...) PELL_PRINTF(2, 3);

// Fires a thread event ("THREAD_RUN", "THREAD_STALL") when a procedure is
// bound to it; the evaluation's status, else 0.
int Thread_Fire_Trigger(const char* event, const char* format, ...) PELL_PRINTF(2, 3);

// A TLB or ERAT trigger record.
struct TLB_Trigger_t {
  char procedure[REG_TRIGGER_PROC_LEN];
  int32_t enabled;
};
int TLB_Trigger_Enable_Cb(Tcl_Interp* interp, TLB_Trigger_t* trigger);
int TLB_Trigger_Disable_Cb(Tcl_Interp* interp, TLB_Trigger_t* trigger);
