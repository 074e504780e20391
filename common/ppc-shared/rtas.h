// Run-time abstraction services. The client interface's call-method
// "instantiate-rtas" puts the rtascall instruction and a blr at the base the
// guest chose; the guest then branches there with GPR3 holding the address
// of an argument buffer (token, nargs, nret, the arguments, then the return
// words, 32-bit big-endian words each). RTAS_Dispatch serves the token.
#pragma once

struct IOPDesc;

constexpr int RTAS_FIRST_TOKEN = 1000;
constexpr int RTAS_LAST_TOKEN = 1054;
// The most argument or return words one call may name.
constexpr int RTAS_MAX_WORDS = 1024;

// The work of rtascall (its semantic routine hands over through the
// processor's guest hooks): 1 completed, 0 raised an interrupt.
int RTAS_Call(IOPDesc* record);
int RTAS_Dispatch(IOPDesc* record);
// The service's name, or "Name for %d not found".
const char* RTAS_TokenToName(int token);
// The token of the first service whose name begins with the text, any case; -1.
int RTAS_NameToToken(const char* name);
