// The instruction-descriptor table in table order (its position is the
// row's index), the decode tree built from it and the routine installation.
#include "zem/apu/apusim/spu_decode.h"

#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "common/utils/tracked_alloc.h"
#include "zem/apu/apu_record.h"
#include "zem/apu/apusim/spu_float_semantics.h"
#include "zem/apu/apusim/spu_semantics.h"

namespace {

// A row of the table: the descriptor's static columns and the exact
// routine that executes it. The routine reaches the descriptor when the
// routines are installed (through the decode tree, SPU_InitDecodeTable).
struct DescRow {
  // Rows fill in only the first six columns; the remaining members start at zero and are set by
  // DeriveFields and the kTable initialiser.
  SPU_InsnDesc desc;
  // Kept beside the descriptor and copied into its routine member when kTable is made.
  SPU_SemanticRoutine routine;
};

// The opcode is aligned to the top of the 32-bit word, and the format, the third column, tells
// through SPU_OpcodeBits how many of its top bits identify the instruction. For br, format 3 gives
// 9 bits, and 0x32000000 >> 23 is 0x64. The position of a row becomes its index, so inserting or
// moving a row renumbers those after it. Order also counts in bitsfor, where the later of two
// matching rows is the one reported.
constexpr DescRow kRows[] = {
    {{"br", 0x32000000u, 3, 36, 0x0, SPU_PIPE_BR}, spu_br},
    {{"brsl", 0x33000000u, 3, 35, 0x2, SPU_PIPE_BR}, spu_brsl},
    {{"bra", 0x30000000u, 3, 36, 0x0, SPU_PIPE_BR}, spu_bra},
    {{"brasl", 0x31000000u, 3, 35, 0x2, SPU_PIPE_BR}, spu_brasl},
    {{"fsmbi", 0x32800000u, 3, 29, 0x2, SPU_PIPE_SHUF}, spu_fsmbi},
    {{"lqa", 0x30800000u, 3, 35, 0x2, SPU_PIPE_LS}, spu_lqa},
    {{"lqr", 0x33800000u, 3, 35, 0x2, SPU_PIPE_LS}, spu_lqr},
    {{"stop", 0x00000000u, 9, 16, 0x0, SPU_PIPE_BR}, spu_stop},
    {{"stopd", 0x28000000u, 9, 0, 0x16D, SPU_PIPE_BR}, spu_stopd},
    {{"lnop", 0x00200000u, 9, 16, 0x0, SPU_PIPE_LNOP}, spu_lnop},
    {{"sync", 0x00400000u, 9, 16, 0x0, SPU_PIPE_BR}, spu_sync},
    {{"dsync", 0x00600000u, 9, 16, 0x0, SPU_PIPE_BR}, spu_dsync},
    {{"mfspr", 0x01800000u, 9, 17, 0x2, SPU_PIPE_SPR}, spu_mfspr},
    {{"rdch", 0x01A00000u, 9, 19, 0x2, SPU_PIPE_SPR}, spu_rdch_default},
    {{"rchcnt", 0x01E00000u, 9, 19, 0x2, SPU_PIPE_SPR}, spu_rchcnt_default},
    {{"hbra", 0x10000000u, 11, 22, 0x0, SPU_PIPE_LS}, spu_hbra},
    {{"hbrr", 0x12000000u, 11, 22, 0x0, SPU_PIPE_LS}, spu_hbrr},
    {{"brz", 0x20000000u, 3, 35, 0x5, SPU_PIPE_BR}, spu_brz},
    {{"brnz", 0x21000000u, 3, 35, 0x5, SPU_PIPE_BR}, spu_brnz},
    {{"brhz", 0x22000000u, 3, 35, 0x5, SPU_PIPE_BR}, spu_brhz},
    {{"brhnz", 0x23000000u, 3, 35, 0x5, SPU_PIPE_BR}, spu_brhnz},
    {{"stqa", 0x20800000u, 3, 35, 0x1, SPU_PIPE_LS}, spu_stqa},
    {{"stqr", 0x23800000u, 3, 35, 0x1, SPU_PIPE_LS}, spu_stqr},
    {{"mtspr", 0x21800000u, 9, 18, 0x5, SPU_PIPE_SPR}, spu_mtspr},
    {{"wrch", 0x21A00000u, 9, 20, 0x5, SPU_PIPE_SPR}, spu_wrch_default},
    {{"lqd", 0x34000000u, 5, 34, 0x2A, SPU_PIPE_LS}, spu_lqd},
    {{"bi", 0x35000000u, 15, 40, 0x28, SPU_PIPE_BR}, spu_bi},
    {{"bisl", 0x35200000u, 15, 41, 0x2A, SPU_PIPE_BR}, spu_bisl},
    {{"iret", 0x35400000u, 15, 39, 0x28, SPU_PIPE_BR}, spu_iret},
    {{"bisled", 0x35600000u, 15, 41, 0x2A, SPU_PIPE_BR}, spu_bisled},
    {{"hbr", 0x35800000u, 12, 24, 0x28, SPU_PIPE_LS}, spu_hbr},
    {{"frest", 0x37000000u, 9, 11, 0xA, SPU_PIPE_SHUF}, spu_frest},
    {{"frsqest", 0x37200000u, 9, 11, 0xA, SPU_PIPE_SHUF}, spu_frsqest},
    {{"fsm", 0x36800000u, 9, 11, 0x2A, SPU_PIPE_SHUF}, spu_fsm},
    {{"fsmh", 0x36A00000u, 9, 11, 0x2A, SPU_PIPE_SHUF}, spu_fsmh},
    {{"fsmb", 0x36C00000u, 9, 11, 0x2A, SPU_PIPE_SHUF}, spu_fsmb},
    {{"gb", 0x36000000u, 9, 11, 0xA, SPU_PIPE_SHUF}, spu_gb},
    {{"gbh", 0x36200000u, 9, 11, 0xA, SPU_PIPE_SHUF}, spu_gbh},
    {{"gbb", 0x36400000u, 9, 11, 0xA, SPU_PIPE_SHUF}, spu_gbb},
    {{"cbd", 0x3E800000u, 8, 33, 0x2A, SPU_PIPE_SHUF}, spu_cbd},
    {{"chd", 0x3EA00000u, 8, 33, 0x2A, SPU_PIPE_SHUF}, spu_chd},
    {{"cwd", 0x3EC00000u, 8, 33, 0x2A, SPU_PIPE_SHUF}, spu_cwd},
    {{"cdd", 0x3EE00000u, 8, 33, 0x2A, SPU_PIPE_SHUF}, spu_cdd},
    {{"rotqbii", 0x3F000000u, 8, 1, 0xA, SPU_PIPE_SHUF}, spu_rotqbii},
    {{"rotqbyi", 0x3F800000u, 8, 1, 0xA, SPU_PIPE_SHUF}, spu_rotqbyi},
    {{"rotqmbii", 0x3F200000u, 8, 1, 0xA, SPU_PIPE_SHUF}, spu_rotqmbii},
    {{"rotqmbyi", 0x3FA00000u, 8, 1, 0xA, SPU_PIPE_SHUF}, spu_rotqmbyi},
    {{"shlqbii", 0x3F600000u, 8, 1, 0xA, SPU_PIPE_SHUF}, spu_shlqbii},
    {{"shlqbyi", 0x3FE00000u, 8, 1, 0xA, SPU_PIPE_SHUF}, spu_shlqbyi},
    {{"stqd", 0x24000000u, 5, 34, 0x29, SPU_PIPE_LS}, spu_stqd},
    {{"bihnz", 0x25600000u, 15, 41, 0x2D, SPU_PIPE_BR}, spu_bihnz},
    {{"bihz", 0x25400000u, 15, 41, 0x2D, SPU_PIPE_BR}, spu_bihz},
    {{"binz", 0x25200000u, 15, 41, 0x2D, SPU_PIPE_BR}, spu_binz},
    {{"biz", 0x25000000u, 15, 41, 0x2D, SPU_PIPE_BR}, spu_biz},
    {{"cbx", 0x3A800000u, 9, 0, 0x16A, SPU_PIPE_SHUF}, spu_cbx},
    {{"chx", 0x3AA00000u, 9, 0, 0x16A, SPU_PIPE_SHUF}, spu_chx},
    {{"cwx", 0x3AC00000u, 9, 0, 0x16A, SPU_PIPE_SHUF}, spu_cwx},
    {{"cdx", 0x3AE00000u, 9, 0, 0x16A, SPU_PIPE_SHUF}, spu_cdx},
    {{"lqx", 0x38800000u, 9, 0, 0x16A, SPU_PIPE_LS}, spu_lqx},
    {{"rotqbi", 0x3B000000u, 9, 0, 0x14A, SPU_PIPE_SHUF}, spu_rotqbi},
    {{"rotqmbi", 0x3B200000u, 9, 0, 0x14A, SPU_PIPE_SHUF}, spu_rotqmbi},
    {{"shlqbi", 0x3B600000u, 9, 0, 0x14A, SPU_PIPE_SHUF}, spu_shlqbi},
    {{"rotqby", 0x3B800000u, 9, 0, 0x14A, SPU_PIPE_SHUF}, spu_rotqby},
    {{"rotqmby", 0x3BA00000u, 9, 0, 0x14A, SPU_PIPE_SHUF}, spu_rotqmby},
    {{"shlqby", 0x3BE00000u, 9, 0, 0x14A, SPU_PIPE_SHUF}, spu_shlqby},
    {{"rotqbybi", 0x39800000u, 9, 0, 0x14A, SPU_PIPE_SHUF}, spu_rotqbybi},
    {{"rotqmbybi", 0x39A00000u, 9, 0, 0x14A, SPU_PIPE_SHUF}, spu_rotqmbybi},
    {{"shlqbybi", 0x39E00000u, 9, 0, 0x14A, SPU_PIPE_SHUF}, spu_shlqbybi},
    {{"stqx", 0x28800000u, 9, 0, 0x169, SPU_PIPE_LS}, spu_stqx},
    {{"shufb", 0xB0000000u, 0, 2, 0x24A, SPU_PIPE_SHUF}, spu_shufb},
    {{"il", 0x40800000u, 3, 29, 0x2, SPU_PIPE_FX2}, spu_il},
    {{"ilh", 0x41800000u, 3, 29, 0x2, SPU_PIPE_FX2}, spu_ilh},
    {{"ilhu", 0x41000000u, 3, 29, 0x2, SPU_PIPE_FX2}, spu_ilhu},
    {{"ila", 0x42000000u, 1, 37, 0x2, SPU_PIPE_FX2}, spu_ila},
    {{"nop", 0x40200000u, 9, 16, 0x0, SPU_PIPE_NOP}, spu_nop},
    {{"iohl", 0x60800000u, 3, 29, 0x3, SPU_PIPE_FX2}, spu_iohl},
    {{"andbi", 0x16000000u, 5, 27, 0xA, SPU_PIPE_FX2}, spu_andbi},
    {{"andhi", 0x15000000u, 5, 27, 0xA, SPU_PIPE_FX2}, spu_andhi},
    {{"andi", 0x14000000u, 5, 27, 0xA, SPU_PIPE_FX2}, spu_andi},
    {{"orbi", 0x06000000u, 5, 27, 0xA, SPU_PIPE_FX2}, spu_orbi},
    {{"orhi", 0x05000000u, 5, 27, 0xA, SPU_PIPE_FX2}, spu_orhi},
    {{"ori", 0x04000000u, 5, 27, 0xA, SPU_PIPE_FX2}, spu_ori},
    {{"xorbi", 0x46000000u, 5, 27, 0xA, SPU_PIPE_FX2}, spu_xorbi},
    {{"xorhi", 0x45000000u, 5, 27, 0xA, SPU_PIPE_FX2}, spu_xorhi},
    {{"xori", 0x44000000u, 5, 27, 0xA, SPU_PIPE_FX2}, spu_xori},
    {{"ahi", 0x1D000000u, 5, 27, 0xA, SPU_PIPE_FX2}, spu_ahi},
    {{"ai", 0x1C000000u, 5, 27, 0xA, SPU_PIPE_FX2}, spu_ai},
    {{"sfhi", 0x0D000000u, 5, 27, 0xA, SPU_PIPE_FX2}, spu_sfhi},
    {{"sfi", 0x0C000000u, 5, 27, 0xA, SPU_PIPE_FX2}, spu_sfi},
    {{"cgtbi", 0x4E000000u, 5, 27, 0xA, SPU_PIPE_FX2}, spu_cgtbi},
    {{"cgthi", 0x4D000000u, 5, 27, 0xA, SPU_PIPE_FX2}, spu_cgthi},
    {{"cgti", 0x4C000000u, 5, 27, 0xA, SPU_PIPE_FX2}, spu_cgti},
    {{"clgtbi", 0x5E000000u, 5, 27, 0xA, SPU_PIPE_FX2}, spu_clgtbi},
    {{"clgthi", 0x5D000000u, 5, 27, 0xA, SPU_PIPE_FX2}, spu_clgthi},
    {{"clgti", 0x5C000000u, 5, 27, 0xA, SPU_PIPE_FX2}, spu_clgti},
    {{"ceqbi", 0x7E000000u, 5, 27, 0xA, SPU_PIPE_FX2}, spu_ceqbi},
    {{"ceqhi", 0x7D000000u, 5, 27, 0xA, SPU_PIPE_FX2}, spu_ceqhi},
    {{"ceqi", 0x7C000000u, 5, 27, 0xA, SPU_PIPE_FX2}, spu_ceqi},
    {{"hgti", 0x4F000000u, 5, 28, 0x28, SPU_PIPE_FX2}, spu_hgti},
    {{"hlgti", 0x5F000000u, 5, 28, 0x28, SPU_PIPE_FX2}, spu_hlgti},
    {{"heqi", 0x7F000000u, 5, 28, 0x28, SPU_PIPE_FX2}, spu_heqi},
    {{"mpyi", 0x74000000u, 5, 27, 0xA, SPU_PIPE_FP7}, spu_mpyi},
    {{"mpyui", 0x75000000u, 5, 27, 0xA, SPU_PIPE_FP7}, spu_mpyui},
    {{"cflts", 0x76000000u, 7, 30, 0xA, SPU_PIPE_FP7}, spu_cflts},
    {{"cfltu", 0x76400000u, 7, 30, 0xA, SPU_PIPE_FP7}, spu_cfltu},
    {{"csflt", 0x76800000u, 7, 30, 0xA, SPU_PIPE_FP7}, spu_csflt},
    {{"cuflt", 0x76C00000u, 7, 30, 0xA, SPU_PIPE_FP7}, spu_cuflt},
    {{"fesd", 0x77000000u, 9, 11, 0xA, SPU_PIPE_FPD}, spu_fesd},
    {{"frds", 0x77200000u, 9, 11, 0xA, SPU_PIPE_FPD}, spu_frds},
    {{"clz", 0x54A00000u, 9, 11, 0xA, SPU_PIPE_FX2}, spu_clz},
    {{"cntb", 0x56800000u, 9, 11, 0xA, SPU_PIPE_FXB}, spu_cntb},
    {{"xsbh", 0x56C00000u, 9, 11, 0xA, SPU_PIPE_FX2}, spu_xsbh},
    {{"xshw", 0x55C00000u, 9, 11, 0xA, SPU_PIPE_FX2}, spu_xshw},
    {{"xswd", 0x54C00000u, 9, 11, 0xA, SPU_PIPE_FX2}, spu_xswd},
    {{"roti", 0x0F000000u, 8, 1, 0xA, SPU_PIPE_FX3}, spu_roti},
    {{"rotmi", 0x0F200000u, 8, 1, 0xA, SPU_PIPE_FX3}, spu_rotmi},
    {{"rotmai", 0x0F400000u, 8, 1, 0xA, SPU_PIPE_FX3}, spu_rotmai},
    {{"shli", 0x0F600000u, 8, 1, 0xA, SPU_PIPE_FX3}, spu_shli},
    {{"rothi", 0x0F800000u, 8, 1, 0xA, SPU_PIPE_FX3}, spu_rothi},
    {{"rothmi", 0x0FA00000u, 8, 1, 0xA, SPU_PIPE_FX3}, spu_rothmi},
    {{"rotmahi", 0x0FC00000u, 8, 1, 0xA, SPU_PIPE_FX3}, spu_rotmahi},
    {{"shlhi", 0x0FE00000u, 8, 1, 0xA, SPU_PIPE_FX3}, spu_shlhi},
    {{"a", 0x18000000u, 9, 0, 0x4A, SPU_PIPE_FX2}, spu_a},
    {{"ah", 0x19000000u, 9, 0, 0x4A, SPU_PIPE_FX2}, spu_ah},
    {{"sf", 0x08000000u, 9, 0, 0x4A, SPU_PIPE_FX2}, spu_sf},
    {{"sfh", 0x09000000u, 9, 0, 0x4A, SPU_PIPE_FX2}, spu_sfh},
    {{"cgt", 0x48000000u, 9, 0, 0x4A, SPU_PIPE_FX2}, spu_cgt},
    {{"cgtb", 0x4A000000u, 9, 0, 0x4A, SPU_PIPE_FX2}, spu_cgtb},
    {{"cgth", 0x49000000u, 9, 0, 0x4A, SPU_PIPE_FX2}, spu_cgth},
    {{"clgt", 0x58000000u, 9, 0, 0x4A, SPU_PIPE_FX2}, spu_clgt},
    {{"clgtb", 0x5A000000u, 9, 0, 0x4A, SPU_PIPE_FX2}, spu_clgtb},
    {{"clgth", 0x59000000u, 9, 0, 0x4A, SPU_PIPE_FX2}, spu_clgth},
    {{"ceq", 0x78000000u, 9, 0, 0x4A, SPU_PIPE_FX2}, spu_ceq},
    {{"ceqb", 0x7A000000u, 9, 0, 0x4A, SPU_PIPE_FX2}, spu_ceqb},
    {{"ceqh", 0x79000000u, 9, 0, 0x4A, SPU_PIPE_FX2}, spu_ceqh},
    {{"hgt", 0x4B000000u, 9, 7, 0x168, SPU_PIPE_FX2}, spu_hgt},
    {{"hlgt", 0x5B000000u, 9, 7, 0x168, SPU_PIPE_FX2}, spu_hlgt},
    {{"heq", 0x7B000000u, 9, 7, 0x168, SPU_PIPE_FX2}, spu_heq},
    {{"fceq", 0x78400000u, 9, 0, 0x4A, SPU_PIPE_FX2}, spu_fceq},
    {{"fcmeq", 0x79400000u, 9, 0, 0x4A, SPU_PIPE_FX2}, spu_fcmeq},
    {{"fcgt", 0x58400000u, 9, 0, 0x4A, SPU_PIPE_FX2}, spu_fcgt},
    {{"fcmgt", 0x59400000u, 9, 0, 0x4A, SPU_PIPE_FX2}, spu_fcmgt},
    {{"and", 0x18200000u, 9, 0, 0x4A, SPU_PIPE_FX2}, spu_and},
    {{"nand", 0x19200000u, 9, 0, 0x4A, SPU_PIPE_FX2}, spu_nand},
    {{"or", 0x08200000u, 9, 0, 0x4A, SPU_PIPE_FX2}, spu_or},
    {{"nor", 0x09200000u, 9, 0, 0x4A, SPU_PIPE_FX2}, spu_nor},
    {{"xor", 0x48200000u, 9, 0, 0x4A, SPU_PIPE_FX2}, spu_xor},
    {{"eqv", 0x49200000u, 9, 0, 0x4A, SPU_PIPE_FX2}, spu_eqv},
    {{"andc", 0x58200000u, 9, 0, 0x4A, SPU_PIPE_FX2}, spu_andc},
    {{"orc", 0x59200000u, 9, 0, 0x4A, SPU_PIPE_FX2}, spu_orc},
    {{"absdb", 0x0A600000u, 9, 0, 0x4A, SPU_PIPE_FXB}, spu_absdb},
    {{"avgb", 0x1A600000u, 9, 0, 0x4A, SPU_PIPE_FXB}, spu_avgb},
    {{"sumb", 0x4A600000u, 9, 0, 0x4A, SPU_PIPE_FXB}, spu_sumb},
    {{"dfa", 0x59800000u, 9, 0, 0x4A, SPU_PIPE_FPD}, spu_dfa},
    {{"dfm", 0x59C00000u, 9, 0, 0x4A, SPU_PIPE_FPD}, spu_dfm},
    {{"dfs", 0x59A00000u, 9, 0, 0x4A, SPU_PIPE_FPD}, spu_dfs},
    {{"fa", 0x58800000u, 9, 0, 0x4A, SPU_PIPE_FP6}, spu_fa},
    {{"fm", 0x58C00000u, 9, 0, 0x4A, SPU_PIPE_FP6}, spu_fm},
    {{"fs", 0x58A00000u, 9, 0, 0x4A, SPU_PIPE_FP6}, spu_fs},
    {{"mpy", 0x78800000u, 9, 0, 0x4A, SPU_PIPE_FP7}, spu_mpy},
    {{"mpyh", 0x78A00000u, 9, 0, 0x4A, SPU_PIPE_FP7}, spu_mpyh},
    {{"mpyhh", 0x78C00000u, 9, 0, 0x4A, SPU_PIPE_FP7}, spu_mpyhh},
    {{"mpyhhu", 0x79C00000u, 9, 0, 0x4A, SPU_PIPE_FP7}, spu_mpyhhu},
    {{"mpys", 0x78E00000u, 9, 0, 0x4A, SPU_PIPE_FP7}, spu_mpys},
    {{"mpyu", 0x79800000u, 9, 0, 0x4A, SPU_PIPE_FP7}, spu_mpyu},
    {{"fi", 0x7A800000u, 9, 0, 0x4A, SPU_PIPE_FP7}, spu_fi},
    {{"rot", 0x0B000000u, 9, 0, 0x4A, SPU_PIPE_FX3}, spu_rot},
    {{"rotm", 0x0B200000u, 9, 0, 0x4A, SPU_PIPE_FX3}, spu_rotm},
    {{"rotma", 0x0B400000u, 9, 0, 0x4A, SPU_PIPE_FX3}, spu_rotma},
    {{"shl", 0x0B600000u, 9, 0, 0x4A, SPU_PIPE_FX3}, spu_shl},
    {{"roth", 0x0B800000u, 9, 0, 0x4A, SPU_PIPE_FX3}, spu_roth},
    {{"rothm", 0x0BA00000u, 9, 0, 0x4A, SPU_PIPE_FX3}, spu_rothm},
    {{"rotmah", 0x0BC00000u, 9, 0, 0x4A, SPU_PIPE_FX3}, spu_rotmah},
    {{"shlh", 0x0BE00000u, 9, 0, 0x4A, SPU_PIPE_FX3}, spu_shlh},
    {{"mpyhha", 0x68C00000u, 9, 0, 0x4B, SPU_PIPE_FP7}, spu_mpyhha},
    {{"mpyhhau", 0x69C00000u, 9, 0, 0x4B, SPU_PIPE_FP7}, spu_mpyhhau},
    {{"dfma", 0x6B800000u, 9, 0, 0x4B, SPU_PIPE_FPD}, spu_dfma},
    {{"dfms", 0x6BA00000u, 9, 0, 0x4B, SPU_PIPE_FPD}, spu_dfms},
    {{"dfnms", 0x6BC00000u, 9, 0, 0x4B, SPU_PIPE_FPD}, spu_dfnms},
    {{"dfnma", 0x6BE00000u, 9, 0, 0x4B, SPU_PIPE_FPD}, spu_dfnma},
    {{"fma", 0xE0000000u, 0, 2, 0x24A, SPU_PIPE_FP6}, spu_fma},
    {{"fms", 0xF0000000u, 0, 2, 0x24A, SPU_PIPE_FP6}, spu_fms},
    {{"fnms", 0xD0000000u, 0, 2, 0x24A, SPU_PIPE_FP6}, spu_fnms},
    {{"mpya", 0xC0000000u, 0, 2, 0x24A, SPU_PIPE_FP7}, spu_mpya},
    {{"selb", 0x80000000u, 0, 2, 0x24A, SPU_PIPE_FX2}, spu_selb},
    {{"addx", 0x68000000u, 9, 0, 0x4B, SPU_PIPE_FX2}, spu_addx},
    {{"cg", 0x18400000u, 9, 0, 0x4A, SPU_PIPE_FX2}, spu_cg},
    {{"cgx", 0x68400000u, 9, 0, 0x4B, SPU_PIPE_FX2}, spu_cgx},
    {{"sfx", 0x68200000u, 9, 0, 0x4B, SPU_PIPE_FX2}, spu_sfx},
    {{"bg", 0x08400000u, 9, 0, 0x4A, SPU_PIPE_FX2}, spu_bg},
    {{"bgx", 0x68600000u, 9, 0, 0x4B, SPU_PIPE_FX2}, spu_bgx},
    {{"r00", 0x38000000u, 9, 0, 0x48, SPU_PIPE_LNOP}, spu_r00},
    {{"r01", 0x38200000u, 9, 0, 0x48, SPU_PIPE_LNOP}, spu_r01},
    {{"r02", 0x38400000u, 9, 0, 0x48, SPU_PIPE_LNOP}, spu_r02},
    {{"r03", 0x38600000u, 9, 0, 0x48, SPU_PIPE_LNOP}, spu_r03},
    {{"r04", 0x3A000000u, 9, 0, 0x48, SPU_PIPE_LNOP}, spu_r04},
    {{"r05", 0x3A200000u, 9, 0, 0x48, SPU_PIPE_LNOP}, spu_r05},
    {{"r06", 0x3A400000u, 9, 0, 0x48, SPU_PIPE_LNOP}, spu_r06},
    {{"r07", 0x3A600000u, 9, 0, 0x48, SPU_PIPE_LNOP}, spu_r07},
    {{"r11", 0x28A00000u, 9, 0, 0x49, SPU_PIPE_LNOP}, spu_r11},
    {{"r12", 0x28C00000u, 9, 0, 0x49, SPU_PIPE_LNOP}, spu_r12},
    {{"r13", 0x28E00000u, 9, 0, 0x49, SPU_PIPE_LNOP}, spu_r13},
    {{"r14", 0x2A800000u, 9, 0, 0x49, SPU_PIPE_LNOP}, spu_r14},
    {{"r15", 0x2AA00000u, 9, 0, 0x49, SPU_PIPE_LNOP}, spu_r15},
    {{"r16", 0x2AC00000u, 9, 0, 0x49, SPU_PIPE_LNOP}, spu_r16},
    {{"r17", 0x2AE00000u, 9, 0, 0x49, SPU_PIPE_LNOP}, spu_r17},
    {{"r20", 0x3D000000u, 5, 27, 0x8, SPU_PIPE_LNOP}, spu_r20},
    {{"r31", 0x35A00000u, 9, 8, 0x8, SPU_PIPE_LNOP}, spu_r31},
    {{"r32", 0x35C00000u, 9, 8, 0x8, SPU_PIPE_LNOP}, spu_r32},
    {{"r33", 0x35E00000u, 9, 8, 0x8, SPU_PIPE_LNOP}, spu_r33},
    {{"hbii", 0x25800000u, 9, 11, 0x2D, SPU_PIPE_LNOP}, spu_hbii},
    {{"r41", 0x25A00000u, 9, 11, 0x9, SPU_PIPE_LNOP}, spu_r41},
    {{"r42", 0x25C00000u, 9, 11, 0x9, SPU_PIPE_LNOP}, spu_r42},
    {{"r43", 0x25E00000u, 9, 11, 0x9, SPU_PIPE_LNOP}, spu_r43},
    {{"hbchnz", 0x22E00000u, 9, 31, 0x5, SPU_PIPE_LNOP}, spu_hbchnz},
    {{"hbchz", 0x22C00000u, 9, 31, 0x5, SPU_PIPE_LNOP}, spu_hbchz},
    {{"hbcnz", 0x22A00000u, 9, 31, 0x5, SPU_PIPE_LNOP}, spu_hbcnz},
    {{"hbcz", 0x22800000u, 9, 31, 0x5, SPU_PIPE_LNOP}, spu_hbcz},
    {{"r50", 0x02000000u, 11, 22, 0x0, SPU_PIPE_LNOP}, spu_r50},
    {{"r60", 0x01000000u, 3, 36, 0x0, SPU_PIPE_LNOP}, spu_r60},
    {{"r70", 0x40000000u, 9, 16, 0x0, SPU_PIPE_NOP}, spu_r70},
    {{"r72", 0x40400000u, 9, 16, 0x0, SPU_PIPE_NOP}, spu_r72},
    {{"r73", 0x40600000u, 9, 16, 0x0, SPU_PIPE_NOP}, spu_r73},
    {{"r80", 0x6F000000u, 5, 27, 0x9, SPU_PIPE_NOP}, spu_r80},
    {{"fscrrd", 0x73000000u, 9, 31, 0x2, SPU_PIPE_FPD}, spu_fscrrd},
    {{"fscrwr", 0x77400000u, 9, 8, 0x8, SPU_PIPE_FP7}, spu_fscrwr},
    {{"orx", 0x3E000000u, 14, 12, 0xA, SPU_PIPE_BR}, spu_orx},
};
// The kTable initialiser copies exactly SPU_DESCRIPTOR_ROWS rows, so a surplus row would be left
// out silently and a missing one would make it read past the end.
static_assert(std::size(kRows) == SPU_DESCRIPTOR_ROWS, "one row per descriptor");

// The pipe (0 even, 1 odd) of each pipe class.
constexpr uint32_t kPipeOfClass[SPU_PIPE_CLASSES] = {0, 1, 0, 1, 1, 1, 1, 0, 0, 0, 0, 0};

// The fields a row's static columns decide.
constexpr void DeriveFields(SPU_InsnDesc& d, uint32_t index) {
  // The tests below go by the mnemonic's text, so renaming a row, or adding one whose name begins
  // with a tested prefix, can change its flags.
  const std::string_view m = d.mnemonic;
  // The class is the index here, so kPipeOfClass must follow the order of the class constants. An
  // entry left out of its list would be 0, the even pipe.
  d.pipe = kPipeOfClass[d.pipe_class];
  // hbr, hbra and hbrr sit in the load/store class but move no data, so they are taken out by
  // name.
  d.is_ls = d.pipe_class == SPU_PIPE_LS && !m.starts_with("hbr");
  // This follows the pipe class rather than the effect of the instruction: stop, sync, dsync and
  // orx are marked too.
  d.is_branch = d.pipe_class == SPU_PIPE_BR;
  // The use column packs the operand flags of a row into one number; these four lines pick out the
  // register reads. An instruction that also reads its target, such as a store, needs that flag in
  // its row.
  d.reads_rt = d.use & SPU_USE_RT_READ;
  d.reads_ra = d.use & SPU_USE_RA_READ;
  d.reads_rb = d.use & SPU_USE_RB_READ;
  d.reads_rc = d.use & SPU_USE_RC_READ;
  // Decided from a list of classes and not from d.pipe, so moving a class to the other pipe takes
  // a change both here and in kPipeOfClass.
  d.even_pipe = d.pipe_class == SPU_PIPE_FX2 || d.pipe_class == SPU_PIPE_FX3 || d.pipe_class == SPU_PIPE_NOP ||
                d.pipe_class == SPU_PIPE_FXB || d.pipe_class == SPU_PIPE_FP6 || d.pipe_class == SPU_PIPE_FP7 ||
                d.pipe_class == SPU_PIPE_FPD;
  // Covers nop, lnop, the three hbr forms and the four hbc forms. The prefix hbc does not catch
  // hbii, and the r rows on the nop pipes are not included either.
  d.nop_like = m == "nop" || m == "lnop" || m.starts_with("hbr") || m.starts_with("hbc");
  d.is_wrch = m == "wrch";
  // True for hbr, hbra and hbrr, while is_hbr below singles out the plain hbr.
  d.is_hint = m.starts_with("hbr");
  d.is_hbr = m == "hbr";
  d.no_result = 0;
  // These are prefix tests, so heq alone already covers heqi, and likewise for the other compares.
  // lnop does not begin with nop and keeps 0. Stores and branches keep 0 as well, so the flag does
  // not list every instruction without a result register.
  for (const char* p : {"nop", "fscrwr", "heq", "heqi", "hgt", "hgti", "hlgt", "hlgti"})
    if (m.starts_with(p)) d.no_result = 1;
  // The row's position in kRows and kTable; the terminating row and kIllegal do not get one from
  // here.
  d.index = index;
}

// The descriptors in table order and the terminating row (empty mnemonic),
// made from the rows when the program is compiled: their derived fields and
// routines are in place from the start, and the table's pages are written
// only where a routine is replaced.
constinit std::array<SPU_InsnDesc, SPU_DESCRIPTOR_ROWS + 1> kTable = [] {
  std::array<SPU_InsnDesc, SPU_DESCRIPTOR_ROWS + 1> table{};
  for (int i = 0; i < SPU_DESCRIPTOR_ROWS; ++i) {
    // The copy has to come before DeriveFields, which reads the mnemonic, class and use columns
    // and writes members that a later copy would reset.
    table[i] = kRows[i].desc;
    table[i].routine = kRows[i].routine;
    DeriveFields(table[i], static_cast<uint32_t>(i));
  }
  // bitsfor and SPU_ReplaceSemanticRoutine take no row count and stop at this row, so it must stay
  // last.
  table[SPU_DESCRIPTOR_ROWS] = {"", 0, 0, 0, 0, 0};
  return table;
}();

// Stands for each word that no row claims. It is kept out of kTable because bitsfor would end the
// program on it: format 18 has no opcode length in SPU_OpcodeBits. It is not const, since
// SPU_SetSemanticRoutine may write through a pointer to it.
SPU_InsnDesc kIllegal = {"illegal", 0, 18, 16, 0, SPU_PIPE_FX2, 0, spu_illegal};

// The rows whose host-arithmetic twins replace them under SPU_SIM_INEXACT.
constexpr SPU_InexactPair kInexact[] = {
    {spu_frest, spu_frest_inexact}, {spu_frsqest, spu_frsqest_inexact}, {spu_cflts, spu_cflts_inexact},
    {spu_cfltu, spu_cfltu_inexact}, {spu_csflt, spu_csflt_inexact},     {spu_cuflt, spu_cuflt_inexact},
    {spu_fesd, spu_fesd_inexact},   {spu_frds, spu_frds_inexact},       {spu_fceq, spu_fceq_inexact},
    {spu_fcmeq, spu_fcmeq_inexact}, {spu_fcgt, spu_fcgt_inexact},       {spu_fcmgt, spu_fcmgt_inexact},
    {spu_dfa, spu_dfa_inexact},     {spu_dfm, spu_dfm_inexact},         {spu_dfs, spu_dfs_inexact},
    {spu_fa, spu_fa_inexact},       {spu_fm, spu_fm_inexact},           {spu_fs, spu_fs_inexact},
    {spu_fi, spu_fi_inexact},       {spu_dfma, spu_dfma_inexact},       {spu_dfms, spu_dfms_inexact},
    {spu_dfnms, spu_dfnms_inexact}, {spu_dfnma, spu_dfnma_inexact},     {spu_fma, spu_fma_inexact},
    {spu_fms, spu_fms_inexact},     {spu_fnms, spu_fnms_inexact},
};

// Root of the one decode tree that all SPUs share. Until the tree is built its size is 0 and its
// desc null, so SPU_Decode checks gTreeBuilt before walking.
SPU_DecodeNode gRoot;
bool gTreeBuilt = false;
// Guards only the copy of the pipe numbers in SPU_InitDecodeOnce; the tree has its own flag.
bool gDecodeBuilt = false;
// Set after the first SPU_InitDecodeTable, so the choice between exact and host arithmetic is made
// once for the process.
bool gRoutinesInstalled = false;

// A mask of the top bits of a word: 4 gives 0xF0000000 and 11 gives 0xFFE00000. The cases 0 and 32
// are handled apart, because 0 would need a shift by 32, which is undefined for a 32-bit value.
uint32_t TopMask(int bits) { return bits <= 0 ? 0u : (bits >= 32 ? 0xFFFFFFFFu : ~0u << (32 - bits)); }

// Builds the node for the words whose top depth bits equal prefix. bitsfor gives the shortest
// opcode among the rows still matching, and the node branches on the bits up to that length. At
// the root the shortest is 4 bits, so it has 16 children and shift 28. Under prefix 0x3 the
// shortest is 8, giving 16 more with shift 24. Under 0x32 it is 9, giving two with shift 23: br
// and fsmbi.
void BuildNode(SPU_DecodeNode* node, int depth, uint32_t prefix) {
  const SPU_InsnDesc* last = nullptr;
  const int n = bitsfor(kTable.data(), &last, prefix, TopMask(depth));
  // 32 can only mean that no row matched, as the longest opcode has 18 bits.
  if (n == 32) {
    node->desc = &kIllegal;
    return;
  }
  // A child matches a subset of its parent's rows, so n is not below depth. Zero means that the
  // opcode is fully consumed and the node is a leaf.
  const int k = n - depth;
  if (k >= 1) {
    node->size = 1u << k;
    node->shift = static_cast<uint32_t>(32 - n);
    // The nodes must come zeroed: a leaf sets only desc, and SPU_Decode recognises it by a size of
    // 0.
    node->children = static_cast<SPU_DecodeNode*>(
        Tracked_Calloc(sizeof(SPU_DecodeNode) * node->size, sizeof(SPU_DecodeNode), "SPU_DecodeNode", __FILE__, __LINE__));
    // Each child appends its number below the bits already fixed. With depth 4, n 8 and prefix
    // 0x30000000, child 2 gets 0x32000000. Children with no matching row become illegal leaves.
    for (uint32_t i = 0; i < node->size; ++i) BuildNode(&node->children[i], n, prefix | (i << (32 - n)));
  } else {
    // The leaf points into kTable rather than holding a copy, so a routine replaced later takes
    // effect without rebuilding the tree.
    node->desc = last;
  }
}

}  // namespace

