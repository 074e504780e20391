// The DMAX unit: register decoding, write rules, the channel scheduler and
// the transfer's address arithmetic.
#include "common/ardun/dmax.h"

#include <cstring>
#include <string>
#include <vector>

#include "common/mmdevice/maps/memory_map.h"
#include "common/utils/debug_flags.h"
#include "common/utils/sim_error.h"
#include "common/utils/tracked_alloc.h"

namespace {

using ull = unsigned long long;

// Models a DMA engine whose transfers run to completion inside the register write that starts
// them. A window access becomes an offset, the register list turns that into a register, and the
// write rules then store, warn or refuse. Setting an enable bit, or clearing a paused chain's
// terminal count, calls the scheduler, which runs one channel either as a single transfer or as a
// descriptor chain. The status register SR ties these together, holding each channel's busy,
// terminal count, error and chain-active bits. Data moves only once a bus has been set; without
// one the addresses and status still advance.
#define DMAX_WINDOW_DEBUG(...)                                                                 \
  do {                                                                                         \
    if (DebugFlag_IsOn(DEBUG_Q7RN)) DEBUG_MESSAGE("Q7RN", nullptr, nullptr, __VA_ARGS__);      \
  } while (0)

constexpr uint32_t R = DMAX_READ;
constexpr uint32_t RW = DMAX_READ | DMAX_WRITE;

// The channel registers at their offsets within a channel's 0x80 bytes.
struct ChannelRow {
  // Relative to the channel's own block: DMAx_SAL of channel 1 ends up at 0x80 + 0x14 = 0x94.
  uint64_t offset;
  const char* stem;
  DMAX_RegKind kind;
};
constexpr ChannelRow kChannelRegs[] = {
    {0x00, "DMAx_CR", DMAX_CR},       {0x04, "DMAx_CTC", DMAX_CTC},     {0x08, "DMAx_DSTR", DMAX_DSTR},
    {0x10, "DMAx_SAH", DMAX_SAH},     {0x14, "DMAx_SAL", DMAX_SAL},     {0x18, "DMAx_DAH", DMAX_DAH},
    {0x1C, "DMAx_DAL", DMAX_DAL},     {0x20, "DMAx_SGH", DMAX_SGH},     {0x24, "DMAx_SGL", DMAX_SGL},
    {0x40, "DMAx_SGC", DMAX_SGC},     {0x50, "DMAx_CHRES", DMAX_CHRES}, {0x60, "DMAx_CHLOCK", DMAX_CHLOCK},
    {0x70, "DMAx_SGCA", DMAX_SGCA},
};

struct GlobalRow {
  uint64_t offset;
  const char* name;
  // The rights Lookup filters on. A write to the read-only DMAx_REVID therefore finds no row and
  // fails as a bad access.
  uint32_t access;
  DMAX_RegKind kind;
};
constexpr GlobalRow kGlobalRegs[] = {
    {0x200, "DMAx_SR", RW, DMAX_SR},         {0x208, "DMAx_PMEAH", RW, DMAX_PMEAH},
    {0x20C, "DMAx_PMEAL", RW, DMAX_PMEAL},   {0x220, "DMAx_PSE", RW, DMAX_PSE},
    {0x228, "DMAx_PSEAH", RW, DMAX_PSEAH},   {0x22C, "DMAx_PSEAL", RW, DMAX_PSEAL},
    {0x230, "DMAx_CRS", RW, DMAX_CRS},       {0x240, "DMAx_REVID", R, DMAX_REVID},
    {0x260, "DMAx_PLBARB", RW, DMAX_PLBARB}, {0x270, "DMAx_OPTIONS", RW, DMAX_OPTIONS},
};

std::vector<DMAX_Register> BuildList() {
  // The names live as long as the program: the list is built once.
  static std::vector<std::string> names;
  // Every name is pushed before the first c_str() is taken below. A growing vector moves its
  // strings, and a short string's characters move with it, so pointers taken earlier would dangle.
  for (int c = 0; c < DMAX_CHANNELS; ++c)
    for (const ChannelRow& row : kChannelRegs) names.push_back(row.stem + std::to_string(c));
  std::vector<DMAX_Register> list;
  uint32_t id = 1;
  // Walks the names in step with the loops below, which must keep the same nesting and order as
  // the loop that filled them.
  size_t n = 0;
  for (int c = 0; c < DMAX_CHANNELS; ++c)
    for (const ChannelRow& row : kChannelRegs)
      list.push_back({id++, 0x80u * c + row.offset, RW, names[n++].c_str(), row.kind, c});
  // Channel -1 marks a register of the whole unit; Field uses the sign to choose between the
  // channel's and the unit's storage.
  for (const GlobalRow& row : kGlobalRegs) list.push_back({id++, row.offset, row.access, row.name, row.kind, -1});
  return list;
}

// Matches any byte of a 32-bit register, so offset 0x96 finds the one at 0x94. The list carries no
// length: DMAX_REGS must equal 13 rows per channel plus the 10 global ones, or the scan stops
// early or runs past the end.
const DMAX_Register* Lookup(const DMAX_Register* list, uint64_t offset, uint32_t right) {
  for (int i = 0; i < DMAX_REGS; ++i) {
    const DMAX_Register& r = list[i];
    if (offset >= r.offset && offset - r.offset < 4 && (r.access & right)) return &r;
  }
  return nullptr;
}

// A new channel register kind needs a case here as well as a row in the table, because the read
// path dereferences what Field gives without testing it.
uint32_t* ChannelField(DMAX_Channel& ch, DMAX_RegKind kind) {
  switch (kind) {
    case DMAX_CR: return &ch.CR;
    case DMAX_CTC: return &ch.CTC;
    case DMAX_DSTR: return &ch.DSTR;
    case DMAX_SAH: return &ch.SAH;
    case DMAX_SAL: return &ch.SAL;
    case DMAX_DAH: return &ch.DAH;
    case DMAX_DAL: return &ch.DAL;
    case DMAX_SGH: return &ch.SGH;
    case DMAX_SGL: return &ch.SGL;
    case DMAX_SGC: return &ch.SGC;
    case DMAX_CHRES: return &ch.CHRES;
    case DMAX_CHLOCK: return &ch.CHLOCK;
    case DMAX_SGCA: return &ch.SGCA;
    default: return nullptr;
  }
}

uint32_t* GlobalField(DMAX_s* d, DMAX_RegKind kind) {
  switch (kind) {
    case DMAX_SR: return &d->SR;
    case DMAX_PMEAH: return &d->PMEAH;
    case DMAX_PMEAL: return &d->PMEAL;
    case DMAX_PSE: return &d->PSE;
    case DMAX_PSEAH: return &d->PSEAH;
    case DMAX_PSEAL: return &d->PSEAL;
    case DMAX_CRS: return &d->CRS;
    case DMAX_REVID: return &d->REVID;
    case DMAX_PLBARB: return &d->PLBARB;
    case DMAX_OPTIONS: return &d->OPTIONS;
    default: return nullptr;
  }
}

uint32_t* Field(DMAX_s* d, const DMAX_Register& r) {
  return r.channel >= 0 ? ChannelField(d->channel[r.channel], r.kind) : GlobalField(d, r.kind);
}

bool Busy(const DMAX_s* d, int c) { return (d->SR & DMAX_SR_BUSY(c)) != 0; }

uint32_t StatusBits(int c) { return DMAX_SR_TC(c) | DMAX_SR_ERROR(c) | (7u << DMAX_SR_CODE_SHIFT(c)); }

// Clears the old 3-bit code before putting in the new one, as OR-ing alone would mix the two. The
// error bit set with it keeps Eligible from picking the channel until the guest clears it through
// SR.
void SetErrorCode(DMAX_s* d, int c, uint32_t code) {
  d->SR = (d->SR & ~(7u << DMAX_SR_CODE_SHIFT(c))) | (code << DMAX_SR_CODE_SHIFT(c)) | DMAX_SR_ERROR(c);
}

// Advice to the guest only: the writes that call this still go ahead. Only the descriptor address
// and SGC writes are refused on a busy channel.
void WarnIdle() { WARNING(2, "Channels registers shouldn't be written to until the channel becomes idle"); }

// The idle warning for a register written while an enabled channel is busy.
void WarnIdleWhenEnabled(const DMAX_s* d, int c) {
  if ((d->channel[c].CR & DMAX_CR_ENABLE) && Busy(d, c)) WarnIdle();
}

void WarnStatus(const DMAX_s* d, int c) {
  if (d->SR & StatusBits(c))
    WARNING(2, "DMA Channel Status bits should be cleared before the channel is re-programmed");
}

// Keeps the low 32 bits of the value. The result 1 tells the bus that the access was handled.
int Store(uint32_t* reg, uint64_t value, uint64_t* old) {
  *old = *reg;
  *reg = static_cast<uint32_t>(value);
  return 1;
}

// The registers that only need the idle and status warnings before the store.
int WriteAddressLike(DMAX_s* d, uint32_t* reg, uint64_t value, uint64_t* old, int c) {
  WarnIdleWhenEnabled(d, c);
  WarnStatus(d, c);
  return Store(reg, value, old);
}

// The previous value is handed back before the busy test, so the caller has it for its debug line
// even when the write is refused with 0.
int WriteDescriptorAddress(DMAX_s* d, uint32_t* reg, uint64_t value, uint64_t* old, int c) {
  *old = *reg;
  if (Busy(d, c)) {
    WARNING(2, "Scatter/Gather Descriptor Address & Configuration Registers can't be set while the channel is busy");
    return 0;
  }
  *reg = static_cast<uint32_t>(value);
  return 1;
}

// The memory controllers' window of the bus that holds the address, or
// none: the engine moves data between memory only, never into a unit's
// registers (its own among them).
MapListElement* MemoryAt(const DMAX_s* d, uint64_t address) {
  // Needs a bus; CopyData and FetchDescriptor test for one before they get here. The comparison
  // covers the first five characters only, so every window whose name starts with ddr2_ qualifies.
  MapListElement* e = MapList_Search(d->bus, address);
  return e && e->name && std::strncmp(e->name, "ddr2_", 5) == 0 ? e : nullptr;
}

// Accesses of the unit's memory; what no window answers reads as 0.
uint64_t BusRead(const DMAX_s* d, uint64_t address, int length) {
  MapListElement* e = MemoryAt(d, address);
  uint64_t v = 0;
  MemMapAccess access{0, 0, nullptr};
  // The value counts only when the window reports the read as handled; anything a failed read left
  // in v is dropped in favour of 0.
  if (e && e->mmapi && e->mmapi->read && e->mmapi->read(&access, e->private_data, address, &v, length, 0)) return v;
  return 0;
}

void BusWrite(const DMAX_s* d, uint64_t address, uint64_t value, int length) {
  MapListElement* e = MemoryAt(d, address);
  MemMapAccess access{0, 0, nullptr};
  // A write that no memory window takes is dropped without a warning, the counterpart of reading
  // 0.
  if (e && e->mmapi && e->mmapi->write) e->mmapi->write(&access, e->private_data, address, value, length, 0);
}

// Copies n bytes, eight at a time where both sides allow.
void BusCopy(const DMAX_s* d, uint64_t from, uint64_t to, uint64_t n) {
  // The length is chosen anew at each step. Copying 12 bytes from 0x1005 to 0x2005 takes three
  // single bytes, then eight at 0x1008 and 0x2008, then one more. If the two sides are misaligned
  // differently, the whole copy goes byte by byte. Addresses run upward, so a destination that
  // overlaps the source from above rereads bytes already written.
  while (n > 0) {
    const int length = n >= 8 && from % 8 == 0 && to % 8 == 0 ? 8 : 1;
    BusWrite(d, to, BusRead(d, from, length), length);
    from += static_cast<uint64_t>(length);
    to += static_cast<uint64_t>(length);
    n -= static_cast<uint64_t>(length);
  }
}

// The next 64-byte descriptor of a chain, as sixteen 32-bit words from the
// channel's descriptor address; zeros without a bus.
void FetchDescriptor(const DMAX_s* d, int c, uint32_t words[16]) {
  const DMAX_Channel& ch = d->channel[c];
  // The cast comes before the shift because moving a 32-bit value by 32 places is undefined.
  const uint64_t address = static_cast<uint64_t>(ch.SGH) << 32 | ch.SGL;
  for (int i = 0; i < 16; ++i)
    words[i] = d->bus ? static_cast<uint32_t>(BusRead(d, address + 4u * static_cast<uint64_t>(i), 4)) : 0;
}

// Moves a transfer's bytes: count units, or count blocks with the stride
// between them on the striding side; no more than DMAX_MAX_COPY bytes.
void CopyData(const DMAX_s* d, int c, uint64_t sa, uint64_t da, uint64_t count, uint64_t unit, uint64_t block,
              uint64_t sa_step, uint64_t da_step) {
  // Leaving here skips only the bytes: DMAX_RunTransfer still moves the address registers on and
  // reports completion.
  if (d->bus == nullptr) return;
  // A block of 0 means no striding. The product cannot overflow, as the count is at most 0x100000
  // and a block at most 0xFFFF * 8 bytes, together below 2 to the 40th.
  const uint64_t total = block ? count * block : count * unit;
  if (total > DMAX_MAX_COPY)
    WARNING(2, "DMAX channel %d: a transfer of %llu bytes copies only its first %llu", c, static_cast<ull>(total),
            static_cast<ull>(DMAX_MAX_COPY));
  if (block == 0) {
    BusCopy(d, sa, da, total > DMAX_MAX_COPY ? DMAX_MAX_COPY : total);
    return;
  }
  // Counts towards the limit across all blocks. The block that reaches the limit is cut to what
  // remains, and adding its full size then ends the loop.
  uint64_t copied = 0;
  for (uint64_t i = 0; i < count && copied < DMAX_MAX_COPY; ++i, copied += block)
    BusCopy(d, sa + i * sa_step, da + i * da_step, block < DMAX_MAX_COPY - copied ? block : DMAX_MAX_COPY - copied);
}

// Decides whether the scheduler may run the channel. It must be enabled and free of errors; a
// single transfer also waits until its last terminal count has been cleared, while a chain ignores
// that bit and is held back by the continue bit in CR.
bool Eligible(const DMAX_s* d, int c) {
  const DMAX_Channel& ch = d->channel[c];
  if (!(ch.CR & DMAX_CR_ENABLE) || (d->SR & DMAX_SR_ERROR(c))) return false;
  if (ch.SGC & 1) return !(ch.CR & DMAX_CR_SG_CONTINUE);
  return !(d->SR & DMAX_SR_TC(c));
}

// Loads one descriptor after another into the channel registers and runs each as a transfer. The
// caller has set the busy bit, and each way out clears it. The chain-active bit survives a pause,
// which is how a later SR write knows there is something to resume.
void RunChain(DMAX_s* d, int c) {
  DMAX_Channel& ch = d->channel[c];
  d->SR |= DMAX_SR_SG_ACTIVE(c);
  // The count is local, so a chain resumed after a pause gets the full allowance again.
  for (int walked = 0;; ++walked) {
    if (walked == DMAX_MAX_CHAIN) {
      // A chain that never ends (a descriptor pointing back into its own
      // table) stops here as if it had ended.
      WARNING(2, "DMAX channel %d: scatter/gather chain stopped after %d descriptors", c, DMAX_MAX_CHAIN);
      ch.SGC &= ~1u;
      d->SR &= ~DMAX_SR_SG_ACTIVE(c);
      ch.CR &= ~DMAX_CR_ENABLE;
      d->SR &= ~DMAX_SR_BUSY(c);
      return;
    }
    // Tested before anything is fetched. The low half is enough to judge 64-byte alignment: 0x1040
    // passes, 0x1020 does not.
    if (ch.SGL % 64 != 0) {
      ch.CR &= ~DMAX_CR_ENABLE;
      ch.SGC &= ~1u;
      SetErrorCode(d, c, DMAX_ERROR_DESCRIPTOR);
      WARNING(2, "Addresses of Scatter/Gather Descriptor Tables must be 64 byte aligned");
      d->SR &= ~DMAX_SR_BUSY(c);
      return;
    }
    uint32_t w[16];
    FetchDescriptor(d, c, w);
    // Replaces the whole control register, so from here on the descriptor's own flags decide about
    // striding, terminal count and pausing. Words 3 and 10 to 15 are fetched but not used.
    ch.CR = w[0];
    // The low 12 bits are not part of the count. With w[1] = 0x00010001, CTC becomes 0x00010000,
    // which is 16 units, and bit 0 says that another descriptor follows.
    ch.CTC = w[1] & ~0xFFFu;
    ch.DSTR = w[2];
    ch.SAH = w[4];
    ch.SAL = w[5];
    ch.DAH = w[6];
    ch.DAL = w[7];
    // The next descriptor's address goes in before the transfer runs, so a chain that pauses
    // already points at the place where it resumes.
    ch.SGH = w[8];
    ch.SGL = w[9];
    // Cleared first so that the bit, if set afterwards, belongs to this descriptor's transfer and
    // not to an earlier one.
    d->SR &= ~DMAX_SR_TC(c);
    DMAX_RunTransfer(d, c);
    // Reads the link bit from the fetched word, since the copy in CTC has had it masked off.
    if (!(w[1] & 1)) {
      ch.SGC &= ~1u;
      d->SR &= ~DMAX_SR_SG_ACTIVE(c);
      ch.CR &= ~DMAX_CR_ENABLE;
      d->SR &= ~DMAX_SR_BUSY(c);
      return;
    }
    // Goes straight on when the transfer announces no terminal count or the descriptor asks not to
    // wait for the guest.
    if (!(ch.CR & DMAX_CR_TC_ENABLE) || (ch.CR & DMAX_CR_SG_CONTINUE)) continue;
    // Waits, still active, for the guest to clear the terminal count.
    d->SR &= ~DMAX_SR_BUSY(c);
    return;
  }
}

}  // namespace

