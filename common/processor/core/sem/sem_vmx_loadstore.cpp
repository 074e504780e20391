// Vector loads and stores: the quadword and element forms (lvx, lvxl, lvebx,
// lvehx, lvewx and the stores), the left and right forms that move the part
// of a quadword on one side of an unaligned address (lvlx ... stvrxl), the
// permute-control loads lvsl and lvsr, and the two data movers with which
// the cycle-level core completes the vector accesses it performs itself.
//
// Storage is reached in pieces of at most 8 bytes, through the translation
// and storage services: a quadword is two doubleword accesses, a partial
// store a read-modify-write of whole doublewords. A piece that fails ends the
// instruction at once; what an earlier piece stored stays stored, and a load
// writes vT only when every read succeeded.
#include "common/processor/core/interrupts/interrupts.h"
#include "common/processor/core/storage/loadstore_internal.h"
#include "common/processor/core/processor_hooks.h"
#include "common/processor/core/storage/real_access.h"
#include "common/processor/core/storage/ea_access.h"
#include "common/processor/core/sem/semantics.h"
#include "common/processor/core/translation/translate.h"
#include "common/processor/core/sem/vmx_access.h"
#include "common/utils/sim_error.h"

namespace {

constexpr const char* kSource = "common/processor/semantics_vmx";

// Extended opcodes (bits 21-30) of the left and right forms.
constexpr uint32_t kLeftRightLoads[] = {519, 551, 775, 807};    // lvlx, lvrx, lvlxl, lvrxl
constexpr uint32_t kLeftRightStores[] = {647, 679, 903, 935};  // stvlx, stvrx, stvlxl, stvrxl

inline bool On(int flag) { return DebugFlag_Level[flag] > 0; }
inline int Field_RA_Of(const IOPDesc* r) { return static_cast<int>((r->word >> 16) & 31); }
inline int Field_RB_Of(const IOPDesc* r) { return static_cast<int>((r->word >> 11) & 31); }

template <size_t n>
bool Opcode_In(const IOPDesc* r, const uint32_t (&list)[n]) {
  const uint32_t xo = (r->word >> 1) & 0x3FF;
  for (uint32_t v : list)
    if (v == xo) return true;
  return false;
}

// EA = (rA|0) + rB, rB read first; the record's EA copy; a replay keeps rB
// in its B slot.
uint64_t Effective_Address(IOPDesc* r) {
  const uint64_t rb = VMX_Read_GPR_B(r, Field_RB_Of(r));
  const int ra = Field_RA_Of(r);
  const uint64_t ea = (ra ? VMX_Read_GPR_A(r, ra) : 0) + rb;
  if (r->replay) r->src_rb = rb;
  r->data.origin_ea = ea;
  return ea;
}

int Translate_Access(IOPDesc* r, MemAccess* access) {
  ThreadState* t = r->thread;
  if (On(DEBUG_EA_MEMTRACE))
    DEBUG_MESSAGE("EA_MEMTRACE", nullptr, t, "ADDRESS_TRANSLATE_DATA(ea=0x%016llX length=%d)",
                  static_cast<ull>(access->ea), access->length);
  return Address_Translate(t->mcm, XLATE_FLAGS_NONE, t, r, access);
}

// The left and right forms translate the first byte on its own.
int Translate_First_Byte(IOPDesc* r) {
  r->data.length = 1;
  r->data.align_unit = 16;
  const int status = Translate_Access(r, &r->data);
  r->data.align_unit = -1;
  return status;
}

// The extra memory events of the vector accesses, with a value of 0.
void Emit_Read(IOPDesc* r) {
  if (Emit_Memory_Access(EMIT_TAG_MEMORY_READ, r->thread, &r->data, 0) && LS_Echo_On(r))
    MESSAGE("Read address effective 0x%016llX real 0x%016llX\n", static_cast<ull>(r->data.ea),
            static_cast<ull>(r->data.ra));
}
void Emit_Write(IOPDesc* r) {
  if (Emit_Memory_Access(EMIT_TAG_MEMORY_WRITE, r->thread, &r->data, 0) && LS_Echo_On(r))
    MESSAGE("Write address effective 0x%016llX real 0x%016llX\n", static_cast<ull>(r->data.ea),
            static_cast<ull>(r->data.ra));
}

// One read of data.length (at most 8) bytes at data.ea; true when it worked.
bool Read_Piece(IOPDesc* r, uint64_t* value) {
  uint64_t v = 0;
  const int status = EA_Read_Memory_Emit(r, &v, 1);
  Emit_Read(r);
  if (status != 0) return false;
  *value = v;
  return true;
}

// One store piece of data.length bytes at data.ea; true when it was stored.
bool Write_Piece(IOPDesc* r, uint64_t value) {
  const int status = ADDRESS_TRANSLATE_DATA(r, 1);
  const int written = EA_Write_Memory_Reg(r, value, 1, status);
  Emit_Write(r);
  return written == 0;
}

// The cache-inhibited rule of the left and right forms: under
// SARNEL7_ALIGNMENT_INTERRUPTS their access to cache-inhibited storage takes
// the alignment interrupt. 1 when the instruction goes on.
int Load_CI_Check(IOPDesc* r) {
  if (!Processor_Option(r->thread->processor, PROC_OPT_SARNEL7_ALIGNMENT_INTERRUPTS) ||
      !(r->data.wimg & MEM_WIMG_I) || !Opcode_In(r, kLeftRightLoads))
    return 1;
  interrupt_AlignmentException(r->thread, r, MEM_ACCESS_LOAD, "load vector in cache-inhibited");
  return 0;
}
int Store_CI_Check(IOPDesc* r) {
  if (!Processor_Option(r->thread->processor, PROC_OPT_SARNEL7_ALIGNMENT_INTERRUPTS) ||
      !(r->data.wimg & MEM_WIMG_I) || !Opcode_In(r, kLeftRightStores))
    return 1;
  interrupt_AlignmentException(r->thread, r, MEM_ACCESS_STORE, "stvXxX store vector in cache-inhibited");
  return 0;
}

// The address-generation mode: the core asked for the address only.
int Address_Only(IOPDesc* r, int length, int operation) {
  r->data.length = static_cast<int16_t>(length);
  Processor_Hooks.cycle_core.set_pending(r, operation, Translate_Access(r, &r->data));
  return 0;
}

int Complete_Access(IOPDesc* r, int kind, uint64_t pc) {
  PPCStats_Count_Instruction(r, kind, r->data.length, pc, r->data.ea);
  VMX_Next_PC(r);
  return 1;
}

// ---- The 128-bit image as two halves, shifted by whole bytes (0..16).
VMX_Vec Shift_Left_Bytes(const VMX_Vec& v, unsigned n) {
  VMX_Image in(v), out;
  for (unsigned i = 0; i + n < 16; ++i) out.b[i] = in.b[i + n];
  return out.vec();
}
VMX_Vec Shift_Right_Bytes(const VMX_Vec& v, unsigned n) {
  VMX_Image in(v), out;
  for (unsigned i = n; i < 16; ++i) out.b[i] = in.b[i - n];
  return out.vec();
}

void Trace_Loaded(IOPDesc* r, const VMX_Vec& v, uint64_t address) {
  if (On(DEBUG_VMX))
    DEBUG_MESSAGE("VMX", nullptr, r->thread, "Loaded 0:0x%016llX 1:0x%016llX from ADDR:0x%016llX",
                  static_cast<ull>(v.half[0]), static_cast<ull>(v.half[1]), static_cast<ull>(address));
}
void Trace_Stored(IOPDesc* r, const VMX_Vec& v, int length, uint64_t address) {
  if (!On(DEBUG_VMX)) return;
  if (length < 0)
    DEBUG_MESSAGE("VMX", nullptr, r->thread, "Stored 0:0x%016llX 1:0x%016llX to ADDR:0x%016llX",
                  static_cast<ull>(v.half[0]), static_cast<ull>(v.half[1]), static_cast<ull>(address));
  else
    DEBUG_MESSAGE("VMX", nullptr, r->thread, "Stored 0:0x%016llX 1:0x%016llX (len:%d) to ADDR:0x%016llX",
                  static_cast<ull>(v.half[0]), static_cast<ull>(v.half[1]), length, static_cast<ull>(address));
}

// The byte position of an element access of N bytes at byte k of its
// quadword.
unsigned Element_Offset(unsigned k, int n) { return k & ~static_cast<unsigned>(n - 1) & 15; }

// ---- The plain quadword: the two doubleword pieces of an aligned quadword
// that the short road translates and a cached RAM page holds. There the
// pieces' full road would do no more than translate the quadword and each
// piece alike, move the bytes and count them: the record is not replayed,
// probed, renamed or owned by the cycle-level core; nothing watches the
// thread's storage accesses (trace, triggers, event records, the profile,
// the address echo); the access takes no part in a reservation; a store
// finds no reservation in the map and its gate idle. Everything is tested
// before anything is written; false sends the caller to the pieces' road
// with nothing changed. On success data is left as the pieces leave it: the
// translation of the second piece, length 8, ea at the quadword.
template <bool Store>
[[gnu::always_inline]] inline char* Plain_Quadword(IOPDesc* r, uint64_t ea) {
  ThreadState* t = r->thread;
  if (__builtin_expect(!LS_Plain_Record_Free(r), 0)) return nullptr;
  if (!t || !r->info || (t->watch & (Store ? IOP_Store_Watchers(r) : WATCH_OF_LOAD))) return nullptr;
  Short_Road_Plan plan;
  if (!Address_Translate_Short_Road_Plan(XLATE_FLAGS_NONE, t, r, r->info->class_bits,
                                         Store ? MEM_ACCESS_STORE : MEM_ACCESS_LOAD, ea, 16, r->data.align_unit,
                                         &plan))
    return nullptr;
  // (The map's page cache answers for doublewords; an aligned quadword's
  // second one is on the page of its first.)
  if (plan.ra & 15) return nullptr;
  char* host = LS_Plain_Ram_Host_At(t, plan.ra, 8, 1, Store, Store && r->store_untranslated != 0);
  if (!host) return nullptr;
  if constexpr (Store) {
    // A host page means the client's map is the thread's MCM's.
    const MemoryMap* map = t->mcm->memory_map;
    if (!LS_Reservation_Gate_Idle(map) || map->reservations > 0) return nullptr;
  }
  MemAccess& data = r->data;
  plan.ea += 8;
  plan.ra += 8;
  Short_Road_Apply(&data, plan);
  data.length = 8;
  data.ea = ea;
  r->plain_ram = 1;
  return host;
}

}  // namespace

