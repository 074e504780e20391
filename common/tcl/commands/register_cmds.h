// Register and processor-state commands: the text forms of vector values
// and the SPR name aliases, shared by the display and set handlers.
#pragma once

#include <cstddef>
#include <cstdint>

struct Reg128;

// The 16 bytes of a vector register, byte 0 the most significant.
void VMX_RegToBytes(const Reg128* reg, uint8_t bytes[16]);
void VMX_BytesToReg(const uint8_t bytes[16], Reg128* reg);

// 1 for the element sizes of the vector commands (1, 2, 4, 8, 16 bytes).
int VMX_ValidElementSize(uint64_t size);
// The bytes in elements of `size` bytes from byte 0 on, each "0x" and two
// upper-case hexadecimal digits per byte, separated by ", ". Returns 0 (and
// writes nothing) for another size; the buffer needs 16 * 2 + 16 * 4 bytes.
int VMX_FormatValue(const uint8_t bytes[16], int size, char* out, size_t out_size);
// A 128-bit value: an optional "0x"/"0X", then hexadecimal digits only,
// filling the bytes from the right (a leftover digit at the front is a
// byte of its own; missing bytes are 0; nothing at all is 0). Returns 0 for
// any other character, and for more than 32 digits, which do not fit.
int VMX_ParseValue(const char* text, uint8_t bytes[16]);
// Replaces element `index` of `size` bytes, counted from the least
// significant end, with the low bytes of value. Returns 0 and changes
// nothing when the index is beyond the elements of that size (sizes 1 to 8).
int VMX_SetElement(uint8_t bytes[16], int size, uint64_t index, uint64_t value);

// The SPR name the commands look up for a typed name: "dma_u" becomes
// "dmau", "dma_l" becomes "dmal" and "hid_g" becomes "HID2" (any case);
// other names are kept.
const char* SPR_Alias(const char* name);
