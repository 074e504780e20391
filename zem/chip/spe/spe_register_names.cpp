// The SPE register-name table, its sorted order and hash, and the values of
// its indices read from and written to the SPE's MFC images and SPU state.
#include "zem/chip/spe/spe_register_names.h"

#include <tcl.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <strings.h>

#include "common/utils/sim_error.h"
#include "zem/apu/apu_record.h"
#include "zem/chip/vorn_chip.h"
#include "zem/chip/zem_commands.h"
#include "zem/chip/zem_hooks.h"

namespace {

using ull = unsigned long long;

// The rows start in index order and SPR_Init reorders them in place, so a row's position says
// nothing about its index afterwards. The number in a row is what the switches of SPR_Value and
// SPR_Set select on: a new register needs a row, a case in both switches, and larger SPR_LAST and
// SPR_NAMES.
SprName gTable[SPR_NAMES] = {
    {SPR_LIST, "list"},    {SPR_VALUES, "values"}, {0, "sr1"},        {1, "lpid"},       {2, "spu_id"},
    {3, "mfc_vr"},         {4, "spu_vr"},          {5, "int_stat0"},  {6, "int_stat1"},  {7, "int_stat2"},
    {8, "int_mask0"},      {9, "int_mask1"},       {10, "int_mask2"}, {11, "int_route"}, {12, "sdr"},
    {13, "accr"},          {14, "dsisr"},          {15, "dar"},       {16, "dsipr"},     {17, "lsacr"},
    {18, "lscrr"},         {19, "rmab"},           {20, "cer"},       {21, "mfc_cntl"},  {22, "privcntl"},
    {23, "lslr"},          {24, "cfg"},            {25, "runcntl"},   {26, "status"},    {27, "spu_npc"},
};

// Set by the first SPR_Init, so that later calls neither sort again nor initialise a hash that is
// already filled.
bool gReady = false;
Tcl_HashTable gHash;

std::string Spelled(const char* name, int (*change)(int)) {
  std::string s(name);
  // toupper and tolower are defined for unsigned char values and EOF, so a plain char that may be
  // negative is cast first.
  for (char& c : s) c = static_cast<char>(change(static_cast<unsigned char>(c)));
  return s;
}

// The number in `which` tells the message apart: 1 for the upper-case spelling, 2 for the
// lower-case one. A spelling already in the hash keeps its first index.
void Enter(const std::string& spelling, int index, int which) {
  int created = 0;
  Tcl_HashEntry* entry = Tcl_CreateHashEntry(&gHash, spelling.c_str(), &created);
  if (!created) {
    FATAL_ERROR(__FILE__, __LINE__, "%d: SPR_Init: non-unique sprname found : %s, index=%d", which, spelling.c_str(),
                index);
    return;
  }
  // The index itself is stored as the pointer value, so an entry owns no memory; SPR_Lookup casts
  // it back the same way.
  Tcl_SetHashValue(entry, reinterpret_cast<ClientData>(static_cast<intptr_t>(index)));
}

}  // namespace

void SPR_Init() {
  if (gReady) return;
  gReady = true;
  // An exchange sort of the registers; "list" and "values" keep their places.
  for (int i = 2; i < SPR_NAMES; ++i)
    for (int j = i + 1; j < SPR_NAMES; ++j)
      if (gTable[i].index < SPR_NOT_FOUND && gTable[j].index < SPR_NOT_FOUND &&
          strcasecmp(gTable[j].name, gTable[i].name) < 0) {
        // Whole rows are swapped so that the index travels with its name: "accr" moves to the
        // front of the registers and still carries 13.
        const SprName t = gTable[i];
        gTable[i] = gTable[j];
        gTable[j] = t;
      }
  Tcl_InitHashTable(&gHash, TCL_STRING_KEYS);
  for (const SprName& row : gTable) {
    const std::string upper = Spelled(row.name, ::toupper);
    const std::string lower = Spelled(row.name, ::tolower);
    Enter(upper, row.index, 1);
    // A name without letters would have two equal spellings, and entering it twice would be
    // reported as a duplicate.
    if (lower != upper) Enter(lower, row.index, 2);
  }
}

const SprName* SPR_Table() {
  SPR_Init();
  return gTable;
}

// Mixed case misses the hash: "SR1" and "sr1" give 0, but "Sr1" gives SPR_NOT_FOUND. The two
// aliases at the end match in any case.
int SPR_Lookup(const char* word) {
  SPR_Init();
  if (!word) return SPR_NOT_FOUND;
  if (Tcl_HashEntry* entry = Tcl_FindHashEntry(&gHash, word))
    return static_cast<int>(reinterpret_cast<intptr_t>(Tcl_GetHashValue(entry)));
  if (std::isdigit(static_cast<unsigned char>(word[0]))) {
    errno = 0;
    char* end = nullptr;
    const unsigned long long v = std::strtoull(word, &end, 0);
    // Base 0 makes "27", "0x1B" and "033" the same index, and the check of `end` refuses "12ab".
    // Numbers from 28 to 1023 are returned too, though SPR_Value and SPR_Set answer false for
    // them.
    if (errno == 0 && end && *end == '\0' && v <= 1023) return static_cast<int>(v);
  }
  // These are second names for the rows "lslr" and "spu_npc".
  if (!strcasecmp(word, "spu_amr")) return 23;
  if (!strcasecmp(word, "spu_pc")) return 27;
  return SPR_NOT_FOUND;
}

