// The hashed page table in guest real memory: the PTE as the simulator reads
// it, the search of the primary and secondary PTE groups, the page-table
// reads and writes (with their events, listener calls and trigger), the
// reference/change update and the large-page size rules.
#pragma once

#include <cstdint>

struct IOPDesc;
struct MemAccess;
struct SLB_Entry;

// One page table entry: the upper doubleword, then the lower (guest memory
// holds them big-endian, 16 bytes).
struct PTE {
  uint64_t upper;
  uint64_t lower;
};

// Upper doubleword.
constexpr uint64_t PTE_UPPER_V = 0x1;         // valid
constexpr uint64_t PTE_UPPER_H = 0x2;         // entry of the secondary group
constexpr uint64_t PTE_UPPER_L = 0x4;         // large page
constexpr uint64_t PTE_UPPER_SW = 0x78;       // software bits, never matched
// Lower doubleword.
constexpr uint64_t PTE_LOWER_PP = 0x3;
constexpr uint64_t PTE_LOWER_N = 0x4;         // no-execute
constexpr uint64_t PTE_LOWER_G = 0x8;
constexpr uint64_t PTE_LOWER_M = 0x10;
constexpr uint64_t PTE_LOWER_I = 0x20;
constexpr uint64_t PTE_LOWER_W = 0x40;
constexpr uint64_t PTE_LOWER_WIMG = 0x78;
constexpr uint64_t PTE_LOWER_C = 0x80;        // changed
constexpr uint64_t PTE_LOWER_R = 0x100;       // referenced
constexpr uint64_t PTE_LOWER_AC = 0x200;      // address compare
constexpr uint64_t PTE_LOWER_PP0 = 0x8000000000000000ull;

// SDR1 fields.
constexpr uint64_t SDR1_HTABORG_MASK = 0x3FFFFFFFFFFC0000ull;
constexpr uint64_t SDR1_HTABSIZE_MASK = 31;

// The hash and the two group addresses of a search, exposed so that the
// search can be checked on its own: h = ((VSID field >> 12) XOR page index)
// AND (2^39 - 1) with the page index (EApage AND 0x0FFFFFFF) >> p.
struct PTEG_Addresses {
  uint64_t hash;       // h, unmasked by the table size
  uint64_t primary;    // HTABORG OR ((h << 7) AND group mask)
  uint64_t secondary;  // HTABORG OR ((NOT (h << 7)) AND group mask)
};
PTEG_Addresses PTEG_Compute(uint64_t sdr1, uint64_t vsid_field, uint64_t ea, int page_shift);

// Searches the primary, then the secondary group for the PTE of the EA's
// page; 1 found (PTE and the real address of its upper doubleword out), 0
// not. The flags are translation flags: without side effects the groups
// are read with raise 0.
int Page_Table_Search(IOPDesc* record, uint64_t vsid_field, uint64_t ea, int page_shift, int kind,
                      uint32_t flags, PTE* pte, uint64_t* pte_address);
// Slot 0..7 of the first matching entry of the group; -1 none matches; -2
// a read of the group failed.
int Search_PTE_Group(IOPDesc* record, uint64_t group_address, uint64_t compare_value, uint64_t ea_page,
                     int kind, int raise, uint64_t ea, PTE* pte, uint64_t* pte_address);
// 1 when (upper AND mask) equals the compare value.
int PTE_Compare(IOPDesc* record, const PTE* pte, uint64_t compare_value, uint64_t compare_mask);
// Reads n doublewords of guest memory at the real address into the buffer
// (host order); 0, or the status of the read that failed.
int PTE_Read_Doublewords(IOPDesc* record, uint64_t address, uint64_t* buffer, int count, int raise,
                         uint64_t faulting_ea);
// Writes the lower doubleword of the PTE whose lower doubleword is at the
// real address; the write's status.
int PTE_Write_Lower(IOPDesc* record, uint64_t address, uint64_t value, int raise, uint64_t ea);
// Sets R (and C) in the PTE at pte_address (0: none, nothing done). The
// copy, when given, is updated; guest memory is written only when the lower
// doubleword changes. 0, or the status of a failed read or the write.
int set_ref_change_bits(IOPDesc* record, uint64_t pte_address, PTE* copy, int r, int c, uint64_t ea);

// Page shift of a large page of an SLB entry (12 when not large).
int SLB_Large_Page_Shift(IOPDesc* record, int large, int lp);
// Page shift of a large page of a PTE with the LP index.
int PTE_Large_Page_Shift(IOPDesc* record, int lp);
// The actual page shift of a translation; 0, or 1 (fatal error) when the
// SLB's large-page size and the PTE's disagree.
int Compute_actual_page_size(IOPDesc* record, MemAccess* access, const SLB_Entry* slb, const PTE* pte,
                             int segment_page_shift, int* page_shift);
// Consecutive one bits from bit 0.
int count_trailing_ones(uint64_t value);
// Fires the associative trigger of the name when one is set.
void Fire_Named_Trigger(const char* name, const char* format, ...) __attribute__((format(printf, 2, 3)));
