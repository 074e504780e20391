// Least stand-in for the companion chip's mailbox self-test until the
// board-device module is built: there is no mailbox to test yet.
#include "common/zorva/mailbox_selftest.h"

int MBOX_RunSelfTest() { return 0; }
