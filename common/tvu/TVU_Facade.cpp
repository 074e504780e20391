/*
 * Gives callers plain functions over the tracker: each call turns its opaque handle into a
 * Manager::Node and works on that node's database or location tree. Reports are dropped unless the
 * handle is enabled and the transaction id valid, whereas queries, cursor moves and location
 * actions never look at the enabled flag. Reports reach the time queries only once their track has
 * closed. The cursor functions share one cursor per handle, kept inside the interval list, so a
 * move made by one caller is seen by the next.
 */
#include <cstdarg>
#include <cstdio>
#include <iostream>

#include "common/tvu/TVU_Manager.h"
#include "common/tvu/tvu.h"
#include "common/tvu/tvu_check.h"

#define TVU_FACADE_SOURCE "common/tvu/TVU_Facade"

namespace {

std::string FormatName(const char* fmt, va_list args) {
  // The buffer keeps at most 255 characters and cuts the rest, so two handle names that agree that
  // far give the same handle. Track info is cut at the same length.
  char name[256];
  std::vsnprintf(name, sizeof name, fmt, args);
  return name;
}

TVU::Manager::Node* AsNode(TVU_Handle handle) { return static_cast<TVU::Manager::Node*>(handle); }

TVU::TransDBase& Database(TVU_Handle handle) {
  TVU::Manager::Node* n = AsNode(handle);
  TVU_CHECK(TVU_FACADE_SOURCE, n != 0);
  return n->database;
}

// Stands for "no node" with 0, which a caller cannot tell from a node recorded at time 0.
uint64_t KeyOf(const TVU::ISL::Node* node) { return node != nullptr ? node->Key() : 0; }

// The node of a location, without making anything.
TVU::Map* FindLocation(TVU_Handle handle, uint32_t count, const char** hops) {
  TVU::Manager::Node* n = AsNode(handle);
  TVU_CHECK(TVU_FACADE_SOURCE, n != 0);
  return n->root.Lookup(TVU::Map::Descriptor(count, hops), 0);
}

// Gives null in three cases alike: no node for the hops, a node without a record, or a record
// without an action.
TVU::Action* ActionAt(TVU_Handle handle, uint32_t count, const char** hops) {
  TVU::Map* node = FindLocation(handle, count, hops);
  if (node == nullptr || node->GetLocation() == nullptr) return nullptr;
  return node->GetLocation()->GetAction();
}

}  // namespace

TVU_Handle TVU_New_Handle(const char* fmt, ...) {
  TVU_CHECK(TVU_FACADE_SOURCE, fmt != 0);
  va_list args;
  va_start(args, fmt);
  std::string name = FormatName(fmt, args);
  va_end(args);
  // Add hands back the existing handle when the name is taken, so asking twice is harmless and
  // keeps the enabled state.
  return TVU::Manager::Instance().Add(name);
}

TVU_Handle TVU_Lookup_Handle(const char* fmt, ...) {
  TVU_CHECK(TVU_FACADE_SOURCE, fmt != 0);
  va_list args;
  va_start(args, fmt);
  std::string name = FormatName(fmt, args);
  va_end(args);
  return TVU::Manager::Instance().Lookup(name);
}

int TVU_IsEnabled(TVU_Handle handle) {
  TVU::Manager::Node* node = AsNode(handle);
  TVU_CHECK(TVU_FACADE_SOURCE, node != 0);
  return node->enabled;
}

void TVU_Enable(TVU_Handle handle, int on) {
  TVU::Manager::Node* node = AsNode(handle);
  TVU_CHECK(TVU_FACADE_SOURCE, node != 0);
  node->enabled = on != 0 ? 1 : 0;
}

uint32_t TVU_Handle_To_Index(TVU_Handle handle) {
  TVU::Manager::Node* node = AsNode(handle);
  TVU_CHECK(TVU_FACADE_SOURCE, node != 0);
  return node->index;
}

TVU_Handle TVU_Index_To_Handle(uint32_t index) { return TVU::Manager::Instance().At(index); }

// Looks the address up in the registry without dereferencing it, so a pointer that never was a
// handle can be asked about.
int TVU_Is_Handle(TVU_Handle handle) {
  if (handle == nullptr) return 0;
  return TVU::Manager::Instance().Known(handle) ? 1 : 0;
}

void TVU_Enable_All(int on) { TVU::Manager::Instance().EnableAll(on != 0); }

// Names come in index order, because the registry only appends. The list is a new Tcl object with
// no references yet, so the caller takes charge of it.
Tcl_Obj* TVU_Manager_Node_List() {
  Tcl_Obj* list = Tcl_NewListObj(0, nullptr);
  for (const TVU::Manager::Node* i : TVU::Manager::Instance().Nodes()) {
    TVU_CHECK(TVU_FACADE_SOURCE, i != 0);
    Tcl_ListObjAppendElement(nullptr, list,
                             Tcl_NewStringObj(i->name.data(), static_cast<int>(i->name.size())));
  }
  return list;
}

