// TEMPORARY least stand-in of the SPU simulator's host socket connections
// until it is built: no connection opens and nothing moves.
#include "zem/apu/apusim/spu_connections.h"

int openConnection(const char*, int) { return -1; }
int closeConnection(const char*, int) { return -1; }
int selectConnection(const char*, int) { return -1; }
int sendData(const uint8_t*, int) { return -1; }
int receiveData(uint8_t*, int) { return -1; }
void Connection_SetCurrent(uint64_t, uint64_t) {}
void Connection_GetCurrent(uint64_t*, uint64_t*) {}
