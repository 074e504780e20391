// The instruction-descriptor table in table order (its position is the
// row's index), the decode tree built from it and the routine installation.
#include "zem/apu/apusim/spu_decode.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/utils/tracked_alloc.h"
#include "zem/apu/apu_record.h"
#include "zem/apu/apusim/spu_float_semantics.h"
#include "zem/apu/apusim/spu_semantics.h"

namespace {

SPU_InsnDesc kTable[SPU_DESCRIPTOR_ROWS + 1] = {
    {"br", 0x32000000u, 3, 36, 0x0, SPU_PIPE_BR},
    {"brsl", 0x33000000u, 3, 35, 0x2, SPU_PIPE_BR},
    {"bra", 0x30000000u, 3, 36, 0x0, SPU_PIPE_BR},
    {"brasl", 0x31000000u, 3, 35, 0x2, SPU_PIPE_BR},
    {"fsmbi", 0x32800000u, 3, 29, 0x2, SPU_PIPE_SHUF},
    {"lqa", 0x30800000u, 3, 35, 0x2, SPU_PIPE_LS},
    {"lqr", 0x33800000u, 3, 35, 0x2, SPU_PIPE_LS},
    {"stop", 0x00000000u, 9, 16, 0x0, SPU_PIPE_BR},
    {"stopd", 0x28000000u, 9, 0, 0x16D, SPU_PIPE_BR},
    {"lnop", 0x00200000u, 9, 16, 0x0, SPU_PIPE_LNOP},
    {"sync", 0x00400000u, 9, 16, 0x0, SPU_PIPE_BR},
    {"dsync", 0x00600000u, 9, 16, 0x0, SPU_PIPE_BR},
    {"mfspr", 0x01800000u, 9, 17, 0x2, SPU_PIPE_SPR},
    {"rdch", 0x01A00000u, 9, 19, 0x2, SPU_PIPE_SPR},
    {"rchcnt", 0x01E00000u, 9, 19, 0x2, SPU_PIPE_SPR},
    {"hbra", 0x10000000u, 11, 22, 0x0, SPU_PIPE_LS},
    {"hbrr", 0x12000000u, 11, 22, 0x0, SPU_PIPE_LS},
    {"brz", 0x20000000u, 3, 35, 0x5, SPU_PIPE_BR},
    {"brnz", 0x21000000u, 3, 35, 0x5, SPU_PIPE_BR},
    {"brhz", 0x22000000u, 3, 35, 0x5, SPU_PIPE_BR},
    {"brhnz", 0x23000000u, 3, 35, 0x5, SPU_PIPE_BR},
    {"stqa", 0x20800000u, 3, 35, 0x1, SPU_PIPE_LS},
    {"stqr", 0x23800000u, 3, 35, 0x1, SPU_PIPE_LS},
    {"mtspr", 0x21800000u, 9, 18, 0x5, SPU_PIPE_SPR},
    {"wrch", 0x21A00000u, 9, 20, 0x5, SPU_PIPE_SPR},
    {"lqd", 0x34000000u, 5, 34, 0x2A, SPU_PIPE_LS},
    {"bi", 0x35000000u, 15, 40, 0x28, SPU_PIPE_BR},
    {"bisl", 0x35200000u, 15, 41, 0x2A, SPU_PIPE_BR},
    {"iret", 0x35400000u, 15, 39, 0x28, SPU_PIPE_BR},
    {"bisled", 0x35600000u, 15, 41, 0x2A, SPU_PIPE_BR},
    {"hbr", 0x35800000u, 12, 24, 0x28, SPU_PIPE_LS},
    {"frest", 0x37000000u, 9, 11, 0xA, SPU_PIPE_SHUF},
    {"frsqest", 0x37200000u, 9, 11, 0xA, SPU_PIPE_SHUF},
    {"fsm", 0x36800000u, 9, 11, 0x2A, SPU_PIPE_SHUF},
    {"fsmh", 0x36A00000u, 9, 11, 0x2A, SPU_PIPE_SHUF},
    {"fsmb", 0x36C00000u, 9, 11, 0x2A, SPU_PIPE_SHUF},
    {"gb", 0x36000000u, 9, 11, 0xA, SPU_PIPE_SHUF},
    {"gbh", 0x36200000u, 9, 11, 0xA, SPU_PIPE_SHUF},
    {"gbb", 0x36400000u, 9, 11, 0xA, SPU_PIPE_SHUF},
    {"cbd", 0x3E800000u, 8, 33, 0x2A, SPU_PIPE_SHUF},
    {"chd", 0x3EA00000u, 8, 33, 0x2A, SPU_PIPE_SHUF},
    {"cwd", 0x3EC00000u, 8, 33, 0x2A, SPU_PIPE_SHUF},
    {"cdd", 0x3EE00000u, 8, 33, 0x2A, SPU_PIPE_SHUF},
    {"rotqbii", 0x3F000000u, 8, 1, 0xA, SPU_PIPE_SHUF},
    {"rotqbyi", 0x3F800000u, 8, 1, 0xA, SPU_PIPE_SHUF},
    {"rotqmbii", 0x3F200000u, 8, 1, 0xA, SPU_PIPE_SHUF},
    {"rotqmbyi", 0x3FA00000u, 8, 1, 0xA, SPU_PIPE_SHUF},
    {"shlqbii", 0x3F600000u, 8, 1, 0xA, SPU_PIPE_SHUF},
    {"shlqbyi", 0x3FE00000u, 8, 1, 0xA, SPU_PIPE_SHUF},
    {"stqd", 0x24000000u, 5, 34, 0x29, SPU_PIPE_LS},
    {"bihnz", 0x25600000u, 15, 41, 0x2D, SPU_PIPE_BR},
    {"bihz", 0x25400000u, 15, 41, 0x2D, SPU_PIPE_BR},
    {"binz", 0x25200000u, 15, 41, 0x2D, SPU_PIPE_BR},
    {"biz", 0x25000000u, 15, 41, 0x2D, SPU_PIPE_BR},
    {"cbx", 0x3A800000u, 9, 0, 0x16A, SPU_PIPE_SHUF},
    {"chx", 0x3AA00000u, 9, 0, 0x16A, SPU_PIPE_SHUF},
    {"cwx", 0x3AC00000u, 9, 0, 0x16A, SPU_PIPE_SHUF},
    {"cdx", 0x3AE00000u, 9, 0, 0x16A, SPU_PIPE_SHUF},
    {"lqx", 0x38800000u, 9, 0, 0x16A, SPU_PIPE_LS},
    {"rotqbi", 0x3B000000u, 9, 0, 0x14A, SPU_PIPE_SHUF},
    {"rotqmbi", 0x3B200000u, 9, 0, 0x14A, SPU_PIPE_SHUF},
    {"shlqbi", 0x3B600000u, 9, 0, 0x14A, SPU_PIPE_SHUF},
    {"rotqby", 0x3B800000u, 9, 0, 0x14A, SPU_PIPE_SHUF},
    {"rotqmby", 0x3BA00000u, 9, 0, 0x14A, SPU_PIPE_SHUF},
    {"shlqby", 0x3BE00000u, 9, 0, 0x14A, SPU_PIPE_SHUF},
    {"rotqbybi", 0x39800000u, 9, 0, 0x14A, SPU_PIPE_SHUF},
    {"rotqmbybi", 0x39A00000u, 9, 0, 0x14A, SPU_PIPE_SHUF},
    {"shlqbybi", 0x39E00000u, 9, 0, 0x14A, SPU_PIPE_SHUF},
    {"stqx", 0x28800000u, 9, 0, 0x169, SPU_PIPE_LS},
    {"shufb", 0xB0000000u, 0, 2, 0x24A, SPU_PIPE_SHUF},
    {"il", 0x40800000u, 3, 29, 0x2, SPU_PIPE_FX2},
    {"ilh", 0x41800000u, 3, 29, 0x2, SPU_PIPE_FX2},
    {"ilhu", 0x41000000u, 3, 29, 0x2, SPU_PIPE_FX2},
    {"ila", 0x42000000u, 1, 37, 0x2, SPU_PIPE_FX2},
    {"nop", 0x40200000u, 9, 16, 0x0, SPU_PIPE_NOP},
    {"iohl", 0x60800000u, 3, 29, 0x3, SPU_PIPE_FX2},
    {"andbi", 0x16000000u, 5, 27, 0xA, SPU_PIPE_FX2},
    {"andhi", 0x15000000u, 5, 27, 0xA, SPU_PIPE_FX2},
    {"andi", 0x14000000u, 5, 27, 0xA, SPU_PIPE_FX2},
    {"orbi", 0x06000000u, 5, 27, 0xA, SPU_PIPE_FX2},
    {"orhi", 0x05000000u, 5, 27, 0xA, SPU_PIPE_FX2},
    {"ori", 0x04000000u, 5, 27, 0xA, SPU_PIPE_FX2},
    {"xorbi", 0x46000000u, 5, 27, 0xA, SPU_PIPE_FX2},
    {"xorhi", 0x45000000u, 5, 27, 0xA, SPU_PIPE_FX2},
    {"xori", 0x44000000u, 5, 27, 0xA, SPU_PIPE_FX2},
    {"ahi", 0x1D000000u, 5, 27, 0xA, SPU_PIPE_FX2},
    {"ai", 0x1C000000u, 5, 27, 0xA, SPU_PIPE_FX2},
    {"sfhi", 0x0D000000u, 5, 27, 0xA, SPU_PIPE_FX2},
    {"sfi", 0x0C000000u, 5, 27, 0xA, SPU_PIPE_FX2},
    {"cgtbi", 0x4E000000u, 5, 27, 0xA, SPU_PIPE_FX2},
    {"cgthi", 0x4D000000u, 5, 27, 0xA, SPU_PIPE_FX2},
    {"cgti", 0x4C000000u, 5, 27, 0xA, SPU_PIPE_FX2},
    {"clgtbi", 0x5E000000u, 5, 27, 0xA, SPU_PIPE_FX2},
    {"clgthi", 0x5D000000u, 5, 27, 0xA, SPU_PIPE_FX2},
    {"clgti", 0x5C000000u, 5, 27, 0xA, SPU_PIPE_FX2},
    {"ceqbi", 0x7E000000u, 5, 27, 0xA, SPU_PIPE_FX2},
    {"ceqhi", 0x7D000000u, 5, 27, 0xA, SPU_PIPE_FX2},
    {"ceqi", 0x7C000000u, 5, 27, 0xA, SPU_PIPE_FX2},
    {"hgti", 0x4F000000u, 5, 28, 0x28, SPU_PIPE_FX2},
    {"hlgti", 0x5F000000u, 5, 28, 0x28, SPU_PIPE_FX2},
    {"heqi", 0x7F000000u, 5, 28, 0x28, SPU_PIPE_FX2},
    {"mpyi", 0x74000000u, 5, 27, 0xA, SPU_PIPE_FP7},
    {"mpyui", 0x75000000u, 5, 27, 0xA, SPU_PIPE_FP7},
    {"cflts", 0x76000000u, 7, 30, 0xA, SPU_PIPE_FP7},
    {"cfltu", 0x76400000u, 7, 30, 0xA, SPU_PIPE_FP7},
    {"csflt", 0x76800000u, 7, 30, 0xA, SPU_PIPE_FP7},
    {"cuflt", 0x76C00000u, 7, 30, 0xA, SPU_PIPE_FP7},
    {"fesd", 0x77000000u, 9, 11, 0xA, SPU_PIPE_FPD},
    {"frds", 0x77200000u, 9, 11, 0xA, SPU_PIPE_FPD},
    {"clz", 0x54A00000u, 9, 11, 0xA, SPU_PIPE_FX2},
    {"cntb", 0x56800000u, 9, 11, 0xA, SPU_PIPE_FXB},
    {"xsbh", 0x56C00000u, 9, 11, 0xA, SPU_PIPE_FX2},
    {"xshw", 0x55C00000u, 9, 11, 0xA, SPU_PIPE_FX2},
    {"xswd", 0x54C00000u, 9, 11, 0xA, SPU_PIPE_FX2},
    {"roti", 0x0F000000u, 8, 1, 0xA, SPU_PIPE_FX3},
    {"rotmi", 0x0F200000u, 8, 1, 0xA, SPU_PIPE_FX3},
    {"rotmai", 0x0F400000u, 8, 1, 0xA, SPU_PIPE_FX3},
    {"shli", 0x0F600000u, 8, 1, 0xA, SPU_PIPE_FX3},
    {"rothi", 0x0F800000u, 8, 1, 0xA, SPU_PIPE_FX3},
    {"rothmi", 0x0FA00000u, 8, 1, 0xA, SPU_PIPE_FX3},
    {"rotmahi", 0x0FC00000u, 8, 1, 0xA, SPU_PIPE_FX3},
    {"shlhi", 0x0FE00000u, 8, 1, 0xA, SPU_PIPE_FX3},
    {"a", 0x18000000u, 9, 0, 0x4A, SPU_PIPE_FX2},
    {"ah", 0x19000000u, 9, 0, 0x4A, SPU_PIPE_FX2},
    {"sf", 0x08000000u, 9, 0, 0x4A, SPU_PIPE_FX2},
    {"sfh", 0x09000000u, 9, 0, 0x4A, SPU_PIPE_FX2},
    {"cgt", 0x48000000u, 9, 0, 0x4A, SPU_PIPE_FX2},
    {"cgtb", 0x4A000000u, 9, 0, 0x4A, SPU_PIPE_FX2},
    {"cgth", 0x49000000u, 9, 0, 0x4A, SPU_PIPE_FX2},
    {"clgt", 0x58000000u, 9, 0, 0x4A, SPU_PIPE_FX2},
    {"clgtb", 0x5A000000u, 9, 0, 0x4A, SPU_PIPE_FX2},
    {"clgth", 0x59000000u, 9, 0, 0x4A, SPU_PIPE_FX2},
    {"ceq", 0x78000000u, 9, 0, 0x4A, SPU_PIPE_FX2},
    {"ceqb", 0x7A000000u, 9, 0, 0x4A, SPU_PIPE_FX2},
    {"ceqh", 0x79000000u, 9, 0, 0x4A, SPU_PIPE_FX2},
    {"hgt", 0x4B000000u, 9, 7, 0x168, SPU_PIPE_FX2},
    {"hlgt", 0x5B000000u, 9, 7, 0x168, SPU_PIPE_FX2},
    {"heq", 0x7B000000u, 9, 7, 0x168, SPU_PIPE_FX2},
    {"fceq", 0x78400000u, 9, 0, 0x4A, SPU_PIPE_FX2},
    {"fcmeq", 0x79400000u, 9, 0, 0x4A, SPU_PIPE_FX2},
    {"fcgt", 0x58400000u, 9, 0, 0x4A, SPU_PIPE_FX2},
    {"fcmgt", 0x59400000u, 9, 0, 0x4A, SPU_PIPE_FX2},
    {"and", 0x18200000u, 9, 0, 0x4A, SPU_PIPE_FX2},
    {"nand", 0x19200000u, 9, 0, 0x4A, SPU_PIPE_FX2},
    {"or", 0x08200000u, 9, 0, 0x4A, SPU_PIPE_FX2},
    {"nor", 0x09200000u, 9, 0, 0x4A, SPU_PIPE_FX2},
    {"xor", 0x48200000u, 9, 0, 0x4A, SPU_PIPE_FX2},
    {"eqv", 0x49200000u, 9, 0, 0x4A, SPU_PIPE_FX2},
    {"andc", 0x58200000u, 9, 0, 0x4A, SPU_PIPE_FX2},
    {"orc", 0x59200000u, 9, 0, 0x4A, SPU_PIPE_FX2},
    {"absdb", 0x0A600000u, 9, 0, 0x4A, SPU_PIPE_FXB},
    {"avgb", 0x1A600000u, 9, 0, 0x4A, SPU_PIPE_FXB},
    {"sumb", 0x4A600000u, 9, 0, 0x4A, SPU_PIPE_FXB},
    {"dfa", 0x59800000u, 9, 0, 0x4A, SPU_PIPE_FPD},
    {"dfm", 0x59C00000u, 9, 0, 0x4A, SPU_PIPE_FPD},
    {"dfs", 0x59A00000u, 9, 0, 0x4A, SPU_PIPE_FPD},
    {"fa", 0x58800000u, 9, 0, 0x4A, SPU_PIPE_FP6},
    {"fm", 0x58C00000u, 9, 0, 0x4A, SPU_PIPE_FP6},
    {"fs", 0x58A00000u, 9, 0, 0x4A, SPU_PIPE_FP6},
    {"mpy", 0x78800000u, 9, 0, 0x4A, SPU_PIPE_FP7},
    {"mpyh", 0x78A00000u, 9, 0, 0x4A, SPU_PIPE_FP7},
    {"mpyhh", 0x78C00000u, 9, 0, 0x4A, SPU_PIPE_FP7},
    {"mpyhhu", 0x79C00000u, 9, 0, 0x4A, SPU_PIPE_FP7},
    {"mpys", 0x78E00000u, 9, 0, 0x4A, SPU_PIPE_FP7},
    {"mpyu", 0x79800000u, 9, 0, 0x4A, SPU_PIPE_FP7},
    {"fi", 0x7A800000u, 9, 0, 0x4A, SPU_PIPE_FP7},
    {"rot", 0x0B000000u, 9, 0, 0x4A, SPU_PIPE_FX3},
    {"rotm", 0x0B200000u, 9, 0, 0x4A, SPU_PIPE_FX3},
    {"rotma", 0x0B400000u, 9, 0, 0x4A, SPU_PIPE_FX3},
    {"shl", 0x0B600000u, 9, 0, 0x4A, SPU_PIPE_FX3},
    {"roth", 0x0B800000u, 9, 0, 0x4A, SPU_PIPE_FX3},
    {"rothm", 0x0BA00000u, 9, 0, 0x4A, SPU_PIPE_FX3},
    {"rotmah", 0x0BC00000u, 9, 0, 0x4A, SPU_PIPE_FX3},
    {"shlh", 0x0BE00000u, 9, 0, 0x4A, SPU_PIPE_FX3},
    {"mpyhha", 0x68C00000u, 9, 0, 0x4B, SPU_PIPE_FP7},
    {"mpyhhau", 0x69C00000u, 9, 0, 0x4B, SPU_PIPE_FP7},
    {"dfma", 0x6B800000u, 9, 0, 0x4B, SPU_PIPE_FPD},
    {"dfms", 0x6BA00000u, 9, 0, 0x4B, SPU_PIPE_FPD},
    {"dfnms", 0x6BC00000u, 9, 0, 0x4B, SPU_PIPE_FPD},
    {"dfnma", 0x6BE00000u, 9, 0, 0x4B, SPU_PIPE_FPD},
    {"fma", 0xE0000000u, 0, 2, 0x24A, SPU_PIPE_FP6},
    {"fms", 0xF0000000u, 0, 2, 0x24A, SPU_PIPE_FP6},
    {"fnms", 0xD0000000u, 0, 2, 0x24A, SPU_PIPE_FP6},
    {"mpya", 0xC0000000u, 0, 2, 0x24A, SPU_PIPE_FP7},
    {"selb", 0x80000000u, 0, 2, 0x24A, SPU_PIPE_FX2},
    {"addx", 0x68000000u, 9, 0, 0x4B, SPU_PIPE_FX2},
    {"cg", 0x18400000u, 9, 0, 0x4A, SPU_PIPE_FX2},
    {"cgx", 0x68400000u, 9, 0, 0x4B, SPU_PIPE_FX2},
    {"sfx", 0x68200000u, 9, 0, 0x4B, SPU_PIPE_FX2},
    {"bg", 0x08400000u, 9, 0, 0x4A, SPU_PIPE_FX2},
    {"bgx", 0x68600000u, 9, 0, 0x4B, SPU_PIPE_FX2},
    {"r00", 0x38000000u, 9, 0, 0x48, SPU_PIPE_LNOP},
    {"r01", 0x38200000u, 9, 0, 0x48, SPU_PIPE_LNOP},
    {"r02", 0x38400000u, 9, 0, 0x48, SPU_PIPE_LNOP},
    {"r03", 0x38600000u, 9, 0, 0x48, SPU_PIPE_LNOP},
    {"r04", 0x3A000000u, 9, 0, 0x48, SPU_PIPE_LNOP},
    {"r05", 0x3A200000u, 9, 0, 0x48, SPU_PIPE_LNOP},
    {"r06", 0x3A400000u, 9, 0, 0x48, SPU_PIPE_LNOP},
    {"r07", 0x3A600000u, 9, 0, 0x48, SPU_PIPE_LNOP},
    {"r11", 0x28A00000u, 9, 0, 0x49, SPU_PIPE_LNOP},
    {"r12", 0x28C00000u, 9, 0, 0x49, SPU_PIPE_LNOP},
    {"r13", 0x28E00000u, 9, 0, 0x49, SPU_PIPE_LNOP},
    {"r14", 0x2A800000u, 9, 0, 0x49, SPU_PIPE_LNOP},
    {"r15", 0x2AA00000u, 9, 0, 0x49, SPU_PIPE_LNOP},
    {"r16", 0x2AC00000u, 9, 0, 0x49, SPU_PIPE_LNOP},
    {"r17", 0x2AE00000u, 9, 0, 0x49, SPU_PIPE_LNOP},
    {"r20", 0x3D000000u, 5, 27, 0x8, SPU_PIPE_LNOP},
    {"r31", 0x35A00000u, 9, 8, 0x8, SPU_PIPE_LNOP},
    {"r32", 0x35C00000u, 9, 8, 0x8, SPU_PIPE_LNOP},
    {"r33", 0x35E00000u, 9, 8, 0x8, SPU_PIPE_LNOP},
    {"hbii", 0x25800000u, 9, 11, 0x2D, SPU_PIPE_LNOP},
    {"r41", 0x25A00000u, 9, 11, 0x9, SPU_PIPE_LNOP},
    {"r42", 0x25C00000u, 9, 11, 0x9, SPU_PIPE_LNOP},
    {"r43", 0x25E00000u, 9, 11, 0x9, SPU_PIPE_LNOP},
    {"hbchnz", 0x22E00000u, 9, 31, 0x5, SPU_PIPE_LNOP},
    {"hbchz", 0x22C00000u, 9, 31, 0x5, SPU_PIPE_LNOP},
    {"hbcnz", 0x22A00000u, 9, 31, 0x5, SPU_PIPE_LNOP},
    {"hbcz", 0x22800000u, 9, 31, 0x5, SPU_PIPE_LNOP},
    {"r50", 0x02000000u, 11, 22, 0x0, SPU_PIPE_LNOP},
    {"r60", 0x01000000u, 3, 36, 0x0, SPU_PIPE_LNOP},
    {"r70", 0x40000000u, 9, 16, 0x0, SPU_PIPE_NOP},
    {"r72", 0x40400000u, 9, 16, 0x0, SPU_PIPE_NOP},
    {"r73", 0x40600000u, 9, 16, 0x0, SPU_PIPE_NOP},
    {"r80", 0x6F000000u, 5, 27, 0x9, SPU_PIPE_NOP},
    {"fscrrd", 0x73000000u, 9, 31, 0x2, SPU_PIPE_FPD},
    {"fscrwr", 0x77400000u, 9, 8, 0x8, SPU_PIPE_FP7},
    {"orx", 0x3E000000u, 14, 12, 0xA, SPU_PIPE_BR},
    {"", 0, 0, 0, 0, 0},
};

SPU_InsnDesc kIllegal = {"illegal", 0, 18, 16, 0, SPU_PIPE_FX2};

// The exact routine of each row, in table order.
const SPU_SemanticRoutine kRoutines[SPU_DESCRIPTOR_ROWS] = {
    spu_br,
    spu_brsl,
    spu_bra,
    spu_brasl,
    spu_fsmbi,
    spu_lqa,
    spu_lqr,
    spu_stop,
    spu_stopd,
    spu_lnop,
    spu_sync,
    spu_dsync,
    spu_mfspr,
    spu_rdch_default,
    spu_rchcnt_default,
    spu_hbra,
    spu_hbrr,
    spu_brz,
    spu_brnz,
    spu_brhz,
    spu_brhnz,
    spu_stqa,
    spu_stqr,
    spu_mtspr,
    spu_wrch_default,
    spu_lqd,
    spu_bi,
    spu_bisl,
    spu_iret,
    spu_bisled,
    spu_hbr,
    spu_frest,
    spu_frsqest,
    spu_fsm,
    spu_fsmh,
    spu_fsmb,
    spu_gb,
    spu_gbh,
    spu_gbb,
    spu_cbd,
    spu_chd,
    spu_cwd,
    spu_cdd,
    spu_rotqbii,
    spu_rotqbyi,
    spu_rotqmbii,
    spu_rotqmbyi,
    spu_shlqbii,
    spu_shlqbyi,
    spu_stqd,
    spu_bihnz,
    spu_bihz,
    spu_binz,
    spu_biz,
    spu_cbx,
    spu_chx,
    spu_cwx,
    spu_cdx,
    spu_lqx,
    spu_rotqbi,
    spu_rotqmbi,
    spu_shlqbi,
    spu_rotqby,
    spu_rotqmby,
    spu_shlqby,
    spu_rotqbybi,
    spu_rotqmbybi,
    spu_shlqbybi,
    spu_stqx,
    spu_shufb,
    spu_il,
    spu_ilh,
    spu_ilhu,
    spu_ila,
    spu_nop,
    spu_iohl,
    spu_andbi,
    spu_andhi,
    spu_andi,
    spu_orbi,
    spu_orhi,
    spu_ori,
    spu_xorbi,
    spu_xorhi,
    spu_xori,
    spu_ahi,
    spu_ai,
    spu_sfhi,
    spu_sfi,
    spu_cgtbi,
    spu_cgthi,
    spu_cgti,
    spu_clgtbi,
    spu_clgthi,
    spu_clgti,
    spu_ceqbi,
    spu_ceqhi,
    spu_ceqi,
    spu_hgti,
    spu_hlgti,
    spu_heqi,
    spu_mpyi,
    spu_mpyui,
    spu_cflts,
    spu_cfltu,
    spu_csflt,
    spu_cuflt,
    spu_fesd,
    spu_frds,
    spu_clz,
    spu_cntb,
    spu_xsbh,
    spu_xshw,
    spu_xswd,
    spu_roti,
    spu_rotmi,
    spu_rotmai,
    spu_shli,
    spu_rothi,
    spu_rothmi,
    spu_rotmahi,
    spu_shlhi,
    spu_a,
    spu_ah,
    spu_sf,
    spu_sfh,
    spu_cgt,
    spu_cgtb,
    spu_cgth,
    spu_clgt,
    spu_clgtb,
    spu_clgth,
    spu_ceq,
    spu_ceqb,
    spu_ceqh,
    spu_hgt,
    spu_hlgt,
    spu_heq,
    spu_fceq,
    spu_fcmeq,
    spu_fcgt,
    spu_fcmgt,
    spu_and,
    spu_nand,
    spu_or,
    spu_nor,
    spu_xor,
    spu_eqv,
    spu_andc,
    spu_orc,
    spu_absdb,
    spu_avgb,
    spu_sumb,
    spu_dfa,
    spu_dfm,
    spu_dfs,
    spu_fa,
    spu_fm,
    spu_fs,
    spu_mpy,
    spu_mpyh,
    spu_mpyhh,
    spu_mpyhhu,
    spu_mpys,
    spu_mpyu,
    spu_fi,
    spu_rot,
    spu_rotm,
    spu_rotma,
    spu_shl,
    spu_roth,
    spu_rothm,
    spu_rotmah,
    spu_shlh,
    spu_mpyhha,
    spu_mpyhhau,
    spu_dfma,
    spu_dfms,
    spu_dfnms,
    spu_dfnma,
    spu_fma,
    spu_fms,
    spu_fnms,
    spu_mpya,
    spu_selb,
    spu_addx,
    spu_cg,
    spu_cgx,
    spu_sfx,
    spu_bg,
    spu_bgx,
    spu_r00,
    spu_r01,
    spu_r02,
    spu_r03,
    spu_r04,
    spu_r05,
    spu_r06,
    spu_r07,
    spu_r11,
    spu_r12,
    spu_r13,
    spu_r14,
    spu_r15,
    spu_r16,
    spu_r17,
    spu_r20,
    spu_r31,
    spu_r32,
    spu_r33,
    spu_hbii,
    spu_r41,
    spu_r42,
    spu_r43,
    spu_hbchnz,
    spu_hbchz,
    spu_hbcnz,
    spu_hbcz,
    spu_r50,
    spu_r60,
    spu_r70,
    spu_r72,
    spu_r73,
    spu_r80,
    spu_fscrrd,
    spu_fscrwr,
    spu_orx,
};

// The rows whose host-arithmetic twins replace them under SPU_SIM_INEXACT.
struct InexactPair {
  SPU_SemanticRoutine exact;
  SPU_SemanticRoutine inexact;
};
const InexactPair kInexact[] = {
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

SPU_DecodeNode gRoot;
bool gDecodeBuilt = false;
bool gRoutinesInstalled = false;

bool StartsWith(const char* s, const char* prefix) { return std::strncmp(s, prefix, std::strlen(prefix)) == 0; }

uint32_t TopMask(int bits) { return bits <= 0 ? 0u : (bits >= 32 ? 0xFFFFFFFFu : ~0u << (32 - bits)); }

void BuildNode(SPU_DecodeNode* node, int depth, uint32_t prefix) {
  const SPU_InsnDesc* last = nullptr;
  const int n = bitsfor(kTable, &last, prefix, TopMask(depth));
  if (n == 32) {
    node->desc = &kIllegal;
    return;
  }
  const int k = n - depth;
  if (k >= 1) {
    node->size = 1u << k;
    node->shift = static_cast<uint32_t>(32 - n);
    node->children = static_cast<SPU_DecodeNode*>(
        Tracked_Calloc(sizeof(SPU_DecodeNode) * node->size, sizeof(SPU_DecodeNode), "SPU_DecodeNode", __FILE__, __LINE__));
    for (uint32_t i = 0; i < node->size; ++i) BuildNode(&node->children[i], n, prefix | (i << (32 - n)));
  } else {
    node->desc = last;
  }
}

}  // namespace

SPU_InsnDesc* SPU_DescTable() { return kTable; }

const SPU_InsnDesc* SPU_IllegalDesc() { return &kIllegal; }

int SPU_OpcodeBits(uint32_t format) {
  switch (format) {
    case 0: return 4;
    case 1: case 11: return 7;
    case 3: case 4: return 9;
    case 5: return 8;
    case 7: return 10;
    case 8: case 9: case 12: case 15: return 11;
    case 14: return 18;
    case 16: return 15;
    case 17: return 16;
    default: return 0;
  }
}

int bitsfor(const SPU_InsnDesc* table, const SPU_InsnDesc** last, uint32_t prefix, uint32_t mask) {
  int n = 32;
  for (const SPU_InsnDesc* d = table; d->mnemonic[0]; ++d) {
    if ((d->opcode & mask) != (prefix & mask)) continue;
    const int bits = SPU_OpcodeBits(d->format);
    if (bits == 0) {
      std::fprintf(stderr, "bitsfor undefined %s\n", d->mnemonic);
      std::exit(1);
    }
    if (bits < n) n = bits;
    *last = d;
  }
  return n;
}

void SPU_BuildDecodeTree() { BuildNode(&gRoot, 0, 0); }

const SPU_InsnDesc* SPU_Decode(uint32_t word) {
  const SPU_DecodeNode* node = &gRoot;
  while (node->size) node = &node->children[(word >> node->shift) & (node->size - 1)];
  return node->desc;
}

void SPU_DecodeInsn(SPU_DecodedInsn* out, uint32_t word) {
  out->word = word;
  out->desc = SPU_Decode(word);
}

void SPU_InitDescFields(const APU_t* apu) {
  for (uint32_t i = 0; kTable[i].mnemonic[0]; ++i) {
    SPU_InsnDesc& d = kTable[i];
    const char* m = d.mnemonic;
    d.pipe = apu->pipe_of_class[d.pipe_class];
    d.is_ls = d.pipe_class == SPU_PIPE_LS && !StartsWith(m, "hbr");
    d.is_branch = d.pipe_class == SPU_PIPE_BR;
    d.reads_rt = d.use & SPU_USE_RT_READ;
    d.reads_ra = d.use & SPU_USE_RA_READ;
    d.reads_rb = d.use & SPU_USE_RB_READ;
    d.reads_rc = d.use & SPU_USE_RC_READ;
    d.even_pipe = d.pipe_class == SPU_PIPE_FX2 || d.pipe_class == SPU_PIPE_FX3 || d.pipe_class == SPU_PIPE_NOP ||
                  d.pipe_class == SPU_PIPE_FXB || d.pipe_class == SPU_PIPE_FP6 || d.pipe_class == SPU_PIPE_FP7 ||
                  d.pipe_class == SPU_PIPE_FPD;
    d.nop_like = !std::strcmp(m, "nop") || !std::strcmp(m, "lnop") || StartsWith(m, "hbr") || StartsWith(m, "hbc");
    d.is_wrch = !std::strcmp(m, "wrch");
    d.is_hint = StartsWith(m, "hbr");
    d.is_hbr = !std::strcmp(m, "hbr");
    d.no_result = 0;
    for (const char* p : {"nop", "fscrwr", "heq", "heqi", "hgt", "hgti", "hlgt", "hlgti"})
      if (StartsWith(m, p)) d.no_result = 1;
    d.index = i;
  }
}

void SPU_InitDecodeOnce(APU_t* apu) {
  if (gDecodeBuilt) return;
  gDecodeBuilt = true;
  static const uint32_t kPipeOfClass[SPU_PIPE_CLASSES] = {0, 1, 0, 1, 1, 1, 1, 0, 0, 0, 0, 0};
  for (int i = 0; i < SPU_PIPE_CLASSES; ++i) apu->pipe_of_class[i] = kPipeOfClass[i];
  SPU_InitDescFields(apu);
  SPU_BuildDecodeTree();
}

void SPU_SetSemanticRoutine(uint32_t, uint32_t opcode, SPU_SemanticRoutine routine) {
  // The tree answers for the descriptors it holds; its leaves point into
  // the table, so the routine is set there.
  const_cast<SPU_InsnDesc*>(SPU_Decode(opcode))->routine = routine;
}

void SPU_ReplaceSemanticRoutine(SPU_SemanticRoutine replacement, SPU_SemanticRoutine old) {
  for (SPU_InsnDesc* d = kTable; d->mnemonic[0]; ++d)
    if (d->routine == old) d->routine = replacement;
}

void SPU_InitDecodeTable() {
  if (gRoutinesInstalled) return;
  for (SPU_InsnDesc* d = kTable; d->mnemonic[0]; ++d) d->routine = spu_illegal;
  kIllegal.routine = spu_illegal;
  for (int i = 0; i < SPU_DESCRIPTOR_ROWS; ++i)
    if (kRoutines[i]) SPU_SetSemanticRoutine(kTable[i].format, kTable[i].opcode, kRoutines[i]);
  if (std::getenv("SPU_SIM_INEXACT"))
    for (const InexactPair& p : kInexact) SPU_ReplaceSemanticRoutine(p.inexact, p.exact);
  gRoutinesInstalled = true;
}

void SPU_ResetInsnMix(APU_t* apu) {
  for (int i = 0; i < SPU_DESCRIPTOR_ROWS; ++i) apu->insn_mix[i] = 0;
}

void get_opecode() {
  std::fprintf(stderr, "get_opecode doesnt work anymore!\n");
  std::abort();
}

const char* SPU_ChannelName(uint32_t channel) {
  static const char* const kNames[] = {
      "$SPU_RdEventStat", "$SPU_WrEventStat", "$SPU_WrEventAck", "$SPU_RdSigNotify1", "$SPU_RdSigNotify2",
      nullptr, nullptr, "$SPU_WrDec", "$SPU_RdDec", "$MFC_WrMSSyncReq", nullptr, "$SPU_RdEventMask",
      "$MFC_RdTagMask", "$SPU_RdMachStat", "$SPU_WrSRR0", "$SPU_RdSRR0", "$MFC_LSA", "$MFC_EAH", "$MFC_EAL",
      "$MFC_Size", "$MFC_TagID", "$MFC_Cmd", "$MFC_WrTagMask", "$MFC_WrTagUpdate", "$MFC_RdTagStat",
      "$MFC_RdListStallStat", "$MFC_WrListStallAck", "$MFC_RdAtomicStat", "$SPU_WrOutMbox", "$SPU_RdInMbox",
      "$SPU_WrOutIntrMbox", nullptr, nullptr, nullptr, nullptr, nullptr, "$SPU_L1CacheAccess"};
  if (channel > 127) return "$ch_error!";
  if (channel < sizeof kNames / sizeof kNames[0] && kNames[channel]) return kNames[channel];
  static char buffer[16];
  std::snprintf(buffer, sizeof buffer, "$ch%u", channel);
  return buffer;
}

double SPU_SingleToDouble(double value) {
  const float f = static_cast<float>(value);
  uint32_t bits;
  std::memcpy(&bits, &f, 4);
  const uint64_t sign = static_cast<uint64_t>(bits >> 31) << 63;
  const uint32_t exponent = (bits >> 23) & 0xFF;
  uint64_t out = sign;
  if (exponent != 0) out |= (static_cast<uint64_t>(exponent + 896) << 52) | (static_cast<uint64_t>(bits & 0x7FFFFF) << 29);
  double d;
  std::memcpy(&d, &out, 8);
  return d;
}

uint32_t SPU_COFFMagic() { return 0x0FFA; }
