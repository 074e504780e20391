// The register file of a checkpoint.
#include "common/processor/core/checkpoint/checkpoint_registers.h"

#include <fcntl.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "common/machines/machine/generic_machine.h"
#include "common/machines/record/simulation_modes.h"
#include "common/mmdevice/maps/device_mgr.h"
#include "common/processor/core/checkpoint/checkpoint.h"
#include "common/processor/core/translation/erat.h"
#include "common/processor/core/sem/fp_access.h"
#include "common/processor/core/mcm.h"
#include "common/processor/core/registers/msr.h"
#include "common/processor/core/interrupts/ppc_tb_dec.h"
#include "common/processor/core/processor.h"
#include "common/processor/core/processor_hooks.h"
#include "common/processor/core/translation/slb.h"
#include "common/processor/core/registers/spr.h"
#include "common/processor/core/registers/thread_regs.h"
#include "common/utils/sim_error.h"
#include "common/utils/tracked_alloc.h"

namespace {

using ull = unsigned long long;

// How a line's values are spelled after " = ".
enum class Shape {
  kOne,    // 0x<v>
  kTwo,    // 0x<v> 0x<v>           (vmx, spu_reg)
  kSlb,    // e 0x<v> v 0x<v>
};

// One line of the file: its text up to the values, their shape and width,
// how the writer reads them and how a restore applies them. `before`, when
// set, runs before the line is applied (the cycle-level flush that opens a
// thread block). The trailing lines (the SPUs' program counters, after every
// block) are written always; a file that ends before them is read all the
// same and leaves those registers as they are.
struct Line {
  std::string prefix;  // "<name> : <register> = "
  Shape shape;
  // On reading this is the most digits a value may have; on writing it picks the width of a kOne
  // value, while the two-value shapes are written with 16 digits in any case.
  int digits;          // 8 or 16
  // Fills up to two values; a kOne line uses only values[0].
  std::function<void(uint64_t* values)> get;
  std::function<void(const uint64_t* values)> set;
  std::function<void()> before;
  bool trailing = false;
};

// The writer prints this text and ParseLine compares it byte for byte, so a change of spacing here
// makes existing files unreadable. PrefixName and PrefixWord also split on these same separators.
std::string Prefix(const char* name, const std::string& word) { return std::string(name) + " : " + word + " = "; }

// Stores, with the register's write mask, and marks the register set.
void Masked(Reg64* slot, uint64_t value) {
  // Bits outside the mask become zero; they are not kept from the register's former value.
  slot->value = value & Reg64_Mask(slot);
  slot->valid = 1;
}
void Masked(Reg32* slot, uint64_t value) {
  slot->value = static_cast<uint32_t>(value & Reg32_Mask(slot));
  slot->valid = 1;
}

using Lines = std::vector<Line>;

// Wraps a getter and a setter of a single value into the array form that Line uses. The lambdas
// are kept in the line and run later, so whatever they capture must still be there when the file
// is written or applied.
void Add(Lines& lines, const char* name, const std::string& word, int digits, std::function<uint64_t()> get,
         std::function<void(uint64_t)> set) {
  lines.push_back(Line{Prefix(name, word), Shape::kOne, digits,
                       [get](uint64_t* v) { v[0] = get(); },
                       [set](const uint64_t* v) { set(v[0]); }, nullptr});
}

// A register of the slot's width, read and stored with its mask.
void AddMasked(Lines& lines, const char* name, const char* word, Reg64* slot) {
  Add(lines, name, word, 16, [slot] { return slot->value; }, [slot](uint64_t v) { Masked(slot, v); });
}
// The slot's type picks the overload, and with it the number of digits in the file: 8 for a Reg32,
// 16 for a Reg64.
void AddMasked(Lines& lines, const char* name, const char* word, Reg32* slot) {
  Add(lines, name, word, 8, [slot] { return uint64_t{slot->value}; }, [slot](uint64_t v) { Masked(slot, v); });
}
// Stores the value as read, with no mask and no valid mark, because the slot is a bare 64-bit
// word.
void AddPlain(Lines& lines, const char* name, const std::string& word, uint64_t* slot) {
  Add(lines, name, word, 16, [slot] { return *slot; }, [slot](uint64_t v) { *slot = v; });
}

// The order of the calls is the order of the lines in the file and also the order in which a
// restore applies them. TBL and TBU come before TB, so the full 64-bit time base is what is
// written last. Registers with a read or write function of their own go through it instead of
// through their slot.
void ProcessorLines(Lines& lines, ProcessorState* p) {
  const char* n = p->name;
  ThreadState* first = p->thread_count > 0 ? &p->threads[0] : nullptr;
  AddMasked(lines, n, "PVR", &p->PVR);
  AddMasked(lines, n, "HID0", &p->HID0);
  AddMasked(lines, n, "HID1", &p->HID1);
  AddMasked(lines, n, "HID4", &p->HID4);
  AddMasked(lines, n, "HID5", &p->HID5);
  AddMasked(lines, n, "HID6", &p->HID6);
  AddMasked(lines, n, "HID7", &p->HID7);
  Add(lines, n, "TBL", 8, [p] { return uint64_t{Read_TBL(p)}; },
      [p](uint64_t v) { Write_TBL(p, static_cast<uint32_t>(v & Reg32_Mask(&p->TBL))); });
  Add(lines, n, "TBU", 8, [p] { return uint64_t{Read_TBU(p)}; },
      [p](uint64_t v) { Write_TBU(p, static_cast<uint32_t>(v & Reg32_Mask(&p->TBU))); });
  Add(lines, n, "TB", 16, [p] { return Read_Time_Base(p); }, [p](uint64_t v) { Write_TB(p, v & Reg64_Mask(&p->TB)); });
  AddMasked(lines, n, "SDR1", &p->SDR1);
  Add(lines, n, "HDEC", 8, [p] { return uint64_t{HDEC_Current(p)}; },
      [p](uint64_t v) { Write_HDEC(p, static_cast<uint32_t>(v & Reg32_Mask(&p->HDEC))); });
  AddMasked(lines, n, "RMOR", &p->RMOR);
  AddMasked(lines, n, "HRMOR", &p->HRMOR);
  AddMasked(lines, n, "LPIDR", &p->LPIDR);
  AddMasked(lines, n, "l2_mode_setup", &p->l2_mode_setup);
  Add(
      lines, n, "l2_rmt_mask", 16,
      [p] {
        uint64_t v = 0;
        // Byte 0 is the most significant. The value 0x0102030405060708 restores byte 0 as 0x01
        // (shift 56) and byte 7 as 0x08 (shift 0), and this loop puts the same value together
        // again.
        for (int i = 0; i < 8; ++i) v = (v << 8) | (p->l2_rmt_bytes[i] & 0xFF);
        return v;
      },
      [p](uint64_t v) {
        v &= Reg64_Mask(&p->l2_rmt_mask);
        for (int i = 0; i < 8; ++i) p->l2_rmt_bytes[i] = static_cast<uint32_t>((v >> (56 - 8 * i)) & 0xFF);
        p->l2_rmt_mask.valid = 1;
      });
  AddMasked(lines, n, "mfc_bif_ss", &p->mfc_bif_ss);
  AddMasked(lines, n, "TST", &p->TST);
  // The run latch and every thread's run bit, through the first thread.
  Add(lines, n, "CTRL", 8, [first] { return first ? uint64_t{Get_CTRL(first)} : 0; },
      [first](uint64_t v) {
        // A processor without threads still has its CTRL line, written as 0 and ignored on
        // restore, so the layout of the block stays the same.
        if (first) Store_CTRL(first, v & 0xFFFFFFFFull, 1);
      });
  AddPlain(lines, n, "tlb_index", &p->TLB_index);
  AddPlain(lines, n, "tlb_vpn", &p->TLB_vpn);
  AddPlain(lines, n, "tlb_rpn", &p->TLB_rpn);
  AddPlain(lines, n, "tlb_rmt", &p->TLB_RMT);
}

// Takes the two words of an slb line apart into the entry's fields. The entry is overwritten as a
// whole, valid bit included, so an entry that was in use before the restore does not survive an
// invalid one in the file.
void RestoreSlb(ThreadState* t, int index, uint64_t e, uint64_t v) {
  SLB_Entry* entry = &t->slb[index];
  entry->esid = e & SLB_ESID_MASK;
  entry->valid = (e & SLB_E_VALID) != 0;
  entry->vsid_field = v & SLB_VSID_MASK;
  entry->Ks = (v & SLB_V_KS) != 0;
  entry->Kp = (v & SLB_V_KP) != 0;
  entry->N = (v & SLB_V_N) != 0;
  entry->L = (v & SLB_V_L) != 0;
  entry->C = (v & SLB_V_C) != 0;
  entry->LP = (v & SLB_V_LP) != 0;
  // Must come after the fields are set: the writer takes its values from esid_word and vsid_word,
  // not from the single fields.
  SLB_Build_Words(entry);
}

// Adds one thread's block. Its two ends are fixed by what a restore needs: the first line carries
// the flush that must run before any register of the thread changes, and PC comes last because its
// setter drops translations made under the old SLB and MSR.
void ThreadLines(Lines& lines, ThreadState* t) {
  const char* n = t->name;
  // An index and not a pointer, since the later additions can make the vector move its elements.
  const size_t first = lines.size();
  for (int i = 0; i < 32; ++i) AddPlain(lines, n, "gpr " + std::to_string(i), &t->GPR[i].value);
  // An FPR holds a double's bit image: so the restored registers are taken.
  for (int i = 0; i < 32; ++i)
    Add(lines, n, "fpr " + std::to_string(i), 16, [t, i] { return t->FPR[i].value; },
        [t, i](uint64_t v) {
          t->FPR[i].value = v;
          t->after_fpr[i] = FPR_REP_DOUBLE;
        });
  for (int i = 0; i < 32; ++i) {
    Reg128* vr = &t->VMX[i];
    lines.push_back(Line{Prefix(n, "vmx " + std::to_string(i)), Shape::kTwo, 16,
                         [vr](uint64_t* v) {
                           v[0] = vr->value[0];
                           v[1] = vr->value[1];
                         },
                         [vr](const uint64_t* v) {
                           vr->value[0] = v[0];
                           vr->value[1] = v[1];
                         },
                         nullptr});
  }
  // The number of slb lines follows the thread's slb_count. A file from a machine with another
  // count is refused at the first line where the two layouts part.
  for (int i = 0; t->slb && i < t->slb_count; ++i) {
    SLB_Entry* entry = &t->slb[i];
    lines.push_back(Line{Prefix(n, "slb " + std::to_string(i)), Shape::kSlb, 16,
                         [entry](uint64_t* v) {
                           v[0] = entry->esid_word.value;
                           v[1] = entry->vsid_word.value;
                         },
                         [t, i](const uint64_t* v) { RestoreSlb(t, i, v[0], v[1]); }, nullptr});
  }
  // Each array is 2 by 2, so the pointers are to rows of two. The words come out as "RSR 0,0",
  // "RSR 0,1", "RSR 1,0", "RSR 1,1", then the same for RMR and CIDR.
  uint64_t(*arrays[3])[2] = {t->RSR, t->RMR, t->CIDR};
  const char* array_names[3] = {"RSR", "RMR", "CIDR"};
  for (int a = 0; a < 3; ++a)
    for (int i = 0; i < 2; ++i)
      for (int j = 0; j < 2; ++j)
        AddPlain(lines, n, std::string(array_names[a]) + " " + std::to_string(i) + "," + std::to_string(j),
                 &arrays[a][i][j]);
  AddMasked(lines, n, "LR", &t->LR);
  AddMasked(lines, n, "CTR", &t->CTR);
  AddMasked(lines, n, "XER", &t->XER);
  AddMasked(lines, n, "PIR", &t->PIR);
  AddMasked(lines, n, "PID", &t->PID);
  AddMasked(lines, n, "SRR0", &t->SRR0);
  AddMasked(lines, n, "SRR1", &t->SRR1);
  AddMasked(lines, n, "SPRG0", &t->SPRG0);
  AddMasked(lines, n, "SPRG1", &t->SPRG1);
  AddMasked(lines, n, "SPRG2", &t->SPRG2);
  AddMasked(lines, n, "SPRG3", &t->SPRG3);
  AddMasked(lines, n, "VRSAVE", &t->VRSAVE);
  AddMasked(lines, n, "DSISR", &t->DSISR);
  AddMasked(lines, n, "DAR", &t->DAR);
  AddMasked(lines, n, "ASR", &t->ASR);
  AddMasked(lines, n, "HSRR0", &t->HSRR0);
  AddMasked(lines, n, "HSRR1", &t->HSRR1);
  AddMasked(lines, n, "HSPRG0", &t->HSPRG0);
  AddMasked(lines, n, "HSPRG1", &t->HSPRG1);
  AddMasked(lines, n, "HIOR", &t->HIOR);
  AddMasked(lines, n, "LPCR", &t->LPCR);
  AddMasked(lines, n, "DABR", &t->DABR);
  AddMasked(lines, n, "IABR", &t->IABR);
  AddMasked(lines, n, "DABRX", &t->DABRX);
  AddMasked(lines, n, "TIABR", &t->TIABR);
  AddMasked(lines, n, "TDABR", &t->TDABR);
  AddMasked(lines, n, "TDABRX", &t->TDABRX);
  AddMasked(lines, n, "ACCR", &t->ACCR);
  // The value comes from DEC_Current and goes back through Write_DEC, not straight from and to the
  // slot as with the AddMasked registers.
  Add(lines, n, "DEC", 8, [t] { return uint64_t{DEC_Current(t)}; },
      [t](uint64_t v) { Write_DEC(t, static_cast<uint32_t>(v & Reg32_Mask(&t->DEC))); });
  AddMasked(lines, n, "TRACE", &t->TRACE);
  Add(lines, n, "PURR", 16, [t] { return Get_PURR(t); }, [t](uint64_t v) { Set_PURR(t, v & Reg64_Mask(&t->PURR)); });
  AddMasked(lines, n, "BPVR", &t->BPVR);
  AddMasked(lines, n, "TLB_index_hint", &t->TLB_index_hint);
  Add(lines, n, "TSRL", 16, [t] { return SPR_Read_Direct(t, SPR_TSRL, 1); },
      [t](uint64_t v) { SPR_Write_Direct(t, SPR_TSRL, v, 1); });
  Add(lines, n, "MSR", 16, [t] { return t->MSR.value; },
      [t](uint64_t v) { Write_MSR(t, nullptr, v & Thread_MSR_Mask(t), MSR_HERE); });
  Add(lines, n, "CR", 8, [t] { return uint64_t{t->CR.value}; }, [t](uint64_t v) { CR_Write_Forced(t, v); });
  Add(lines, n, "FPSCR", 8, [t] { return uint64_t{Get_FPSCR_dup(t)}; },
      [t](uint64_t v) { Set_FPSCR_Forced(t, static_cast<uint32_t>(v & Reg32_Mask(&t->FPSCR))); });
  Add(lines, n, "VSCR", 8, [t] { return uint64_t{t->VSCR.value}; },
      [t](uint64_t v) { t->VSCR.value = static_cast<uint32_t>(v & Reg32_Mask(&t->VSCR)); });
  Add(lines, n, "TSCR", 8, [t] { return SPR_Read_Direct(t, SPR_TSCR, 1) & 0xFFFFFFFFull; },
      [t](uint64_t v) { SPR_Write_Direct(t, SPR_TSCR, v, 1); });
  Add(lines, n, "CTRL", 8, [t] { return uint64_t{Get_CTRL(t)}; }, [t](uint64_t v) { Store_CTRL(t, v, 1); });
  // The last line of the thread's block, so the slb and MSR lines have been applied by the time
  // this setter runs. A translation register added after it would be restored after the
  // invalidation below.
  Add(lines, n, "PC", 16, [t] { return t->PC.value; },
      [t](uint64_t v) {
        t->next_pc = v;
        t->PC.value = v & Reg64_Mask(&t->PC);
        t->PC.valid = 1;
        t->last_written_pc = t->PC.value;
        // The restored SLB and MSR may translate differently.
        Processor_Hooks.ea_map.invalidate_all(t, 0, "checkpoint restore");
        ERAT_Invalidate_Processor(t, ERAT_REASON_SLBIA, "checkpoint restore");
        Translation_Epoch++;
      });
  // In the cycle-level mode a thread's in-flight instructions go before
  // its registers change.
  lines[first].before = [t] {
    if (t->machine && t->machine->mode == SIM_MODE_CYCLE && t->processor && t->processor->cycle_core)
      Processor_Hooks.cycle_core.flush_thread(t);
  };
}

// Adds 128 two-value register lines and 32 single-value spu_spr lines, 160 for each SPU. The
// lambdas hold only the MCM and the indexes and reach the registers through the hooks, whose last
// argument is 0 to read and 1 to write.
void SpuLines(Lines& lines, MCM* mcm, int spe) {
  const char* name = Processor_Hooks.spu.spu_name(mcm, spe);
  // Keeps the prefix buildable without a name. NameFits refuses both a missing and an empty name,
  // so Checkpoint_Registers_Names_Fit reports such an SPU.
  if (!name) name = "";
  for (int i = 0; i < 128; ++i)
    lines.push_back(Line{Prefix(name, "spu_reg " + std::to_string(i)), Shape::kTwo, 16,
                         [mcm, spe, i](uint64_t* v) { Processor_Hooks.spu.spu_register(mcm, spe, i, v, 0); },
                         [mcm, spe, i](const uint64_t* v) {
                           // The hook takes a pointer it may write through, while the parsed
                           // values are const here.
                           uint64_t copy[2] = {v[0], v[1]};
                           Processor_Hooks.spu.spu_register(mcm, spe, i, copy, 1);
                         },
                         nullptr});
  for (int i = 0; i < 32; ++i)
    Add(
        lines, name, "spu_spr " + std::to_string(i), 8,
        [mcm, spe, i] {
          uint32_t value = 0;
          Processor_Hooks.spu.spu_spr(mcm, spe, i, &value, 0);
          return uint64_t{value};
        },
        [mcm, spe, i](uint64_t v) {
          uint32_t value = static_cast<uint32_t>(v);
          Processor_Hooks.spu.spu_spr(mcm, spe, i, &value, 1);
        });
}

// Kept apart from SpuLines so that MachineLines can place these lines after the blocks of all
// SPUs, where the file is allowed to end.
void SpuPcLine(Lines& lines, MCM* mcm, int spe) {
  const char* name = Processor_Hooks.spu.spu_name(mcm, spe);
  Add(
      lines, name ? name : "", "spu_pc", 8,
      [mcm, spe] {
        uint32_t value = 0;
        Processor_Hooks.spu.spu_pc(mcm, spe, &value, 0);
        return uint64_t{value};
      },
      [mcm, spe](uint64_t v) {
        uint32_t value = static_cast<uint32_t>(v);
        Processor_Hooks.spu.spu_pc(mcm, spe, &value, 1);
      });
  // Marks the line that Add has just appended.
  lines.back().trailing = true;
}

// The processors of the machine in minor-number order.
std::vector<ProcessorState*> Processors(GenericMachine* machine) {
  std::vector<ProcessorState*> out;
  if (!machine || !machine->devices) return out;
  int major = DeviceMgr__GetDeviceMajorNum(machine->devices, "Processor");
  // A negative number means the device manager has no "Processor" type; the machine then gets no
  // processor lines.
  if (major < 0) return out;
  int count = DeviceMgr__GetDeviceCount(machine->devices, major);
  for (int k = 0; k < count; ++k) {
    int minor = DeviceMgr__GetDeviceIndex(machine->devices, major, k);
    if (auto* p = static_cast<ProcessorState*>(DeviceMgr__GetDevice(machine->devices, major, minor))) out.push_back(p);
  }
  return out;
}

// Every line of the machine's register file, in the file's order.
Lines MachineLines(GenericMachine* machine) {
  // The writer and the reader both call this, and that is what keeps them in step: line i of the
  // file is element i of the list. The layout depends on the machine's processors, threads, SLB
  // sizes and SPUs. Building the list calls none of the getters or setters.
  Lines lines;
  for (ProcessorState* p : Processors(machine)) {
    ProcessorLines(lines, p);
    for (int i = 0; p->threads && i < p->thread_count; ++i) ThreadLines(lines, &p->threads[i]);
  }
  for (int m = 0; machine && machine->mcms && m < machine->mcm_count; ++m) {
    MCM* mcm = machine->mcms[m];
    if (!mcm) continue;
    const int spes = Processor_Hooks.spu.spe_count(mcm);
    for (int s = 0; s < spes; ++s) SpuLines(lines, mcm, s);
  }
  // A second pass, because the trailing lines must stand together at the very end. The reader
  // accepts an early end only at the first trailing line.
  for (int m = 0; machine && machine->mcms && m < machine->mcm_count; ++m) {
    MCM* mcm = machine->mcms[m];
    if (!mcm) continue;
    const int spes = Processor_Hooks.spu.spe_count(mcm);
    for (int s = 0; s < spes; ++s) SpuPcLine(lines, mcm, s);
  }
  return lines;
}

// A name without white space cannot contain " : " or " = ", so the prefix can be split again
// without doubt. An empty name is refused too.
bool NameFits(const char* name) {
  if (!name || !*name) return false;
  for (const char* c = name; *c; ++c)
    if (std::isspace(static_cast<unsigned char>(*c))) return false;
  return true;
}

// Reads 1 to `digits` hexadecimal digits at *at; false when there is none.
bool Hex(const char*& at, int digits, uint64_t* value) {
  uint64_t v = 0;
  int n = 0;
  // Stops after `digits` digits and leaves a further one unread, which ParseLine then refuses as
  // text after the value. "1F" gives 1, then 0x1F; the 0x20 bit turns 'F' into 'f', so both cases
  // are accepted.
  while (n < digits && std::isxdigit(static_cast<unsigned char>(*at))) {
    const char c = *at++;
    v = (v << 4) | static_cast<uint64_t>(std::isdigit(static_cast<unsigned char>(c)) ? c - '0' : (c | 0x20) - 'a' + 10);
    ++n;
  }
  *value = v;
  return n > 0;
}

// Moves `at` only on a match. strncmp stops at the end of the text, so a line shorter than the
// literal simply does not match.
bool Literal(const char*& at, const char* text) {
  const size_t n = std::strlen(text);
  if (std::strncmp(at, text, n) != 0) return false;
  at += n;
  return true;
}

// The values of one line against what it must be; the line ends with
// nothing but white space after them.
bool ParseLine(const Line& line, const char* text, uint64_t* values) {
  // The prefix must match exactly, but a value may have fewer digits than the writer prints. On
  // failure `values` may already hold part of the line, so the caller must discard them.
  const char* at = text;
  if (!Literal(at, line.prefix.c_str())) return false;
  bool ok;
  switch (line.shape) {
    case Shape::kOne:
      ok = Literal(at, "0x") && Hex(at, line.digits, &values[0]);
      break;
    case Shape::kTwo:
      ok = Literal(at, "0x") && Hex(at, line.digits, &values[0]) && Literal(at, " 0x") &&
           Hex(at, line.digits, &values[1]);
      break;
    case Shape::kSlb:
      ok = Literal(at, "e 0x") && Hex(at, line.digits, &values[0]) && Literal(at, " v 0x") &&
           Hex(at, line.digits, &values[1]);
      break;
    default:
      ok = false;
  }
  if (!ok) return false;
  while (*at && std::isspace(static_cast<unsigned char>(*at))) ++at;
  return *at == '\0';
}

// The name and the register word of a line's prefix "<name> : <word> = ".
std::string PrefixName(const std::string& prefix) { return prefix.substr(0, prefix.find(" : ")); }
std::string PrefixWord(const std::string& prefix) {
  // For "cpu0 : gpr 5 = " the word starts at 7 and the last " = " is at 12, which gives the five
  // characters "gpr 5".
  const size_t from = prefix.find(" : ") + 3;
  return prefix.substr(from, prefix.rfind(" = ") - from);
}

// A line of the file as it can be shown in a message: at most 72
// characters, without its newline, anything unprintable as '?'.
std::string Shown(const char* text) {
  std::string out;
  for (const char* c = text; *c && *c != '\n' && out.size() < 72; ++c)
    out += std::isprint(static_cast<unsigned char>(*c)) ? *c : '?';
  // The newline is not counted as cut off: 72 characters and a newline make 73, which is not more
  // than 72 + 1, so no dots. With 80 characters, 81 is more than 73 and the dots are added.
  if (std::strlen(text) > out.size() + (std::strchr(text, '\n') ? 1 : 0)) out += "...";
  return out;
}

// What is wrong with line `number` of the file, which the reader did not
// accept where `expected` belongs.
std::string WhyRefused(const Lines& lines, const Line& expected, size_t number, const char* text) {
  // Goes from coarse to fine: form of the line, then name, then register, then value. Each message
  // relies on the earlier checks having passed, so the last one is reached only when name and
  // register are right and the value itself was not accepted.
  const std::string shown = "line " + std::to_string(number) + " \"" + Shown(text) + "\"";
  const std::string want_name = PrefixName(expected.prefix), want_word = PrefixWord(expected.prefix);
  const char* colon = std::strstr(text, " : ");
  const char* equals = colon ? std::strstr(colon + 3, " = ") : nullptr;
  if (!colon || !equals) return shown + " is no register line (\"<name> : <register> = 0x<value>\")";
  const std::string name(text, colon);
  const std::string word(colon + 3, equals);
  if (name != want_name) {
    // Tells a name this machine does not have, as in a file of another machine, from one that
    // exists but stands in the wrong place.
    bool known = false;
    for (const Line& line : lines) known = known || PrefixName(line.prefix) == name;
    if (!known) return shown + " names " + name + ", which is no processor, thread or SPU of this machine";
    return shown + " is for " + name + " where a line of " + want_name + " is expected";
  }
  if (word != want_word)
    return shown + " holds register \"" + word + "\" where \"" + want_word + "\" of " + want_name + " is expected";
  const std::string digits = "1 to " + std::to_string(expected.digits) + " hexadecimal digits";
  switch (expected.shape) {
    case Shape::kTwo:
      return shown + ": the value of \"" + word + "\" is not two values, each 0x and " + digits;
    case Shape::kSlb:
      return shown + ": the value of \"" + word + "\" is not e 0x<value> v 0x<value> of " + digits + " each";
    default:
      return shown + ": the value of \"" + word + "\" is not 0x and " + digits;
  }
}

bool Blank(const char* text) {
  for (; *text; ++text)
    if (!std::isspace(static_cast<unsigned char>(*text))) return false;
  return true;
}

}  // namespace

