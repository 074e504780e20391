// The execution-resource grammars of the cycle-level core: operation lists,
// unit lists of issue ports, queue lists of group slots, and the default
// issue-queue map of a dispatch queue.
#include <cstdio>
#include <cstring>
#include <strings.h>

#include "common/processor/config/config_parse.h"
#include "common/utils/sim_error.h"
#include "cyclesim/core/core_config.h"

namespace {

// A string the parsers take: present, not empty, at most 128 characters.
bool SpecTextOk(const char* text) {
  // The scan stops one character past the limit, so an overlong string costs at most CORE_SPEC_MAX
  // + 1 reads. A text that passes also fits ForEachToken's copy with its terminator, so nothing is
  // cut off there.
  return text && text[0] != '\0' && strnlen(text, CORE_SPEC_MAX + 1) <= static_cast<size_t>(CORE_SPEC_MAX);
}

const char* Shown(const char* text) { return text ? text : "(null)"; }

// Splits a bounded copy of the text at "|", keeping empty tokens; calls
// take(token) for each until one returns false.
template <typename Take>
bool ForEachToken(const char* text, Take take) {
  char copy[CORE_SPEC_MAX + 1];
  snprintf(copy, sizeof copy, "%s", text);
  char* at = copy;
  for (;;) {
    // The bar becomes a terminator in the copy, so take gets a plain C string that lives only
    // until ForEachToken returns.
    char* bar = strchr(at, '|');
    if (bar) *bar = '\0';
    if (!take(at)) return false;
    if (!bar) return true;
    at = bar + 1;
  }
}

}  // namespace

bool CycleCore_parse_ops_spec(const char* text, uint32_t* mask) {
  *mask = 0;
  if (!SpecTextOk(text)) {
    FATAL_ERROR(__FILE__, __LINE__, "CycleCore_parse_ops_spec: bad string %s.", Shown(text));
    return false;
  }
  uint32_t m = 0;
  // Tokens act on the mask from left to right, so a leading "!" only clears bits that earlier
  // tokens have set.
  ForEachToken(text, [&m](char* token) {
    const bool remove = token[0] == '!';
    const char* body = remove ? token + 1 : token;
    const size_t n = strlen(body);
    for (const CoreOpNameRow& row : CycleCore_OpNameRows) {
      if (strlen(row.name) >= n && strncasecmp(body, row.name, n) == 0) {
        if (remove)
          m &= ~(1u << row.type);
        else
          m |= 1u << row.type;
      } else if (strncasecmp(body, "all", 3) == 0) {
        m = 0xFFFFFFu;
        break;
      }
    }
    return true;
  });
  *mask = m;
  return true;
}

bool CycleCore_parse_fu_spec(CycleCoreConfig* config, const char* text, ConfigIQPort* port, int queue,
                             int port_index) {
  // The port is cleared first and filled only at the end, so a null text gives a port without
  // units and a failed parse leaves it empty too.
  memset(port, 0, sizeof *port);
  if (!text) return true;
  if (!SpecTextOk(text)) {
    FATAL_ERROR(__FILE__, __LINE__, "CycleCore_parse_fu_spec: bad string %s.", text);
    return false;
  }
  int tokens = 1;
  // There is one token more than there are bars: two bars make 3 tokens. Checking this before
  // parsing keeps units[count++] inside its array.
  for (const char* c = text; *c; ++c) tokens += *c == '|';
  if (tokens > CORE_PORT_UNITS) {
    FATAL_ERROR(__FILE__, __LINE__, "Too many FUs-%d of IQ-%d-%d", tokens, queue, port_index);
    return false;
  }
  uint8_t units[CORE_PORT_UNITS] = {};
  int count = 0;
  bool agen = false;
  const bool ok = ForEachToken(text, [&](char* token) {
    int type = -1;
    for (int t = 0; t < CORE_UNIT_TYPES; ++t)
      if (strncasecmp(token, CycleCore_UnitTypeNames[t], 3) == 0) type = t;
    if (type < 0) return false;
    int parsed = 0;
    const uint64_t n = Parse_Int(token + 3, &parsed);
    if (!parsed) return false;
    // The unit must be one of the record's units: the index goes into the
    // unit table.
    const uint64_t unit = config->unit_first[type] + n;
    // n is tested by itself as well because a huge 64-bit value could wrap the sum. With
    // unit_first 4 and num_units 8, n = 1 gives unit 5, while n = 4 gives 8 and is refused.
    if (n >= config->num_units || unit >= config->num_units) return false;
    if (type == UNIT_LSU) agen = true;
    units[count++] = static_cast<uint8_t>(unit);
    return true;
  });
  if (!ok) {
    FATAL_ERROR(__FILE__, __LINE__, "CycleCore_parse_fu_spec: bad string %s.", text);
    return false;
  }
  if (agen) config->lsu_has_agen = true;
  port->num_units = static_cast<uint8_t>(count);
  memcpy(port->units, units, sizeof units);
  return true;
}

