// The upper half of the storage-access layer: accesses by effective
// address. An access is translated, split byte by byte when it crosses a
// page (every byte beyond the first page translated on its own), checked
// against the storage-attribute and reservation rules that belong to the
// access itself, carried out by the real-address routines and recorded in
// the event stream. Beside the register paths: byte-block and string copies
// between host buffers and guest effective addresses for the guest
// services, loaders and system-call emulation.
#pragma once

#include <cstdint>

struct IOPDesc;
struct MemAccess;

// Statuses beyond those of translation and the real-address layer.
enum : int {
  EA_STATUS_DEFERRED = 6,  // the cycle-level core performs the access later
};

// Reads access->length bytes into buffer (big-endian bytes). raise: take
// exceptions and write events. 0 read; 1 exception taken or translation
// failed; 5 passed on from translation; 6 deferred; other values from the
// real-address read.
int EA_Read_Memory(IOPDesc* record, MemAccess* access, uint8_t* buffer, int raise);
// EA_Read_Memory on the record's data access; on 0 *value holds the bytes as
// a big-endian number of the access length; writes Memory_Read when raise.
int EA_Read_Memory_Emit(IOPDesc* record, uint64_t* value, int raise);
// Writes the low data.length bytes of value at the record's data access,
// which the caller has translated (its status passed in).
int EA_Write_Memory_Reg(IOPDesc* record, uint64_t value, int raise, int translation_status);

// Byte-wise accesses across a page of an access whose translation returned
// status 2 (the callers set and clear the split flag).
int EA_Read_Across_Page(IOPDesc* record, MemAccess* access, uint8_t* buffer, int raise);
int EA_Write_Across_Page(IOPDesc* record, MemAccess* access, const uint8_t* bytes, int raise);

// The reservation attribute rule of a larx or stcx access translated with
// status 0: write-through or cache-inhibited storage takes an interrupt.
// 1 when an interrupt was scheduled (the access is not performed).
int EA_Reservation_Attribute_Rule(IOPDesc* record, MemAccess* access);

// Block copies between a host buffer and guest effective addresses, byte by
// byte, translating once per page. 1 done, 0 a translation (or a read or
// write) failed; bytes of earlier pages stay transferred.
// Without exceptions (raise 0, and the _NoException forms whatever raise
// says), a page whose real bytes no memory-map element holds fails the copy
// as an untranslatable page does, with no machine check. A caller that must
// not write a block in part asks EA_Probe_Block_NoException first.
int EA_Read_Memory_Block(IOPDesc* record, uint64_t ea, uint8_t* buffer, uint32_t length, int raise);
int EA_Read_Memory_Block_NoException(IOPDesc* record, uint64_t ea, uint8_t* buffer, uint32_t length, int raise);
int EA_Write_Memory_Block(IOPDesc* record, uint64_t ea, const uint8_t* buffer, uint32_t length, int raise);
int EA_Write_Memory_Block_NoException(IOPDesc* record, uint64_t ea, const uint8_t* buffer, uint32_t length,
                                      int raise);
// Copies a NUL-terminated guest string into buffer (at most size - 1
// characters, always terminated). 1 done (also for a null EA or size 0,
// which copy nothing); 0 a translation failed or a byte lies where no
// memory-map element holds it (no machine check).
int EA_Read_String(IOPDesc* record, uint64_t ea, char* buffer, int size);

// Statuses of EA_Probe_Block_NoException.
enum : int {
  EA_PROBE_OK = 0,            // every byte translates to memory a map element holds
  EA_PROBE_UNTRANSLATED = 1,  // a page does not translate
  EA_PROBE_NOT_HELD = 2,      // a byte translates to a real address no element holds
};
// Whether the `length` bytes at ea could be read (is_store 0) or written
// (1): each page translated without exceptions and without side effects,
// and each real byte held by an element of the thread's memory map.
// Nothing is read or written. A length of 0 is EA_PROBE_OK.
int EA_Probe_Block_NoException(IOPDesc* record, uint64_t ea, uint64_t length, int is_store);

// Translates an access for the storage layer: flags 0 with exceptions;
// without, the record's pending exceptions are discarded afterwards (with a
// level-2 warning naming the flags when one was pending).
int EA_Translate(IOPDesc* record, MemAccess* access, int flags);
