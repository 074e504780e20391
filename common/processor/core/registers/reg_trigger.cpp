// Register triggers: the records, their lists and the subcommand language
// of "ppc_trig" that creates, lists, enables, disables and deletes them.
#include "common/processor/core/registers/reg_trigger.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/machines/machine/generic_machine.h"
#include "common/processor/core/mcm.h"
#include "common/processor/core/processor.h"
#include "common/processor/core/processor_hooks.h"
#include "common/tcl/core/sim_cmd_table.h"
#include "common/tcl/core/triggers.h"
#include "common/utils/tracked_alloc.h"
#include "common/utils/watch.h"

namespace {

using ull = unsigned long long;

// Copies at most size - 1 characters and always terminates: a name given
// from Tcl may be as long as the buffer itself.
void Copy_Name(char* destination, size_t size, const char* source) {
  std::snprintf(destination, size, "%s", source ? source : "");
}

// Counts from 0 and gives null past the end. A negative n gives the head, so range checks belong
// to the caller.
Reg_Trigger_Node* Node_At(Reg_Trigger_List* list, int n) {
  Reg_Trigger_Node* node = list->head;
  for (int i = 0; node && i < n; ++i) node = node->next;
  return node;
}

// Payload identity ties the two kinds of list together: an enabled list has nodes of its own, but
// each points to the same payload as the trigger's slot in the "all" list. Callers pass a non-null
// payload.
Reg_Trigger_Node* Find_Payload(Reg_Trigger_List* list, const void* payload) {
  for (Reg_Trigger_Node* node = list->head; node; node = node->next)
    if (node->payload == payload) return node;
  return nullptr;
}

// Frees the node but not its payload, which the other list may still use. The node is gone
// afterwards, so a loop that unlinks must restart from the head instead of following node->next.
void Unlink(Reg_Trigger_List* list, Reg_Trigger_Node* node) {
  if (node->previous)
    node->previous->next = node->next;
  else
    list->head = node->next;
  if (node->next)
    node->next->previous = node->previous;
  else
    list->tail = node->previous;
  --list->count;
  Tracked_Free(node, __FILE__, __LINE__);
}

// The first free slot of an "all" list, or a new one; its number.
Reg_Trigger_Node* Free_Slot(Reg_Trigger_List* list, int* number) {
  // A trigger's number is its position in the list, and a deleted trigger leaves its slot behind
  // with a null payload. With slots 0 to 2 and slot 1 deleted, the next trigger gets number 1;
  // with none free it gets 3.
  int n = 0;
  for (Reg_Trigger_Node* node = list->head; node; node = node->next, ++n) {
    if (!node->payload) {
      *number = n;
      return node;
    }
  }
  *number = list->count;
  // The count was read before the append, so it equals the index of the new node. The result is
  // null when the allocation fails.
  return Reg_Trigger_List_Append(list);
}

// Needed after a trigger leaves an enabled list. It walks each mcm of each machine, so callers
// that remove several triggers call it once at the end.
void Drop_Translations_For_Disable() {
  for (GenericMachine* m = Machine_List; m; m = m->next)
    for (int i = 0; i < m->mcm_count; ++i)
      if (m->mcms && m->mcms[i]) Processor_Hooks.turbo.drop_flagged_frames(m->mcms[i]);
}

Reg_Trigger_Desc* Record_For(Reg_Trigger_Desc** place, const char* register_name) {
  // The record is created on first use, even by a command that merely lists. The name is copied at
  // creation and an existing record keeps the one it has.
  if (!*place) {
    auto* record = static_cast<Reg_Trigger_Desc*>(
        Tracked_Calloc(sizeof(Reg_Trigger_Desc), sizeof(Reg_Trigger_Desc), "Reg_Trigger_Desc", __FILE__, __LINE__));
    if (!record) return nullptr;
    Copy_Name(record->name, sizeof record->name, register_name);
    *place = record;
  }
  return *place;
}

// Keyword tests: the first letter alone, without regard to case.
bool Is(const char* word, char letter) { return word && std::tolower(static_cast<unsigned char>(word[0])) == letter; }

// "C integer syntax" (decimal, 0x hex, 0 octal), the whole word.
bool Parse_C_Integer(const char* text, uint64_t* value) {
  if (!text || !*text) return false;
  // strtoll and strtoull report overflow through errno and never clear it, so a leftover error
  // would reject a good number.
  errno = 0;
  char* end = nullptr;
  const char* p = text;
  while (std::isspace(static_cast<unsigned char>(*p))) ++p;
  // Negative input takes the signed path, so "-1" becomes a mask of all ones while a number below
  // the 64-bit signed minimum is refused.
  if (*p == '-') {
    long long v = std::strtoll(p, &end, 0);
    if (errno || !end || *end) return false;
    *value = static_cast<uint64_t>(v);
    return true;
  }
  unsigned long long v = std::strtoull(p, &end, 0);
  // The conversion must stop at the terminator: "12x" stops at the x and fails. The output is not
  // written on failure, so callers keep their defaults.
  if (errno || !end || *end) return false;
  *value = v;
  return true;
}

// There is no enabled flag in the payload; being on the enabled list is the state itself.
const char* Status(Reg_Trigger_List* enabled, const void* payload) {
  return Find_Payload(enabled, payload) ? "enabled" : "disabled";
}

void List_Read_Slot(Tcl_Interp* interp, Reg_Trigger_Desc* record, int n, Reg_Trigger_Node* node) {
  auto* payload = static_cast<Reg_Trigger_ReadPayload*>(node->payload);
  if (!payload)
    Tcl_AppendResultf(interp, "[%d]: (READ) unassigned\n", n);
  else
    Tcl_AppendResultf(interp, "[%d]: (READ) proc '%s', status %s\n", n, payload->procedure,
                      Status(&record->read_enabled, payload));
}

void List_Write_Slot(Tcl_Interp* interp, Reg_Trigger_Desc* record, int n, Reg_Trigger_Node* node) {
  auto* payload = static_cast<Reg_Trigger_WritePayload*>(node->payload);
  if (!payload) {
    Tcl_AppendResultf(interp, "[%d]: (WRITE) unassigned\n", n);
    return;
  }
  const char* status = Status(&record->write_enabled, payload);
  // The trigger kind is not stored but read from change_mask: all ones is a write trigger, 0 a
  // match trigger, anything else a change trigger. A "change" trigger defined without a mask is
  // therefore listed as WRITE.
  if (payload->change_mask == ~0ull)
    Tcl_AppendResultf(interp, "[%d]: (WRITE) proc '%s', status %s\n", n, payload->procedure, status);
  else if (payload->change_mask == 0)
    Tcl_AppendResultf(interp, "[%d]: (MATCH) proc '%s', value 0x%016llX mask 0x%016llX, status %s\n", n,
                      payload->procedure, static_cast<ull>(payload->match_value),
                      static_cast<ull>(payload->match_mask), status);
  else
    Tcl_AppendResultf(interp, "[%d]: (CHANGE) proc '%s', mask 0x%016llX, status %s\n", n, payload->procedure,
                      static_cast<ull>(payload->change_mask), status);
}

// Which lists an operation concerns.
struct Which {
  bool read;
  bool write;
  // Decides how strict an operation with an id is: a missing trigger is an error if its list was
  // named, and is passed over if both lists were implied.
  bool named;  // "read" or "write" was given
};

// The optional "read"/"write" word after enable, disable and list; another
// word selects nothing.
Which Which_Lists(const char* word) {
  if (!word) return {true, true, false};
  if (Is(word, 'r')) return {true, false, true};
  if (Is(word, 'w')) return {false, true, true};
  return {false, false, false};
}

// Returns TCL_ERROR so that callers can report and leave in one statement. The count is the number
// of slots, unassigned ones included.
int Bad_Number(Tcl_Interp* interp, const char* cmd, const char* reg, int id, const char* op, const char* kind,
               int count) {
  Tcl_AppendResultf(interp, "?%s: %s id %d %s -- bad trigger number (%d %s triggers defined)?", cmd, reg, id, op,
                    count, kind);
  return TCL_ERROR;
}

}  // namespace

