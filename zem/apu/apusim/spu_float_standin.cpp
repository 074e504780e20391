// TEMPORARY placeholders of the floating-point semantic routines until
// they are built: each ends the program with "not built".
#include <cstdio>
#include <cstdlib>

#include "zem/apu/apusim/spu_float_semantics.h"

namespace {
// Writes the instruction's name to stderr and ends the whole process with status 1, so a run that
// reaches one of these routines stops there and does not go on with a wrong register value. For
// fceq the text is "fceq not built".
[[noreturn]] void NotBuilt(const char* name) {
  std::fprintf(stderr, "%s not built\n", name);
  // A normal exit, so atexit handlers run and open stdio streams are flushed. The function must
  // not return, as the attribute promises the compiler.
  std::exit(1);
}
}  // namespace

// The parameters are unnamed because they are not used: the SPU's registers, FPSCR and pc stay as
// they were. The signatures must match the header exactly, or the linker will not find the
// routine.
void spu_fceq(APU_t*, uint32_t) { NotBuilt("fceq"); }
void spu_fcmeq(APU_t*, uint32_t) { NotBuilt("fcmeq"); }
void spu_fcgt(APU_t*, uint32_t) { NotBuilt("fcgt"); }
void spu_fcmgt(APU_t*, uint32_t) { NotBuilt("fcmgt"); }
void spu_fscrrd(APU_t*, uint32_t) { NotBuilt("fscrrd"); }
void spu_fscrwr(APU_t*, uint32_t) { NotBuilt("fscrwr"); }
void spu_fa(APU_t*, uint32_t) { NotBuilt("fa"); }
void spu_fs(APU_t*, uint32_t) { NotBuilt("fs"); }
void spu_fm(APU_t*, uint32_t) { NotBuilt("fm"); }
void spu_fma(APU_t*, uint32_t) { NotBuilt("fma"); }
void spu_fms(APU_t*, uint32_t) { NotBuilt("fms"); }
void spu_fnms(APU_t*, uint32_t) { NotBuilt("fnms"); }
void spu_dfa(APU_t*, uint32_t) { NotBuilt("dfa"); }
void spu_dfs(APU_t*, uint32_t) { NotBuilt("dfs"); }
void spu_dfm(APU_t*, uint32_t) { NotBuilt("dfm"); }
void spu_dfma(APU_t*, uint32_t) { NotBuilt("dfma"); }
void spu_dfms(APU_t*, uint32_t) { NotBuilt("dfms"); }
void spu_dfnms(APU_t*, uint32_t) { NotBuilt("dfnms"); }
void spu_dfnma(APU_t*, uint32_t) { NotBuilt("dfnma"); }
void spu_frest(APU_t*, uint32_t) { NotBuilt("frest"); }
void spu_frsqest(APU_t*, uint32_t) { NotBuilt("frsqest"); }
void spu_fi(APU_t*, uint32_t) { NotBuilt("fi"); }
void spu_csflt(APU_t*, uint32_t) { NotBuilt("csflt"); }
void spu_cuflt(APU_t*, uint32_t) { NotBuilt("cuflt"); }
void spu_cflts(APU_t*, uint32_t) { NotBuilt("cflts"); }
void spu_cfltu(APU_t*, uint32_t) { NotBuilt("cfltu"); }
void spu_fesd(APU_t*, uint32_t) { NotBuilt("fesd"); }
void spu_frds(APU_t*, uint32_t) { NotBuilt("frds"); }
// The host-arithmetic twins report the plain instruction name, so "frest not built" can come from
// either spu_frest or spu_frest_inexact; the call stack tells which.
void spu_frest_inexact(APU_t*, uint32_t) { NotBuilt("frest"); }
void spu_frsqest_inexact(APU_t*, uint32_t) { NotBuilt("frsqest"); }
void spu_cflts_inexact(APU_t*, uint32_t) { NotBuilt("cflts"); }
void spu_cfltu_inexact(APU_t*, uint32_t) { NotBuilt("cfltu"); }
void spu_csflt_inexact(APU_t*, uint32_t) { NotBuilt("csflt"); }
void spu_cuflt_inexact(APU_t*, uint32_t) { NotBuilt("cuflt"); }
void spu_fesd_inexact(APU_t*, uint32_t) { NotBuilt("fesd"); }
void spu_frds_inexact(APU_t*, uint32_t) { NotBuilt("frds"); }
void spu_fceq_inexact(APU_t*, uint32_t) { NotBuilt("fceq"); }
void spu_fcmeq_inexact(APU_t*, uint32_t) { NotBuilt("fcmeq"); }
void spu_fcgt_inexact(APU_t*, uint32_t) { NotBuilt("fcgt"); }
void spu_fcmgt_inexact(APU_t*, uint32_t) { NotBuilt("fcmgt"); }
void spu_dfa_inexact(APU_t*, uint32_t) { NotBuilt("dfa"); }
void spu_dfm_inexact(APU_t*, uint32_t) { NotBuilt("dfm"); }
void spu_dfs_inexact(APU_t*, uint32_t) { NotBuilt("dfs"); }
void spu_fa_inexact(APU_t*, uint32_t) { NotBuilt("fa"); }
void spu_fm_inexact(APU_t*, uint32_t) { NotBuilt("fm"); }
void spu_fs_inexact(APU_t*, uint32_t) { NotBuilt("fs"); }
void spu_fi_inexact(APU_t*, uint32_t) { NotBuilt("fi"); }
void spu_dfma_inexact(APU_t*, uint32_t) { NotBuilt("dfma"); }
void spu_dfms_inexact(APU_t*, uint32_t) { NotBuilt("dfms"); }
void spu_dfnms_inexact(APU_t*, uint32_t) { NotBuilt("dfnms"); }
void spu_dfnma_inexact(APU_t*, uint32_t) { NotBuilt("dfnma"); }
void spu_fma_inexact(APU_t*, uint32_t) { NotBuilt("fma"); }
void spu_fms_inexact(APU_t*, uint32_t) { NotBuilt("fms"); }
// This set defines the same symbols as spu_float_semantics.cpp, so linking both files gives
// duplicate definitions.
void spu_fnms_inexact(APU_t*, uint32_t) { NotBuilt("fnms"); }