MMAPIentry_s ARDUN_dmax_MMAPI = {7,       dmax_INIT_MMAPI_FUNCTION, dmax_QUIT_MMAPI_FUNCTION, dmax_READ_MMAPI_FUNCTION,
                                 dmax_WRITE_MMAPI_FUNCTION, nullptr, nullptr, nullptr};

// Built on the first call and shared by all units. The static vector is never changed afterwards,
// so the pointer each unit keeps stays valid.
const DMAX_Register* DMAX_RegisterList() {
  static const std::vector<DMAX_Register> list = BuildList();
  return list.data();
}

void* dmax_INIT_MMAPI_FUNCTION(const char*, ConfigObject*, GLOBAL_CONFIG*, uint64_t start, uint64_t end) {
  if (DebugFlag_IsOn(DEBUG_ARDUN))
    DEBUG_MESSAGE("ARDUN", nullptr, nullptr, "dmax_INIT_MMAPI_FUNCTION: Initialization routine called");
  // The end address is inclusive, so a window of N bytes has end - start equal to N - 1.
  if (end - start != DMAX_WINDOW_SIZE - 1) {
    FATAL_ERROR(__FILE__, __LINE__,
                "dmax_INIT_MMAPI_FUNCTION: MMIO Address Space does not conform to Ardun Specs (start = 0x%llx, end = "
                "0x%llx. Size should be 0x%X bytes)",
                static_cast<ull>(start), static_cast<ull>(end), static_cast<unsigned>(DMAX_WINDOW_SIZE));
    return nullptr;
  }
  auto* d = static_cast<DMAX_s*>(Tracked_Calloc(sizeof(DMAX_s), sizeof(DMAX_s), "DMAX_s", __FILE__, __LINE__));
  if (d == nullptr) return nullptr;
  d->start = start;
  d->end = end;
  d->list = DMAX_RegisterList();
  // The two registers that are given a reset value here. The bus comes separately, through
  // DMAX_SetBus.
  d->REVID = DMAX_REVID_RESET;
  d->OPTIONS = DMAX_OPTIONS_RESET;
  return d;
}