// ---------------------------------------------------------------------------
// Quadword and element loads and stores.

int SIM_load_vector(IOPDesc* r, int n) {
  if (!VMX_Check_Available(r)) return 0;
  MemAccess& data = r->data;
  data.length = 1;
  data.kind = MEM_ACCESS_LOAD;
  const uint64_t ea = Effective_Address(r);
  data.ea = ea & ~static_cast<uint64_t>(n > 0 ? n - 1 : 0);
  if (!Load_CI_Check(r)) return 0;
  if (r->probe_only) return Address_Only(r, n, 1);
  const uint64_t k = data.ea & 15;
  VMX_Vec v{};
  if (n == 1 || n == 2 || n == 4 || n == 8) {
    data.length = 1;
    if (Translate_Access(r, &data) != 0) return 0;
    if (data.wimg & MEM_WIMG_I) {
      // Cache-inhibited: one doubleword, the element's, into both halves.
      data.length = 8;
      data.ea &= ~7ull;
      uint64_t d = 0;
      const bool ok = Read_Piece(r, &d);
      data.ea |= k;
      if (!ok) return 0;
      v.half[0] = v.half[1] = d;
    } else {
      data.length = 8;
      data.ea &= ~15ull;
      const bool ok = Read_Piece(r, &v.half[0]) && (data.ea += 8, Read_Piece(r, &v.half[1]));
      data.ea = (data.ea & ~15ull) | k;
      if (!ok) return 0;
    }
  } else if (n == 16) {
    if (const char* host = Plain_Quadword<false>(r, data.ea)) {
      v.half[0] = guest::ld64(host);
      v.half[1] = guest::ld64(host + 8);
      LS_Count_Bytes(r->thread, PPCSTAT_BYTES_READ, 16);
    } else {
      data.length = 16;
      const int status = Translate_Access(r, &data);
      data.length = 8;
      if (status != 0) return 0;
      const bool ok = Read_Piece(r, &v.half[0]) && (data.ea += 8, Read_Piece(r, &v.half[1]));
      data.ea &= ~15ull;
      if (!ok) return 0;
    }
  } else {
    FATAL_ERROR(kSource, 723, "1: SIM_load_vector: bad N = %d", n);
    return 0;
  }
  Trace_Loaded(r, v, data.ea);
  VMX_Write_VT(r, v);
  ThreadState* t = r->thread;
  if (On(DEBUG_GPR)) DEBUG_MESSAGE("GPR", nullptr, t, "%s -> 0x%016llX", "PC", static_cast<ull>(t->PC.value));
  return Complete_Access(r, VMX_Stat_Kind(r), t->PC.value);
}