// This is the live table, not a copy: a write through the pointer changes what each SPU executes.
// It ends with the terminating row.
SPU_InsnDesc* SPU_DescTable() { return kTable.data(); }

// The same object that SPU_Decode returns for an unknown word, so comparing addresses is enough to
// detect one.
const SPU_InsnDesc* SPU_IllegalDesc() { return &kIllegal; }

// How many top bits of the word form the opcode in a given format. This length decides where the
// tree branches, so a wrong one would let operand bits select the instruction or leave opcode bits
// unchecked.
int SPU_OpcodeBits(uint32_t format) {
  switch (format) {
    case 0: return 4;
    case 1: case 11: return 7;
    case 3: case 4: return 9;
    case 5: return 8;
    case 7: return 10;
    case 8: case 9: case 12: case 15: return 11;
    // Only orx uses this format. After its first 11 bits the tree branches on 7 more, giving 128
    // children, of which only the one with all seven bits clear is orx; the others are illegal.
    case 14: return 18;
    case 16: return 15;
    case 17: return 16;
    // Zero marks a format with no known length; bitsfor treats it as fatal.
    default: return 0;
  }
}

// Returns the shortest opcode length among the rows that agree with prefix under mask, and stores
// the last such row in table order. With prefix 0x32000000 and mask 0xFF000000 it finds br and
// fsmbi, returns 9 and reports fsmbi. With no match it returns 32 and leaves last untouched.
int bitsfor(const SPU_InsnDesc* table, const SPU_InsnDesc** last, uint32_t prefix, uint32_t mask) {
  int n = 32;
  for (const SPU_InsnDesc* d = table; d->mnemonic[0]; ++d) {
    // Only the bits already fixed by the walk are compared. A mask of 0, as for the root, lets
    // each row through.
    if ((d->opcode & mask) != (prefix & mask)) continue;
    const int bits = SPU_OpcodeBits(d->format);
    // A row of unknown length cannot be placed in the tree, so the program ends here, naming the
    // row, instead of decoding wrongly later.
    if (bits == 0) {
      std::fprintf(stderr, "bitsfor undefined %s\n", d->mnemonic);
      std::exit(1);
    }
    if (bits < n) n = bits;
    *last = d;
  }
  return n;
}