// The longest text is "0x" and 16 digits, so a buffer of 19 bytes holds any value; a smaller one
// gets a cut text. On false the buffer is left as it was.
bool SPR_Value(const SPE_t* spe, int index, char* buffer, size_t size) {
  if (index < 0 || index > SPR_LAST || !spe || !spe->mfc) return false;
  const SPUComplexData* mfc = spe->mfc;
  const MFC_Registers& r = mfc->regs;
  const APU_t* spu = spe->spu;
  const auto word = [&](uint32_t v) { std::snprintf(buffer, size, "0x%08X", v); };
  const auto dword = [&](uint64_t v) { std::snprintf(buffer, size, "0x%016llX", static_cast<ull>(v)); };
  switch (index) {
    case 0: dword(r.sr1); break;
    // The lpid is kept in the upper half of its 64-bit image, as is accr, so the shift brings it
    // down to the 32 bits shown.
    case 1: word(static_cast<uint32_t>(r.lpid >> 32)); break;
    case 2: word(static_cast<uint32_t>(r.spu_idr)); break;
    case 3: dword(r.mfc_vr); break;
    case 4: dword(r.spu_vr); break;
    case 5: case 6: case 7: dword(r.int_stat[index - 5]); break;
    case 8: case 9: case 10: dword(r.int_mask[index - 8]); break;
    case 11: dword(r.int_route); break;
    case 12: dword(r.sdr); break;
    case 13: word(static_cast<uint32_t>(r.accr >> 32)); break;
    case 14: dword(r.dsisr); break;
    case 15: dword(r.dar); break;
    case 16: dword(r.dsipr); break;
    case 17: dword(r.lsacr); break;
    case 18: dword(r.lscrr); break;
    case 19: dword(r.rmab); break;
    case 20: dword(r.cer); break;
    case 21: dword(ZEM_MfcControlImage(mfc)); break;
    case 22: word(static_cast<uint32_t>(r.priv_cntl)); break;
    // An SPE without an SPU shows 0 for the SPU-side values, and the call still succeeds.
    case 23: word(spu ? spu->lslr : 0); break;
    case 24: dword(r.spu_cfg); break;
    case 25: word(spu ? spu->run_control : 0); break;
    case 26: dword(spu ? spu->status : 0); break;
    case 27: word(spu ? spu->pc : 0); break;
    default: return false;
  }
  return true;
}

bool SPR_Set(SPE_t* spe, int index, uint64_t value) {
  if (index < 0 || index > SPR_LAST || !spe || !spe->mfc) return false;
  MFC_Registers& r = spe->mfc->regs;
  APU_t* spu = spe->spu;
  const uint32_t low = static_cast<uint32_t>(value);
  switch (index) {
    case 0: r.sr1 = value; break;
    // The low word moves to the upper half and the lower half becomes 0: writing 5 stores
    // 0x0000000500000000, which SPR_Value shows as 0x00000005.
    case 1: r.lpid = static_cast<uint64_t>(low) << 32; break;
    case 2: case 3: case 4: break;  // read-only
    case 5: case 6: case 7: r.int_stat[index - 5] = value; break;
    case 8: case 9: case 10: r.int_mask[index - 8] = value; break;
    case 11: r.int_route = value; break;
    case 12: r.sdr = value; break;
    // Unlike lpid, the lower half of the old accr image is kept.
    case 13: r.accr = (static_cast<uint64_t>(low) << 32) | (r.accr & 0xFFFFFFFFull); break;
    case 14: r.dsisr = value; break;
    case 15: r.dar = value; break;
    case 16: r.dsipr = value; break;
    case 17: r.lsacr = value; break;
    case 18: r.lscrr = value; break;
    case 19: r.rmab = value; break;
    case 20: r.cer = value; break;
    case 21: r.cntl = value; break;
    case 22: r.priv_cntl = low; break;
    case 23:
      // The limit is changed through the SPU's hook, not by a plain store as for the other SPU
      // fields here.
      if (spu) Zem_Hooks.spu.set_ls_limit(spu, low);
      break;
    // Two bits are kept, so writing 7 stores 3.
    case 24: r.spu_cfg = low & 3; break;
    case 25:
      if (spu) spu->run_control = low;
      break;
    case 26:
      if (spu) spu->status = low;
      break;
    case 27:
      if (spu) spu->pc = low;
      break;
    default: return false;
  }
  return true;
}
