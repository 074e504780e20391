// The accessor sets of the SPR table's rows: mfspr read, mtspr write and the
// raw get and set of the commands. Internal to common/processor.
#pragma once

#include "common/processor/core/registers/spr.h"

struct SPR_Accessors {
  SPR_Read_Fn read;
  SPR_Write_Fn write;
  SPR_Get_Fn get;
  SPR_Set_Fn set;
};

// Register access (spr_accessors.cpp).
extern const SPR_Accessors SPR_Acc_XER, SPR_Acc_LR, SPR_Acc_CTR, SPR_Acc_VRSAVE, SPR_Acc_SPRG3_ro, SPR_Acc_PVR,
    SPR_Acc_PID, SPR_Acc_PIR, SPR_Acc_SRR0, SPR_Acc_SRR1, SPR_Acc_SPRG0, SPR_Acc_SPRG1, SPR_Acc_SPRG2,
    SPR_Acc_SPRG3, SPR_Acc_DSISR, SPR_Acc_DAR, SPR_Acc_SDR1, SPR_Acc_ASR, SPR_Acc_HID0, SPR_Acc_HID1,
    SPR_Acc_HID4, SPR_Acc_HID5, SPR_Acc_HID6, SPR_Acc_HID7, SPR_Acc_TB, SPR_Acc_TBU_ro, SPR_Acc_TBL,
    SPR_Acc_TBU, SPR_Acc_DEC, SPR_Acc_HSPRG0, SPR_Acc_HSPRG1, SPR_Acc_HDEC, SPR_Acc_HSRR0, SPR_Acc_HSRR1,
    SPR_Acc_HIOR, SPR_Acc_RMOR, SPR_Acc_HRMOR, SPR_Acc_LPCR, SPR_Acc_LPIDR, SPR_Acc_TLB_index_hint,
    SPR_Acc_TLB_index, SPR_Acc_TLB_vpn, SPR_Acc_TLB_rpn, SPR_Acc_TLB_RMT, SPR_Acc_IABR, SPR_Acc_DABR,
    SPR_Acc_DABRX, SPR_Acc_TDABRX, SPR_Acc_TIABR, SPR_Acc_TDABR, SPR_Acc_ACCR, SPR_Acc_DRSR0, SPR_Acc_DRMR0,
    SPR_Acc_DCIDR0, SPR_Acc_DRSR1, SPR_Acc_DRMR1, SPR_Acc_DCIDR1, SPR_Acc_ICIDR0, SPR_Acc_IRSR0,
    SPR_Acc_IRMR0, SPR_Acc_IRSR1, SPR_Acc_IRMR1, SPR_Acc_ICIDR1, SPR_Acc_PURR, SPR_Acc_TRACE, SPR_Acc_BPVR,
    SPR_Acc_IAR;

// Thread-control registers (special_case_thread_regs.cpp).
extern const SPR_Accessors SPR_Acc_CTRL_ro, SPR_Acc_CTRL, SPR_Acc_TSRL, SPR_Acc_TSRR_ro, SPR_Acc_TSCR, SPR_Acc_TST;

// Fires read triggers (noted on a replayed record) / write triggers.
void Regs_Fire_Read(IOPDesc* record, Reg_Trigger_Desc* trigger, uint64_t value);