// Builds the tree once; later calls do nothing. Opcodes or formats changed in the table after that
// are not seen by decoding, while changed routines are.
void SPU_BuildDecodeTree() {
  if (gTreeBuilt) return;
  gTreeBuilt = true;
  BuildNode(&gRoot, 0, 0);
}

// Does not return null: each leaf holds either a table row or kIllegal. The result points at
// shared data that stays valid for the whole run.
const SPU_InsnDesc* SPU_Decode(uint32_t word) {
  // The tree is built by the first decode, not when the SPUs are made: a
  // machine whose SPUs never run does not pay for it.
  if (!gTreeBuilt) [[unlikely]] SPU_BuildDecodeTree();
  // Each step takes the next bits of the word as a child number; size is a power of two, so size -
  // 1 is their mask. For 0x32000080 the root gives 3 (shift 28), the next node 2 (shift 24) and
  // the next 0 (shift 23), which is the leaf of br.
  const SPU_DecodeNode* node = &gRoot;
  while (node->size) node = &node->children[(word >> node->shift) & (node->size - 1)];
  return node->desc;
}

// Keeps the raw word beside the descriptor because the descriptor describes only the kind of
// instruction; the operand fields are still in the word.
void SPU_DecodeInsn(SPU_DecodedInsn* out, uint32_t word) {
  out->word = word;
  out->desc = SPU_Decode(word);
}

