// The reports of the SPU's cycle model: the summary, the branch and hint
// histories, the functional units and the register use.
#include <cstdio>
#include <string>

#include "zem/apu/apusim/spu_decode.h"
#include "zem/apu/apusim/spu_pipeline.h"
#include "zem/apu/apusim/spu_state.h"

namespace {

// Indexed by the same unit number as the unit records and SPU_PipeUnitTable, so the order of the
// titles must follow the numbering of the units. With fewer titles than SPU_PIPE_UNITS the
// remaining entries would be null pointers, handed to a %s.
const char* const kClassTitles[SPU_PIPE_UNITS] = {
    "FX2 (EVEN): Logical and integer arithmetic", "SHUF (ODD): Shuffle, quad rotate/shift, mask",
    "FX3 (EVEN): Element rotate/shift",           "LS   (ODD): Load/store, hint",
    "BR   (ODD): Branch",                         "SPR  (ODD): Channel and SPR moves",
    "LNOP (ODD): NOP",                            "NOP (EVEN): NOP",
    "FXB (EVEN): Special byte ops",               "FP6 (EVEN): SP floating point",
    "FP7 (EVEN): Integer mult, float conversion", "FPD (EVEN): DP floating point",
};

// Indexed by resource number, in step with the resource records: the first four belong to the odd
// pipe, the last two to the even pipe.
const char* const kResourceNames[SPU_RESOURCES] = {
    "Fixed-Point Unit (ODD)", "Load/Store Unit (ODD)",   "Control Unit (ODD)",
    "DMA/Channel Unit (ODD)", "Fixed-Point Unit (EVEN)", "Floating-Point Unit (EVEN)",
};

// The format attribute on SPU_Report has the compiler check arguments against %lld, and uint64_t
// may be a plain unsigned long, so counters are cast here. A count of 2^63 or more would print as
// negative.
long long LL(uint64_t v) { return static_cast<long long>(v); }
unsigned long long ULL(uint64_t v) { return static_cast<unsigned long long>(v); }

// Average busy cycles per executed instruction: 12 busy cycles over 4 instructions give 3.00. A
// unit that executed nothing gives 0.00 instead of dividing by zero.
double PerInst(int64_t busy, uint64_t executed) {
  return executed ? static_cast<double>(busy) / static_cast<double>(executed) : 0.0;
}

// History entries keep just the instruction word, so the mnemonic is looked up again at print
// time. The descriptor is dereferenced unchecked: each recorded word must decode to one.
const char* MnemonicOf(uint32_t word) { return SPU_Decode(word)->mnemonic; }

}  // namespace