// A register file that has been read and checked but not yet applied. The lines point into the
// machine's own state, so the machine with its threads and SLB arrays must stay in place until
// this is applied or freed.
struct Checkpoint_Registers {
  Lines lines;
  std::vector<uint64_t> values;  // two per line
  size_t read = 0;               // the lines the file held: all, or all but the trailing ones
};

// Checks the same processors, threads and SPUs that MachineLines turns into prefixes, and stops at
// the first name that does not fit. `why` may be null. A null machine has no names to refuse and
// gives 1.
int Checkpoint_Registers_Names_Fit(GenericMachine* machine, char* why, size_t why_size) {
  auto refuse = [&](const char* kind, const char* name) {
    if (why && why_size) std::snprintf(why, why_size, "%s name \"%s\"", kind, name ? name : "");
    return 0;
  };
  for (ProcessorState* p : Processors(machine)) {
    if (!NameFits(p->name)) return refuse("processor", p->name);
    for (int i = 0; p->threads && i < p->thread_count; ++i)
      if (!NameFits(p->threads[i].name)) return refuse("thread", p->threads[i].name);
  }
  for (int m = 0; machine && machine->mcms && m < machine->mcm_count; ++m) {
    MCM* mcm = machine->mcms[m];
    if (!mcm) continue;
    const int spes = Processor_Hooks.spu.spe_count(mcm);
    for (int s = 0; s < spes; ++s) {
      const char* name = Processor_Hooks.spu.spu_name(mcm, s);
      if (!NameFits(name)) return refuse("SPU", name);
    }
  }
  return 1;
}

