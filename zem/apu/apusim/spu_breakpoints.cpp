// SPU breakpoints and channel triggers.
#include "zem/apu/apusim/spu_breakpoints.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "common/common/runtime/sim_stop.h"
#include "common/machines/machine/generic_machine.h"
#include "common/tcl/core/triggers.h"
#include "common/utils/sim_error.h"
#include "common/utils/tracked_alloc.h"
#include "zem/apu/apusim/spu_state.h"

namespace {

void CopyName(char* to, const char* from) {
  to[0] = '\0';
  if (from) std::snprintf(to, SPU_PROC_NAME, "%s", from);
}

const char* MachineName(const APU_t* apu) {
  const GenericMachine* m = SPU_Machine(apu);
  return m && m->name ? m->name : "";
}

// The procedure gets one argument: the list {sim M mcm N spu I [key value]}.
void CallProcedure(APU_t* apu, const char* procedure, const char* key, const std::string& value) {
  const std::string mcm = std::to_string(SPU_McmNumber(apu));
  const std::string spu = std::to_string(apu->index);
  if (key)
    Trigger_Call_Words(SPU_Machine(apu), procedure, {"sim", MachineName(apu), "mcm", mcm, "spu", spu, key, value});
  else
    Trigger_Call_Words(SPU_Machine(apu), procedure, {"sim", MachineName(apu), "mcm", mcm, "spu", spu});
}

std::string Hex(unsigned long value) {
  char text[24];
  std::snprintf(text, sizeof text, "0x%lx", value);
  return text;
}

}  // namespace

void SPU_AddBreakpoint(APU_t* apu, uint32_t address, const char* procedure) {
  MESSAGE("apu->breakpoint %x\n", address);
  if (apu->break_count >= SPU_BREAKPOINTS) {
    apu->break_count = 0;
    MESSAGE("Over %d break point limit, break_count reset.\n", SPU_BREAKPOINTS);
  }
  CopyName(apu->break_info[apu->break_count].proc, procedure);
  apu->break_addr[apu->break_count] = address;
  apu->break_count += 1;
}

void SPU_RemoveBreakpoint(APU_t* apu, uint32_t address) {
  if (address == 0xFFFFFFFFu) {
    if (apu->break_count == 0) {
      MESSAGE("no break points set.\n");
      return;
    }
    MESSAGE("removing last break point set.\n");
    apu->break_addr[apu->break_count - 1] = 0xFFFFFFFFu;
    apu->break_count -= 1;
    return;
  }
  for (int k = 0; k < SPU_BREAKPOINTS; ++k) {
    if (apu->break_addr[k] != address) continue;
    for (int j = k; j < SPU_BREAKPOINTS - 1; ++j) {
      apu->break_addr[j] = apu->break_addr[j + 1];
      apu->break_info[j] = apu->break_info[j + 1];
    }
    if (apu->break_count) apu->break_count -= 1;
    MESSAGE("new break count == 0x%d\n", static_cast<int>(apu->break_count));
    return;
  }
}

int SPU_AtBreakpoint(const APU_t* apu) {
  for (uint32_t i = 0; i < apu->break_count && i < SPU_BREAKPOINTS; ++i)
    if (apu->break_addr[i] == apu->pc) return 1;
  return 0;
}

SPU_BreakInfo* SPU_FindBreakpoint(APU_t* apu, uint32_t address) {
  for (uint32_t i = 0; i < apu->break_count && i < SPU_BREAKPOINTS; ++i)
    if (apu->break_addr[i] == address) return &apu->break_info[i];
  return nullptr;
}

