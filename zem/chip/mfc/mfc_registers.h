// The register images an SPE's MFC keeps for its memory-mapped areas: the
// privileged words, the interrupt classes, the SLB and the channel-restore
// state. Plain data; zem/chip/mfc/mfc.h has the operations on them.
#pragma once

#include <cstdint>

constexpr int MFC_SLB_ENTRIES = 8;
constexpr int MFC_INT_CLASSES = 3;

// MFC_SR1 bits.
constexpr uint64_t MFC_SR1_LS_ACCESS = 0x1;
constexpr uint64_t MFC_SR1_TLBIE = 0x2;
constexpr uint64_t MFC_SR1_RELOCATE = 0x10;
constexpr uint64_t MFC_SR1_RUN_CONTROL = 0x20;

// One entry of the MFC's segment lookaside buffer.
struct MFC_SlbEntry {
  uint64_t esid;   // ESID word with the valid bit as written
  uint64_t vsid;   // VSID word with its flag bits as written
  uint32_t valid;
};

struct MFC_Registers {
  uint64_t sr1;
  uint64_t lpid;
  uint64_t spu_idr;
  uint64_t mfc_vr;
  uint64_t spu_vr;
  uint64_t int_mask[MFC_INT_CLASSES];
  uint64_t int_stat[MFC_INT_CLASSES];
  uint32_t int_delivered[MFC_INT_CLASSES];  // 1 once the class is queued at the interrupt controller
  uint32_t int_attempts[MFC_INT_CLASSES];
  uint64_t mbox_intr_pending;  // bit value 1: the mailbox interrupt waits for its read
  uint64_t int_route;
  uint64_t int_source;
  uint64_t ra_group_id;
  uint64_t ra_enable;
  uint64_t fir;
  uint64_t fir_err;
  uint64_t fir_chkstp_enbl;
  uint64_t sdr;
  uint64_t tlb_index_hint;
  uint64_t tlb_index;
  uint64_t tlb_vpn;
  uint64_t tlb_rpn;
  uint64_t accr;
  uint64_t dsisr;
  uint64_t dar;
  uint64_t tlb_rmt_data;
  uint64_t dsipr;
  uint64_t lsacr;
  uint64_t lscrr;
  uint64_t tclass_id;
  uint64_t rmab;
  uint64_t cer;
  uint64_t cntl;          // MFC_CNTL image
  uint64_t key_protection;
  MFC_SlbEntry slb[MFC_SLB_ENTRIES];
  uint32_t slb_index;     // 3 bits
  uint64_t priv_cntl;     // SPU_PrivCntl
  uint64_t chnl_index;    // SPU_ChnlIndex image
  uint32_t chnl_data_seq; // successive SPU_ChnlData accesses walk the inbound mailbox
  uint32_t spu_cfg;       // 2 bits: OR mode of signal notification 1 and 2
  uint32_t event_mask;    // the SPU's event mask
  uint32_t machine_status;
  uint32_t channel_image[32];  // the MFC's copies of the channels it keeps
  uint64_t save_word_image;    // a queue restore word written 4 bytes at a time
};