int Checkpoint_Write_Registers(const Checkpoint_Directory* directory, GenericMachine* machine) {
  if (!directory || !directory->path || !machine) return 0;
  char path[CHECKPOINT_PATH_MAX];
  int n = std::snprintf(path, sizeof path, "%s/%s", directory->path, CHECKPOINT_REGISTERS_FILE);
  // snprintf returns the length the full path would need, so a value of the buffer size or more
  // means the path was cut.
  if (n < 0 || static_cast<size_t>(n) >= sizeof path) return 0;
  // The registers are the guest's: for the owner alone.
  int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
  FILE* out = fd >= 0 ? fdopen(fd, "w") : nullptr;
  if (!out) {
    // When fdopen fails, the descriptor still belongs to this function; once it succeeds, the
    // fclose at the end closes both.
    if (fd >= 0) close(fd);
    FATAL_ERROR(__FILE__, __LINE__, "Cannot open checkpoint file: %s", path);
    return 0;
  }
  Lines lines = MachineLines(machine);
  for (const Line& line : lines) {
    // Cleared for each line, so a getter that fills only v[0], or leaves a value alone, does not
    // let the previous line's values through.
    uint64_t v[2] = {0, 0};
    line.get(v);
    const bool wide = line.digits == 16;
    std::fputs(line.prefix.c_str(), out);
    switch (line.shape) {
      case Shape::kOne:
        if (wide)
          std::fprintf(out, "0x%016llX\n", static_cast<ull>(v[0]));
        else
          std::fprintf(out, "0x%08X\n", static_cast<uint32_t>(v[0]));
        break;
      case Shape::kTwo:
        std::fprintf(out, "0x%016llX 0x%016llX\n", static_cast<ull>(v[0]), static_cast<ull>(v[1]));
        break;
      case Shape::kSlb:
        std::fprintf(out, "e 0x%016llX v 0x%016llX\n", static_cast<ull>(v[0]), static_cast<ull>(v[1]));
        break;
    }
  }
  // Has to be asked before fclose, which ends the stream. fclose writes out what is still buffered
  // and can fail on its own, so success needs both.
  const bool written = std::ferror(out) == 0;
  return std::fclose(out) == 0 && written ? 1 : 0;
}

