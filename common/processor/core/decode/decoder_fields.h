// Operand fields of a 32-bit instruction word. Shifts count from the least
// significant bit (the primary opcode is word >> 26); the comments give the
// architecture's big-endian bit numbers. The decoder never checks operand or
// reserved fields, so every semantic routine takes its operands from here.
#pragma once

#include <cstdint>

constexpr uint32_t Field_Primary(uint32_t w) { return w >> 26; }            // bits 0-5
constexpr uint32_t Field_RT(uint32_t w) { return (w >> 21) & 31; }          // bits 6-10 (also RS, FRT, VRT)
constexpr uint32_t Field_RS(uint32_t w) { return (w >> 21) & 31; }
constexpr uint32_t Field_RA(uint32_t w) { return (w >> 16) & 31; }          // bits 11-15
constexpr uint32_t Field_RB(uint32_t w) { return (w >> 11) & 31; }          // bits 16-20
constexpr uint32_t Field_RC(uint32_t w) { return (w >> 6) & 31; }           // bits 21-25 (A-form FRC, VA-form VRC)
constexpr uint32_t Field_Rc(uint32_t w) { return w & 1; }                   // bit 31: record form
constexpr uint32_t Field_OE(uint32_t w) { return (w >> 10) & 1; }           // bit 21: overflow enable
constexpr uint32_t Field_XO10(uint32_t w) { return (w >> 1) & 0x3FF; }      // bits 21-30: X-form extended opcode
constexpr uint32_t Field_XO9(uint32_t w) { return (w >> 1) & 0x1FF; }       // bits 22-30: XO-form extended opcode

// Immediates.
constexpr int64_t Field_SI(uint32_t w) { return static_cast<int16_t>(w & 0xFFFF); }  // bits 16-31, sign-extended
constexpr uint64_t Field_UI(uint32_t w) { return w & 0xFFFF; }
constexpr int64_t Field_D(uint32_t w) { return static_cast<int16_t>(w & 0xFFFF); }
// DS-form displacement: the low halfword with its two low bits cleared, sign-extended.
constexpr int64_t Field_DS(uint32_t w) { return static_cast<int16_t>(w & 0xFFFC); }
constexpr uint32_t Field_DS_XO(uint32_t w) { return w & 3; }  // bits 30-31

// Branches.
constexpr uint32_t Field_BO(uint32_t w) { return (w >> 21) & 31; }  // bits 6-10
constexpr uint32_t Field_BI(uint32_t w) { return (w >> 16) & 31; }  // bits 11-15
constexpr uint32_t Field_BH(uint32_t w) { return (w >> 11) & 3; }   // bits 19-20
constexpr uint32_t Field_AA(uint32_t w) { return (w >> 1) & 1; }    // bit 30
constexpr uint32_t Field_LK(uint32_t w) { return w & 1; }           // bit 31
// B-form displacement (bits 16-29 || 0b00), sign-extended.
constexpr int64_t Field_BD(uint32_t w) { return static_cast<int16_t>(w & 0xFFFC); }
// I-form displacement (bits 6-29 || 0b00), sign-extended from 26 bits.
constexpr int64_t Field_LI(uint32_t w) {
  return static_cast<int64_t>(static_cast<int32_t>((w & 0x03FFFFFCu) << 6) >> 6);
}

// Condition register.
constexpr uint32_t Field_BF(uint32_t w) { return (w >> 23) & 7; }    // bits 6-8: target CR field
constexpr uint32_t Field_BFA(uint32_t w) { return (w >> 18) & 7; }   // bits 11-13: source CR field
constexpr uint32_t Field_L(uint32_t w) { return (w >> 21) & 1; }     // bit 10: compare width
constexpr uint32_t Field_BT(uint32_t w) { return (w >> 21) & 31; }   // bits 6-10: CR bit (crD)
constexpr uint32_t Field_BA(uint32_t w) { return (w >> 16) & 31; }   // bits 11-15: CR bit (crA)
constexpr uint32_t Field_BB(uint32_t w) { return (w >> 11) & 31; }   // bits 16-20: CR bit (crB)
constexpr uint32_t Field_BC(uint32_t w) { return (w >> 6) & 31; }    // bits 21-25: isel condition bit
constexpr uint32_t Field_FXM(uint32_t w) { return (w >> 12) & 0xFF; } // bits 12-19: field mask of mtcrf/mfocrf
constexpr uint32_t Field_OneField(uint32_t w) { return (w >> 20) & 1; } // bit 11: mtocrf/mfocrf form

// Special registers: the split 10-bit SPR (or TBR) number.
constexpr uint32_t Field_SPR(uint32_t w) { return ((w >> 16) & 31) | ((w >> 6) & 0x3E0); }

// Traps.
constexpr uint32_t Field_TO(uint32_t w) { return (w >> 21) & 31; }

// Rotates and shifts.
constexpr uint32_t Field_SH(uint32_t w) { return (w >> 11) & 31; }  // bits 16-20
constexpr uint32_t Field_MB(uint32_t w) { return (w >> 6) & 31; }   // bits 21-25
constexpr uint32_t Field_ME(uint32_t w) { return (w >> 1) & 31; }   // bits 26-30
// MD/XS-form 6-bit shift: sh[0:4] in bits 16-20, sh[5] in bit 30.
constexpr uint32_t Field_SH64(uint32_t w) { return ((w >> 11) & 31) | ((w << 4) & 0x20); }
// MD/MDS-form 6-bit mask begin/end: mb[0:4] in bits 21-25, mb[5] in bit 26.
constexpr uint32_t Field_MB64(uint32_t w) { return ((w >> 6) & 31) | (w & 0x20); }

// Storage.
constexpr uint32_t Field_NB(uint32_t w) { return (w >> 11) & 31; }  // string byte count (0 means 32)
constexpr uint32_t Field_TH(uint32_t w) { return (w >> 21) & 31; }  // touch hint

// System.
constexpr uint32_t Field_L15(uint32_t w) { return (w >> 16) & 1; }  // bit 15: L of mtmsr/mtmsrd
constexpr uint32_t Field_SC_LEV(uint32_t w) { return (w >> 5) & 0x7F; }  // bits 20-26

// ---- Tests of the fields that the instruction table's loop bits name
// (INSTR_LOOP_STOPS_AT_ITSELF and the two after it, decoder.h).

// An I-form branch whose target is its own address `pc`: a relative one
// with a displacement of 0, an absolute one aimed at `pc` (also when only
// the low 32 bits agree, as in 32-bit mode).
constexpr bool Branches_To_Itself(uint32_t w, uint64_t pc) {
  const uint64_t li = static_cast<uint64_t>(Field_LI(w));
  if (!Field_AA(w)) return li == 0;
  return li == pc || (li & 0xFFFFFFFFull) == (pc & 0xFFFFFFFFull);
}

// An X-form word whose RS, RA and RB fields name one register.
constexpr bool Names_One_Register(uint32_t w) { return Field_RS(w) == Field_RA(w) && Field_RA(w) == Field_RB(w); }

// A D-form logical immediate with RS, RA and the immediate all zero.
constexpr bool Has_Zero_Fields(uint32_t w) { return Field_RS(w) == 0 && Field_RA(w) == 0 && Field_UI(w) == 0; }