int SIM_store_vector(IOPDesc* r, int n) {
  if (!VMX_Check_Available(r)) return 0;
  MemAccess& data = r->data;
  data.length = static_cast<int16_t>(n);
  data.kind = MEM_ACCESS_STORE;
  const uint64_t ea = Effective_Address(r);
  data.ea = ea & ~static_cast<uint64_t>(n > 0 ? n - 1 : 0);
  if (r->probe_only) {
    ThreadState* t = r->thread;
    if (On(DEBUG_EA_MEMTRACE))
      DEBUG_MESSAGE("EA_MEMTRACE", nullptr, t, "ADDRESS_TRANSLATE_DATA(ea=0x%016llX length=%d)",
                    static_cast<ull>(data.ea), data.length);
    Processor_Hooks.cycle_core.set_pending(r, 2, Address_Translate(t->mcm, XLATE_FLAGS_NONE, t, r, &data));
    return 0;
  }
  const VMX_Vec s = VMX_Read_VS(r);
  if (!Store_CI_Check(r)) return 0;
  const VMX_Image image(s);
  const unsigned k = static_cast<unsigned>(data.ea & 15);
  if (n == 1 || n == 2 || n == 4 || n == 8) {
    const unsigned at = Element_Offset(k, n);
    if (!Write_Piece(r, guest::ld(image.b + at, static_cast<unsigned>(n)))) return 0;
  } else if (n == 16) {
    if (char* host = Plain_Quadword<true>(r, data.ea)) {
      guest::st64(host, s.half[0]);
      guest::st64(host + 8, s.half[1]);
      LS_Count_Bytes(r->thread, PPCSTAT_BYTES_WRITTEN, 16);
      Trace_Stored(r, s, -1, data.ea);
      return Complete_Access(r, VMX_Stat_Kind(r), r->fetch.ea);
    }
    data.length = 16;
    if (Translate_Access(r, &data) != 0) return 0;
    data.length = 8;
    if (!Write_Piece(r, s.half[0])) return 0;
    data.ea += 8;
    const bool second = Write_Piece(r, s.half[1]);
    data.ea -= 8;
    if (!second) return 0;
  } else {
    FATAL_ERROR(kSource, 1022, "SIM_store_vector: bad N = %d", n);
    return 0;
  }
  Trace_Stored(r, s, -1, data.ea);
  return Complete_Access(r, VMX_Stat_Kind(r), r->fetch.ea);
}

