// The SPU's instruction descriptors, in table order, and the decode tree
// built from them once per process.
#pragma once

#include <cstdint>

struct APU_t;

// A semantic routine: executes one instruction word on the SPU.
typedef void (*SPU_SemanticRoutine)(APU_t* apu, uint32_t word);

enum SpuPipeClass : uint32_t {
  SPU_PIPE_FX2 = 0,
  SPU_PIPE_SHUF = 1,
  SPU_PIPE_FX3 = 2,
  SPU_PIPE_LS = 3,
  SPU_PIPE_BR = 4,
  SPU_PIPE_SPR = 5,
  SPU_PIPE_LNOP = 6,
  SPU_PIPE_NOP = 7,
  SPU_PIPE_FXB = 8,
  SPU_PIPE_FP6 = 9,
  SPU_PIPE_FP7 = 10,
  SPU_PIPE_FPD = 11,
};

// Register-use bits of a descriptor.
constexpr uint32_t SPU_USE_RT_READ = 0x1;
constexpr uint32_t SPU_USE_RT_WRITE = 0x2;
constexpr uint32_t SPU_USE_RT_PREFERRED = 0x4;
constexpr uint32_t SPU_USE_RA_READ = 0x8;
constexpr uint32_t SPU_USE_RA_PREFERRED = 0x20;
constexpr uint32_t SPU_USE_RB_READ = 0x40;
constexpr uint32_t SPU_USE_RB_PREFERRED = 0x100;
constexpr uint32_t SPU_USE_RC_READ = 0x200;

constexpr int SPU_DESCRIPTOR_ROWS = 227;

struct SPU_InsnDesc {
  const char* mnemonic;
  uint32_t opcode;  // left-aligned in the word
  uint32_t format;
  uint32_t operand_form;
  uint32_t use;
  uint32_t pipe_class;
  // Derived from the columns above and the routine (the table's rows have
  // them when the program is compiled).
  uint32_t pipe = 0;
  SPU_SemanticRoutine routine = nullptr;
  uint32_t is_ls = 0;
  uint32_t is_branch = 0;
  uint32_t reads_rt = 0, reads_ra = 0, reads_rb = 0, reads_rc = 0;
  uint32_t even_pipe = 0;
  uint32_t nop_like = 0;
  uint32_t is_wrch = 0;
  uint32_t is_hint = 0;
  uint32_t is_hbr = 0;
  uint32_t no_result = 0;
  uint32_t index = 0;
};

struct SPU_DecodedInsn {
  uint32_t word;
  const SPU_InsnDesc* desc;
};

struct SPU_DecodeNode {
  uint32_t shift;
  uint32_t size;  // a power of two; 0 in a leaf
  const SPU_InsnDesc* desc;
  SPU_DecodeNode* children;
};

// The 227 rows and the terminating row (empty mnemonic).
SPU_InsnDesc* SPU_DescTable();
// The descriptor of every word no row matches.
const SPU_InsnDesc* SPU_IllegalDesc();
const SPU_InsnDesc* SPU_Decode(uint32_t word);
void SPU_DecodeInsn(SPU_DecodedInsn* out, uint32_t word);
// Opcode bits of a format; 0 for a format with no length.
int SPU_OpcodeBits(uint32_t format);

// First call in the process: the pipe classes of this SPU (the table's
// derived fields were made from the same classes when it was compiled).
void SPU_InitDecodeOnce(APU_t* apu);
// Builds the decode tree once per process; SPU_Decode calls it first.
void SPU_BuildDecodeTree();
// Installs the semantic routines once per process (SPU_SIM_INEXACT in the
// environment: the host-arithmetic floating-point variants).
void SPU_InitDecodeTable();
// The routines that SPU_SIM_INEXACT replaces, each beside its
// host-arithmetic twin.
struct SPU_InexactPair {
  SPU_SemanticRoutine exact;
  SPU_SemanticRoutine inexact;
};
const SPU_InexactPair* SPU_InexactPairs(int* count);
void SPU_SetSemanticRoutine(uint32_t format, uint32_t opcode, SPU_SemanticRoutine routine);
// Every row (not the illegal descriptor) whose routine is old gets new.
void SPU_ReplaceSemanticRoutine(SPU_SemanticRoutine replacement, SPU_SemanticRoutine old);
void SPU_ResetInsnMix(APU_t* apu);
// The last row matching prefix under mask, and the smallest opcode length
// among the matching rows (32: none).
int bitsfor(const SPU_InsnDesc* table, const SPU_InsnDesc** last, uint32_t prefix, uint32_t mask);
[[noreturn]] void get_opecode();

// "$SPU_RdEventStat" ..., "$ch%d" for unnamed channels, "$ch_error!" above 127.
const char* SPU_ChannelName(uint32_t channel);
// A value read as an SPU single: exponent 0 is a signed zero, 255 an
// ordinary exponent.
double SPU_SingleToDouble(double value);
uint32_t SPU_COFFMagic();

// The instruction fields.
inline uint32_t SPU_RT(uint32_t w) { return w & 0x7F; }
inline uint32_t SPU_RA(uint32_t w) { return (w >> 7) & 0x7F; }
inline uint32_t SPU_RB(uint32_t w) { return (w >> 14) & 0x7F; }
inline uint32_t SPU_RRR_RT(uint32_t w) { return (w >> 21) & 0x7F; }
// The register a descriptor's RT names (bits 21-27 in the RRR form).
inline uint32_t SPU_TargetField(const SPU_InsnDesc* d, uint32_t w) {
  return d->operand_form == 2 ? SPU_RRR_RT(w) : SPU_RT(w);
}