// ---------------------------------------------------------------------------
// Lists.

int64_t Reg_Triggers_Enabled = 0;

namespace {
// Takes a node off an enabled list, keeping the total.
void Unlink_Enabled(Reg_Trigger_List* enabled, Reg_Trigger_Node* node) {
  // The list, the global total and the watch interest must move together; this undoes the two
  // increments made in Enable_Trigger. Nodes of an enabled list should leave it through here and
  // not through Unlink alone.
  Unlink(enabled, node);
  --Reg_Triggers_Enabled;
  Watch_Interest(WATCH_EVERY_THREAD, WATCH_REGISTER_TRIGGER, -1);
}
}  // namespace

Reg_Trigger_Node* Reg_Trigger_List_Append(Reg_Trigger_List* list) {
  auto* node = static_cast<Reg_Trigger_Node*>(
      Tracked_Calloc(sizeof(Reg_Trigger_Node), sizeof(Reg_Trigger_Node), "Reg_Trigger_Node", __FILE__, __LINE__));
  // A failed allocation leaves the list as it was. On success the zeroed node already has a null
  // next, as a tail needs, and a null payload, which marks it unassigned.
  if (!node) return nullptr;
  node->previous = list->tail;
  if (list->tail)
    list->tail->next = node;
  else
    list->head = node;
  list->tail = node;
  ++list->count;
  return node;
}