int semantic_lvx(IOPDesc* r) { return SIM_load_vector(r, 16); }
int semantic_lvxl(IOPDesc* r) { return SIM_load_vector(r, 16); }
int semantic_lvewx(IOPDesc* r) { return SIM_load_vector(r, 4); }
int semantic_lvehx(IOPDesc* r) { return SIM_load_vector(r, 2); }
int semantic_lvebx(IOPDesc* r) { return SIM_load_vector(r, 1); }
int semantic_stvx(IOPDesc* r) { return SIM_store_vector(r, 16); }
int semantic_stvxl(IOPDesc* r) { return SIM_store_vector(r, 16); }
int semantic_stvewx(IOPDesc* r) { return SIM_store_vector(r, 4); }
int semantic_stvehx(IOPDesc* r) { return SIM_store_vector(r, 2); }
int semantic_stvebx(IOPDesc* r) { return SIM_store_vector(r, 1); }

// ---------------------------------------------------------------------------
// Left and right forms. sh = EA AND 15, A = EA AND NOT 15.

namespace {

// The start every left and right form shares; false when the instruction
// already ended (an interrupt, or the address-generation mode).
bool Left_Right_Start(IOPDesc* r, uint16_t kind) {
  if (Processor_Option(r->thread->processor, PROC_OPT_VRLX_LOAD_STORE_IN_GAMES_ONLY)) {
    interrupt_IllegalInstruction(r->thread, r);
    return false;
  }
  if (!VMX_Check_Available(r)) return false;
  r->data.kind = kind;
  return true;
}

// The address, and the address-generation mode's report of the bytes the
// instruction moves; false when only the address was asked for.
bool Left_Right_Address(IOPDesc* r, bool left, uint64_t* ea) {
  *ea = Effective_Address(r);
  r->data.ea = *ea;
  r->data.length = 1;
  if (!r->probe_only) return true;
  const unsigned sh = static_cast<unsigned>(*ea & 15);
  if (!left) r->data.ea = *ea & ~15ull;
  Address_Only(r, left ? 16 - static_cast<int>(sh) : static_cast<int>(sh),
               r->data.kind == MEM_ACCESS_LOAD ? 1 : 2);
  return false;
}

}  // namespace