void dmax_QUIT_MMAPI_FUNCTION(void* private_data) {
  if (private_data != nullptr) Tracked_Free(private_data, __FILE__, __LINE__);
}

int dmax_WRITE_MMAPI_FUNCTION(MemMapAccess* access, void* private_data, uint64_t address, uint64_t value, int length,
                              int) {
  auto* d = static_cast<DMAX_s*>(private_data);
  if (d == nullptr) return 0;
  const uint64_t offset = address - d->start;
  // An address below the start wraps round to a huge unsigned offset, so this one comparison
  // catches both sides of the window.
  if (!(offset < d->end + 1 - d->start))
    FATAL_ERROR(__FILE__, __LINE__, "dmax_WRITE_MMAPI_FUNCTION: Invalid memory offset = 0x%016llX",
                static_cast<ull>(offset));
  // A bad access leaves this alone, and the debug line then shows 0 as the previous value.
  uint64_t old = 0;
  const int result = DMAX_Write_MMIO_Reg(d, d->list, offset, value, length, access, &old);
  DMAX_WINDOW_DEBUG("dmax_WRITE_MMAPI_FUNCTION: MMIO Reg at offset 0x%016llX changed from 0x%016llX to 0x%016llX",
                    static_cast<ull>(offset), static_cast<ull>(old), static_cast<ull>(value));
  return result;
}