// ---- reports ----

void TVU_Track(TVU_Handle handle, const TRID* id, uint64_t when, const char* text, const char* hop, ...) {
  // The hops are read until a null pointer, so each call must end its arguments with a null of
  // type const char*; a bare 0 may be passed with another width. The enabled and id tests come
  // before the hops are read, so a dropped report adds no location to the tree.
  TVU::Manager::Node* node = AsNode(handle);
  TVU_CHECK(TVU_FACADE_SOURCE, node != 0);
  TVU_CHECK(TVU_FACADE_SOURCE, id != 0);
  if (!node->enabled || !TRID_IsValid(id)) return;
  TVU::Map::Descriptor desc;
  va_list args;
  va_start(args, hop);
  for (const char* h = hop; h != nullptr; h = va_arg(args, const char*)) desc.Add_Hop(h);
  va_end(args);
  // Finds the node for the hops or makes it. The track keeps this node's address, so the node must
  // outlive the database's tracks.
  TVU::Map* where = node->root.LookupAdd(desc, 0, nullptr);
  TVU::Map::Location* loc = where->GetLocation();
  TVU_CHECK(TVU_FACADE_SOURCE, loc != 0);
  node->database.Track(*id, when, *where, text);
}

void TVU_Track_Info(TVU_Handle handle, const TRID* id, const char* fmt, ...) {
  TVU::Manager::Node* node = AsNode(handle);
  TVU_CHECK(TVU_FACADE_SOURCE, node != 0);
  TVU_CHECK(TVU_FACADE_SOURCE, id != 0);
  TVU_CHECK(TVU_FACADE_SOURCE, fmt != 0);
  // Tested before the formatting, so a disabled handle does not pay for building the text.
  if (!node->enabled || !TRID_IsValid(id)) return;
  va_list args;
  va_start(args, fmt);
  std::string info = FormatName(fmt, args);
  va_end(args);
  node->database.Info(*id, info.c_str());
}

void TVU_Track_Retire(TVU_Handle handle, const TRID* id, uint64_t when) {
  TVU::Manager::Node* node = AsNode(handle);
  TVU_CHECK(TVU_FACADE_SOURCE, node != 0);
  TVU_CHECK(TVU_FACADE_SOURCE, id != 0);
  if (!node->enabled || !TRID_IsValid(id)) return;
  node->database.Retire(*id, when);
}

// ---- times and the cursor ----

uint64_t TVU_TransDBase_FirstTime(TVU_Handle handle) { return Database(handle).Isl().MinKey(); }

uint64_t TVU_TransDBase_LastTime(TVU_Handle handle) { return Database(handle).Isl().MaxKey(); }

uint64_t TVU_TransDBase_NearestTime(TVU_Handle handle, uint64_t when) {
  // Yields 0 when the list offers no nearest node.
  return KeyOf(Database(handle).Isl().NearestNode(when));
}

uint64_t TVU_TransDBase_CursorTime(TVU_Handle handle) { return KeyOf(Database(handle).Isl().Cursor()); }

uint64_t TVU_TransDBase_SetCursorTime(TVU_Handle handle, uint64_t when) {
  TVU::ISL& isl = Database(handle).Isl();
  // A reference to the list's own cursor pointer, so the assignments below move the shared cursor
  // and not a local copy.
  TVU::ISL::Node*& cursor = isl.Cursor();
  isl.NextKey(cursor, when);
  if (cursor != nullptr) return cursor->Key();
  // Reached when NextKey left no cursor. With keys from 10 to 20, a time of 5 then selects the
  // first node and returns 10, while 25 falls through to the last node and returns 20.
  if (when < isl.MinKey()) {
    cursor = isl.FirstNode();
    return KeyOf(cursor);
  }
  // A time within the recorded range that still has no node reports 0 and leaves the cursor unset.
  if (when <= isl.MaxKey()) return 0;
  cursor = isl.LastNode();
  return KeyOf(cursor);
}

uint64_t TVU_TransDBase_NextCursorTime(TVU_Handle handle) {
  TVU::ISL::Node*& cursor = Database(handle).Isl().Cursor();
  if (cursor == nullptr) return 0;
  // At the last node the cursor stays put and its time is returned again, so a caller stepping
  // forward recognises the end by a repeated time. Level 0 is the skip list's full chain, so no
  // node is passed over.
  if (cursor->Next(0) != nullptr) cursor = cursor->Next(0);
  return cursor->Key();
}

uint64_t TVU_TransDBase_PrevCursorTime(TVU_Handle handle) {
  TVU::ISL::Node*& cursor = Database(handle).Isl().Cursor();
  if (cursor == nullptr) return 0;
  if (cursor->Prev() != nullptr) cursor = cursor->Prev();
  return cursor->Key();
}

