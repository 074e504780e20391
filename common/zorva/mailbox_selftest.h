// Entry point of the companion chip's mailbox self-test, declared here until
// the board-device folder that owns it is built.
#pragma once

// Companion chip: the mailbox self-test.
int MBOX_RunSelfTest();
