// The crack table: one row per insertion, in ascending crack number, each
// naming the inserter that picks which of the 11 low key bits are fixed.
#include "common/turbo/crack_table.h"

#include <algorithm>
#include <array>
#include <string_view>
#include <utility>

#include "common/utils/str_utils.h"

namespace {

// Crack numbers fit 16 bits: half the pages of 32-bit entries.
static_assert(CRACK_COUNT <= 0x10000);
// Guard of crack_table_init, going from false to true once. The lookups don't consult it, so a
// call to crack_lookup gives the same answer before and after either init function.
bool g_built = false;
bool g_built_once = false;

// Which low key bits an inserter fixes (the rest run over all values).
enum Inserter : uint8_t {
  // One key per row, since all 11 bits are fixed. "add." has xo 266, OE 0 and Rc 1, so its low
  // bits are (266 << 1) | 1 = 0x215; "addo." has the OE bit 0x400 as well, which gives 0x615.
  XO,      // OE (bit 10), 9-bit extended opcode (bits 9..1), Rc (bit 0): a = xo, b = OE, c = Rc
  // One key per row. An instruction that decodes to the same number with Rc 0 and Rc 1 therefore
  // needs two rows, as cmp (43) and crand (51) have.
  X,       // 10-bit extended opcode (bits 10..1), Rc (bit 0): a = xo, c = Rc
  // Two keys per row, one for each value of bit 0: dcbst, with xo 54, takes the low bits 0x6C and
  // 0x6D.
  X_ANYRC, // 10-bit extended opcode, bit 0 free: a = xo
  // One key per row, with a holding the low bits already in place: "srawi." is written as (824 <<
  // 1) | 1 = 0x671, and the vector rows give their 11-bit value directly.
  VX,      // all 11 bits: a = the bits
  // All 2048 keys of the primary opcode go to one number, so a primary opcode with a D row has no
  // room for another row. addi, primary 14, owns the keys 0x7000 to 0x77FF.
  D,       // none fixed
  // 512 keys per row. Primary 58 is shared out completely this way: ld has 0, ldu 1, lwa 2 and lmd
  // 3. Primary 62 has no row for 2, so those keys stay unrecognised.
  DS,      // bits 1..0: a = the bits
  // 1024 keys per row; the plain form and the dot form split the primary opcode between them.
  M,       // bit 0: c = Rc
  // 32 keys per row, because bits 10..6 stay free. a goes in unshifted and covers the Rc bit as
  // well, so fadd is stored as 21 << 1 = 42 and vperm as 43.
  A6,      // bits 5..0 as one value: a = (xo << 1) | Rc
  // 32 keys per row as with A6, but xo and Rc come in separate fields: "fmadds." gives (29 << 1) |
  // 1 = 0x3B.
  A,       // bits 5..1 and bit 0: a = xo, c = Rc
  // 512 keys per row. The four rows of primary 16 hold the four AA/LK pairs, so any word with that
  // primary opcode is recognised.
  B,       // bit 1 (AA) and bit 0 (LK) of bc: b = AA, c = LK
  I,       // bit 1 (AA) and bit 0 (LK) of b: b = AA, c = LK
  // 64 keys per row. The xo values run from 8 to 15, so bit 4 is set in each of these rows (rldcl:
  // 8 << 1 = 16). That keeps them off the keys of the MD rows, which share primary 30.
  MDS,     // bits 4..1 and bit 0: a = xo, c = Rc
  // 128 keys per row. The xo values run from 0 to 3 and sit at bits 4..2, so bit 4 is clear;
  // rldimi gives 3 << 2 = 12.
  MD,      // bits 4..2 and bit 0, bit 1 (sh5) free: a = xo, c = Rc
  // The first sc row has mask 2 and value 2 and takes the low bits ending in 10 and 11. The second
  // has mask 3 and value 1 and takes those ending in 01. Words ending in 00 keep crack number 0.
  BITS,    // the bits of mask a equal to b (the two sc rows)
};

// One line of the table below. What a, b and c mean depends on the inserter, which reads just the
// fields its layout has; the others are written as 0.
struct Row {
  // Must lie between 1 and 505: it indexes names and flags, and a key that holds 0 counts as free
  // in crack_insert. Several rows may carry the same number, as the two sradi rows do for the two
  // values of sh5.
  uint16_t number;
  const char* name;
  Inserter inserter;
  // Six bits, 0 to 63. Shifted left by 11 it gives the upper part of the key, so primary 31 starts
  // at 0xF800 and primary 63 at 0x1F800.
  uint8_t primary;
  uint16_t a;
  uint8_t b;
  uint8_t c;
};

constexpr uint64_t kBranch = CRACK_FLAG_BRANCH;

// clang-format off
constexpr Row kRows[] = {
  {1, "add", XO, 31, 266, 0, 0},        {2, "add.", XO, 31, 266, 0, 1},
  {3, "addo", XO, 31, 266, 1, 0},       {4, "addo.", XO, 31, 266, 1, 1},
  {5, "addc", XO, 31, 10, 0, 0},        {6, "addc.", XO, 31, 10, 0, 1},
  {7, "addco", XO, 31, 10, 1, 0},       {8, "addco.", XO, 31, 10, 1, 1},
  {9, "adde", XO, 31, 138, 0, 0},       {10, "adde.", XO, 31, 138, 0, 1},
  {11, "addeo", XO, 31, 138, 1, 0},     {12, "addeo.", XO, 31, 138, 1, 1},
  {13, "addi", D, 14, 0, 0, 0},         {14, "addic", D, 12, 0, 0, 0},
  {15, "addic.", D, 13, 0, 0, 0},       {16, "addis", D, 15, 0, 0, 0},
  {17, "addme", XO, 31, 234, 0, 0},     {18, "addme.", XO, 31, 234, 0, 1},
  {19, "addmeo", XO, 31, 234, 1, 0},    {20, "addmeo.", XO, 31, 234, 1, 1},
  {21, "addze", XO, 31, 202, 0, 0},     {22, "addze.", XO, 31, 202, 0, 1},
  {23, "addzeo", XO, 31, 202, 1, 0},    {24, "addzeo.", XO, 31, 202, 1, 1},
  {25, "and", X, 31, 28, 0, 0},         {26, "and.", X, 31, 28, 0, 1},
  {27, "andc", X, 31, 60, 0, 0},        {28, "andc.", X, 31, 60, 0, 1},
  {29, "andi.", D, 28, 0, 0, 0},        {30, "andis.", D, 29, 0, 0, 0},
  {31, "b", I, 18, 0, 0, 0},            {32, "ba", I, 18, 0, 1, 0},
  {33, "bc", B, 16, 0, 0, 0},           {34, "bcl", B, 16, 0, 0, 1},
  {35, "bca", B, 16, 0, 1, 0},          {36, "bcla", B, 16, 0, 1, 1},
  {37, "bcctr", X, 19, 528, 0, 0},      {38, "bcctrl", X, 19, 528, 0, 1},
  {39, "bclr", X, 19, 16, 0, 0},        {40, "bclrl", X, 19, 16, 0, 1},
  {41, "bl", I, 18, 0, 0, 1},           {42, "bla", I, 18, 0, 1, 1},
  {43, "cmp", X, 31, 0, 0, 0},          {43, "cmp", X, 31, 0, 0, 1},
  {44, "cmpi", D, 11, 0, 0, 0},
  {45, "cmpl", X, 31, 32, 0, 0},        {45, "cmpl", X, 31, 32, 0, 1},
  {46, "cmpli", D, 10, 0, 0, 0},
  {47, "cntlzd", X, 31, 58, 0, 0},      {48, "cntlzd.", X, 31, 58, 0, 1},
  {49, "cntlzw", X, 31, 26, 0, 0},      {50, "cntlzw.", X, 31, 26, 0, 1},
  {51, "crand", X, 19, 257, 0, 0},      {51, "crand", X, 19, 257, 0, 1},
  {52, "crandc", X, 19, 129, 0, 0},     {52, "crandc", X, 19, 129, 0, 1},
  {53, "creqv", X, 19, 289, 0, 0},      {53, "creqv", X, 19, 289, 0, 1},
  {54, "crnand", X, 19, 225, 0, 0},     {54, "crnand", X, 19, 225, 0, 1},
  {55, "crnor", X, 19, 33, 0, 0},       {55, "crnor", X, 19, 33, 0, 1},
  {57, "cror", X, 19, 449, 0, 0},       {57, "cror", X, 19, 449, 0, 1},
  {58, "crorc", X, 19, 417, 0, 0},      {58, "crorc", X, 19, 417, 0, 1},
  {59, "crxor", X, 19, 193, 0, 0},      {59, "crxor", X, 19, 193, 0, 1},
  {60, "dcbst", X_ANYRC, 31, 54, 0, 0},
  {61, "dcbf", X_ANYRC, 31, 86, 0, 0},  {62, "dcbt", X_ANYRC, 31, 278, 0, 0},
  {63, "dcbtst", X_ANYRC, 31, 246, 0, 0}, {64, "dcbz", X_ANYRC, 31, 1014, 0, 0},
  {65, "divd", XO, 31, 489, 0, 0},      {66, "divd.", XO, 31, 489, 0, 1},
  {67, "divdo", XO, 31, 489, 1, 0},     {68, "divdo.", XO, 31, 489, 1, 1},
  {69, "divdu", XO, 31, 457, 0, 0},     {70, "divdu.", XO, 31, 457, 0, 1},
  {71, "divduo", XO, 31, 457, 1, 0},    {72, "divduo.", XO, 31, 457, 1, 1},
  {73, "divw", XO, 31, 491, 0, 0},      {74, "divw.", XO, 31, 491, 0, 1},
  {75, "divwo", XO, 31, 491, 1, 0},     {76, "divwo.", XO, 31, 491, 1, 1},
  {77, "divwu", XO, 31, 459, 0, 0},     {78, "divwu.", XO, 31, 459, 0, 1},
  {79, "divwuo", XO, 31, 459, 1, 0},    {80, "divwuo.", XO, 31, 459, 1, 1},
  {81, "eieio", X_ANYRC, 31, 854, 0, 0},
  {82, "eqv", X, 31, 284, 0, 0},        {83, "eqv.", X, 31, 284, 0, 1},
  {84, "extsb", X, 31, 954, 0, 0},      {85, "extsb.", X, 31, 954, 0, 1},
  {86, "extsh", X, 31, 922, 0, 0},      {87, "extsh.", X, 31, 922, 0, 1},
  {88, "extsw", X, 31, 986, 0, 0},      {89, "extsw.", X, 31, 986, 0, 1},
  {90, "fabs", X, 63, 264, 0, 0},       {91, "fabs.", X, 63, 264, 0, 1},
  {92, "fnabs", X, 63, 136, 0, 0},      {93, "fnabs.", X, 63, 136, 0, 1},
  {94, "fneg", X, 63, 40, 0, 0},        {95, "fneg.", X, 63, 40, 0, 1},
  {96, "fre", A6, 63, 24 << 1, 0, 0},
  {98, "fres", A, 59, 24, 0, 0},        {99, "fres.", A, 59, 24, 0, 1},
  {100, "frim", X, 63, 488, 0, 0},      {101, "frim.", X, 63, 488, 0, 1},
  {102, "frin", X, 63, 392, 0, 0},      {103, "frin.", X, 63, 392, 0, 1},
  {104, "frip", X, 63, 456, 0, 0},      {105, "frip.", X, 63, 456, 0, 1},
  {106, "friz", X, 63, 424, 0, 0},      {107, "friz.", X, 63, 424, 0, 1},
  {108, "fsqrt", A, 63, 22, 0, 0},      {109, "fsqrt.", A, 63, 22, 0, 1},
  {110, "fsqrts", A, 59, 22, 0, 0},     {111, "fsqrts.", A, 59, 22, 0, 1},
  {112, "frsqrte", A6, 63, 26 << 1, 0, 0},
  {113, "fadd", A6, 63, 21 << 1, 0, 0},
  {115, "fadds", A6, 59, 21 << 1, 0, 0},
  {117, "fcfid", X, 63, 846, 0, 0},     {118, "fcfid.", X, 63, 846, 0, 1},
  {119, "fcmpo", X_ANYRC, 63, 32, 0, 0}, {120, "fcmpu", X_ANYRC, 63, 0, 0, 0},
  {121, "fctid", X, 63, 814, 0, 0},     {122, "fctid.", X, 63, 814, 0, 1},
  {123, "fctidz", X, 63, 815, 0, 0},    {124, "fctidz.", X, 63, 815, 0, 1},
  {125, "fctiw", X, 63, 14, 0, 0},      {126, "fctiw.", X, 63, 14, 0, 1},
  {127, "fctiwz", X, 63, 15, 0, 0},     {128, "fctiwz.", X, 63, 15, 0, 1},
  {129, "fdiv", A6, 63, 18 << 1, 0, 0},
  {131, "fdivs", A6, 59, 18 << 1, 0, 0},
  {133, "fmadd", A, 63, 29, 0, 0},      {134, "fmadd.", A, 63, 29, 0, 1},
  {135, "fmadds", A, 59, 29, 0, 0},     {136, "fmadds.", A, 59, 29, 0, 1},
  {137, "fnmadd", A, 63, 31, 0, 0},     {138, "fnmadd.", A, 63, 31, 0, 1},
  {139, "fnmadds", A, 59, 31, 0, 0},    {140, "fnmadds.", A, 59, 31, 0, 1},
  {141, "fmr", X, 63, 72, 0, 0},        {142, "fmr.", X, 63, 72, 0, 1},
  {143, "fmsub", A, 63, 28, 0, 0},      {144, "fmsub.", A, 63, 28, 0, 1},
  {145, "fmsubs", A, 59, 28, 0, 0},     {146, "fmsubs.", A, 59, 28, 0, 1},
  {147, "fnmsub", A, 63, 30, 0, 0},     {148, "fnmsub.", A, 63, 30, 0, 1},
  {149, "fnmsubs", A, 59, 30, 0, 0},    {150, "fnmsubs.", A, 59, 30, 0, 1},
  {151, "fmul", A6, 63, 25 << 1, 0, 0},
  {153, "fmuls", A6, 59, 25 << 1, 0, 0},
  {155, "frsp", X, 63, 12, 0, 0},
  {157, "fsel", A6, 63, 23 << 1, 0, 0}, {158, "fsub", A6, 63, 20 << 1, 0, 0},
  {160, "fsubs", A6, 59, 20 << 1, 0, 0},
  {162, "icbi", X_ANYRC, 31, 982, 0, 0}, {163, "isync", X_ANYRC, 19, 150, 0, 0},
  {164, "lbz", D, 34, 0, 0, 0},         {165, "lbzu", D, 35, 0, 0, 0},
  {166, "lbzux", X_ANYRC, 31, 119, 0, 0}, {167, "lbzx", X_ANYRC, 31, 87, 0, 0},
  {168, "ld", DS, 58, 0, 0, 0},         {169, "ldarx", X_ANYRC, 31, 84, 0, 0},
  {170, "ldu", DS, 58, 1, 0, 0},        {171, "ldx", X_ANYRC, 31, 21, 0, 0},
  {172, "ldux", X_ANYRC, 31, 53, 0, 0}, {173, "lfd", D, 50, 0, 0, 0},
  {174, "lfdu", D, 51, 0, 0, 0},        {175, "lfdux", X_ANYRC, 31, 631, 0, 0},
  {176, "lfdx", X_ANYRC, 31, 599, 0, 0}, {177, "lfsu", D, 49, 0, 0, 0},
  {178, "lfs", D, 48, 0, 0, 0},         {179, "lfsx", X_ANYRC, 31, 535, 0, 0},
  {180, "lfsux", X_ANYRC, 31, 567, 0, 0},
  {181, "lha", D, 42, 0, 0, 0},         {182, "lhau", D, 43, 0, 0, 0},
  {183, "lhaux", X_ANYRC, 31, 375, 0, 0}, {184, "lhax", X_ANYRC, 31, 343, 0, 0},
  {185, "lhz", D, 40, 0, 0, 0},         {186, "lhzu", D, 41, 0, 0, 0},
  {187, "lhzux", X_ANYRC, 31, 311, 0, 0}, {188, "lhzx", X_ANYRC, 31, 279, 0, 0},
  {189, "lmd", DS, 58, 3, 0, 0},        {190, "lmw", D, 46, 0, 0, 0},
  {191, "lwa", DS, 58, 2, 0, 0},
  {193, "lwax", X_ANYRC, 31, 341, 0, 0}, {194, "lwaux", X_ANYRC, 31, 373, 0, 0},
  {195, "lsdx", X_ANYRC, 31, 565, 0, 0}, {196, "lswi", X_ANYRC, 31, 597, 0, 0},
  {197, "lswx", X_ANYRC, 31, 533, 0, 0}, {198, "lwarx", X_ANYRC, 31, 20, 0, 0},
  {199, "lhbrx", X_ANYRC, 31, 790, 0, 0}, {200, "lwbrx", X_ANYRC, 31, 534, 0, 0},
  {201, "lwz", D, 32, 0, 0, 0},         {202, "lwzu", D, 33, 0, 0, 0},
  {203, "lwzux", X_ANYRC, 31, 55, 0, 0}, {204, "lwzx", X_ANYRC, 31, 23, 0, 0},
  {205, "lxvd2ux", X_ANYRC, 31, 876, 0, 0},
  {206, "mcrf", X_ANYRC, 19, 0, 0, 0},  {207, "mcrfs", X_ANYRC, 63, 64, 0, 0},
  {208, "mftb", X_ANYRC, 31, 371, 0, 0}, {209, "mfcr", X_ANYRC, 31, 19, 0, 0},
  {210, "mffs", X, 63, 583, 0, 0},      {211, "mffs.", X, 63, 583, 0, 1},
  {212, "mfmsr", X_ANYRC, 31, 83, 0, 0},
  {213, "mtfsb0", X, 63, 70, 0, 0},     {214, "mtfsb0.", X, 63, 70, 0, 1},
  {215, "mtfsb1", X, 63, 38, 0, 0},     {216, "mtfsb1.", X, 63, 38, 0, 1},
  {217, "mtfsf", X, 63, 711, 0, 0},     {218, "mtfsf.", X, 63, 711, 0, 1},
  {219, "mtfsfi", X, 63, 134, 0, 0},    {220, "mtfsfi.", X, 63, 134, 0, 1},
  {221, "mtmsr", X_ANYRC, 31, 146, 0, 0}, {222, "mtmsrd", X_ANYRC, 31, 178, 0, 0},
  {223, "mfspr", X_ANYRC, 31, 339, 0, 0}, {224, "mtcrf", X_ANYRC, 31, 144, 0, 0},
  {225, "mtspr", X_ANYRC, 31, 467, 0, 0},
  {226, "mulhd", XO, 31, 73, 0, 0},     {227, "mulhd.", XO, 31, 73, 0, 1},
  {228, "mulhdu", XO, 31, 9, 0, 0},     {229, "mulhdu.", XO, 31, 9, 0, 1},
  {230, "mulhw", XO, 31, 75, 0, 0},     {231, "mulhw.", XO, 31, 75, 0, 1},
  {232, "mulhwu", XO, 31, 11, 0, 0},    {233, "mulhwu.", XO, 31, 11, 0, 1},
  {234, "mulld", XO, 31, 233, 0, 0},    {235, "mulld.", XO, 31, 233, 0, 1},
  {236, "mulldo", XO, 31, 233, 1, 0},   {237, "mulldo.", XO, 31, 233, 1, 1},
  {238, "mulli", D, 7, 0, 0, 0},
  {239, "mullw", XO, 31, 235, 0, 0},    {240, "mullw.", XO, 31, 235, 0, 1},
  {241, "mullwo", XO, 31, 235, 1, 0},   {242, "mullwo.", XO, 31, 235, 1, 1},
  {243, "nand", X, 31, 476, 0, 0},      {244, "nand.", X, 31, 476, 0, 1},
  {245, "neg", XO, 31, 104, 0, 0},      {246, "neg.", XO, 31, 104, 0, 1},
  {247, "nego", XO, 31, 104, 1, 0},     {248, "nego.", XO, 31, 104, 1, 1},
  {249, "nor", X, 31, 124, 0, 0},       {250, "nor.", X, 31, 124, 0, 1},
  {251, "or", X, 31, 444, 0, 0},        {252, "or.", X, 31, 444, 0, 1},
  {253, "orc", X, 31, 412, 0, 0},       {254, "orc.", X, 31, 412, 0, 1},
  {255, "ori", D, 24, 0, 0, 0},         {256, "oris", D, 25, 0, 0, 0},
  {257, "rfid", X_ANYRC, 19, 18, 0, 0},
  {258, "rldcl", MDS, 30, 8, 0, 0},     {259, "rldcl.", MDS, 30, 8, 0, 1},
  {260, "rldcr", MDS, 30, 9, 0, 0},     {261, "rldcr.", MDS, 30, 9, 0, 1},
  {262, "rldic", MD, 30, 2, 0, 0},      {263, "rldic.", MD, 30, 2, 0, 1},
  {264, "rldicl", MD, 30, 0, 0, 0},     {265, "rldicl.", MD, 30, 0, 0, 1},
  {266, "rldicr", MD, 30, 1, 0, 0},     {267, "rldicr.", MD, 30, 1, 0, 1},
  {268, "rldimi", MD, 30, 3, 0, 0},     {269, "rldimi.", MD, 30, 3, 0, 1},
  {270, "rlwimi", M, 20, 0, 0, 0},      {271, "rlwimi.", M, 20, 0, 0, 1},
  {272, "rlwinm", M, 21, 0, 0, 0},      {273, "rlwinm.", M, 21, 0, 0, 1},
  {274, "rlwnm", M, 23, 0, 0, 0},       {275, "rlwnm.", M, 23, 0, 0, 1},
  {276, "sc", BITS, 17, 0x2, 0x2, 0},   {277, "sc", BITS, 17, 0x3, 0x1, 0},
  {278, "selii", MDS, 30, 12, 0, 0},    {279, "selii.", MDS, 30, 12, 0, 1},
  {280, "selir", MDS, 30, 13, 0, 0},    {281, "selir.", MDS, 30, 13, 0, 1},
  {282, "selri", MDS, 30, 14, 0, 0},    {283, "selri.", MDS, 30, 14, 0, 1},
  {284, "selrr", MDS, 30, 15, 0, 0},    {285, "selrr.", MDS, 30, 15, 0, 1},
  {286, "slbia", X_ANYRC, 31, 498, 0, 0}, {287, "slbie", X_ANYRC, 31, 434, 0, 0},
  {288, "slbmfee", X_ANYRC, 31, 915, 0, 0}, {289, "slbmfev", X_ANYRC, 31, 851, 0, 0},
  {290, "slbmte", X_ANYRC, 31, 402, 0, 0},
  {291, "sld", X, 31, 27, 0, 0},        {292, "sld.", X, 31, 27, 0, 1},
  {293, "slw", X, 31, 24, 0, 0},        {294, "slw.", X, 31, 24, 0, 1},
  {295, "srad", X, 31, 794, 0, 0},      {296, "srad.", X, 31, 794, 0, 1},
  // sradi: the 9-bit extended opcode 413 with sh5 in bit 1, either value.
  {297, "sradi", X, 31, 826, 0, 0},     {297, "sradi", X, 31, 827, 0, 0},
  {298, "sradi.", X, 31, 826, 0, 1},    {298, "sradi.", X, 31, 827, 0, 1},
  {299, "sraw", X, 31, 792, 0, 0},      {300, "sraw.", X, 31, 792, 0, 1},
  {301, "srawi", VX, 31, 824 << 1, 0, 0}, {302, "srawi.", VX, 31, (824 << 1) | 1, 0, 0},
  {303, "srd", X, 31, 539, 0, 0},       {304, "srd.", X, 31, 539, 0, 1},
  {305, "srw", X, 31, 536, 0, 0},       {306, "srw.", X, 31, 536, 0, 1},
  {307, "stb", D, 38, 0, 0, 0},         {308, "stbu", D, 39, 0, 0, 0},
  {309, "stbux", X_ANYRC, 31, 247, 0, 0}, {310, "stbx", X_ANYRC, 31, 215, 0, 0},
  {311, "std", DS, 62, 0, 0, 0},        {312, "stdcx.", VX, 31, (214 << 1) | 1, 0, 0},
  {313, "stdu", DS, 62, 1, 0, 0},       {314, "stdux", X_ANYRC, 31, 181, 0, 0},
  {315, "stdx", X_ANYRC, 31, 149, 0, 0}, {316, "stfiwx", X_ANYRC, 31, 983, 0, 0},
  {317, "stfd", D, 54, 0, 0, 0},        {318, "stfdx", X_ANYRC, 31, 727, 0, 0},
  {319, "stfdu", D, 55, 0, 0, 0},       {320, "stfdux", X_ANYRC, 31, 759, 0, 0},
  {321, "stfs", D, 52, 0, 0, 0},        {322, "stfsu", D, 53, 0, 0, 0},
  {323, "stfsux", X_ANYRC, 31, 695, 0, 0}, {324, "stfsx", X_ANYRC, 31, 663, 0, 0},
  {325, "sth", D, 44, 0, 0, 0},         {326, "sthu", D, 45, 0, 0, 0},
  {327, "sthux", X_ANYRC, 31, 439, 0, 0}, {328, "sthx", X_ANYRC, 31, 407, 0, 0},
  {329, "stsdx", X_ANYRC, 31, 693, 0, 0}, {330, "stswi", X_ANYRC, 31, 725, 0, 0},
  {331, "stswx", X_ANYRC, 31, 661, 0, 0}, {332, "stmd", DS, 62, 3, 0, 0},
  {333, "stmw", D, 47, 0, 0, 0},        {334, "stw", D, 36, 0, 0, 0},
  {335, "sthbrx", X_ANYRC, 31, 918, 0, 0}, {336, "stwbrx", X_ANYRC, 31, 662, 0, 0},
  {337, "stxvd2ux", X_ANYRC, 31, 1004, 0, 0},
  {338, "subf", XO, 31, 40, 0, 0},      {339, "subf.", XO, 31, 40, 0, 1},
  {340, "subfo", XO, 31, 40, 1, 0},     {341, "subfo.", XO, 31, 40, 1, 1},
  {342, "subfe", XO, 31, 136, 0, 0},    {343, "subfe.", XO, 31, 136, 0, 1},
  {344, "subfeo", XO, 31, 136, 1, 0},   {345, "subfeo.", XO, 31, 136, 1, 1},
  {346, "stwcx.", VX, 31, (150 << 1) | 1, 0, 0},
  {347, "stwu", D, 37, 0, 0, 0},
  {348, "stwux", X_ANYRC, 31, 183, 0, 0}, {349, "stwx", X_ANYRC, 31, 151, 0, 0},
  {350, "subfc", XO, 31, 8, 0, 0},      {351, "subfc.", XO, 31, 8, 0, 1},
  {352, "subfic", D, 8, 0, 0, 0},
  {353, "subfme", XO, 31, 232, 0, 0},   {354, "subfme.", XO, 31, 232, 0, 1},
  {355, "subfmeo", XO, 31, 232, 1, 0},  {356, "subfmeo.", XO, 31, 232, 1, 1},
  {357, "subfze", XO, 31, 200, 0, 0},   {358, "subfze.", XO, 31, 200, 0, 1},
  {359, "subfzeo", XO, 31, 200, 1, 0},  {360, "subfzeo.", XO, 31, 200, 1, 1},
  {361, "sync", X_ANYRC, 31, 598, 0, 0}, {362, "td", X_ANYRC, 31, 68, 0, 0},
  {363, "tdi", D, 2, 0, 0, 0},
  {364, "tlbia", X_ANYRC, 31, 370, 0, 0}, {365, "tlbie", X_ANYRC, 31, 306, 0, 0},
  {366, "tlbiel", X_ANYRC, 31, 274, 0, 0}, {367, "tlbsync", X_ANYRC, 31, 566, 0, 0},
  {368, "tw", X_ANYRC, 31, 4, 0, 0},    {369, "twi", D, 3, 0, 0, 0},
  {370, "xor", X, 31, 316, 0, 0},       {371, "xor.", X, 31, 316, 0, 1},
  {372, "xori", D, 26, 0, 0, 0},        {373, "xoris", D, 27, 0, 0, 0},
  {374, "support", X_ANYRC, 0, 856, 0, 0}, {375, "support_halt", X_ANYRC, 0, 857, 0, 0},
  {376, "stvx", X_ANYRC, 31, 231, 0, 0}, {377, "stvxl", X_ANYRC, 31, 487, 0, 0},
  {378, "lvx", X_ANYRC, 31, 103, 0, 0}, {379, "lvxl", X_ANYRC, 31, 359, 0, 0},
  {380, "lvewx", X_ANYRC, 31, 71, 0, 0}, {381, "lvsr", X_ANYRC, 31, 38, 0, 0},
  {382, "lvsl", X_ANYRC, 31, 6, 0, 0},
  {383, "vperm", A6, 4, 43, 0, 0},      {384, "vsel", A6, 4, 42, 0, 0},
  {385, "vmaddfp", A6, 4, 46, 0, 0},
  {386, "lvehx", X_ANYRC, 31, 39, 0, 0}, {387, "stvehx", X_ANYRC, 31, 167, 0, 0},
  {388, "mfvscr", VX, 4, 1540, 0, 0},   {389, "mtvscr", VX, 4, 1604, 0, 0},
  {390, "vaddcuw", VX, 4, 384, 0, 0},   {391, "vaddfp", VX, 4, 10, 0, 0},
  {392, "vaddsbs", VX, 4, 768, 0, 0},   {393, "vaddshs", VX, 4, 832, 0, 0},
  {394, "vaddsws", VX, 4, 896, 0, 0},   {395, "vaddubm", VX, 4, 0, 0, 0},
  {396, "vaddubs", VX, 4, 512, 0, 0},   {397, "vadduhm", VX, 4, 64, 0, 0},
  {398, "vadduhs", VX, 4, 576, 0, 0},   {399, "vadduwm", VX, 4, 128, 0, 0},
  {400, "vadduws", VX, 4, 640, 0, 0},   {401, "vand", VX, 4, 1028, 0, 0},
  {402, "vandc", VX, 4, 1092, 0, 0},    {403, "vavgsb", VX, 4, 1282, 0, 0},
  {404, "vavgsh", VX, 4, 1346, 0, 0},   {405, "vavgub", VX, 4, 1026, 0, 0},
  {406, "vavguh", VX, 4, 1090, 0, 0},   {407, "vavguw", VX, 4, 1154, 0, 0},
  {408, "vcfpsxws", VX, 4, 970, 0, 0},  {409, "vcfpuxws", VX, 4, 906, 0, 0},
  {410, "vcsxwfp", VX, 4, 842, 0, 0},   {411, "vcuxwfp", VX, 4, 778, 0, 0},
  {412, "vexptefp", VX, 4, 394, 0, 0},  {413, "vlogefp", VX, 4, 458, 0, 0},
  {414, "vmaxfp", VX, 4, 1034, 0, 0},   {415, "vmaxsb", VX, 4, 258, 0, 0},
  {416, "vmaxsh", VX, 4, 322, 0, 0},    {417, "vmaxsw", VX, 4, 386, 0, 0},
  {418, "vmaxub", VX, 4, 2, 0, 0},      {419, "vmaxuh", VX, 4, 66, 0, 0},
  {420, "vmaxuw", VX, 4, 130, 0, 0},    {421, "vminfp", VX, 4, 1098, 0, 0},
  {422, "vminsb", VX, 4, 770, 0, 0},    {423, "vminsh", VX, 4, 834, 0, 0},
  {424, "vminsw", VX, 4, 898, 0, 0},    {425, "vminub", VX, 4, 514, 0, 0},
  {426, "vminuh", VX, 4, 578, 0, 0},    {427, "vminuw", VX, 4, 642, 0, 0},
  {428, "vmrghb", VX, 4, 12, 0, 0},     {429, "vmrghh", VX, 4, 76, 0, 0},
  {430, "vmrghw", VX, 4, 140, 0, 0},    {431, "vmrglb", VX, 4, 268, 0, 0},
  {432, "vmrglh", VX, 4, 332, 0, 0},    {433, "vmrglw", VX, 4, 396, 0, 0},
  {434, "vmulesb", VX, 4, 776, 0, 0},   {435, "vmulesh", VX, 4, 840, 0, 0},
  {436, "vmuleub", VX, 4, 520, 0, 0},   {437, "vmuleuh", VX, 4, 584, 0, 0},
  {438, "vmulosb", VX, 4, 264, 0, 0},   {439, "vmulosh", VX, 4, 328, 0, 0},
  {440, "vmuloub", VX, 4, 8, 0, 0},     {441, "vmulouh", VX, 4, 72, 0, 0},
  {442, "vnor", VX, 4, 1284, 0, 0},     {443, "vor", VX, 4, 1156, 0, 0},
  {444, "vpkpx", VX, 4, 782, 0, 0},     {445, "vpkshss", VX, 4, 398, 0, 0},
  {446, "vpkshus", VX, 4, 270, 0, 0},   {447, "vpkswss", VX, 4, 462, 0, 0},
  {448, "vpkuhum", VX, 4, 14, 0, 0},    {449, "vpkuhus", VX, 4, 142, 0, 0},
  {450, "vpkuwum", VX, 4, 78, 0, 0},    {451, "vpkuwus", VX, 4, 206, 0, 0},
  {452, "vrefp", VX, 4, 266, 0, 0},     {453, "vrfim", VX, 4, 714, 0, 0},
  {454, "vrfip", VX, 4, 650, 0, 0},     {455, "vrfiz", VX, 4, 586, 0, 0},
  {456, "vrlb", VX, 4, 4, 0, 0},        {457, "vrlh", VX, 4, 68, 0, 0},
  {458, "vrlw", VX, 4, 132, 0, 0},      {459, "vrsqrtefp", VX, 4, 330, 0, 0},
  {460, "vsl", VX, 4, 452, 0, 0},       {461, "vslb", VX, 4, 260, 0, 0},
  {462, "vslh", VX, 4, 324, 0, 0},      {463, "vslo", VX, 4, 1036, 0, 0},
  {464, "vslw", VX, 4, 388, 0, 0},      {465, "vspltb", VX, 4, 524, 0, 0},
  {466, "vsplth", VX, 4, 588, 0, 0},    {467, "vspltisb", VX, 4, 780, 0, 0},
  {468, "vspltish", VX, 4, 844, 0, 0},  {469, "vspltisw", VX, 4, 908, 0, 0},
  {470, "vspltw", VX, 4, 652, 0, 0},    {471, "vsr", VX, 4, 708, 0, 0},
  {472, "vsrab", VX, 4, 772, 0, 0},     {473, "vsrah", VX, 4, 836, 0, 0},
  {474, "vsraw", VX, 4, 900, 0, 0},     {475, "vsrb", VX, 4, 516, 0, 0},
  {476, "vsrh", VX, 4, 580, 0, 0},      {477, "vsro", VX, 4, 1100, 0, 0},
  {478, "vsrw", VX, 4, 644, 0, 0},      {479, "vsubcuw", VX, 4, 1408, 0, 0},
  {480, "vsubfp", VX, 4, 74, 0, 0},     {481, "vsubsbs", VX, 4, 1792, 0, 0},
  {482, "vsubshs", VX, 4, 1856, 0, 0},  {483, "vsubsws", VX, 4, 1920, 0, 0},
  {484, "vsububm", VX, 4, 1024, 0, 0},  {485, "vsububs", VX, 4, 1536, 0, 0},
  {486, "vsubuhm", VX, 4, 1088, 0, 0},  {487, "vsubuhs", VX, 4, 1600, 0, 0},
  {488, "vsubuwm", VX, 4, 1152, 0, 0},  {489, "vsubuws", VX, 4, 1664, 0, 0},
  {490, "vsum2sws", VX, 4, 1672, 0, 0}, {491, "vsum4sbs", VX, 4, 1800, 0, 0},
  {492, "vsum4shs", VX, 4, 1608, 0, 0}, {493, "vsum4ubs", VX, 4, 1544, 0, 0},
  {494, "vsumsws", VX, 4, 1928, 0, 0},  {495, "vupkhpx", VX, 4, 846, 0, 0},
  {496, "vupkhsb", VX, 4, 526, 0, 0},   {497, "vupkhsh", VX, 4, 590, 0, 0},
  {498, "vupklpx", VX, 4, 974, 0, 0},   {499, "vupklsb", VX, 4, 654, 0, 0},
  {500, "vupklsh", VX, 4, 718, 0, 0},   {501, "vxor", VX, 4, 1220, 0, 0},
  {502, "vnmsubfp", A6, 4, 47, 0, 0},   {503, "vcmpequw", VX, 4, 134, 0, 0},
  {504, "vcmpgtfp", VX, 4, 710, 0, 0},  {505, "vsldoi", A6, 4, 44, 0, 0},
};
// clang-format on

// The tables the inserters fill.
struct Tables {
  // Indexed by the 17-bit key of crack_key. Zero means that no row claims the key, both for
  // crack_insert while the table is filled and for the callers of crack_lookup later. At two bytes
  // an entry the array takes 256 KiB.
  uint16_t keys[CRACK_TABLE_SIZE];
  // Indexed by crack number. Numbers without a row, such as 56 and 97, and number 0 keep the
  // "unknown" that Build puts in first.
  const char* names[CRACK_COUNT];
  // Indexed by crack number as well, and zero wherever Build has no flag to give.
  uint64_t flags[CRACK_COUNT];
  // A key a later row would have taken from an earlier one.
  bool collided;
};

// Writes the number into every key of the primary opcode whose low bits
// under `mask` equal `value`; a key already taken keeps its number.
constexpr void crack_insert(Tables& t, const Row& row, uint32_t mask, uint32_t value, uint64_t flags) {
  // Written once per row, so a number with several rows gets its name several times. Those rows
  // must carry the same text, because the last one stays.
  t.names[row.number] = row.name;
  // The low 11 bits that match: `value` with every combination of the bits
  // the mask leaves free, in ascending order (none when `value` has a bit
  // outside the mask).
  const uint32_t fixed = mask & 0x7FF;
  // The loop ORs `value` into each key, so a bit outside the mask would put the row on keys it
  // doesn't own, and a bit above 0x7FF would even change the primary opcode part.
  if ((value & ~fixed) != 0) return;
  // The bits the loop runs over: none for an XO row, 0x7FE for an M row, all of 0x7FF for a D row.
  const uint32_t free = ~fixed & 0x7FF;
  t.flags[row.number] = flags;
  // Zero is both the first combination and the one that ends the loop, which is why the test comes
  // at the bottom. With no free bits the body runs exactly once.
  uint32_t spread = 0;
  do {
    const uint32_t low = value | spread;
    // Steps to the next combination of the free bits; the subtraction carries across the fixed
    // positions and the mask drops what lands there. With free = 5 the values run 0, 1, 4, 5 and
    // back to 0. It happens before the key is checked, so that the `continue` below reaches the
    // loop test with the next value already in place.
    spread = (spread - free) & free;
    // Same layout as crack_key in the header, and the two must change together. For add this is
    // (31 << 11) | 0x214 = 0xFA14.
    const uint32_t key = (uint32_t{row.primary} << 11) | low;
    // The earlier row keeps the key and the clash is only recorded. The static_assert after
    // kTables turns that record into a failed build, so the order of the rows never decides a
    // lookup.
    if (t.keys[key] != 0) {
      t.collided = true;
      continue;
    }
    t.keys[key] = row.number;
  } while (spread != 0);
}

// The fields are narrower than int and are promoted before the shift, so OE in the 8-bit b reaches
// bit 10 as 0x400.
constexpr void crack_insert_xo(Tables& t, const Row& r, uint64_t f) { crack_insert(t, r, 0x7FF, (r.b << 10) | (r.a << 1) | r.c, f); }
constexpr void crack_insert_x(Tables& t, const Row& r, uint64_t f) { crack_insert(t, r, 0x7FF, (r.a << 1) | r.c, f); }
// Mask 0x7FE leaves out bit 0, and the shift leaves that bit clear in the value, as crack_insert
// demands.
constexpr void crack_insert_x_anyrc(Tables& t, const Row& r, uint64_t f) { crack_insert(t, r, 0x7FE, r.a << 1, f); }
constexpr void crack_insert_vx(Tables& t, const Row& r, uint64_t f) { crack_insert(t, r, 0x7FF, r.a, f); }
// An empty mask accepts every low part, because in this form the low 11 bits are part of the
// immediate or displacement.
constexpr void crack_insert_d(Tables& t, const Row& r, uint64_t f) { crack_insert(t, r, 0, 0, f); }
// Bits 10..2 belong to the displacement of this form and have to stay free.
constexpr void crack_insert_ds(Tables& t, const Row& r, uint64_t f) { crack_insert(t, r, 0x3, r.a, f); }
// Bits 10..1 hold the start and end of the rotate mask, which are operands, so Rc is the one bit
// left to tell two rows apart.
constexpr void crack_insert_m(Tables& t, const Row& r, uint64_t f) { crack_insert(t, r, 0x1, r.c, f); }
constexpr void crack_insert_a6(Tables& t, const Row& r, uint64_t f) { crack_insert(t, r, 0x3F, r.a, f); }
// Bits 10..6 hold a source register in this form, so the mask stops at bit 5.
constexpr void crack_insert_a(Tables& t, const Row& r, uint64_t f) { crack_insert(t, r, 0x3F, (r.a << 1) | r.c, f); }
// "bca" has b = 1 and c = 0, which gives the value 2; "bcl" has them the other way round and gives
// 1.
constexpr void crack_insert_b(Tables& t, const Row& r, uint64_t f) { crack_insert(t, r, 0x3, (r.b << 1) | r.c, f); }
constexpr void crack_insert_i(Tables& t, const Row& r, uint64_t f) { crack_insert(t, r, 0x3, (r.b << 1) | r.c, f); }
// "selrr." gives (15 << 1) | 1 = 0x1F, the highest value the five fixed bits can hold.
constexpr void crack_insert_mds(Tables& t, const Row& r, uint64_t f) { crack_insert(t, r, 0x1F, (r.a << 1) | r.c, f); }
// The shift is by 2, not 1, because sh5 sits in bit 1, and mask 0x1D leaves that bit out.
// "rldicr." gives (1 << 2) | 1 = 5 and so takes the low bits 5, 7, 37, 39 and so on.
constexpr void crack_insert_md(Tables& t, const Row& r, uint64_t f) { crack_insert(t, r, 0x1D, (r.a << 2) | r.c, f); }

// Every row inserted in order, each number's name and flags with it.
constexpr Tables Build() {
  // The braces zero the whole structure. crack_insert depends on that, since it reads a zero key
  // as free.
  Tables t{};
  // Done before the rows, which then overwrite the entries of the numbers they use.
  for (const char*& name : t.names) name = "unknown";
  for (const Row& row : kRows) {
    // The flag follows from the number alone. A branch row with a number outside 31 to 42 would go
    // without it, and any other instruction numbered inside that range would get it.
    const uint64_t flags = (row.number >= 31 && row.number <= 42) ? kBranch : 0;
    // There is no default case: a new Inserter value needs a case here, or its rows would compile
    // and leave the table untouched.
    switch (row.inserter) {
      case XO: crack_insert_xo(t, row, flags); break;
      case X: crack_insert_x(t, row, flags); break;
      case X_ANYRC: crack_insert_x_anyrc(t, row, flags); break;
      case VX: crack_insert_vx(t, row, flags); break;
      case D: crack_insert_d(t, row, flags); break;
      case DS: crack_insert_ds(t, row, flags); break;
      case M: crack_insert_m(t, row, flags); break;
      case A6: crack_insert_a6(t, row, flags); break;
      case A: crack_insert_a(t, row, flags); break;
      case B: crack_insert_b(t, row, flags); break;
      case I: crack_insert_i(t, row, flags); break;
      case MDS: crack_insert_mds(t, row, flags); break;
      case MD: crack_insert_md(t, row, flags); break;
      // The one kind without a helper of its own, as the row already holds mask and value in the
      // form crack_insert takes.
      case BITS: crack_insert(t, row, row.a, row.b, flags); break;
    }
  }
  return t;
}

// Built by the compiler: the process reads the pages it uses from its
// image and writes nothing at start-up.
constexpr Tables kTables = Build();
// The rows leave every key to one number; a row that takes another's key
// stops the build here.
static_assert(!kTables.collided, "two rows of the crack table share a key");

}  // namespace