void SPU_AddMemoryBreakpoint(APU_t* apu, uint32_t start, uint32_t end, uint32_t kind, const char* procedure) {
  auto* record = static_cast<SPU_MemBreakpoint*>(
      Tracked_Calloc(sizeof(SPU_MemBreakpoint), sizeof(SPU_MemBreakpoint), "char", __FILE__, __LINE__));
  if (!record) {
    FATAL_ERROR(__FILE__, __LINE__, "Can't set memory breakpoint. malloc failed");
    return;
  }
  record->kind = kind;
  record->start = start;
  record->end = end;
  record->cleared = 0;
  CopyName(record->procedure, procedure);
  if (!apu->mem_breaks || apu->mem_breaks->start > start) {
    record->next = apu->mem_breaks;
    apu->mem_breaks = record;
    return;
  }
  SPU_MemBreakpoint* at = apu->mem_breaks;
  while (at->next && at->next->start <= start) at = at->next;
  record->next = at->next;
  at->next = record;
}

void SPU_RemoveMemoryBreakpoint(APU_t* apu, uint32_t start, uint32_t end, uint32_t kind, const char* procedure) {
  SPU_MemBreakpoint** link = &apu->mem_breaks;
  while (*link) {
    SPU_MemBreakpoint* r = *link;
    const bool match = r->kind == kind && r->start == start && r->end == end &&
                       (!procedure || std::strncmp(r->procedure, procedure, SPU_PROC_NAME) == 0);
    if (match) {
      *link = r->next;
      Tracked_Free(r, __FILE__, __LINE__);
    } else {
      link = &r->next;
    }
  }
}

void SPU_RemoveMemoryBreakpointsOfKind(APU_t* apu, uint32_t kind) {
  SPU_MemBreakpoint** link = &apu->mem_breaks;
  while (*link) {
    SPU_MemBreakpoint* r = *link;
    if (r->kind == kind) {
      *link = r->next;
      Tracked_Free(r, __FILE__, __LINE__);
    } else {
      link = &r->next;
    }
  }
}

void SPU_FreeMemBreakpoints(APU_t* apu) {
  while (SPU_MemBreakpoint* r = apu->mem_breaks) {
    apu->mem_breaks = r->next;
    Tracked_Free(r, __FILE__, __LINE__);
  }
  apu->pending_ls_break = nullptr;
}

int APU_check_load_store(APU_t* apu, uint32_t address, uint32_t size, int type) {
  uint32_t kind;
  if (type == 0)
    kind = SPU_MEMBREAK_STORE;
  else if (type == 1)
    kind = SPU_MEMBREAK_LOAD;
  else {
    WARNING(2, "APU_check_load_store: Unrecognized access type %d", type);
    return 0;
  }
  // The access reaches up to address + size: a 16-byte load from 0x0F0
  // hits a range that starts at 0x100.
  const uint64_t last = static_cast<uint64_t>(address) + size;
  for (SPU_MemBreakpoint* r = apu->mem_breaks; r; r = r->next) {
    if (r->kind != kind || r->start > last || r->end < address) continue;
    apu->pending_ls_break = r->procedure;
    apu->ls_break_addr = address;
    return 1;
  }
  return 0;
}

const char* SPU_TakePendingLSBreak(APU_t* apu, int clear) {
  const char* name = apu->pending_ls_break;
  if (clear) apu->pending_ls_break = nullptr;
  return name;
}

void SPU_CheckDMABreakpoint(APU_t* apu, uint32_t address, uint32_t size, int type) {
  if (!apu->mem_breaks || !APU_check_load_store(apu, address, size, type)) return;
  const char* name = SPU_TakePendingLSBreak(apu, 1);
  if (!name) return;
  if (!name[0]) {
    Sim_Stop(SIM_STOP_USER_TCL);
    MESSAGE("%s: load/store breakpoint on access to address 0x%X\n", SPU_PrintName(apu), address);
    return;
  }
  const std::string mcm = std::to_string(SPU_McmNumber(apu));
  const std::string mfc = std::to_string(apu->index);
  Trigger_Call_Words(SPU_Machine(apu), name,
                     {"sim", MachineName(apu), "mcm", mcm, "mfc", mfc, "address", Hex(address)});
}