// Works on two sets of counts: the totals at the top, and the performance counts below them, which
// are the base of the second CPI and of the cycle percentages. Without a model nothing is printed,
// not even a message.
void SPU_PrintPipelineSummary(APU_t* apu) {
  const SPU_PipeModel* p = SPU_Pipe(apu);
  if (!p) return;
  const SPU_PipeCounters& c = p->c;
  const uint64_t cycles = apu->pipeline.performance_cycle_count;
  // Ratios are taken in floating point, so a zero count gives inf or nan in the text and not an
  // integer division trap. A float holds 24 significant bits, so counts above 16777216 are
  // rounded, which hardly shows at these precisions.
  const float fc = static_cast<float>(cycles);
  SPU_Report("SPU %s\n", apu->name);
  SPU_Report("***\n");
  SPU_Report("Total Cycle count               %lld\n", LL(p->total_cycle_count));
  SPU_Report("Total Instruction count         %lld\n", LL(apu->total_instruction_count));
  SPU_Report("Total CPI                       %0.2f\n",
             static_cast<double>(static_cast<float>(p->total_cycle_count) /
                                 static_cast<float>(apu->total_instruction_count)));
  SPU_Report("***\n");
  const uint64_t insts = apu->performance_inst_count;
  // The figures in parentheses leave out nops. With 1600 cycles, 1000 instructions and 200 nops
  // the CPI line reads 1.60 (2.00). The subtraction is unsigned, so the nop count must never
  // exceed the instruction count.
  const uint64_t real = insts - apu->nop_inst_count;
  SPU_Report("Performance Cycle count         %lld\n", LL(cycles));
  SPU_Report("Performance Instruction count   %lld (%lld)\n", LL(insts), LL(real));
  SPU_Report("Performance CPI                 %0.2f (%0.2f)\n", static_cast<double>(fc / static_cast<float>(insts)),
             static_cast<double>(fc / static_cast<float>(real)));
  SPU_Report("\n");
  SPU_Report("Branch instructions             %lld\n", LL(apu->branch_taken + apu->branch_not_taken));
  SPU_Report("Branch taken                    %lld\n", LL(apu->branch_taken));
  SPU_Report("Branch not taken                %lld\n", LL(apu->branch_not_taken));
  SPU_Report("\n");
  SPU_Report("Hint instructions               %lld\n", LL(c.hint_instructions));
  SPU_Report("Pipeline flushes                %lld\n", LL(c.flushes));
  SPU_Report("SP operations (MADDs=2)         %lld\n", LL(c.sp_flop));
  SPU_Report("DP operations (MADDs=2)         %lld\n", LL(c.dp_flop));
  SPU_Report("\n");
  SPU_Report("Contention at LS between Load/Store and Prefetch %llu\n", ULL(c.ls_contention));
  if (SPU_PipeFeature(SPU_FEATURE_SBI_CONTEND_LS))
    SPU_Report("Contention at LS between Load/Store and SBI %llu\n", ULL(c.sbi_contention));
  SPU_Report("\n");
  // The classes the total below is built from. A new kind of cycle needs a row here and a larger
  // array bound, or it will be absent from that total.
  const struct {
    const char* title;
    uint64_t count;
  } classes[11] = {
      {"Single cycle", c.single_cycle},
      {"Dual cycle", c.dual_cycle},
      {"Nop cycle", c.nop_cycle},
      {"Stall due to branch miss", c.branch_stall_cycles},
      {"Stall due to prefetch miss", c.prefetch_miss_stall_cycles},
      {"Stall due to dependency", c.pipe_dep_stall_cycles},
      {"Stall due to fp resource conflict", c.fp_resource_conflict_stall_cycles},
      {"Stall due to waiting for hint target", c.hint_stall_cycles},
      {"Issue stalls due to pipe hazards", c.siss_stall_cycles},
      {"Channel stall cycle", c.channel_stall_cycles},
      {"SPU Initialization cycle", c.init_cycles},
  };
  uint64_t sum = 0;
  for (const auto& k : classes) {
    SPU_Report("%-50s%12lld (%5.1f%%)\n", k.title, LL(k.count),
               static_cast<double>(100.0f * static_cast<float>(k.count) / fc));
    sum += k.count;
  }
  SPU_Report("-----------------------------------------------------------------------\n");
  // The total is the sum of the rows, not the cycle counter, so its percentage checks the
  // accounting: 950 classified cycles out of 1000 show 95.0%, while cycles counted in two classes
  // push it up.
  SPU_Report("Total cycle                                       %12lld (%5.1f%%)\n\n", LL(sum),
             100.0 * static_cast<double>(sum) / static_cast<double>(cycles));
  SPU_Report("Stall cycles due to dependency on each instruction class\n");
  // Shares are relative to the dependency stall cycles, not to all cycles: 30 of 120 such stalls
  // print 25.0%, however long the run was.
  for (int u = 0; u < SPU_PIPE_UNITS; ++u)
    SPU_Report(" %-10s %lld (%5.1f%% of all dependency stalls)\n", SPU_PipeUnitTable[u].name, LL(c.dep_stall[u]),
               static_cast<double>(100.0f * static_cast<float>(c.dep_stall[u]) /
                                   static_cast<float>(c.pipe_dep_stall_cycles)));
  SPU_Report("\n");
  unsigned long long used = 0;
  // A register counts once, whether it was read, written or both. The ratio below divides by a
  // literal 128, which has to agree with SPU_REGISTERS; 32 used registers give 25.00.
  for (int r = 0; r < SPU_REGISTERS; ++r)
    if (c.reg_reads[r] || c.reg_writes[r]) used += 1;
  SPU_Report("The number of used registers are %llu, the used ratio is %5.2f\n", used,
             static_cast<double>(static_cast<float>(used) * 100.0f / 128.0f));
  SPU_Report("\n");
  SPU_Report("Instruction Class                               Insts Issued     Insts Exec    Exec Cycles    Cycles/Inst\n");
  SPU_Report("---------------------------------------------   ------------   ------------   ------------   ------------\n");
  for (int u = 0; u < SPU_PIPE_UNITS; ++u) {
    const SPU_BusyRecord& b = c.unit[u];
    SPU_Report("%-45s   %12lld   %12lld   %12lld   %12.2f\n", kClassTitles[u], LL(b.issued), LL(b.executed),
               static_cast<long long>(b.busy), PerInst(b.busy, b.executed));
  }
  SPU_Report("\n");
}

void SPU_PrintBranchHistory(APU_t* apu) {
  const SPU_PipeModel* p = SPU_Pipe(apu);
  if (!SPU_InPipelineMode(apu) || !p) {
    SPU_Report("Branch history statistics are not available when the SPU is not in pipeline mode.\n");
    return;
  }
  // 72 is the width of a row: 18 characters of mnemonic and address, then five 10-character
  // columns with four spaces between them. Change it together with the formats.
  const std::string rule(72, '-');
  SPU_Report("\nBranch histories\n");
  SPU_Report("INST     ADDRESS:      count      taken  not_taken");
  SPU_Report("     hinted    mispred\n");
  SPU_Report("%s\n", rule.c_str());
  uint64_t count = 0, taken = 0, hinted = 0, mispred = 0;
  for (const SPU_BranchEntry& b : p->branches.entries) {
    // Not-taken branches aren't stored but derived, which relies on taken never exceeding count.
    SPU_Report("%-8s 0x%05x: %10lld %10lld %10lld ", MnemonicOf(b.word), b.address, LL(b.count), LL(b.taken),
               LL(b.count - b.taken));
    SPU_Report("%10lld %10lld\n", LL(b.hinted), LL(b.mispredicted));
    count += b.count;
    taken += b.taken;
    hinted += b.hinted;
    mispred += b.mispredicted;
  }
  SPU_Report("%s\n", rule.c_str());
  SPU_Report("Total             %10lld %10lld %10lld ", LL(count), LL(taken), LL(count - taken));
  SPU_Report("%10lld %10lld\n", LL(hinted), LL(mispred));
}

