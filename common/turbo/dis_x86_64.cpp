/*
 * Decodes x86-64 machine code straight from memory into one line of text per instruction.
 * x86dis_insn gathers the prefixes into the X86Dis state, and One_Byte or Two_Byte then picks the
 * instruction's form by opcode. Every byte goes through one bounded reader, which also records it
 * in hex. The forms read the whole instruction before they print what depends on its end, so the
 * position afterwards is the next instruction. Call x86dis_init first, x86dis_reset between
 * instructions and x86dis_free last, because prefixes and text stay in the state until they are
 * reset.
 */
#include "common/turbo/dis_x86_64.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "common/utils/debug_flags.h"
#include "common/utils/sim_error.h"
#include "common/utils/tracked_alloc.h"

namespace {

using ull = unsigned long long;

// Size classes and their suffixes.
enum Size : int { SZ_B = 0, SZ_W, SZ_L, SZ_Q, SZ_XMM, SZ_MMX, SZ_F80, SZ_NONE };
// Indexed by Size, so the order of the two must match. The empty last entry stands for SZ_NONE,
// which Mnemonic prints without the dot.
constexpr const char* kSuffix[] = {"b", "w", "l", "q", "_xmm", "_mmx", "_f80", ""};

// Register names: byte without REX, byte with REX, word, double word, quad
// word, XMM, MMX.
constexpr const char* kRegs[16][7] = {
    {"AL", "AL", "AX", "EAX", "RAX", "XMM0", "MMX0"},       {"CL", "CL", "CX", "ECX", "RCX", "XMM1", "MMX1"},
    {"DL", "DL", "DX", "EDX", "RDX", "XMM2", "MMX2"},       {"BL", "BL", "BX", "EBX", "RBX", "XMM3", "MMX3"},
    {"AH", "SPL", "SP", "ESP", "RSP", "XMM4", "MMX4"},      {"CH", "BPL", "BP", "EBP", "RBP", "XMM5", "MMX5"},
    {"DH", "SIL", "SI", "ESI", "RSI", "XMM6", "MMX6"},      {"BH", "DIL", "DI", "EDI", "RDI", "XMM7", "MMX7"},
    {"R8B", "R8B", "R8W", "R8D", "R8", "XMM8", "MMX8"},     {"R9B", "R9B", "R9W", "R9D", "R9", "XMM9", "MMX9"},
    {"R10B", "R10B", "R10W", "R10D", "R10", "XMM10", "MMX10"}, {"R11B", "R11B", "R11W", "R11D", "R11", "XMM11", "MMX11"},
    {"R12B", "R12B", "R12W", "R12D", "R12", "XMM12", "MMX12"}, {"R13B", "R13B", "R13W", "R13D", "R13", "XMM13", "MMX13"},
    {"R14B", "R14B", "R14W", "R14D", "R14", "XMM14", "MMX14"}, {"R15B", "R15B", "R15W", "R15D", "R15", "XMM15", "MMX15"},
};

// Indexed by bits 5..3 of the opcode for opcodes below 0x40, and by the reg field of the ModRM
// byte for group 1; the two use the same order.
constexpr const char* kAlu[8] = {"add", "or", "adc", "sbb", "and", "sub", "xor", "cmp"};
// Indexed by the reg field. Slot 6 has no name, and Group2 leaves the text empty for it.
constexpr const char* kShift[8] = {"rol", "ror", "rcl", "rcr", "shl", "shr", nullptr, "sar"};
// Indexed by the low four bits of the opcode, for the short and near jumps, setcc and cmovcc
// alike: 0x74 has 4 there and prints as "jz".
constexpr const char* kCond[16] = {"o", "no", "c", "nc", "z", "nz", "be", "a", "s", "ns", "pe", "po", "l", "ge", "le", "g"};

// ---- Text buffers.

void Text_Init(X86Text* t) {
  t->capacity = 100;
  t->length = 0;
  t->chars = static_cast<char*>(Tracked_Malloc(100, 1, "char", __FILE__, __LINE__));
  t->chars[0] = '\0';
}

// Keeps the buffer and its capacity, so one allocation serves many instructions.
void Text_Clear(X86Text* t) {
  t->length = 0;
  if (t->chars) t->chars[0] = '\0';
}

// After this the text has no buffer and needs Text_Init again before anything is added to it.
void Text_Free(X86Text* t) {
  if (t->chars) Tracked_Free(t->chars, __FILE__, __LINE__);
  t->chars = nullptr;
  t->capacity = t->length = 0;
}

void Text_Add(X86Text* t, const char* fmt, ...) PELL_PRINTF(2, 3);
void Text_Add(X86Text* t, const char* fmt, ...) {
  // Tries to print and enlarges the buffer until the result fits. The argument list is started
  // afresh in each round, because vsnprintf uses it up.
  for (;;) {
    va_list ap;
    va_start(ap, fmt);
    const int room = t->capacity - t->length;
    const int w = std::vsnprintf(t->chars + t->length, static_cast<size_t>(room), fmt, ap);
    va_end(ap);
    if (w < 0) return;
    // Strictly less, because vsnprintf's count leaves out the closing zero. With 5 bytes of room a
    // 4-character piece fits and a 5-character piece needs a larger buffer.
    if (w < room) {
      t->length += w;
      return;
    }
    // Cuts off the partly written piece, so the old text is whole again when the buffer grows and
    // the next round starts at the same length.
    t->chars[t->length] = '\0';
    t->capacity += 100;
    t->chars = static_cast<char*>(Tracked_Realloc(t->chars, static_cast<size_t>(t->capacity), 1, "char", __FILE__, __LINE__));
  }
}

// ---- Bytes of the instruction.

uint8_t Byte(X86Dis* d) {
  // At the end of the range this gives 0 and sets `cut` without moving on. The forms can then go
  // on reading as usual, and x86dis_insn checks the flag once and drops the text.
  if (d->pc >= d->end) {
    d->cut = true;
    return 0;
  }
  // The position is the address of the byte in this process, so the range given to x86dis_init has
  // to be readable memory.
  const uint8_t b = *reinterpret_cast<const uint8_t*>(d->pc);
  ++d->pc;
  Text_Add(&d->bytes, "%02x ", b);
  return b;
}

int64_t Signed8(X86Dis* d) { return static_cast<int8_t>(Byte(d)); }
int64_t Signed16(X86Dis* d) {
  // The low byte is read in a statement of its own, since C++ doesn't fix which operand of | is
  // evaluated first and the two reads must happen in stream order.
  const uint32_t lo = Byte(d);
  return static_cast<int16_t>(lo | uint32_t{Byte(d)} << 8);
}
int64_t Signed32(X86Dis* d) {
  uint32_t v = 0;
  for (int i = 0; i < 4; ++i) v |= uint32_t{Byte(d)} << (8 * i);
  // The cast to a signed 32-bit value makes the widening to 64 bits extend the sign: FE FF FF FF
  // becomes -2.
  return static_cast<int32_t>(v);
}
uint64_t Unsigned64(X86Dis* d) {
  uint64_t v = 0;
  for (int i = 0; i < 8; ++i) v |= uint64_t{Byte(d)} << (8 * i);
  return v;
}

// ---- Sizes.

int General_Size(const X86Dis* d) { return d->rex_w ? SZ_Q : d->opsize ? SZ_W : SZ_L; }
// Pushes, pops and near calls work on 64 bits by default and need no REX.W for it.
int Stack_Size(const X86Dis* d) { return d->opsize ? SZ_W : SZ_Q; }
int Address_Size(const X86Dis* d) { return d->addrsize ? SZ_L : SZ_Q; }

// A full-size immediate: 16 bits with 66, else 32.
int64_t Full_Imm(X86Dis* d) { return d->opsize ? Signed16(d) : Signed32(d); }

const char* Reg_Name(const X86Dis* d, int number, int size) {
  // Keeps the index inside the 16 rows of kRegs.
  number &= 15;
  switch (size) {
    // Any REX prefix, even a plain 0x40, changes what byte registers 4 to 7 mean: number 4 is AH
    // without one and SPL with one. That is why the whole prefix byte is kept in `rex` beside its
    // separate bits.
    case SZ_B: return kRegs[number][d->rex ? 1 : 0];
    case SZ_W: return kRegs[number][2];
    case SZ_L: return kRegs[number][3];
    case SZ_XMM: return kRegs[number][5];
    case SZ_MMX: return kRegs[number][6];
    default: return kRegs[number][4];
  }
}

// ---- The text.

void Mnemonic(X86Dis* d, const char* name, int size) {
  if (size == SZ_NONE)
    Text_Add(&d->text, "%s ", name);
  else
    Text_Add(&d->text, "%s.%s ", name, kSuffix[size]);
}

void Comma(X86Dis* d) { Text_Add(&d->text, ","); }
void Reg(X86Dis* d, int number, int size) { Text_Add(&d->text, "%s", Reg_Name(d, number, size)); }
// The value comes in sign-extended and is printed as 64 bits, so an immediate byte FF shows as
// $0xffffffffffffffff.
void Imm(X86Dis* d, int64_t value) { Text_Add(&d->text, "$0x%llx", static_cast<ull>(value)); }
void Imm_Zero_Extended(X86Dis* d, uint64_t value) { Text_Add(&d->text, "$0x%llx", static_cast<ull>(value)); }

// Displacements count from the end of the instruction, so its last byte must have been read before
// this runs. For EB FE at 0x1000 the position is then 0x1002, and adding -2 gives the target
// 0x1000.
void Rel_Target(X86Dis* d, int64_t displacement) {
  Text_Add(&d->text, "0x%llx", static_cast<ull>(d->pc + static_cast<uint64_t>(displacement)));
}

// The ModRM byte, a SIB byte after it and the displacement; the operand's
// text is kept until it is printed.
struct Operand {
  bool memory;
  // Set for mod 0 with rm 5, where the address is a displacement from the next instruction and no
  // base register takes part.
  bool rip;
  bool has_disp;
  int64_t disp;
  bool sib;
  bool sib_disp_base;  // base 5/13 with mod 0: a displacement instead
};

// Reads the ModRM byte, then the SIB byte, then the displacement, the order they have in the
// instruction. An immediate comes after all of these, so callers must call this before they read
// one, even if they print the immediate's instruction name first.
Operand Read_ModRM(X86Dis* d) {
  Operand op{};
  const int m = Byte(d);
  d->modrm = m;
  d->mod = m >> 6;
  // Both forms are kept: `reg` without the REX bit selects the instruction within an opcode group,
  // `reg_r` with it names a register.
  d->reg = (m >> 3) & 7;
  d->reg_r = d->reg + d->rex_r;
  d->rm_b = (m & 7) + d->rex_b;
  if (d->mod == 3) return op;
  op.memory = true;
  // rm 4 announces a SIB byte. The test uses the three bits before REX.B is added, so R12 as a
  // base needs a SIB byte just like RSP.
  if ((m & 7) == 4) {
    const int s = Byte(d);
    op.sib = true;
    d->scale = s >> 6;
    d->index_x = ((s >> 3) & 7) + d->rex_x;
    d->base_b = (s & 7) + d->rex_b;
    // Base 5 with mod 0 means that there is no base register and a 32-bit displacement follows.
    // With mod 1 or 2 the same base is an ordinary register.
    if (d->mod == 0 && (s & 7) == 5) {
      op.sib_disp_base = true;
      op.disp = Signed32(d);
    }
  } else if (d->mod == 0 && (m & 7) == 5) {
    op.rip = true;
    op.disp = Signed32(d);
  }
  // The 32-bit displacements above belong to mod 0, so at most one displacement is read for an
  // instruction.
  if (d->mod == 1) {
    op.has_disp = true;
    op.disp = Signed8(d);
  } else if (d->mod == 2) {
    op.has_disp = true;
    op.disp = Signed32(d);
  }
  return op;
}

// Prints what Read_ModRM left in the state, so no other ModRM byte may be read in between. 8B 44
// 88 08 has scale 2, index 1, base 0 and displacement 8, and its operand prints as 8(RCX*4+RAX).
void Print_Operand(X86Dis* d, const Operand& op, int size) {
  if (!op.memory) {
    Reg(d, d->rm_b, size);
    return;
  }
  if (op.rip) {
    Text_Add(&d->text, "%d(rip)", static_cast<int>(op.disp));
    return;
  }
  if (op.has_disp) Text_Add(&d->text, "%d", static_cast<int>(op.disp));
  Text_Add(&d->text, "(");
  if (op.sib) {
    // Index 4 means no index. The number already includes REX.X, so R12, which is 12 here, still
    // prints as an index.
    if (d->index_x != 4) Text_Add(&d->text, "%s*%d+", Reg_Name(d, d->index_x, Address_Size(d)), 1 << d->scale);
    if (op.sib_disp_base)
      Text_Add(&d->text, "%d", static_cast<int>(op.disp));
    else
      Reg(d, d->base_b, Address_Size(d));
  } else {
    Reg(d, d->rm_b, Address_Size(d));
  }
  Text_Add(&d->text, ")");
}

// ---- Common forms.

// name m,r or r,m.
void Form_MR(X86Dis* d, const char* name, int size, bool reg_first) {
  const Operand op = Read_ModRM(d);
  Mnemonic(d, name, size);
  if (reg_first) {
    Reg(d, d->reg_r, size);
    Comma(d);
    Print_Operand(d, op, size);
  } else {
    Print_Operand(d, op, size);
    Comma(d);
    Reg(d, d->reg_r, size);
  }
}

// name r,m with different sizes for the two.
void Form_RM2(X86Dis* d, const char* name, int suffix, int reg_size, int rm_size) {
  const Operand op = Read_ModRM(d);
  Mnemonic(d, name, suffix);
  Reg(d, d->reg_r, reg_size);
  Comma(d);
  Print_Operand(d, op, rm_size);
}

// Takes an operand already read, because the callers need the reg field or a later immediate
// before they can print.
void Form_M(X86Dis* d, const char* name, int size, const Operand& op) {
  Mnemonic(d, name, size);
  Print_Operand(d, op, size);
}

// An opcode whose layout is known but whose text stays empty: its operand
// bytes are consumed.
void Skip_ModRM(X86Dis* d, int immediate_bytes) {
  Read_ModRM(d);
  for (int i = 0; i < immediate_bytes; ++i) Byte(d);
}

// ---- The two-byte map.

void Two_Byte(X86Dis* d) {
  const uint8_t b = Byte(d);
  d->opcode = b;
  // No opcode byte was left in the range, so the 0 that Byte returned must not be decoded as one.
  if (d->cut) return;
  if (b >= 0x40 && b <= 0x4F) {
    char name[8];
    std::snprintf(name, sizeof name, "cmov%s", kCond[b & 15]);
    Form_MR(d, name, General_Size(d), true);
    return;
  }
  if (b >= 0x80 && b <= 0x8F) {
    char name[8];
    std::snprintf(name, sizeof name, "j%s", kCond[b & 15]);
    const int64_t rel = d->opsize ? Signed16(d) : Signed32(d);
    Mnemonic(d, name, SZ_NONE);
    Rel_Target(d, rel);
    return;
  }
  if (b >= 0x90 && b <= 0x9F) {
    char name[8];
    std::snprintf(name, sizeof name, "set%s", kCond[b & 15]);
    const Operand op = Read_ModRM(d);
    Form_M(d, name, SZ_B, op);
    return;
  }
  if (b >= 0xC8 && b <= 0xCF) {
    Mnemonic(d, "bswap", General_Size(d));
    Reg(d, (b & 7) + d->rex_b, General_Size(d));
    return;
  }
  switch (b) {
    case 0x38: {
      // movbe: a load (F0) or a store (F1) with the bytes reversed.
      const uint8_t c = Byte(d);
      if (d->cut) return;
      if (c == 0xF0 || c == 0xF1) {
        Form_MR(d, "movbe", General_Size(d), c == 0xF0);
      } else {
        Skip_ModRM(d, 0);
      }
      return;
    }
    case 0x0D: case 0x18: {
      const Operand op = Read_ModRM(d);
      Form_M(d, b == 0x0D ? "prefetch" : "prefetch2", SZ_NONE, op);
      return;
    }
    case 0x1F: {
      const Operand op = Read_ModRM(d);
      Form_M(d, "nop", General_Size(d), op);
      return;
    }
    case 0x51: {
      // The mandatory prefix selects among instructions that share the opcode: none is the packed
      // single form, 66 packed double, F3 scalar single and F2 scalar double.
      const char* name = d->prefix == 0x66 ? "sqrtpd" : d->prefix == 0xF3 ? "sqrtss" : d->prefix == 0xF2 ? "sqrtsd" : "sqrtps";
      Form_RM2(d, name, SZ_XMM, SZ_XMM, SZ_XMM);
      return;
    }
    case 0x5A:
      if (d->prefix == 0xF3) {
        Form_RM2(d, "cvtss2sd", SZ_XMM, SZ_XMM, SZ_XMM);
      } else {
        Skip_ModRM(d, 0);
      }
      return;
    case 0x6E: {
      const int size = d->rex_w ? SZ_Q : SZ_L;
      Form_RM2(d, "movd", size, d->prefix ? SZ_XMM : SZ_MMX, size);
      return;
    }
    case 0x7E: {
      if (d->prefix == 0xF3) {
        Form_RM2(d, "movq", SZ_XMM, SZ_XMM, SZ_XMM);
        return;
      }
      const int size = d->rex_w ? SZ_Q : SZ_L;
      const Operand op = Read_ModRM(d);
      Mnemonic(d, "movd", size);
      Print_Operand(d, op, size);
      Comma(d);
      Reg(d, d->reg_r, d->prefix == 0x66 ? SZ_XMM : SZ_MMX);
      return;
    }
    case 0xA2: Mnemonic(d, "cpuid", SZ_NONE); return;
    case 0xA3: Form_MR(d, "bt", General_Size(d), false); return;
    case 0xAB: Form_MR(d, "bts", General_Size(d), false); return;
    case 0xB3: Form_MR(d, "btr", General_Size(d), false); return;
    case 0xBB: Form_MR(d, "btc", General_Size(d), false); return;
    case 0xA4: case 0xA5: case 0xAC: case 0xAD: {
      const int size = General_Size(d);
      const Operand op = Read_ModRM(d);
      const bool by_cl = (b & 1) != 0;
      // The count byte follows the operand's displacement, so it is read after Read_ModRM and
      // before anything is printed. The odd opcodes of this group take the count from CL and have
      // no such byte.
      const uint64_t count = by_cl ? 0 : Byte(d);
      Mnemonic(d, b < 0xAC ? "shld" : "shrd", size);
      Print_Operand(d, op, size);
      Comma(d);
      Reg(d, d->reg_r, size);
      if (by_cl)
        Text_Add(&d->text, ",CL");
      else {
        Comma(d);
        Imm_Zero_Extended(d, count);
      }
      return;
    }
    case 0xAE: {
      const Operand op = Read_ModRM(d);
      Form_M(d, "ldmxscr", SZ_NONE, op);
      return;
    }
    case 0xAF: Form_MR(d, "imul", General_Size(d), true); return;
    case 0xB0: Form_MR(d, "cmpxchg", SZ_B, false); return;
    case 0xB1: Form_MR(d, "cmpxchg", General_Size(d), false); return;
    case 0xB6: Form_RM2(d, "movzx", General_Size(d), General_Size(d), SZ_B); return;
    case 0xB7: Form_RM2(d, "movzx", General_Size(d), General_Size(d), SZ_W); return;
    case 0xBE: Form_RM2(d, "movsx", General_Size(d), General_Size(d), SZ_B); return;
    case 0xBF: Form_RM2(d, "movsx", General_Size(d), General_Size(d), SZ_W); return;
    case 0xBA: {
      const int size = General_Size(d);
      const Operand op = Read_ModRM(d);
      const int64_t imm = Signed8(d);
      Form_M(d, "bt", size, op);
      Comma(d);
      Imm(d, imm);
      return;
    }
    case 0xBC: Form_MR(d, "bsf", General_Size(d), true); return;
    case 0xBD: Form_MR(d, "bsr", General_Size(d), true); return;
    case 0xC0: Form_MR(d, "xadd", SZ_B, false); return;
    case 0xC1: Form_MR(d, "xadd", General_Size(d), false); return;
    case 0xC3: Form_MR(d, "movnti", d->rex_w ? SZ_Q : SZ_L, false); return;
    case 0xC7: {
      const Operand op = Read_ModRM(d);
      Form_M(d, "cmpxch16b", SZ_NONE, op);
      return;
    }
    case 0xD6:
      if (d->prefix == 0x66) {
        const Operand op = Read_ModRM(d);
        Mnemonic(d, "movq", SZ_XMM);
        Print_Operand(d, op, SZ_XMM);
        Comma(d);
        Reg(d, d->reg_r, SZ_XMM);
      } else {
        Skip_ModRM(d, 0);
      }
      return;
    default: break;
  }
  // Forms with a ModRM byte (and an immediate byte for the shuffles, the
  // shifts by an immediate and the compares) whose text is not printed.
  const bool modrm = (b >= 0x10 && b <= 0x17) || (b >= 0x28 && b <= 0x2F) || (b >= 0x50 && b <= 0x7F && b != 0x77) ||
                     (b >= 0xC2 && b <= 0xC6) || (b >= 0xD0);
  const bool imm8 = (b >= 0x70 && b <= 0x73) || b == 0xC2 || (b >= 0xC4 && b <= 0xC6);
  // An opcode outside these ranges ends with empty text and nothing consumed after the opcode byte
  // itself.
  if (modrm) Skip_ModRM(d, imm8 ? 1 : 0);
}

// ---- The one-byte map.

void Group1(X86Dis* d, int size, bool imm8) {
  const Operand op = Read_ModRM(d);
  const int64_t imm = imm8 ? Signed8(d) : size == SZ_B ? Signed8(d) : Full_Imm(d);
  // The reg field selects the operation here and is no register: 83 C0 01 has reg 0 and prints as
  // "add.l EAX,$0x1".
  Form_M(d, kAlu[d->reg], size, op);
  Comma(d);
  Imm(d, imm);
}

// Group 2: count 0 = by an immediate, 1 = by one, 2 = by CL.
void Group2(X86Dis* d, int size, int count) {
  const Operand op = Read_ModRM(d);
  // Read before the name is checked, so the nameless slot 6 still consumes its count byte.
  const int64_t imm = count == 0 ? Signed8(d) : 0;
  const char* name = kShift[d->reg];
  if (!name) return;
  Form_M(d, name, size, op);
  if (count == 0) {
    Comma(d);
    Imm(d, imm);
  } else {
    Text_Add(&d->text, count == 1 ? ",1" : ",CL");
  }
}

void Group3(X86Dis* d, int size) {
  const Operand op = Read_ModRM(d);
  static constexpr const char* kNames[8] = {"test", nullptr, "not", "neg", "mul", "imul", "div", "idiv"};
  // Within this group "test" is the entry that reads an immediate, so it has to be told apart
  // before the length of the instruction is settled.
  if (d->reg == 0) {
    const int64_t imm = size == SZ_B ? Signed8(d) : Full_Imm(d);
    Form_M(d, "test", size, op);
    Comma(d);
    Imm(d, imm);
    return;
  }
  if (kNames[d->reg]) Form_M(d, kNames[d->reg], size, op);
}

void One_Byte(X86Dis* d, uint8_t b) {
  d->opcode = b;
  // Covers the eight arithmetic operations, which repeat one pattern of six opcodes every eight.
  // 0x29 gives operation 5, "sub", and form 1, memory or register first in the full size. The two
  // left-over values of each eight, 0x0F among them, go on to the cases below.
  if (b < 0x40 && (b & 7) < 6) {
    const char* name = kAlu[b >> 3];
    const int full = General_Size(d);
    switch (b & 7) {
      case 0: Form_MR(d, name, SZ_B, false); return;
      case 1: Form_MR(d, name, full, false); return;
      case 2: Form_MR(d, name, SZ_B, true); return;
      case 3: Form_MR(d, name, full, true); return;
      case 4: {
        const int64_t imm = Signed8(d);
        Mnemonic(d, name, SZ_B);
        Reg(d, 0, SZ_B);
        Comma(d);
        Imm(d, imm);
        return;
      }
      default: {
        const int64_t imm = Full_Imm(d);
        Mnemonic(d, name, full);
        Reg(d, 0, full);
        Comma(d);
        Imm(d, imm);
        return;
      }
    }
  }
  if (b >= 0x50 && b <= 0x5F) {
    Mnemonic(d, b < 0x58 ? "push" : "pop", Stack_Size(d));
    Reg(d, (b & 7) + d->rex_b, Stack_Size(d));
    return;
  }
  if (b >= 0x70 && b <= 0x7F) {
    char name[8];
    std::snprintf(name, sizeof name, "j%s", kCond[b & 15]);
    const int64_t rel = Signed8(d);
    Mnemonic(d, name, SZ_NONE);
    Rel_Target(d, rel);
    return;
  }
  if (b >= 0x91 && b <= 0x97) {
    Mnemonic(d, "xchg", General_Size(d));
    Reg(d, 0, General_Size(d));
    Comma(d);
    Reg(d, (b & 7) + d->rex_b, General_Size(d));
    return;
  }
  if (b >= 0xB0 && b <= 0xBF) {
    const int size = b < 0xB8 ? SZ_B : General_Size(d);
    const int reg = (b & 7) + d->rex_b;
    // With REX.W this move carries a full 8-byte immediate, unlike the other instructions, which
    // stop at 4 bytes.
    if (size == SZ_Q) {
      const uint64_t imm = Unsigned64(d);
      Mnemonic(d, "mov", size);
      Reg(d, reg, size);
      Comma(d);
      Imm_Zero_Extended(d, imm);
      return;
    }
    const int64_t imm = size == SZ_B ? Signed8(d) : Full_Imm(d);
    Mnemonic(d, "mov", size);
    Reg(d, reg, size);
    Comma(d);
    Imm(d, imm);
    return;
  }
  switch (b) {
    case 0x0F: Two_Byte(d); return;
    case 0x63: {
      const int size = General_Size(d);
      Form_RM2(d, "movsxd", size, size, size == SZ_Q ? SZ_L : size == SZ_L ? SZ_W : SZ_B);
      return;
    }
    case 0x68: case 0x6A: {
      const int64_t imm = b == 0x68 ? Full_Imm(d) : Signed8(d);
      Mnemonic(d, "push", Stack_Size(d));
      Imm(d, imm);
      return;
    }
    case 0x69: case 0x6B: {
      const int size = General_Size(d);
      const Operand op = Read_ModRM(d);
      const int64_t imm = b == 0x69 ? Full_Imm(d) : Signed8(d);
      // Cuts the sign extension back to the width the immediate had in the instruction, so 6B with
      // the byte FF prints $0xff.
      const uint64_t zero_extended = b == 0x6B ? static_cast<uint8_t>(imm)
                                     : d->opsize ? static_cast<uint16_t>(imm)
                                                 : static_cast<uint32_t>(imm);
      Mnemonic(d, "imul", size);
      Reg(d, d->reg_r, size);
      Comma(d);
      Print_Operand(d, op, size);
      Comma(d);
      Imm_Zero_Extended(d, zero_extended);
      return;
    }
    case 0x80: Group1(d, SZ_B, true); return;
    case 0x81: Group1(d, General_Size(d), false); return;
    case 0x83: Group1(d, General_Size(d), true); return;
    case 0x84: Form_MR(d, "test", SZ_B, false); return;
    case 0x85: Form_MR(d, "test", General_Size(d), false); return;
    case 0x86: Form_MR(d, "xchg", SZ_B, false); return;
    case 0x87: Form_MR(d, "xchg", General_Size(d), false); return;
    case 0x88: Form_MR(d, "mov", SZ_B, false); return;
    case 0x89: Form_MR(d, "mov", General_Size(d), false); return;
    case 0x8A: Form_MR(d, "mov", SZ_B, true); return;
    case 0x8B: Form_MR(d, "mov", General_Size(d), true); return;
    case 0x8D: Form_MR(d, "lea", General_Size(d), true); return;
    case 0x8F: {
      const Operand op = Read_ModRM(d);
      Form_M(d, "pop", General_Size(d), op);
      return;
    }
    case 0x90:
      // F3 90 is pause. Without that prefix the opcode is an exchange of register 0 with register
      // 0, or with R8 when REX.B is set.
      if (d->prefix == 0xF3) {
        Mnemonic(d, "pause", SZ_NONE);
        return;
      }
      Mnemonic(d, "xchg", General_Size(d));
      Reg(d, 0, General_Size(d));
      Comma(d);
      Reg(d, d->rex_b, General_Size(d));
      return;
    case 0x98: {
      const int size = General_Size(d);
      Mnemonic(d, size == SZ_W ? "cbw" : size == SZ_L ? "cwde" : "cdqe", SZ_NONE);
      return;
    }
    case 0x99: {
      const int size = General_Size(d);
      Mnemonic(d, size == SZ_W ? "cwd" : size == SZ_L ? "cdq" : "cqo", SZ_NONE);
      return;
    }
    case 0x9B: Mnemonic(d, "fwait", SZ_NONE); return;
    case 0x9C: Mnemonic(d, "pushf", Stack_Size(d)); return;
    case 0x9D: Mnemonic(d, "popf", Stack_Size(d)); return;
    case 0x9E: Mnemonic(d, "sahf", SZ_NONE); return;
    case 0x9F: Mnemonic(d, "lahf", SZ_NONE); return;
    case 0xA0: case 0xA1: case 0xA2: case 0xA3: {
      const int size = (b & 1) ? General_Size(d) : SZ_B;
      // These moves have no ModRM byte; a plain 8-byte address follows the opcode. A0 and A1 load
      // from it, A2 and A3 store to it, which decides the order of the operands.
      const uint64_t address = Unsigned64(d);
      Mnemonic(d, "mov", size);
      if (b < 0xA2) {
        Reg(d, 0, size);
        Text_Add(&d->text, ",0x%llx", static_cast<ull>(address));
      } else {
        Text_Add(&d->text, "0x%llx,", static_cast<ull>(address));
        Reg(d, 0, size);
      }
      return;
    }
    case 0xA4: case 0xA5: Mnemonic(d, "movs", (b & 1) ? General_Size(d) : SZ_B); return;
    case 0xA6: case 0xA7: Mnemonic(d, "cmps", (b & 1) ? General_Size(d) : SZ_B); return;
    case 0xAA: case 0xAB: Mnemonic(d, "stos", (b & 1) ? General_Size(d) : SZ_B); return;
    case 0xAC: case 0xAD: Mnemonic(d, "lods", (b & 1) ? General_Size(d) : SZ_B); return;
    case 0xAE: case 0xAF: Mnemonic(d, "scas", (b & 1) ? General_Size(d) : SZ_B); return;
    case 0xA8: case 0xA9: {
      const int size = (b & 1) ? General_Size(d) : SZ_B;
      const int64_t imm = size == SZ_B ? Signed8(d) : Full_Imm(d);
      Mnemonic(d, "test", size);
      Reg(d, 0, size);
      Comma(d);
      Imm(d, imm);
      return;
    }
    case 0xC0: Group2(d, SZ_B, 0); return;
    case 0xC1: Group2(d, General_Size(d), 0); return;
    case 0xD0: Group2(d, SZ_B, 1); return;
    case 0xD1: Group2(d, General_Size(d), 1); return;
    case 0xD2: Group2(d, SZ_B, 2); return;
    case 0xD3: Group2(d, General_Size(d), 2); return;
    case 0xC2: {
      const int64_t imm = Signed16(d);
      Mnemonic(d, "ret", SZ_W);
      Imm(d, imm);
      return;
    }
    case 0xC3: Mnemonic(d, "ret", SZ_Q); return;
    case 0xC6: case 0xC7: {
      const int size = b == 0xC6 ? SZ_B : General_Size(d);
      const Operand op = Read_ModRM(d);
      const int64_t imm = size == SZ_B ? Signed8(d) : Full_Imm(d);
      Form_M(d, "mov", size, op);
      Comma(d);
      Imm(d, imm);
      return;
    }
    case 0xC8: {
      // The 16-bit frame size comes before the nesting level. The cast undoes the sign extension,
      // so a size of 0x8000 prints as $0x8000.
      const int64_t frame = static_cast<uint16_t>(Signed16(d));
      const int64_t level = static_cast<uint8_t>(Byte(d));
      Mnemonic(d, "enter", SZ_NONE);
      Imm(d, frame);
      Comma(d);
      Imm(d, level);
      return;
    }
    case 0xC9: Mnemonic(d, "leave", SZ_NONE); return;
    case 0xCD: {
      const int64_t imm = Signed8(d);
      Mnemonic(d, "int", SZ_B);
      Imm(d, imm);
      return;
    }
    case 0xD7: Mnemonic(d, "xlat", SZ_B); return;
    case 0xD9: {
      const Operand op = Read_ModRM(d);
      static constexpr const char* kNames[8] = {"fld", nullptr, "fst", "fstp", nullptr, "fldcw", nullptr, "fnstcw"};
      // Register forms, and reg values without a name, leave the text empty; their ModRM byte has
      // been consumed by then.
      if (op.memory && kNames[d->reg]) Form_M(d, kNames[d->reg], SZ_L, op);
      return;
    }
    case 0xDB: {
      const Operand op = Read_ModRM(d);
      static constexpr const char* kNames[8] = {"fild", "fisttp", "fist", "fistp", nullptr, "fld", nullptr, "fstp"};
      if (op.memory && kNames[d->reg]) Form_M(d, kNames[d->reg], d->reg >= 5 ? SZ_F80 : SZ_L, op);
      return;
    }
    case 0xDD: {
      const Operand op = Read_ModRM(d);
      if (op.memory && d->reg == 3) Form_M(d, "fstp", SZ_Q, op);
      return;
    }
    case 0xE0: case 0xE1: case 0xE2: {
      const int64_t rel = Signed8(d);
      Mnemonic(d, b == 0xE0 ? "loopne" : b == 0xE1 ? "loope" : "loop", SZ_NONE);
      // The counter is register 1, RCX, or ECX under the 67 prefix, which is why the address size
      // is used here.
      Reg(d, 1, Address_Size(d));
      Comma(d);
      Rel_Target(d, rel);
      return;
    }
    case 0xE3: {
      const int64_t rel = Signed8(d);
      const int size = General_Size(d);
      Mnemonic(d, size == SZ_W ? "jcxz" : size == SZ_L ? "jecxz" : "jrcxz", SZ_NONE);
      Rel_Target(d, rel);
      return;
    }
    case 0xE8: case 0xE9: {
      const int64_t rel = Signed32(d);
      Mnemonic(d, b == 0xE8 ? "call" : "jmp", SZ_NONE);
      Rel_Target(d, rel);
      return;
    }
    case 0xEB: {
      const int64_t rel = Signed8(d);
      Mnemonic(d, "jmp", SZ_NONE);
      Rel_Target(d, rel);
      return;
    }
    // Treated as an instruction of its own: "lock" gets its own line, and the locked instruction
    // is decoded by the next call.
    case 0xF0: Mnemonic(d, "lock", SZ_NONE); return;
    case 0xF4: Mnemonic(d, "hlt", SZ_NONE); return;
    case 0xF5: Mnemonic(d, "cmc", SZ_NONE); return;
    case 0xF8: Mnemonic(d, "clc", SZ_NONE); return;
    case 0xF9: Mnemonic(d, "stc", SZ_NONE); return;
    case 0xFC: Mnemonic(d, "cld", SZ_NONE); return;
    case 0xFD: Mnemonic(d, "std", SZ_NONE); return;
    case 0xF6: Group3(d, SZ_B); return;
    case 0xF7: Group3(d, General_Size(d)); return;
    case 0xFE: {
      const Operand op = Read_ModRM(d);
      if (d->reg <= 1) Form_M(d, d->reg == 0 ? "inc" : "dec", SZ_B, op);
      return;
    }
    case 0xFF: {
      const Operand op = Read_ModRM(d);
      switch (d->reg) {
        case 0: Form_M(d, "inc", General_Size(d), op); return;
        case 1: Form_M(d, "dec", General_Size(d), op); return;
        case 2: Form_M(d, "call", Stack_Size(d), op); return;
        case 4: Form_M(d, "jmp", Stack_Size(d), op); return;
        case 6: Form_M(d, "push", General_Size(d), op); return;
        default: return;
      }
    }
    default: return;  // unknown: empty text
  }
}

}  // namespace