// Empties the slot but keeps its node, so that the triggers behind it keep their numbers and
// Free_Slot can hand the slot out again. Deleting an unassigned slot does nothing.
void Reg_Trigger_List_Delete(Reg_Trigger_List* all, Reg_Trigger_List* enabled, Reg_Trigger_Node* node) {
  if (!node || !node->payload) return;
  // The enabled entry has to go before the payload is freed, or it would be left pointing at freed
  // memory.
  if (Reg_Trigger_Node* e = Find_Payload(enabled, node->payload)) {
    Unlink_Enabled(enabled, e);
    Drop_Translations_For_Disable();
  }
  Tracked_Free(node->payload, __FILE__, __LINE__);
  node->payload = nullptr;
  (void)all;
}

void Reg_Trigger_List_Clear(Reg_Trigger_List* all, Reg_Trigger_List* enabled) {
  // Noted now because the loop below brings the count to 0, and the translations are dropped once
  // at the end instead of once per trigger.
  const bool had_enabled = enabled->count > 0;
  while (enabled->head) Unlink_Enabled(enabled, enabled->head);
  // Unlike Reg_Trigger_List_Delete this removes the nodes too, so numbering starts again at 0.
  // Unlink moves the head on, which ends the loop.
  while (Reg_Trigger_Node* node = all->head) {
    if (node->payload) Tracked_Free(node->payload, __FILE__, __LINE__);
    node->payload = nullptr;
    Unlink(all, node);
  }
  if (had_enabled) Drop_Translations_For_Disable();
}

void Enable_Trigger(Reg_Trigger_List* enabled, Reg_Trigger_Node* node, int on) {
  // Unassigned slots are ignored, which lets callers run over a whole "all" list without testing
  // each node.
  if (!node || !node->payload) return;
  Reg_Trigger_Node* present = Find_Payload(enabled, node->payload);
  if (on) {
    // Enabling twice must not add a second entry, since the total and the watch interest would
    // then count the trigger double.
    if (present) return;
    Reg_Trigger_Node* e = Reg_Trigger_List_Append(enabled);
    // Without memory the trigger stays disabled, and the counters are still untouched at this
    // point.
    if (!e) return;
    e->payload = node->payload;
    ++Reg_Triggers_Enabled;
    Watch_Interest(WATCH_EVERY_THREAD, WATCH_REGISTER_TRIGGER, 1);
    // No fast path may skip the new trigger.
    Processor_Hooks.ea_map.zap("Enable_Trigger", __FILE__, __LINE__);
  } else if (present) {
    Unlink_Enabled(enabled, present);
    Drop_Translations_For_Disable();
  }
}

// Defines or redefines a slot. An existing payload is reused at the same address, so an entry on
// the enabled list stays valid and simply sees the new procedure. Defining also enables, even if
// the trigger had been disabled.
void Reg_Trigger_Read(Reg_Trigger_Desc* record, Reg_Trigger_Node* node, const char* procedure) {
  if (!record || !node) return;
  if (!node->payload)
    node->payload = Tracked_Calloc(sizeof(Reg_Trigger_ReadPayload), sizeof(Reg_Trigger_ReadPayload),
                                   "Reg_Trigger_Read", __FILE__, __LINE__);
  auto* payload = static_cast<Reg_Trigger_ReadPayload*>(node->payload);
  if (!payload) return;
  Copy_Name(payload->procedure, sizeof payload->procedure, procedure);
  Enable_Trigger(&record->read_enabled, node, 1);
}

