// The SPU simulator's host producer/consumer socket connections. They act
// on one current connection pair, which the caller installs before a call
// and saves after it.
#pragma once

#include <cstdint>

int openConnection(const char* name, int number);
int closeConnection(const char* name, int number);
int selectConnection(const char* name, int number);
// The bytes moved (0 when none could be), or -1 on a failure and when no
// connection of the kind is current.
int sendData(const uint8_t* buffer, int length);
int receiveData(uint8_t* buffer, int length);
// A zero-timeout look at the current connection of a type; nothing uses
// the answer.
int selectData(int type);
// Whole-block transfers: 100 ms between attempts.
int sendDataBlock(const uint8_t* buffer, int length);
int receiveDataBlock(uint8_t* buffer, int length);
void Connection_SetCurrent(uint64_t producer, uint64_t consumer);
void Connection_GetCurrent(uint64_t* producer, uint64_t* consumer);