// The tables exist from the start; the guards keep the calls' contract.
void crack_table_init() {
  if (g_built) return;
  g_built = true;
}

// Works in either order with a direct call of crack_table_init: the first call here leaves both
// guards set, and later calls return at the first test.
void crack_table_init_once() {
  if (g_built_once) return;
  g_built_once = true;
  crack_table_init();
}

// Needs no range check, because crack_key cannot exceed 0x1FFFF, the last index. The word
// 0x7C632214 has primary 31 and low bits 0x214, so its key is 0xFA14 and the result is 1, the
// number of add.
uint32_t crack_lookup(uint32_t word) {
  return kTables.keys[crack_key(word)];
}

// The result points to a string literal: it stays valid for the whole run and the caller must not
// free it.
const char* crack_name(uint32_t number) {
  // The range test has to come first, as it protects the array read after it. The parameter is
  // unsigned, so a negative number passed in arrives as a large one and is caught too.
  if (number >= static_cast<uint32_t>(CRACK_COUNT) || !kTables.names[number]) return "unknown";
  return kTables.names[number];
}

namespace {

// The numbers by name, sorted by the compiler.
constexpr auto kByName = [] {
  // One entry per number from 1 to 505, hence the size CRACK_COUNT - 1 and the index n - 1. Number
  // 0 is left out.
  std::array<std::pair<std::string_view, uint32_t>, CRACK_COUNT - 1> index{};
  for (uint32_t n = 1; n < static_cast<uint32_t>(CRACK_COUNT); ++n) index[n - 1] = {kTables.names[n], n};
  // Pairs compare by name first and by number second. Equal names therefore end up side by side
  // with their numbers ascending, as 276 and 277 do for sc; crack_numbers_of relies on both
  // properties.
  std::sort(index.begin(), index.end());
  return index;
}();

// The numbers alone in the index's order, and a table of open addressing
// that finds where each name's run in the index begins (kNoRun: an empty
// place), by a hash of the name.
constexpr size_t kNamed = kByName.size();
// A separate array because crack_numbers_of hands out a span of plain uint32_t, which needs the
// numbers next to each other in memory, without the names between them.
constexpr auto kNumbersByName = [] {
  std::array<uint32_t, kNamed> numbers{};
  for (size_t i = 0; i < kNamed; ++i) numbers[i] = kByName[i].second;
  return numbers;
}();
// The index has 505 entries, and 1024 is the smallest power of two that is at least twice that.
// The probes wrap with `& (kRunPlaces - 1)`, which is correct only for a power of two.
constexpr size_t kRunPlaces = 1024;  // a power of two, twice the names at least
constexpr uint16_t kNoRun = 0xFFFF;
// The first condition keeps at least half of the places empty, so a probe for an absent name comes
// to an end. The second keeps kNoRun from being a real index.
static_assert(kRunPlaces >= 2 * kNamed && kNamed < kNoRun);
// Filled by linear probing: a name whose place is taken moves on to the next free one, and after
// place 1023 comes place 0.
constexpr auto kRunByName = [] {
  std::array<uint16_t, kRunPlaces> places{};
  for (uint16_t& place : places) place = kNoRun;
  for (size_t i = 0; i < kNamed; ++i) {
    // Gives a place to the first entry of each run alone. The rest of a run is found by walking
    // the index from there.
    if (i > 0 && kByName[i - 1].first == kByName[i].first) continue;
    size_t h = Str_Hash32(kByName[i].first) & (kRunPlaces - 1);
    while (places[h] != kNoRun) h = (h + 1) & (kRunPlaces - 1);
    places[h] = static_cast<uint16_t>(i);
  }
  return places;
}();
// Every name's probe ends on its own run.
constexpr bool Each_Name_Found() {
  for (size_t i = 0; i < kNamed; ++i) {
    size_t h = Str_Hash32(kByName[i].first) & (kRunPlaces - 1);
    while (kRunByName[h] != kNoRun && kByName[kRunByName[h]].first != kByName[i].first) h = (h + 1) & (kRunPlaces - 1);
    // Fails in two cases: the probe met an empty place, or the entry it found has an equal name
    // before it and so is not the start of its run.
    if (kRunByName[h] == kNoRun || (kRunByName[h] > 0 && kByName[kRunByName[h] - 1].first == kByName[i].first))
      return false;
  }
  return true;
}
static_assert(Each_Name_Found());

}  // namespace