int semantic_lvlx(IOPDesc* r) {
  if (!Left_Right_Start(r, MEM_ACCESS_LOAD)) return 0;
  uint64_t ea;
  if (!Left_Right_Address(r, true, &ea)) return 0;
  MemAccess& data = r->data;
  const unsigned sh = static_cast<unsigned>(ea & 15);
  const uint64_t a = ea & ~15ull;
  if (sh != 0 && Translate_First_Byte(r) != 0) return 0;
  VMX_Vec v{};
  data.length = 8;
  if (sh < 8) {
    data.ea = a;
    if (!Read_Piece(r, &v.half[0])) return 0;
  }
  data.ea = a + 8;
  if (!Read_Piece(r, &v.half[1])) return 0;
  if (On(DEBUG_VMX))
    DEBUG_MESSAGE("VMX", nullptr, r->thread, "Loaded 0:0x%016llX 1:0x%016llX (len:%d) from ADDR:0x%016llX",
                  static_cast<ull>(v.half[0]), static_cast<ull>(v.half[1]), 16 - static_cast<int>(sh),
                  static_cast<ull>(a + 8 + sh));
  data.ea = ea;
  if (sh != 0) {
    v = Shift_Left_Bytes(v, sh);
    if (On(DEBUG_VMX))
      DEBUG_MESSAGE("VMX", nullptr, r->thread, "After SHIFT 0:0x%016llX 1:0x%016llX", static_cast<ull>(v.half[0]),
                    static_cast<ull>(v.half[1]));
  }
  if (!Load_CI_Check(r)) return 0;
  VMX_Write_VT(r, v);
  return Complete_Access(r, VMX_Stat_Kind(r), r->fetch.ea);
}

