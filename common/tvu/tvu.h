// The transaction tracker's handles, reached through untyped pointers. A
// handle argument must come from TVU_New_Handle or TVU_Lookup_Handle.
#pragma once

#include <cstdint>

#include <tcl.h>

#include "tools/trans_id/trans_id.h"

typedef void* TVU_Handle;
// The name is formatted printf-style (at most 255 characters).
TVU_Handle TVU_New_Handle(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
TVU_Handle TVU_Lookup_Handle(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
int TVU_IsEnabled(TVU_Handle handle);
void TVU_Enable(TVU_Handle handle, int on);
uint32_t TVU_Handle_To_Index(TVU_Handle handle);
TVU_Handle TVU_Index_To_Handle(uint32_t index);
int TVU_Is_Handle(TVU_Handle handle);
void TVU_Enable_All(int on);
// A new list of every handle's name in creation order.
Tcl_Obj* TVU_Manager_Node_List();

// Reports of a producer, ignored while the handle is disabled and for an
// invalid id. The location follows the text as hop names ended by a null
// pointer (a null first hop is the root); no argument is a format.
void TVU_Track(TVU_Handle handle, const TRID* id, uint64_t when, const char* text, const char* hop, ...);
void TVU_Track_Info(TVU_Handle handle, const TRID* id, const char* fmt, ...)
    __attribute__((format(printf, 3, 4)));
void TVU_Track_Retire(TVU_Handle handle, const TRID* id, uint64_t when);

// Recorded times: the first and last (0 while none), the nearest to a time
// (a tie goes to the later one) and the time cursor with its steps.
uint64_t TVU_TransDBase_FirstTime(TVU_Handle handle);
uint64_t TVU_TransDBase_LastTime(TVU_Handle handle);
uint64_t TVU_TransDBase_NearestTime(TVU_Handle handle, uint64_t when);
uint64_t TVU_TransDBase_CursorTime(TVU_Handle handle);
uint64_t TVU_TransDBase_SetCursorTime(TVU_Handle handle, uint64_t when);
uint64_t TVU_TransDBase_NextCursorTime(TVU_Handle handle);
uint64_t TVU_TransDBase_PrevCursorTime(TVU_Handle handle);
// {info location text} of every closed track holding the time.
Tcl_Obj* TVU_TransDBase_Query(TVU_Handle handle, uint64_t when);
int TVU_TransDBase_Invoke(TVU_Handle handle, uint64_t when);
Tcl_Obj* TVU_TransDBase_MatchList(TVU_Handle handle, Tcl_Interp* interp, uint64_t beg, uint64_t end,
                                  const char* pattern, uint32_t limit);
int TVU_TransDBase_MatchInvoke(TVU_Handle handle, Tcl_Interp* interp, uint64_t beg, uint64_t end,
                               const char* pattern, const char* action);
// Both print to standard output.
void TVU_TransDBase_Show(TVU_Handle handle);
void TVU_TransDBase_UnitTest(TVU_Handle handle);

// Location actions; a location is count hop names (0: the root).
void TVU_Map_Define(TVU_Handle handle, Tcl_Interp* interp, uint32_t count, const char** hops,
                    const char* action);
// The action's text as it stands, or null; valid until the next call.
const char* TVU_Map_Lookup_Action(TVU_Handle handle, uint32_t count, const char** hops);
void TVU_Map_Remove_Action(TVU_Handle handle, uint32_t count, const char** hops);
int TVU_Map_Call_Action(TVU_Handle handle, uint32_t count, const char** hops, const char* id,
                        const char* info, const char* text);
void TVU_Map_Show(TVU_Handle handle);