namespace {
void Write_Payload(Reg_Trigger_Desc* record, Reg_Trigger_Node* node, const char* procedure, uint64_t change,
                   uint64_t mask, uint64_t value) {
  if (!record || !node) return;
  if (!node->payload)
    node->payload = Tracked_Calloc(sizeof(Reg_Trigger_WritePayload), sizeof(Reg_Trigger_WritePayload),
                                   "Reg_Trigger_Write", __FILE__, __LINE__);
  auto* payload = static_cast<Reg_Trigger_WritePayload*>(node->payload);
  if (!payload) return;
  // All three values are written each time, so a slot that changes from match to change, or back,
  // keeps nothing of its former kind.
  payload->change_mask = change;
  payload->match_mask = mask;
  payload->match_value = value;
  Copy_Name(payload->procedure, sizeof payload->procedure, procedure);
  Enable_Trigger(&record->write_enabled, node, 1);
}
}  // namespace

void Reg_Trigger_Write_Change(Reg_Trigger_Desc* record, Reg_Trigger_Node* node, const char* procedure,
                              uint64_t change_mask) {
  Write_Payload(record, node, procedure, change_mask, 0, 0);
}

void Reg_Trigger_Write_Match(Reg_Trigger_Desc* record, Reg_Trigger_Node* node, const char* procedure,
                             uint64_t mask, uint64_t value) {
  // A change mask of 0 is what marks the payload as a match trigger.
  Write_Payload(record, node, procedure, 0, mask, value);
}

// Returns the new trigger's number, or -1 without a record or a slot. The register name is filled
// in only while it is still empty.
int Reg_Trigger_Add_Write(Reg_Trigger_Desc* record, const char* register_name, const char* procedure,
                          uint64_t change_mask) {
  if (!record) return -1;
  if (!record->name[0]) Copy_Name(record->name, sizeof record->name, register_name);
  int number = 0;
  Reg_Trigger_Node* node = Free_Slot(&record->write_all, &number);
  if (!node) return -1;
  Reg_Trigger_Write_Change(record, node, procedure, change_mask);
  return number;
}

void Reg_Trigger_Desc_Free(Reg_Trigger_Desc* record) {
  if (!record) return;
  // Clearing the lists first frees the payloads and takes the enabled triggers out of the global
  // total and the watch interest. The caller's pointer to the record is invalid afterwards.
  Reg_Trigger_List_Clear(&record->read_all, &record->read_enabled);
  Reg_Trigger_List_Clear(&record->write_all, &record->write_enabled);
  Tracked_Free(record, __FILE__, __LINE__);
}

// ---------------------------------------------------------------------------
// Listings.

void Reg_Trigger_List_Read(Tcl_Interp* interp, Reg_Trigger_Desc* record) {
  Tcl_AppendResultf(interp, "READ Trigger List (%d entries):\n", record->read_all.count);
  // Unassigned slots are counted and printed too, so the number shown for each entry is the one
  // the "id" word accepts.
  int n = 0;
  for (Reg_Trigger_Node* node = record->read_all.head; node; node = node->next, ++n)
    List_Read_Slot(interp, record, n, node);
}

void Reg_Trigger_List_Write(Tcl_Interp* interp, Reg_Trigger_Desc* record) {
  Tcl_AppendResultf(interp, "WRITE Trigger List (%d entries):\n", record->write_all.count);
  int n = 0;
  for (Reg_Trigger_Node* node = record->write_all.head; node; node = node->next, ++n)
    List_Write_Slot(interp, record, n, node);
}

void Tcl_AppendResultf(Tcl_Interp* interp, const char* format, ...) {
  va_list args;
  va_start(args, format);
  SimCmd_VAppendResult(interp, format, args);
  va_end(args);
}