int semantic_lvrx(IOPDesc* r) {
  if (!Left_Right_Start(r, MEM_ACCESS_LOAD)) return 0;
  uint64_t ea;
  if (!Left_Right_Address(r, false, &ea)) return 0;
  MemAccess& data = r->data;
  const unsigned sh = static_cast<unsigned>(ea & 15);
  const uint64_t a = ea & ~15ull;
  VMX_Vec v{};
  if (sh != 0) {
    if (Translate_First_Byte(r) != 0) return 0;
    data.length = 8;
    data.ea = a;
    if (!Read_Piece(r, &v.half[0])) return 0;
    if (sh > 8) {
      data.ea = a + 8;
      if (!Read_Piece(r, &v.half[1])) return 0;
    }
    data.ea = a + sh;
    v = Shift_Right_Bytes(v, 16 - sh);
    Trace_Loaded(r, v, data.ea);
    // An aligned EA reaches no storage: the cache-inhibited rule has no
    // access of this instruction to judge, and the instruction completes.
    if (!Load_CI_Check(r)) return 0;
  }
  VMX_Write_VT(r, v);
  return Complete_Access(r, VMX_Stat_Kind(r), r->fetch.ea);
}

int semantic_stvrx(IOPDesc* r) {
  if (!Left_Right_Start(r, MEM_ACCESS_STORE)) return 0;
  uint64_t ea;
  if (!Left_Right_Address(r, false, &ea)) return 0;
  MemAccess& data = r->data;
  const unsigned sh = static_cast<unsigned>(ea & 15);
  const uint64_t a = ea & ~15ull;
  // With an aligned EA nothing is stored (and, as for lvrx, no access is
  // there for the cache-inhibited rule to judge).
  if (sh == 0) return Complete_Access(r, VMX_Stat_Kind(r), r->fetch.ea);
  if (Translate_First_Byte(r) != 0) return 0;
  if (!Store_CI_Check(r)) return 0;
  data.length = 8;
  const VMX_Image s(VMX_Read_VS(r));
  VMX_Vec buffer{};
  if (sh < 8) {
    data.ea = a;
    if (!Read_Piece(r, &buffer.half[0])) return 0;
  }
  if (sh > 8) {
    data.ea = a + 8;
    if (!Read_Piece(r, &buffer.half[1])) return 0;
  }
  VMX_Image merged(buffer);
  for (unsigned i = 0; i < sh; ++i) merged.b[i] = s.b[16 - sh + i];
  buffer = merged.vec();
  data.ea = a;
  if (!Write_Piece(r, buffer.half[0])) return 0;
  if (sh > 8) {
    data.ea = a + 8;
    if (!Write_Piece(r, buffer.half[1])) return 0;
  }
  data.ea = a + sh;
  Trace_Stored(r, buffer, static_cast<int>(sh), a + sh);
  return Complete_Access(r, VMX_Stat_Kind(r), r->fetch.ea);
}

int semantic_stvlx(IOPDesc* r) {
  if (!Left_Right_Start(r, MEM_ACCESS_STORE)) return 0;
  const VMX_Image s(VMX_Read_VS(r));
  uint64_t ea;
  if (!Left_Right_Address(r, true, &ea)) return 0;
  MemAccess& data = r->data;
  const unsigned sh = static_cast<unsigned>(ea & 15);
  const uint64_t a = ea & ~15ull;
  if (Translate_First_Byte(r) != 0) return 0;
  if (!Store_CI_Check(r)) return 0;
  data.length = 8;
  VMX_Vec buffer{};
  if (sh >= 1 && sh <= 7) {
    data.ea = a;
    if (!Read_Piece(r, &buffer.half[0])) return 0;
  }
  if (sh >= 9) {
    data.ea = a + 8;
    if (!Read_Piece(r, &buffer.half[1])) return 0;
  }
  VMX_Image merged(buffer);
  for (unsigned i = sh; i < 16; ++i) merged.b[i] = s.b[i - sh];
  buffer = merged.vec();
  if (sh < 8) {
    data.ea = a;
    if (!Write_Piece(r, buffer.half[0])) return 0;
  }
  data.ea = a + 8;
  if (!Write_Piece(r, buffer.half[1])) return 0;
  data.ea = a + sh;
  Trace_Stored(r, buffer, 16 - static_cast<int>(sh), a + sh);
  return Complete_Access(r, VMX_Stat_Kind(r), r->fetch.ea);
}