namespace {

// Encodes one type's queue set; false when it holds more than two queues.
uint32_t EncodeTwo(const int* queues, int n) {
  // Callers pass at most two queues, in ascending order. Queues 2 and 5 give IQMAP_TWO | 0x20005.
  if (n == 0) return 0;
  if (n == 1) return IQMAP_ONE | (static_cast<uint32_t>(queues[0]) << 16);
  return IQMAP_TWO | (static_cast<uint32_t>(queues[0]) << 16) | static_cast<uint32_t>(queues[1]);
}

}  // namespace

bool CycleCore_parse_slot_iqs(uint32_t* entries, const ConfigIQInfo* iqs, int num_iqs, const char* text) {
  if (!text) return true;
  if (!SpecTextOk(text)) {
    FATAL_ERROR(__FILE__, __LINE__, "CycleCore_parse_slot_iqs: bad string %s.", text);
    return false;
  }
  uint32_t sets[CORE_OP_TYPES] = {};  // bit q: queue q
  const bool ok = ForEachToken(text, [&](char* token) {
    int parsed = 0;
    const uint64_t q = Parse_Int(token, &parsed);
    if (!parsed || token[0] == '\0' || q >= static_cast<uint64_t>(num_iqs)) return false;
    // The sets are bits, so naming a queue twice changes nothing and the order of the text is
    // lost.
    for (int t = 0; t < CORE_OP_TYPES; ++t)
      if (iqs[q].op_mask & (1u << t)) sets[t] |= 1u << q;
    return true;
  });
  if (!ok) {
    FATAL_ERROR(__FILE__, __LINE__, "CycleCore_parse_slot_iqs: bad string %s.", text);
    return false;
  }
  for (int t = 0; t < CORE_OP_TYPES; ++t) {
    int queues[CORE_MAX_IQS];
    int n = 0;
    for (int q = 0; q < num_iqs; ++q)
      if (sets[t] & (1u << q)) queues[n++] = q;
    if (n > 2) {
      FATAL_ERROR(__FILE__, __LINE__, "CycleCore_parse_slot_iqs: %s has too many queues.",
                  CycleCore_op_type_name(t));
      return false;
    }
    // Entries are written type by type, so a later type with too many queues fails with the
    // earlier entries already replaced. A type that none of the named queues takes gets 0 without
    // an error.
    entries[t] = EncodeTwo(queues, n);
  }
  return true;
}

const char* CycleCore_ops_mask_text(uint32_t mask, char* buffer, int size) {
  if (size <= 0) return buffer;
  buffer[0] = '\0';
  int used = 0;
  for (int t = 0; t < CORE_OP_TYPES; ++t) {
    if (!(mask & (1u << t))) continue;
    const int n = snprintf(buffer + used, static_cast<size_t>(size - used), "%s%s", used ? "|" : "",
                           CycleCore_op_type_name(t));
    // A result as long as the space left means the text was cut; snprintf has still terminated it,
    // so the buffer ends in a partial name and the loop stops.
    if (n < 0 || n >= size - used) break;
    used += n;
  }
  return buffer;
}

int IOP_takes_iq_slot(int op_type, const CycleCoreConfig* config) {
  if (op_type == OPT_SDI) return config->stores_dual_issued && config->fx_st_take_iq_slot;
  if (op_type == OPT_SDF || op_type == OPT_SDV) return config->stores_dual_issued && config->fp_st_take_iq_slot;
  return 1;
}

bool IssueQMap_build_default(uint32_t* entries, const ConfigIQInfo* iqs, int first, int count,
                             const CycleCoreConfig* config) {
  for (int t = 0; t < CORE_OP_TYPES; ++t) {
    int queues[CORE_MAX_IQS];
    int n = 0;
    uint32_t set = 0;
    for (int i = 0; i < count; ++i)
      if (iqs[i].op_mask & (1u << t)) {
        if (n < CORE_MAX_IQS) queues[n++] = first + i;
        set |= 1u << (first + i);
      }
    if (n == 0) {
      entries[t] = 0;
      // Having no queue is an error only for a type that needs a slot; otherwise the entry stays
      // 0.
      if (IOP_takes_iq_slot(t, config)) {
        FATAL_ERROR(__FILE__, __LINE__, "%s has no place to go", CycleCore_op_type_name(t));
        return false;
      }
    } else if (n <= 2) {
      entries[t] = EncodeTwo(queues, n);
    } else {
      // Three or more queues are stored as a plain bit mask instead of EncodeTwo's numbers: with
      // first = 2, matches at i = 0, 1 and 3 set bits 2, 3 and 5, giving 0x2C.
      entries[t] = set & 0xFFFFu;
    }
  }
  return true;
}
