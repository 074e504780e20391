// The SPU simulator's host producer/consumer socket connections. They act
// on one current connection pair, which the caller installs before a call
// and saves after it.
#pragma once

#include <cstdint>

int openConnection(const char* name, int number);
int closeConnection(const char* name, int number);
int selectConnection(const char* name, int number);
int sendData(const uint8_t* buffer, int length);
int receiveData(uint8_t* buffer, int length);
void Connection_SetCurrent(uint64_t producer, uint64_t consumer);
void Connection_GetCurrent(uint64_t* producer, uint64_t* consumer);