// ---------------------------------------------------------------------------
// Permute-control loads: no storage is touched.

namespace {
int Shift_Control(IOPDesc* r, bool left) {
  const int ra = Field_RA_Of(r);
  const uint64_t base = ra ? VMX_Read_GPR_A(r, ra) : 0;
  const uint64_t rb = VMX_Read_GPR_B(r, Field_RB_Of(r));
  if (!VMX_Check_Available(r)) return 0;
  const unsigned sh = static_cast<unsigned>((base + rb) & 15);
  VMX_Image t;
  for (unsigned i = 0; i < 16; ++i) t.b[i] = static_cast<uint8_t>((left ? sh : 16 - sh) + i);
  VMX_Write_VT(r, t);
  PPCStats_Count_Instruction(r, PS_VMX32, 1, r->fetch.ea, 0);
  VMX_Next_PC(r);
  return 1;
}
}  // namespace

int semantic_lvsl(IOPDesc* r) { return Shift_Control(r, true); }
int semantic_lvsr(IOPDesc* r) { return Shift_Control(r, false); }

// ---------------------------------------------------------------------------
// The cycle-level core's data movers.

void VMX_Load_Data_To_Reg(IOPDesc* r, const uint8_t* bytes, int n) {
  const Semantic_Fn routine = r->info ? r->info->semantic : nullptr;
  const bool left = routine == semantic_lvlx, right = routine == semantic_lvrx;
  const bool element = n == 1 || n == 2 || n == 4 || n == 8;
  if ((left || right) ? (n < 0 || n > 16) : !(element || n == 16))
    INTERNAL_ERROR(kSource, 456, "VMX_Load_Data_To_Reg: wrong size %d", n);
  VMX_Image image;
  if (left) {
    for (int i = 0; i < n; ++i) image.b[i] = bytes[i];
  } else if (right) {
    for (int i = 0; i < n; ++i) image.b[16 - n + i] = bytes[i];
  } else if (n == 16) {
    for (int i = 0; i < 16; ++i) image.b[i] = bytes[i];
  } else {
    const unsigned at = Element_Offset(static_cast<unsigned>(r->data.ea & 15), n);
    for (int i = 0; i < n; ++i) image.b[at + i] = bytes[i];
  }
  const VMX_Vec v = image.vec();
  Trace_Loaded(r, v, r->data.ea);
  VMX_Write_VT(r, v);
}

void VMX_Prepare_Store_Data(IOPDesc* r, uint8_t* buffer, int n) {
  const VMX_Image s(VMX_Read_VS(r));
  const Semantic_Fn routine = r->info ? r->info->semantic : nullptr;
  const bool left = routine == semantic_stvlx, right = routine == semantic_stvrx;
  const bool element = n == 1 || n == 2 || n == 4 || n == 8;
  if ((left || right) ? (n < 0 || n > 16) : !(element || n == 16)) {
    FATAL_ERROR(kSource, 525, "VMX_Prepare_Store_Data: bad N = %d", n);
    return;
  }
  if (left) {
    for (int i = 0; i < n; ++i) buffer[i] = s.b[i];
  } else if (right) {
    for (int i = 0; i < n; ++i) buffer[i] = s.b[16 - n + i];
  } else if (n == 16) {
    for (int i = 0; i < 16; ++i) buffer[i] = s.b[i];
  } else {
    const unsigned at = Element_Offset(static_cast<unsigned>(r->data.ea & 15), n);
    for (int i = 0; i < n; ++i) buffer[i] = s.b[at + i];
  }
}