void SPU_SetChannelTrigger(APU_t* apu, uint32_t channel, uint32_t match, uint32_t mask, const char* procedure) {
  if (channel >= SPU_CHANNEL_RECORDS) return;
  SPU_ChannelTrigger& c = apu->channel_trigger[channel];
  c.match = match;
  c.mask = mask;
  c.enabled = 1;
  CopyName(c.proc, procedure);
}

void SPU_ClearChannelTrigger(APU_t* apu, uint32_t channel) {
  if (channel < SPU_CHANNEL_RECORDS) apu->channel_trigger[channel].enabled = 0;
}

const char* SPU_MatchChannelTrigger(APU_t* apu, uint32_t channel, uint32_t value) {
  if (channel >= SPU_CHANNEL_RECORDS) return nullptr;
  const SPU_ChannelTrigger& c = apu->channel_trigger[channel];
  if (!c.enabled || (value & c.mask) != c.match) return nullptr;
  return c.proc;
}

void SPU_CheckChannelTrigger(APU_t* apu, uint32_t channel, uint32_t value) {
  const char* name = SPU_MatchChannelTrigger(apu, channel, value);
  if (!name) return;
  if (!name[0]) {
    Sim_Stop(SIM_STOP_USER_TCL);
    MESSAGE("%s: channel breakpoint at address 0x%x\n", SPU_PrintName(apu), apu->pc);
    return;
  }
  CallProcedure(apu, name, "value", Hex(value));
}

int SPU_GetTrigger(APU_t* apu, uint32_t kind, uint32_t index, SPU_TriggerInfo* out) {
  switch (kind) {
    case 0:
      if (index >= SPU_BREAKPOINTS || index >= apu->break_count) return 0;
      out->kind = 0;
      out->value[0] = apu->break_addr[index];
      out->value[1] = out->value[2] = 0;
      CopyName(out->procedure, apu->break_info[index].proc);
      return 1;
    case 1:
      if (index != 0) return 0;
      out->kind = 1;
      out->value[0] = static_cast<uint32_t>(apu->break_cycle);
      out->value[1] = out->value[2] = 0;
      CopyName(out->procedure, apu->break_cycle_info.proc);
      return 1;
    case SPU_MEMBREAK_STORE:
    case SPU_MEMBREAK_LOAD: {
      uint32_t n = 0;
      for (SPU_MemBreakpoint* r = apu->mem_breaks; r; r = r->next) {
        if (r->kind != kind) continue;
        if (n++ != index) continue;
        out->kind = kind;
        out->value[0] = r->start;
        out->value[1] = r->end;
        out->value[2] = 0;
        CopyName(out->procedure, r->procedure);
        return 1;
      }
      return 0;
    }
    case 4:
      if (index > 127 || !apu->channel_trigger[index].enabled) return 0;
      out->kind = 4;
      out->value[0] = index;
      out->value[3] = apu->channel_trigger[index].mask;
      out->value[4] = apu->channel_trigger[index].match;
      CopyName(out->procedure, apu->channel_trigger[index].proc);
      return 1;
    default:
      return 0;
  }
}

void SPU_ActOnBreakpoints(APU_t* apu) {
  if (apu->break_count) {
    if (SPU_BreakInfo* hit = SPU_FindBreakpoint(apu, apu->pc)) {
      if (!hit->proc[0]) {
        Sim_Stop(SIM_STOP_USER_TCL);
        MESSAGE("%s: breakpoint at address 0x%X\n", SPU_PrintName(apu), apu->pc);
      } else {
        CallProcedure(apu, hit->proc, nullptr, "");
      }
    }
  }
  if (const char* name = SPU_TakePendingLSBreak(apu, 1)) {
    if (!name[0]) {
      Sim_Stop(SIM_STOP_USER_TCL);
      MESSAGE("%s: load/store breakpoint at address 0x%X\n", SPU_PrintName(apu), apu->pc);
    } else {
      CallProcedure(apu, name, "address", Hex(apu->ls_break_addr));
    }
  }
}
