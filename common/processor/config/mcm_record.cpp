/*
 * Holds the IDE disk names, whose order fixes each name's index.
 */
#include "common/processor/config/mcm_record.h"

const char* const MCM_IDE_DiskNames[MCM_IDE_DISKS] = {
    "ide/primary/master",
    "ide/primary/slave",
    "ide/secondary/master",
    "ide/secondary/slave",
};