int dmax_READ_MMAPI_FUNCTION(MemMapAccess* access, void* private_data, uint64_t address, uint64_t* value, int length,
                             int) {
  auto* d = static_cast<DMAX_s*>(private_data);
  if (d == nullptr) return 0;
  const uint64_t offset = address - d->start;
  if (!(offset < d->end + 1 - d->start))
    FATAL_ERROR(__FILE__, __LINE__, "dmax_READ_MMAPI_FUNCTION: Invalid memory offset = 0x%016llX",
                static_cast<ull>(offset));
  const int result = DMAX_Read_MMIO_Reg(d, d->list, offset, value, length, access);
  DMAX_WINDOW_DEBUG("dmax_READ_MMAPI_FUNCTION: MMIO Reg at offset 0x%016llX read", static_cast<ull>(offset));
  return result;
}

// The length is ignored: any access that falls within a register gives its whole 32-bit value,
// unshifted. Reading changes nothing in the unit.
int DMAX_Read_MMIO_Reg(DMAX_s* d, const DMAX_Register* list, uint64_t offset, uint64_t* value, int,
                       MemMapAccess* access) {
  const DMAX_Register* r = Lookup(list, offset, DMAX_READ);
  if (r == nullptr) {
    WARNING(2, "DMAX_Read_MMIO_Reg: bad access at offset=0x%016llX", static_cast<ull>(offset));
    // Marks the access itself as failed, besides the 0 result. Callers may pass no access record.
    if (access) access->status = 1;
    return 0;
  }
  *value = *Field(d, *r);
  return 1;
}