void SPU_InitDecodeOnce(APU_t* apu) {
  // The table's derived fields come from kPipeOfClass when the program is
  // compiled; the first SPU holds the classes' pipes.
  if (gDecodeBuilt) return;
  gDecodeBuilt = true;
  // This copy does not feed the descriptors. Their pipe was fixed from kPipeOfClass at compile
  // time, so changing pipe_of_class later does not move an instruction to the other pipe.
  for (int i = 0; i < SPU_PIPE_CLASSES; ++i) apu->pipe_of_class[i] = kPipeOfClass[i];
}

// Finds the descriptor by decoding the opcode and ignores the first argument. The change applies
// to all SPUs. The opcode should be one that a row claims: an unknown one decodes to kIllegal, and
// the new routine would then run for each illegal word. The first use also builds the tree if no
// decode has done so.
void SPU_SetSemanticRoutine(uint32_t, uint32_t opcode, SPU_SemanticRoutine routine) {
  // The tree answers for the descriptors it holds; its leaves point into
  // the table, so the routine is set there.
  const_cast<SPU_InsnDesc*>(SPU_Decode(opcode))->routine = routine;
}

// The new routine comes first and the one to be replaced second. Each row that currently holds old
// is changed, and no match is not an error. A row whose routine was already replaced no longer
// matches its original one. kIllegal lies outside the table and is not touched.
void SPU_ReplaceSemanticRoutine(SPU_SemanticRoutine replacement, SPU_SemanticRoutine old) {
  for (SPU_InsnDesc* d = kTable.data(); d->mnemonic[0]; ++d)
    if (d->routine == old) d->routine = replacement;
}