void SPU_PrintHintHistory(APU_t* apu) {
  const SPU_PipeModel* p = SPU_Pipe(apu);
  if (!SPU_InPipelineMode(apu) || !p) {
    SPU_Report("Hint history statistics are not available when the SPU is not in pipeline mode.\n");
    return;
  }
  const std::string rule(77, '-');
  SPU_Report("\nHint histories\n");
  SPU_Report("INST     ADDRESS: br_addr  tgt_addr         count       seq_err         stall\n");
  SPU_Report("%s\n", rule.c_str());
  uint64_t count = 0, seq = 0, stall = 0;
  for (const SPU_HintEntry& h : p->hints.entries) {
    // Entries with a zero count are left out of the totals too, so the last line always adds up
    // from the rows printed.
    if (!h.count) continue;
    SPU_Report("%-8s 0x%05x: 0x%05x  0x%05x   %12lld  %12lld  %12lld\n", MnemonicOf(h.word), h.address, h.branch,
               h.target, LL(h.count), LL(h.seq_err), LL(h.stall));
    count += h.count;
    seq += h.seq_err;
    stall += h.stall;
  }
  SPU_Report("%s\n", rule.c_str());
  SPU_Report("Total                                %12lld  %12lld  %12lld\n", LL(count), LL(seq), LL(stall));
  // Comes from the model's counters, as these errors have no hint entry to be charged to.
  SPU_Report("\nUnhinted instruction sequence errors: %lld\n", LL(p->c.unhinted_mispredicts));
}

// Needs just a model, not pipeline mode, unlike the two histories. The records have the same form
// as those of the instruction classes, but are kept per resource.
void SPU_PrintFunctionalUnits(APU_t* apu) {
  const SPU_PipeModel* p = SPU_Pipe(apu);
  if (!p) return;
  SPU_Report("\n");
  SPU_Report("Functional Unit                  Insts Issued     Insts Exec    Busy Cycles    Cycles/Inst\n");
  SPU_Report("------------------------------   ------------   ------------   ------------   ------------\n");
  for (int r = 0; r < SPU_RESOURCES; ++r) {
    const SPU_BusyRecord& b = p->c.resource[r];
    SPU_Report("%30s   %12lld   %12lld   %12lld   %12.2f\n", kResourceNames[r], LL(b.issued), LL(b.executed),
               static_cast<long long>(b.busy), PerInst(b.busy, b.executed));
  }
}

void SPU_PrintRegisterUse(APU_t* apu) {
  const SPU_PipeModel* p = SPU_Pipe(apu);
  if (!p) return;
  const SPU_PipeCounters& c = p->c;
  // Each heading is 19 wide to match a 12-digit count plus a percentage in parentheses.
  SPU_Report("Register use:   %19s   %19s   %19s\n", "READ( %tot)", "WRITE( %tot)", "R+W( %tot)");
  // The sums need a pass of their own, because every row's percentage is a share of all reads and
  // writes together. With 60 reads and 40 writes in total, a register read 15 times and written 5
  // times shows 15.00, 5.00 and 20.00.
  uint64_t reads = 0, writes = 0;
  for (int r = 0; r < SPU_REGISTERS; ++r) {
    reads += c.reg_reads[r];
    writes += c.reg_writes[r];
  }
  const double total = static_cast<double>(reads + writes);
  for (int r = 0; r < SPU_REGISTERS; ++r) {
    const uint64_t rd = c.reg_reads[r], wr = c.reg_writes[r];
    // Skipping unused registers also means that total is nonzero whenever a row divides by it.
    if (!rd && !wr) continue;
    SPU_Report("         %3d:   %12llu(%5.2f)   %12llu(%5.2f)   %12llu(%5.2f)\n", r, ULL(rd),
               100.0 * static_cast<double>(rd) / total, ULL(wr), 100.0 * static_cast<double>(wr) / total, ULL(rd + wr),
               100.0 * static_cast<double>(rd + wr) / total);
  }
  // The read and write shares add up to 100, so the combined column carries no percentage.
  SPU_Report("   TOTAL use:   %12llu(%5.2f)   %12llu(%5.2f)   %12llu\n", ULL(reads),
             100.0 * static_cast<double>(reads) / total, ULL(writes), 100.0 * static_cast<double>(writes) / total,
             ULL(reads + writes));
}