// Returns 0 on success and 1 on failure, with the message left in the interpreter and *number not
// written.
int Reg_Trigger_Parse_Number(Tcl_Interp* interp, const char* kind, int count, int argc, const char* const* argv,
                             int* number) {
  const char* cmd = argc > 0 && argv[0] ? argv[0] : "";
  if (argc < 2) {
    Tcl_AppendResultf(interp, "?%s: need %s index?", cmd, kind);
    return 1;
  }
  int n = 0;
  // The null interpreter keeps Tcl from adding its own error text, so the message below stands
  // alone.
  if (Tcl_GetInt(nullptr, argv[1], &n) != TCL_OK) {
    Tcl_AppendResultf(interp, "?%s: invalid %s number '%s'?", cmd, kind, argv[1]);
    return 1;
  }
  // With a count of 3 the numbers 0 to 2 pass; with a count of 0 none does.
  if (n < 0 || n >= count) {
    Tcl_AppendResultf(interp, "?%s: %s number %d outside range [0..%d]?", cmd, kind, n, count);
    return 1;
  }
  *number = n;
  return 0;
}

// ---------------------------------------------------------------------------
// The subcommand language.

int Reg_Trigger_Subcommand(Tcl_Interp* interp, const char* register_name, Reg_Trigger_Desc** place, int argc,
                           const char* const* argv, int first) {
  // Carries out one command of the form [id N] [operation] [arguments], beginning after
  // argv[first]. Operations go by their first letter. New read, write, change and match triggers
  // leave their number as the result; a missing operation means list.
  const char* cmd = first < argc && argv[first] ? argv[first] : "";
  const char* reg = register_name ? register_name : "";
  Reg_Trigger_Desc* record = Record_For(place, reg);
  if (!record) return TCL_ERROR;

  int i = first + 1;
  // Gives null past the last argument, so an optional word is tested by its pointer and argv is
  // never read beyond argc.
  auto word = [&](int k) -> const char* { return k < argc ? argv[k] : nullptr; };

  bool has_id = false;
  int id = 0;
  if (word(i) && Is(word(i), 'i')) {
    const char* text = word(i + 1);
    if (!text) {
      Tcl_AppendResultf(interp, "?%s: %s id -- missing trigger number?", cmd, reg);
      return TCL_ERROR;
    }
    uint64_t value = 0;
    if (!Parse_C_Integer(text, &value)) {
      Tcl_AppendResultf(interp, "?%s: %s id %s -- error parsing value '%s'?", cmd, reg, text, text);
      return TCL_ERROR;
    }
    id = static_cast<int>(value);
    // At this point the id need only exist in one of the two lists, because the operation is not
    // known yet. With 3 read slots and 1 write slot, id 2 passes here and is refused later by a
    // write operation.
    if ((id < 0 || id >= record->read_all.count) && (id < 0 || id >= record->write_all.count)) {
      char reads[48], writes[48];
      if (record->read_all.count)
        std::snprintf(reads, sizeof reads, "read:[0..%d]", record->read_all.count);
      else
        std::snprintf(reads, sizeof reads, "no read triggers");
      if (record->write_all.count)
        std::snprintf(writes, sizeof writes, "write:[0..%d]", record->write_all.count);
      else
        std::snprintf(writes, sizeof writes, "no write triggers");
      Tcl_AppendResultf(interp, "?%s: %s id %d -- trigger number is out of range (%s, %s)", cmd, reg, id, reads,
                        writes);
      return TCL_ERROR;
    }
    has_id = true;
    // Steps over "id" and its number, so that the operation is at word(i) with or without an id.
    i += 2;
  }

  const char* op = word(i);
  Reg_Trigger_Node* read_node = has_id ? Node_At(&record->read_all, id) : nullptr;
  Reg_Trigger_Node* write_node = has_id ? Node_At(&record->write_all, id) : nullptr;
  // Taken before any slot is added or removed, so the range checks and messages below describe the
  // lists as the command found them.
  const int read_count = record->read_all.count;
  const int write_count = record->write_all.count;

  // Listing.
  if (!op || Is(op, 'l')) {
    Which which = op ? Which_Lists(word(i + 1)) : Which{true, true, false};
    // Only a list that was asked for by name makes a missing id an error. Otherwise the heading is
    // printed and the entry left out.
    if (has_id && which.named) {
      if (which.read && !(read_node && id < read_count)) return Bad_Number(interp, cmd, reg, id, "list read", "read", read_count);
      if (which.write && !(write_node && id < write_count))
        return Bad_Number(interp, cmd, reg, id, "list write", "write", write_count);
    }
    if (which.read) {
      if (has_id) {
        Tcl_AppendResultf(interp, "READ Trigger List (%d entries):\n", read_count);
        if (read_node) List_Read_Slot(interp, record, id, read_node);
      } else {
        Reg_Trigger_List_Read(interp, record);
      }
    }
    if (which.write) {
      if (has_id) {
        Tcl_AppendResultf(interp, "WRITE Trigger List (%d entries):\n", write_count);
        if (write_node) List_Write_Slot(interp, record, id, write_node);
      } else {
        Reg_Trigger_List_Write(interp, record);
      }
    }
    return TCL_OK;
  }

  // Enable and disable.
  if (Is(op, 'e') || Is(op, 'd')) {
    const bool on = Is(op, 'e');
    const char* op_name = on ? "enable" : "disable";
    Which which = Which_Lists(word(i + 1));
    // With an id, a slot that is missing or unassigned fails only if its list was named. If id 1
    // has a read trigger but no write trigger, "disable" turns the read one off and succeeds,
    // while "disable write" reports a bad number.
    if (has_id) {
      char text[32];
      if (which.read) {
        if (read_node && read_node->payload)
          Enable_Trigger(&record->read_enabled, read_node, on);
        else if (which.named) {
          std::snprintf(text, sizeof text, "%s read", op_name);
          return Bad_Number(interp, cmd, reg, id, text, "read", read_count);
        }
      }
      if (which.write) {
        if (write_node && write_node->payload)
          Enable_Trigger(&record->write_enabled, write_node, on);
        else if (which.named) {
          std::snprintf(text, sizeof text, "%s write", op_name);
          return Bad_Number(interp, cmd, reg, id, text, "write", write_count);
        }
      }
      return TCL_OK;
    }
    if (on) {
      if (which.read)
        for (Reg_Trigger_Node* node = record->read_all.head; node; node = node->next)
          Enable_Trigger(&record->read_enabled, node, 1);
      if (which.write)
        for (Reg_Trigger_Node* node = record->write_all.head; node; node = node->next)
          Enable_Trigger(&record->write_enabled, node, 1);
    } else {
      // Entries are unlinked directly instead of through Enable_Trigger, which would drop the
      // translations once for each trigger. Here that happens once, and not at all if nothing was
      // enabled. The definitions stay in the "all" lists.
      bool dropped = false;
      if (which.read && record->read_enabled.count) {
        while (record->read_enabled.head) Unlink_Enabled(&record->read_enabled, record->read_enabled.head);
        dropped = true;
      }
      if (which.write && record->write_enabled.count) {
        while (record->write_enabled.head) Unlink_Enabled(&record->write_enabled, record->write_enabled.head);
        dropped = true;
      }
      if (dropped) Drop_Translations_For_Disable();
    }
    return TCL_OK;
  }

  // Read triggers.
  if (Is(op, 'r')) {
    // Without a procedure name the word deletes: one trigger if an id was given, otherwise the
    // whole read list.
    const char* procedure = word(i + 1);
    if (procedure) {
      if (has_id) {
        if (!read_node || id >= read_count) return Bad_Number(interp, cmd, reg, id, "read", "read", read_count);
        Reg_Trigger_Read(record, read_node, procedure);
        return TCL_OK;
      }
      int number = 0;
      Reg_Trigger_Node* node = Free_Slot(&record->read_all, &number);
      if (!node) return TCL_ERROR;
      Reg_Trigger_Read(record, node, procedure);
      Tcl_AppendResultf(interp, "%d", number);
      return TCL_OK;
    }
    if (has_id) {
      if (!read_node || id >= read_count) return Bad_Number(interp, cmd, reg, id, "read", "read", read_count);
      // Deleting by id keeps the slot and the numbers of the others; the clear below removes the
      // slots as well.
      Reg_Trigger_List_Delete(&record->read_all, &record->read_enabled, read_node);
    } else {
      Reg_Trigger_List_Clear(&record->read_all, &record->read_enabled);
    }
    return TCL_OK;
  }

  // Write, change and match triggers.
  if (Is(op, 'w') || Is(op, 'c') || Is(op, 'm')) {
    const char* procedure = word(i + 1);
    const char* op_name = Is(op, 'w') ? "write" : Is(op, 'c') ? "change" : "match";
    // Write, change and match triggers share one list, so any of the three words without a
    // procedure and id removes triggers of all three kinds.
    if (!procedure) {
      if (has_id) {
        if (!write_node || id >= write_count) return Bad_Number(interp, cmd, reg, id, op_name, "write", write_count);
        Reg_Trigger_List_Delete(&record->write_all, &record->write_enabled, write_node);
      } else {
        Reg_Trigger_List_Clear(&record->write_all, &record->write_enabled);
      }
      return TCL_OK;
    }

    // The defaults fit the shorter forms: a write, or a change without a mask, covers all 64 bits,
    // and a match without a mask compares the whole value. All numbers are parsed before a slot is
    // taken, so a malformed one leaves the list unchanged.
    uint64_t change = ~0ull, mask = ~0ull, value = 0;
    const bool is_match = Is(op, 'm');
    if (Is(op, 'c')) {
      if (const char* text = word(i + 2)) {
        if (!Parse_C_Integer(text, &change)) {
          Tcl_AppendResultf(interp, "?%s: %s change %s -- error parsing mask '%s'?", cmd, reg, procedure, text);
          return TCL_ERROR;
        }
      }
    } else if (is_match) {
      const char* value_text = word(i + 2);
      if (!value_text) {
        Tcl_AppendResultf(interp, "?%s: %s match %s -- missing match value?", cmd, reg, procedure);
        return TCL_ERROR;
      }
      if (!Parse_C_Integer(value_text, &value)) {
        Tcl_AppendResultf(interp, "?%s: %s match %s -- error parsing value '%s'?", cmd, reg, procedure, value_text);
        return TCL_ERROR;
      }
      if (const char* mask_text = word(i + 3)) {
        if (!Parse_C_Integer(mask_text, &mask)) {
          Tcl_AppendResultf(interp, "?%s: %s match %s %s -- error parsing mask '%s'?", cmd, reg, procedure,
                            value_text, mask_text);
          return TCL_ERROR;
        }
      }
    }

    Reg_Trigger_Node* node = nullptr;
    int number = 0;
    if (has_id) {
      if (id >= write_count) return Bad_Number(interp, cmd, reg, id, op_name, "write", write_count);
      // Match with an id needs a slot that already holds a payload, while write and change may
      // also fill an unassigned one.
      if (is_match && (!write_node || !write_node->payload)) {
        Tcl_AppendResultf(interp, "?%s: %s id %d match -- trigger is not a match trigger?", cmd, reg, id);
        return TCL_ERROR;
      }
      node = write_node;
      number = id;
    } else {
      node = Free_Slot(&record->write_all, &number);
      if (!node) return TCL_ERROR;
    }
    if (!node) return Bad_Number(interp, cmd, reg, id, op_name, "write", write_count);
    if (is_match)
      Reg_Trigger_Write_Match(record, node, procedure, mask, value);
    else
      Reg_Trigger_Write_Change(record, node, procedure, change);
    // The number is the result only for a new trigger; with an id the caller already has it.
    if (!has_id) Tcl_AppendResultf(interp, "%d", number);
    return TCL_OK;
  }

  Tcl_AppendResultf(interp, "?%s: %s -- unknown operation '%s'?", cmd, reg, op);
  return TCL_ERROR;
}

// ---------------------------------------------------------------------------
// Thread events.

int Thread_Fire_Trigger(const char* event, const char* format, ...) {
  va_list args;
  va_start(args, format);
  // The status is held in a variable because va_end must run before the function returns.
  const int status = Raise_Assoc_Trigger_Common(event, format, args);
  va_end(args);
  return status;
}

// ---------------------------------------------------------------------------
// TLB and ERAT trigger tables.

int TLB_Trigger_Enable_Cb(Tcl_Interp* /*interp*/, TLB_Trigger_t* trigger) {
  // A null trigger is accepted and ignored, and the command still succeeds.
  if (trigger) trigger->enabled = 1;
  return TCL_OK;
}

int TLB_Trigger_Disable_Cb(Tcl_Interp* /*interp*/, TLB_Trigger_t* trigger) {
  if (trigger) trigger->enabled = 0;
  return TCL_OK;
}