// ---- queries and actions over the records ----

Tcl_Obj* TVU_TransDBase_Query(TVU_Handle handle, uint64_t when) { return Database(handle).Query(when); }

int TVU_TransDBase_Invoke(TVU_Handle handle, uint64_t when) { return Database(handle).Invoke(when); }

Tcl_Obj* TVU_TransDBase_MatchList(TVU_Handle handle, Tcl_Interp* interp, uint64_t beg, uint64_t end,
                                  const char* pattern, uint32_t limit) {
  return Database(handle).MatchList(interp, beg, end, pattern, limit);
}

int TVU_TransDBase_MatchInvoke(TVU_Handle handle, Tcl_Interp* interp, uint64_t beg, uint64_t end,
                               const char* pattern, const char* action) {
  TVU::TransDBase& db = Database(handle);
  // Lives only for this call; MatchInvoke borrows its address and must not keep it.
  TVU::Action act(interp, action);
  return db.MatchInvoke(interp, beg, end, pattern, &act);
}

void TVU_TransDBase_Show(TVU_Handle handle) { std::cout << Database(handle) << std::flush; }

// Prints what a short scripted transaction left behind. The handle must be enabled beforehand, or
// its reports are dropped. The report at 3 names another location than the one at 1, so the first
// track closes as 1..2.
void TVU_TransDBase_UnitTest(TVU_Handle hand) {
  TVU_CHECK(TVU_FACADE_SOURCE, hand != 0);
  TRID id;
  TRID_Initialize(&id, "T0");
  TVU_Track_Info(hand, &id, "T0");
  TVU_Track(hand, &id, 1, "T:T0", "W:T0", static_cast<const char*>(nullptr));
  TVU_Track(hand, &id, 3, "T:T1", "W:T1", static_cast<const char*>(nullptr));
  // Marked before the last report, so that this report also closes its track at 4 and retires the
  // transaction.
  TRID_SetDone(&id, 1);
  TVU_Track(hand, &id, 4, "T:T2", "W:T2", static_cast<const char*>(nullptr));
  const TVU::TransDBase& db = AsNode(hand)->database;
  for (uint64_t when : {5, 4, 3, 2, 1, 0}) db.Print(std::cout, when);
  std::cout << std::endl;
  for (uint64_t when : {5, 0, 4, 1, 3, 2}) db.Print(std::cout, when);
}

// ---- location actions ----

void TVU_Map_Define(TVU_Handle handle, Tcl_Interp* interp, uint32_t count, const char** hops,
                    const char* action) {
  TVU::Manager::Node* n = AsNode(handle);
  TVU_CHECK(TVU_FACADE_SOURCE, n != 0);
  TVU::Map::Descriptor desc(count, hops);
  TVU::Map::Location* fresh = new TVU::Map::Location(desc, new TVU::Action(interp, action));
  TVU::Map* curr_map = n->root.LookupAdd(desc, 0, fresh);
  TVU_CHECK(TVU_FACADE_SOURCE, curr_map != 0);
  // The pointer comparison tells whether the tree took the offered record. If the node holds a
  // different one, the offer is still owned here; its action is deleted first because it is
  // reached through the record.
  if (curr_map->GetLocation() != fresh) {
    delete fresh->GetAction();
    delete fresh;
  }
}

const char* TVU_Map_Lookup_Action(TVU_Handle handle, uint32_t count, const char** hops) {
  // Holds the returned text, so the pointer is good only until the next call that finds an action,
  // on whichever handle. Callers that need it longer must copy it.
  static std::string text;
  TVU::Action* action = ActionAt(handle, count, hops);
  if (action == nullptr) return nullptr;
  text = action->Text();
  return text.c_str();
}

void TVU_Map_Remove_Action(TVU_Handle handle, uint32_t count, const char** hops) {
  TVU::Map* node = FindLocation(handle, count, hops);
  if (node == nullptr || node->GetLocation() == nullptr) return;
  delete node->GetLocation()->GetAction();
  // Clears the pointer so that later lookups do not reach the deleted action. The record itself
  // stays, since tracks read their hop path from it.
  node->GetLocation()->SetAction(nullptr);
}

int TVU_Map_Call_Action(TVU_Handle handle, uint32_t count, const char** hops, const char* id,
                        const char* info, const char* text) {
  TVU::Action* action = ActionAt(handle, count, hops);
  // A location without an action gives 0, the same as an action that succeeded. Only this
  // location's action is run, at time 0; the parents are not climbed as they are in
  // TransDBase::Invoke.
  if (action == nullptr) return 0;
  return action->Call(0, id, info, text);
}

void TVU_Map_Show(TVU_Handle handle) {
  TVU::Manager::Node* n = AsNode(handle);
  TVU_CHECK(TVU_FACADE_SOURCE, n != 0);
  std::cout << n->root << std::flush;
}