// Makes the state ready for the next instruction at the current position. The text buffers stay
// allocated, and -1 marks the ModRM and SIB fields as not read.
void x86dis_reset(X86Dis* d) {
  d->start = d->pc;
  d->cut = false;
  d->opcode = 0;
  d->prefix = 0;
  d->opsize = d->addrsize = false;
  d->rex = 0;
  d->rex_w = d->rex_r = d->rex_x = d->rex_b = 0;
  d->modrm = d->mod = d->reg = d->reg_r = d->rm_b = -1;
  d->scale = d->index_x = d->base_b = -1;
  Text_Clear(&d->text);
  Text_Clear(&d->bytes);
}

// The position is set and the buffers are made before the reset, which copies the one and writes
// to the others.
void x86dis_init(X86Dis* d, uint64_t start, uint64_t end) {
  d->pc = start;
  d->end = end;
  Text_Init(&d->text);
  Text_Init(&d->bytes);
  x86dis_reset(d);
}

void x86dis_free(X86Dis* d) {
  Text_Free(&d->text);
  Text_Free(&d->bytes);
}

void x86dis_insn(X86Dis* d) {
  d->start = d->pc;
  for (;;) {
    const uint8_t b = Byte(d);
    if (d->cut) break;
    if (b >= 0x40 && b <= 0x4F) {
      d->rex = b;
      d->rex_w = (b & 8) ? 1 : 0;
      // Stored as 8, not 1, so that the forms can simply add it to the three-bit register number.
      d->rex_r = (b & 4) ? 8 : 0;
      d->rex_x = (b & 2) ? 8 : 0;
      d->rex_b = (b & 1) ? 8 : 0;
      continue;
    }
    if (b == 0x66 || b == 0x67 || b == 0xF2 || b == 0xF3 || b == 0x2E) {
      if (b == 0x66) d->opsize = true;
      if (b == 0x67) d->addrsize = true;
      // The first of these prefixes is kept, to choose among instructions that share an opcode; 67
      // changes just the address size and is left out.
      if (b != 0x67 && !d->prefix) d->prefix = b;
      continue;
    }
    One_Byte(d, b);
    break;
  }
  if (d->cut) {
    // The instruction does not end inside the range: no text, and nothing
    // past the range is read.
    Text_Clear(&d->text);
    // Puts the position at the end, which also stops the loop in x86dis_range.
    d->pc = d->end;
  }
  if (DebugFlag_IsOn(DEBUG_TURBOX))
    DEBUG_MESSAGE("TURBOX", nullptr, nullptr, "    %16llx : %-30s ; %s", static_cast<ull>(d->start), d->text.chars,
                  d->bytes.chars);
}

void x86dis_range(uint64_t start, uint64_t end) {
  X86Dis d;
  x86dis_init(&d, start, end);
  // Ends for any range: with bytes left, x86dis_insn consumes at least one of them. An empty range
  // skips the loop.
  while (d.pc < d.end) {
    x86dis_insn(&d);
    // Without this the prefixes would carry over, and a REX.W of one instruction would widen the
    // next.
    x86dis_reset(&d);
  }
  x86dis_free(&d);
}