void SPU_InitDecodeTable() {
  // The environment is read on the first call only. There, the mere presence of SPU_SIM_INEXACT
  // counts, not its value: setting it to 0 still selects the host-arithmetic routines. Rows given
  // another routine before this call keep it, as they no longer hold the exact one.
  if (gRoutinesInstalled) return;
  // Each row's own opcode decodes to its own descriptor (the decode tests
  // hold the table to that), so the rows' routines are in the table from
  // the start and the decode tree waits for the first decode.
  if (std::getenv("SPU_SIM_INEXACT"))
    for (const SPU_InexactPair& p : kInexact) SPU_ReplaceSemanticRoutine(p.inexact, p.exact);
  gRoutinesInstalled = true;
}

const SPU_InexactPair* SPU_InexactPairs(int* count) {
  *count = static_cast<int>(std::size(kInexact));
  // The caller gets the static array itself and must not free it; count has to point to a valid
  // int, as it is written unconditionally.
  return kInexact;
}

void SPU_ResetInsnMix(APU_t* apu) {
  // A record still being set up for the first time is zeroed memory: its
  // mix is zero, and its pages stay untouched until the SPU runs.
  if (!apu->initialised) return;
  // Clears one counter for each descriptor row.
  for (int i = 0; i < SPU_DESCRIPTOR_ROWS; ++i) apu->insn_mix[i] = 0;
}