int DMAX_Write_MMIO_Reg(DMAX_s* d, const DMAX_Register* list, uint64_t offset, uint64_t value, int,
                        MemMapAccess* access, uint64_t* old) {
  const DMAX_Register* r = Lookup(list, offset, DMAX_WRITE);
  if (r == nullptr) {
    WARNING(2, "DMAX_Write_MMIO_Reg: bad access at offset=0x%016llX", static_cast<ull>(offset));
    if (access) access->status = 1;
    return 0;
  }
  // Is -1 for the unit's own registers, so only the cases for channel registers may use it as an
  // index.
  const int c = r->channel;
  switch (r->kind) {
    case DMAX_CR: return DMAX_Write_CR(d, value, old, c);
    case DMAX_CTC: return DMAX_Write_CTC(d, value, old, c);
    case DMAX_DSTR: return DMAX_Write_DSTR(d, value, old, c);
    case DMAX_SAH: return DMAX_Write_SAH(d, value, old, c);
    case DMAX_SAL: return DMAX_Write_SAL(d, value, old, c);
    case DMAX_DAH: return DMAX_Write_DAH(d, value, old, c);
    case DMAX_DAL: return DMAX_Write_DAL(d, value, old, c);
    case DMAX_SGH: return WriteDescriptorAddress(d, &d->channel[c].SGH, value, old, c);
    case DMAX_SGL: return WriteDescriptorAddress(d, &d->channel[c].SGL, value, old, c);
    case DMAX_SGC: return DMAX_Write_SGC(d, value, old, c);
    case DMAX_CHRES: return DMAX_Write_CHRES(d, value, old, c);
    case DMAX_CHLOCK: return DMAX_Write_CHLOCK(d, value, old, c);
    case DMAX_SGCA: return DMAX_Write_SGCA(d, value, old, c);
    case DMAX_SR: {
      *old = d->SR;
      // Writing a 1 clears that bit and writing a 0 leaves it, so the guest can acknowledge one
      // channel without disturbing the others.
      d->SR &= ~static_cast<uint32_t>(value);
      for (int ch = 0; ch < DMAX_CHANNELS; ++ch) {
        // Resumes a paused chain. The value must be exactly one channel's terminal count bit; a
        // write that clears several bits at once starts nothing. One call is enough, since the
        // scheduler picks the channel itself.
        if ((d->SR & DMAX_SR_SG_ACTIVE(ch)) && value == DMAX_SR_TC(ch)) {
          DMAX_StartChannels(d);
          break;
        }
      }
      return 1;
    }
    case DMAX_PMEAH:
    case DMAX_PMEAL: {
      uint32_t* reg = Field(d, *r);
      *old = *reg;
      // The error address is shared by all channels, so an error on any of them blocks the write.
      for (int ch = 0; ch < DMAX_CHANNELS; ++ch) {
        if (d->SR & DMAX_SR_ERROR(ch)) {
          WARNING(2, "Master Error Address can't be set unless all error status bits are cleared");
          return 0;
        }
      }
      *reg = static_cast<uint32_t>(value);
      return 1;
    }
    case DMAX_PSEAH:
    case DMAX_PSEAL: {
      uint32_t* reg = Field(d, *r);
      *old = *reg;
      // Bits 0 and 5 of PSE guard the slave error address in the same way. The guest resets them
      // by writing PSE, which is a plain store, unlike SR.
      if (d->PSE & ((1u << 0) | (1u << 5))) {
        WARNING(2, "Slave Error Address can't be set unless all error status bits are cleared");
        return 0;
      }
      *reg = static_cast<uint32_t>(value);
      return 1;
    }
    default: return Store(Field(d, *r), value, old);  // PSE, CRS, PLBARB, OPTIONS
  }
}

