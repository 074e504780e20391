// TEMPORARY: declarations of neighbour entry points whose headers are not in
// the tree yet. The lead replaces this include with the owners' headers.
#pragma once

// Companion chip: the mailbox self-test.
int MBOX_RunSelfTest();