void get_opecode() {
  std::fprintf(stderr, "get_opecode doesnt work anymore!\n");
  std::abort();
}

// A named channel gives a constant string. Any other channel up to 127 gives a number written to
// one shared buffer, which the next such call overwrites, so the text must be used or copied
// before then. Channel 5 gives $ch5.
const char* SPU_ChannelName(uint32_t channel) {
  // The position in the list is the channel number, so a null entry holds the place of a channel
  // without a name; removing one would shift all names after it.
  static const char* const kNames[] = {
      "$SPU_RdEventStat", "$SPU_WrEventStat", "$SPU_WrEventAck", "$SPU_RdSigNotify1", "$SPU_RdSigNotify2",
      nullptr, nullptr, "$SPU_WrDec", "$SPU_RdDec", "$MFC_WrMSSyncReq", nullptr, "$SPU_RdEventMask",
      "$MFC_RdTagMask", "$SPU_RdMachStat", "$SPU_WrSRR0", "$SPU_RdSRR0", "$MFC_LSA", "$MFC_EAH", "$MFC_EAL",
      "$MFC_Size", "$MFC_TagID", "$MFC_Cmd", "$MFC_WrTagMask", "$MFC_WrTagUpdate", "$MFC_RdTagStat",
      "$MFC_RdListStallStat", "$MFC_WrListStallAck", "$MFC_RdAtomicStat", "$SPU_WrOutMbox", "$SPU_RdInMbox",
      "$SPU_WrOutIntrMbox", nullptr, nullptr, nullptr, nullptr, nullptr, "$SPU_L1CacheAccess"};
  if (channel > 127) return "$ch_error!";
  // The bound is tested before the array is indexed; channels 37 to 127 lie past its end and fall
  // through to the numbered form.
  if (channel < sizeof kNames / sizeof kNames[0] && kNames[channel]) return kNames[channel];
  static char buffer[16];
  // The longest text is $ch127, six characters, so the buffer has room to spare.
  std::snprintf(buffer, sizeof buffer, "$ch%u", channel);
  return buffer;
}