// The value is stored before the scheduler runs, because Eligible reads the enable bit from the
// register. A single transfer started here has finished on return, with its enable bit already
// cleared again.
int DMAX_Write_CR(DMAX_s* d, uint64_t value, uint64_t* old, int c) {
  if (Busy(d, c)) WarnIdle();
  WarnStatus(d, c);
  Store(&d->channel[c].CR, value, old);
  if (value & DMAX_CR_ENABLE) DMAX_StartChannels(d);
  return 1;
}

int DMAX_Write_CTC(DMAX_s* d, uint64_t value, uint64_t* old, int c) {
  WriteAddressLike(d, &d->channel[c].CTC, value, old, c);
  if (value >= 0x100000)
    WARNING(2, "Invalid Transfer Count selected on DMAX channel %d (must be in [0..1048575])", c);
  return 1;
}

int DMAX_Write_DSTR(DMAX_s* d, uint64_t value, uint64_t* old, int c) {
  return WriteAddressLike(d, &d->channel[c].DSTR, value, old, c);
}
// The address halves may be written in any order; they are joined only when a transfer starts.
// After a completed transfer they hold the address just past it.
int DMAX_Write_SAH(DMAX_s* d, uint64_t value, uint64_t* old, int c) {
  return WriteAddressLike(d, &d->channel[c].SAH, value, old, c);
}
int DMAX_Write_SAL(DMAX_s* d, uint64_t value, uint64_t* old, int c) {
  return WriteAddressLike(d, &d->channel[c].SAL, value, old, c);
}
int DMAX_Write_DAH(DMAX_s* d, uint64_t value, uint64_t* old, int c) {
  return WriteAddressLike(d, &d->channel[c].DAH, value, old, c);
}
int DMAX_Write_DAL(DMAX_s* d, uint64_t value, uint64_t* old, int c) {
  return WriteAddressLike(d, &d->channel[c].DAL, value, old, c);
}