// Reads and checks the whole file before any register changes: the values are only collected, and
// Checkpoint_Apply_Registers runs the setters later. The caller owns the result and releases it
// with Checkpoint_Registers_Free. A null directory or machine gives nullptr with `why` left empty.
Checkpoint_Registers* Checkpoint_Read_Registers(const Checkpoint_Directory* directory, GenericMachine* machine,
                                                std::string* why) {
  std::string refused;
  // `why` is also the error flag: both loops run only while it is empty, and a text in it at the
  // end means refusal. Hence it needs a string to point at even when the caller wants none.
  if (!why) why = &refused;
  why->clear();
  if (!directory || !machine) return nullptr;
  Checkpoint_File file{};
  if (!Checkpoint_Open(&file, directory, CHECKPOINT_REGISTERS_FILE, "r")) {
    Checkpoint_Close(&file);
    *why = "the file cannot be opened";
    return nullptr;
  }
  auto* read = new Checkpoint_Registers{MachineLines(machine), {}};
  // Line i owns values 2*i and 2*i + 1; a single-value line leaves the second at 0.
  read->values.assign(read->lines.size() * 2, 0);
  // Room for a line of the longest length, its newline and the terminating zero.
  char text[CHECKPOINT_LINE_MAX + 2];
  size_t number = 0;
  // A line that fills the buffer without its newline is too long.
  auto next = [&]() -> int {
    // Gives 1 for a line, 0 when fgets returns nothing, and -1 with `why` set for a line that is
    // too long.
    if (!std::fgets(text, sizeof text, file.stream)) return 0;
    ++number;
    const size_t length = std::strlen(text);
    // A line of exactly CHECKPOINT_LINE_MAX characters and a newline passes. One character more
    // fills the buffer before the newline is reached, and the line is refused.
    if (length > CHECKPOINT_LINE_MAX && text[length - 1] != '\n') {
      *why = "line " + std::to_string(number) + " is longer than " + std::to_string(CHECKPOINT_LINE_MAX) +
             " characters";
      return -1;
    }
    return 1;
  };
  bool ended = false;
  // Strictly in step: nothing is searched or skipped, so a missing, extra or swapped line stops
  // the reading where it occurs.
  for (size_t i = 0; why->empty() && i < read->lines.size(); ++i) {
    const int got = next();
    // The file may end where the trailing lines begin.
    if (got == 0 && read->lines[i].trailing && (i == 0 || !read->lines[i - 1].trailing)) {
      ended = true;
      break;
    }
    // With 10 lines of which the last 2 are trailing, a file of 8 lines ends with read = 8 and is
    // accepted. A file of 9 is refused, because the line before the missing one is itself
    // trailing.
    if (got > 0) read->read = i + 1;
    if (got == 0) {
      const std::string& prefix = read->lines[i].prefix;
      *why = "the file ends after line " + std::to_string(number) + ", where \"" + PrefixWord(prefix) + "\" of " +
             PrefixName(prefix) + " is expected";
    } else if (got > 0 && !ParseLine(read->lines[i], text, &read->values[2 * i])) {
      *why = WhyRefused(read->lines, read->lines[i], number, text);
    }
  }
  // Whatever follows the machine's last register line belongs to no
  // register of it: a file of another machine, or a damaged one.
  for (int got; !ended && why->empty() && (got = next()) != 0;)
    if (got > 0 && !Blank(text))
      *why = "line " + std::to_string(number) + " \"" + Shown(text) +
             "\" follows the last register line of this machine";
  Checkpoint_Close(&file);
  if (!why->empty()) {
    // The caller gets only nullptr, so the half-filled object has to go here.
    delete read;
    return nullptr;
  }
  return read;
}

// Runs the setters in file order, which the thread blocks depend on. Nothing is checked here any
// more, so the object must come from a successful read. It stays with the caller and is not freed.
void Checkpoint_Apply_Registers(Checkpoint_Registers* registers) {
  if (!registers) return;
  // Stops at the lines the file held; going on to the trailing ones it lacked would set those
  // program counters to 0.
  for (size_t i = 0; i < registers->read; ++i) {
    const Line& line = registers->lines[i];
    // Set only on the first line of each thread's block, so the flush happens once per thread and
    // ahead of its gpr 0.
    if (line.before) line.before();
    line.set(&registers->values[2 * i]);
  }
}

void Checkpoint_Registers_Free(Checkpoint_Registers* registers) { delete registers; }