// Widens a single by moving its bits instead of converting, so that the largest exponent stays an
// ordinary number, as in SPU single precision. Bits 0x7F800000, infinity on the host, have
// exponent 255 and become 255 + 896 = 1151, which is 2^128 as a double.
double SPU_SingleToDouble(double value) {
  // The argument is narrowed first, so digits beyond single precision are rounded away before the
  // bits are taken.
  const float f = static_cast<float>(value);
  uint32_t bits;
  std::memcpy(&bits, &f, 4);
  const uint64_t sign = static_cast<uint64_t>(bits >> 31) << 63;
  const uint32_t exponent = (bits >> 23) & 0xFF;
  // With exponent 0 nothing is added to the sign, so denormals become zero and a negative one
  // becomes -0.
  uint64_t out = sign;
  // 896 is the difference of the exponent biases, 1023 - 127, and 29 that of the fraction widths,
  // 52 - 23. For 1.0 the exponent 127 becomes 1023 and the fraction stays 0, which is again 1.0.
  if (exponent != 0) out |= (static_cast<uint64_t>(exponent + 896) << 52) | (static_cast<uint64_t>(bits & 0x7FFFFF) << 29);
  double d;
  std::memcpy(&d, &out, 8);
  return d;
}

uint32_t SPU_COFFMagic() { return 0x0FFA; }