// Starts a chain when bit 0 is written. A busy or locked channel refuses the write with 0 and
// keeps its old setting.
int DMAX_Write_SGC(DMAX_s* d, uint64_t value, uint64_t* old, int c) {
  DMAX_Channel& ch = d->channel[c];
  *old = ch.SGC;
  if (Busy(d, c)) {
    WARNING(2, "Scatter/Gather Descriptor Address & Configuration Registers can't be set while the channel is busy");
    return 0;
  }
  if (ch.CHLOCK & 1) {
    WARNING(2, "Writing to the Scatter/Gather Control register is not allowed while the channel is locked");
    return 0;
  }
  ch.SGC = static_cast<uint32_t>(value);
  if (value & 1) {
    // Eligible passes over a channel that is not enabled, so this write alone can start the chain
    // without one to CR.
    ch.CR |= DMAX_CR_ENABLE;
    DMAX_StartChannels(d);
  }
  return 1;
}

int DMAX_Write_CHRES(DMAX_s* d, uint64_t value, uint64_t* old, int c) {
  DMAX_Channel& ch = d->channel[c];
  WarnIdleWhenEnabled(d, c);
  *old = ch.CHRES;
  if (ch.CHLOCK & 1) {
    WARNING(2, "Writing to the Channel Resume register is not allowed while the channel is locked");
    return 0;
  }
  ch.CHRES = static_cast<uint32_t>(value);
  return 1;
}

// While bit 0 is set, writes to SGC and CHRES are refused. This register is not covered by its own
// lock, so the guest can always release it. Values of 2 and above are stored too, with a warning.
int DMAX_Write_CHLOCK(DMAX_s* d, uint64_t value, uint64_t* old, int c) {
  WarnIdleWhenEnabled(d, c);
  Store(&d->channel[c].CHLOCK, value, old);
  if (value >= 2)
    WARNING(2, "Invalid value (0x%llx) written to channel %d's Lock Status Register", static_cast<ull>(value), c);
  return 1;
}

int DMAX_Write_SGCA(DMAX_s* d, uint64_t value, uint64_t* old, int c) {
  WarnIdleWhenEnabled(d, c);
  Store(&d->channel[c].SGCA, value, old);
  if (value >= 2)
    WARNING(2, "Invalid value (0x%llx) written to channel %d's Command Attribute Register", static_cast<ull>(value),
            c);
  return 1;
}

// Keeps the pointer, not a copy, so the map must outlive the unit's use of it. A null bus turns
// copying off again.
void DMAX_SetBus(DMAX_s* d, MapList* bus) {
  if (d) d->bus = bus;
}

// Runs at most one channel per call, the lowest-numbered eligible one, and returns when it has
// finished or paused. Other enabled channels wait for a later call.
void DMAX_StartChannels(DMAX_s* d) {
  for (int c = 0; c < DMAX_CHANNELS; ++c) {
    if (!Eligible(d, c)) continue;
    DMAX_Channel& ch = d->channel[c];
    const bool chain = (ch.SGC & 1) != 0;
    if (chain && (d->SR & DMAX_SR_TC(c)) && (ch.CR & DMAX_CR_BARRIER))
      WARNING(2, "Channel configured to not wait after barrier transfers while the Channel Interrupt Shape is set to "
                 "'Pulse'");
    d->SR |= DMAX_SR_BUSY(c);
    if (chain) {
      RunChain(d, c);
    } else {
      // A single transfer always reports its terminal count, whether or not the guest asked for
      // it. The bit stays set in CR afterwards.
      ch.CR |= DMAX_CR_TC_ENABLE;
      DMAX_RunTransfer(d, c);
      // Without this, a later call would find the channel eligible once its status is cleared and
      // repeat the transfer.
      ch.CR &= ~DMAX_CR_ENABLE;
      d->SR &= ~DMAX_SR_BUSY(c);
    }
    return;
  }
}