// Hashes the name, probes kRunByName for the start of its run and returns that stretch of
// kNumbersByName. "sc" gives the two numbers 276 and 277, "add" just 1. The span refers to static
// storage, so it stays valid.
std::span<const uint32_t> crack_numbers_of(std::string_view name) {
  for (size_t h = Str_Hash32(name) & (kRunPlaces - 1);; h = (h + 1) & (kRunPlaces - 1)) {
    const uint16_t first = kRunByName[h];
    // An empty place proves that the name is absent: the filling would have used this place before
    // going any further.
    if (first == kNoRun) return {};
    // Different names can share a place or push each other along, so the full name has to be
    // compared before the run is accepted.
    if (kByName[first].first != name) continue;
    // Equal names are adjacent after the sort, so the run ends at the first different name or at
    // the end of the index.
    size_t last = first + 1;
    while (last < kNamed && kByName[last].first == name) ++last;
    return {kNumbersByName.data() + first, last - first};
  }
}

// Number 0 has no flag, so an unrecognised word counts as no branch; a number out of range gives 0
// as well, without touching the array.
int crack_is_branch(uint32_t number) {
  if (number >= static_cast<uint32_t>(CRACK_COUNT)) return 0;
  return (kTables.flags[number] & CRACK_FLAG_BRANCH) ? 1 : 0;
}

// For 0x48000008, primary 18 with AA and LK clear, the lookup gives 31 and the result is 1.
int insn_is_branch(uint32_t word) { return crack_is_branch(crack_lookup(word)); }