// Performs one transfer from the channel registers, for single transfers and chain descriptors
// alike. Every check comes before the first byte moves, and a transfer that fails one leaves the
// addresses and the terminal count untouched.
void DMAX_RunTransfer(DMAX_s* d, int c) {
  DMAX_Channel& ch = d->channel[c];
  // The width is a power of two: 0 means 1 byte, 3 means 8 bytes and 4, the largest accepted, 16
  // bytes.
  const uint32_t w = (ch.CR >> 5) & 7;
  if (w > 4) {
    WARNING(2, "Invalid Transfer Width (%u)", w);
    return;
  }
  const uint32_t ctc = (ch.CTC >> 12) & 0xFFFFF;
  // A count field of 0 stands for the maximum, 0x100000 units; at 8 bytes each that is 8 MiB. With
  // striding, the count is in blocks instead.
  const uint64_t count = ctc == 0 ? 0x100000 : ctc;
  uint32_t unit = 1u << w;
  const bool src_stride = (ch.CR & DMAX_CR_SRC_STRIDE) != 0;
  const bool dst_stride = (ch.CR & DMAX_CR_DST_STRIDE) != 0;
  uint32_t alignment = unit;
  if (src_stride || dst_stride) {
    if ((ch.DSTR & 0xFFFF) == 0) {
      WARNING(2, "Data Striding block size can't be 0");
      return;
    }
    // Another width is warned about and then treated as 8, so the block and stride sizes below are
    // always in 8-byte steps.
    if (unit != 8) {
      WARNING(2, "Data Striding requires the Transfer Width to be to 8 bytes");
      unit = 8;
    }
    alignment = 8;
  }
  uint64_t sa = static_cast<uint64_t>(ch.SAH) << 32 | ch.SAL;
  uint64_t da = static_cast<uint64_t>(ch.DAH) << 32 | ch.DAL;
  // With both addresses misaligned, the warning names the source.
  if (sa % alignment != 0 || da % alignment != 0) {
    SetErrorCode(d, c, DMAX_ERROR_MISALIGNED);
    ch.CR &= ~DMAX_CR_ENABLE;
    ch.SGC &= ~1u;
    const bool source = sa % alignment != 0;
    WARNING(2, "%s address not aligned to %d [0x%llx]", source ? "Source" : "Destination", static_cast<int>(alignment),
            static_cast<ull>(source ? sa : da));
    return;
  }
  if (src_stride && dst_stride) {
    FATAL_ERROR(__FILE__, __LINE__, "Data Striding can't be enabled on both source & destination at the same time");
    return;
  }
  if (src_stride || dst_stride) {
    // With DSTR = 0x00020004, a block is 4 * 8 = 32 bytes and the gap 2 * 8 = 16. A striding
    // source at 0x1000 with a count of 3 is read at 0x1000, 0x1030 and 0x1060 and ends at 0x1090,
    // while the destination fills up without gaps and advances by 96.
    const uint32_t block = (ch.DSTR & 0xFFFF) * unit;
    const uint32_t stride = (ch.DSTR >> 16) * unit;
    // Each step is a 32-bit amount; the count of equal steps adds up at once.
    const uint32_t sa_step = src_stride ? block + stride : block;
    const uint32_t da_step = dst_stride ? block + stride : block;
    CopyData(d, c, sa, da, count, unit, block, sa_step, da_step);
    sa += count * sa_step;
    da += count * da_step;
  } else {
    // Fits 32 bits even at the largest setting: 16 * 0x100000 is 0x1000000.
    const uint32_t step = static_cast<uint32_t>(unit * count);
    CopyData(d, c, sa, da, count, unit, 0, 0, 0);
    sa += step;
    da += step;
  }
  // The addresses move on by the full count, even when the copy was cut at its limit or there was
  // no bus.
  ch.SAH = static_cast<uint32_t>(sa >> 32);
  ch.SAL = static_cast<uint32_t>(sa);
  ch.DAH = static_cast<uint32_t>(da >> 32);
  ch.DAL = static_cast<uint32_t>(da);
  // Comes last, so the bit appears only for a transfer that ran through. RunChain relies on the
  // same enable bit to decide whether to pause.
  if (ch.CR & DMAX_CR_TC_ENABLE) d->SR |= DMAX_SR_TC(c);
}
