// Vorbel instruction traces: one variable-length record per executed
// instruction, holding the word and only the fields that instruction needs.
// The library keeps up to 256 open files, addressed by a descriptor, reads
// and writes their records, and rebuilds every instruction's address from
// the branch nodes the file gives.
//
// File format, all numbers big-endian: a record starts with the instruction
// word (4 bytes), the control word (2) and, when the control word's
// extended-control bit is set, the secondary word (2). The fields those
// words' bits name follow in the order of the VORBEL_CTL_* masks below, then
// the register block, then the secondary fields in the order of the
// VORBEL_SEC_* masks.
//
// A register block starts with one count byte per group, then each group's
// entries (number, value). Traces of versions up to 0x0401FFFF have six
// count bytes: those of groups 0, 1, 3, 4, 5 and 7, in that order; groups 2
// and 6 are absent. Later versions have all eight.
#pragma once

#include <cstdint>

// Control word bits (bit 0 is the most significant bit of the word).
enum : uint16_t {
  VORBEL_CTL_BRANCH_NOT_TAKEN = 0x8000,
  VORBEL_CTL_NODE = 0x4000,
  VORBEL_CTL_TERMINATION = 0x2000,
  VORBEL_CTL_PROCESSOR = 0x1000,
  VORBEL_CTL_DATA_ADDRESS = 0x0800,
  VORBEL_CTL_DATA_VSID = 0x0400,
  VORBEL_CTL_DATA_RPN = 0x0200,
  VORBEL_CTL_LENGTH = 0x0100,
  VORBEL_CTL_DATA = 0x0080,
  VORBEL_CTL_INSTRUCTION_ADDRESS = 0x0040,
  VORBEL_CTL_INSTRUCTION_VSID = 0x0020,
  VORBEL_CTL_INSTRUCTION_RPN = 0x0010,
  VORBEL_CTL_REGISTER_STATE = 0x0008,
  VORBEL_CTL_BIT_13 = 0x0004,  // carried through unchanged
  VORBEL_CTL_RESERVED_14 = 0x0002,
  VORBEL_CTL_EXTENDED_CONTROL = 0x0001,
};

// Secondary word bits.
enum : uint16_t {
  VORBEL_SEC_VALUE0 = 0x8000,
  VORBEL_SEC_VALUE1 = 0x4000,
  VORBEL_SEC_BYTE2 = 0x2000,
  VORBEL_SEC_BYTE3 = 0x1000,
  VORBEL_SEC_BYTE4 = 0x0800,
  VORBEL_SEC_LENGTH_BIT_8 = 0x0400,
  VORBEL_SEC_INSTRUCTION_PAGE_SHIFT = 0x0200,
  VORBEL_SEC_DATA_PAGE_SHIFT = 0x0100,
  VORBEL_SEC_RESERVED_8_13 = 0x00FC,
  VORBEL_SEC_HEADER = 0x0002,
  VORBEL_SEC_SECONDARY_EXTENDER = 0x0001,
};

// Header flags: which header fields follow the flags word.
enum : uint16_t {
  VORBEL_HDR_MAGIC = 0x8000,
  VORBEL_HDR_VERSION = 0x4000,
  VORBEL_HDR_START_ADDRESS = 0x2000,
  VORBEL_HDR_START_VSID = 0x1000,
  VORBEL_HDR_START_RPN = 0x0800,
  VORBEL_HDR_VALUE5 = 0x0400,
  VORBEL_HDR_VALUE6 = 0x0200,
  VORBEL_HDR_COMMENT = 0x0002,
  VORBEL_HDR_APP_DATA = 0x0001,
};

// The version every written header carries, and the last version whose
// register blocks have six count bytes (groups 2 and 6 absent).
constexpr uint32_t VORBEL_WRITTEN_VERSION = 0x04030000;
constexpr uint32_t VORBEL_LAST_SIX_COUNT_VERSION = 0x0401FFFF;

constexpr int VORBEL_MAX_DESCRIPTORS = 256;
constexpr int VORBEL_NODES = 64;
constexpr int VORBEL_DATA_BUFFER = 256;
constexpr int VORBEL_REGISTER_GROUPS = 8;

// Branch kinds address tracking gives a record.
enum VorbelBranchKind : uint32_t {
  VORBEL_BRANCH_NONE = 0,
  VORBEL_BRANCH_CONDITIONAL = 1,
  VORBEL_BRANCH_UNCONDITIONAL = 2,
  VORBEL_BRANCH_OTHER_NODE = 3,
};

struct VorbelHeader {
  uint16_t flags;
  uint32_t magic_number;
  uint32_t version_number;
  uint64_t start_instruction_address;
  uint64_t start_instruction_vsid;  // 56 bits
  uint32_t start_instruction_rpn;
  uint64_t value5;
  uint64_t value6;
  uint16_t comment_length;
  char* comment;
  uint32_t app_data_length;
  uint8_t* app_data;
};

// A register of groups 0, 1, 3, 4, 5 and 7 (8-byte value) and of groups 2
// and 6 (16 raw bytes).
struct VorbelReg64 {
  uint16_t number;
  uint64_t value;
};
struct VorbelReg128 {
  uint16_t number;
  uint8_t value[16];
};

// The shape of one register group in a record's register block.
struct VorbelRegisterGroupShape {
  uint8_t number_bytes;
  uint8_t value_bytes;
  uint8_t capacity;
};
// Groups 0-3 and 4-7 have the same shapes.
extern const VorbelRegisterGroupShape VORBEL_GROUP_SHAPES[VORBEL_REGISTER_GROUPS];

struct VorbelRecord {
  uint32_t instruction;
  uint16_t control;
  uint16_t secondary;
  // Reconstructed by address tracking.
  uint64_t instruction_address;
  uint64_t instruction_vsid;  // 56 bits
  uint32_t instruction_rpn;
  uint32_t is_speculative;
  uint8_t address_valid;
  uint8_t vsid_valid;
  uint8_t rpn_valid;
  uint32_t branch_kind;  // VorbelBranchKind
  uint8_t node;
  uint8_t termination_node;
  uint8_t termination_code;
  uint8_t processor;
  uint64_t data_address;
  uint64_t data_vsid;  // 56 bits
  uint32_t data_rpn;
  uint32_t value0;
  uint16_t data_length;
  const uint8_t* data;
  // As read from the record.
  uint64_t given_instruction_address;
  uint64_t given_instruction_vsid;  // 56 bits
  uint32_t given_instruction_rpn;
  uint32_t value1;
  uint8_t byte2;
  uint8_t byte3;
  uint8_t byte4;
  uint8_t instruction_page_shift;
  uint8_t data_page_shift;
  VorbelHeader* header;  // set for a header record
  uint8_t register_count[VORBEL_REGISTER_GROUPS];
  VorbelReg64 group0[32];
  VorbelReg64 group1[3];
  VorbelReg128 group2[3];
  VorbelReg64 group3[4];
  VorbelReg64 group4[32];
  VorbelReg64 group5[3];
  VorbelReg128 group6[3];
  VorbelReg64 group7[4];
  uint64_t file_offset;
};

// Opens `name` on descriptor `descr` (< 256): mode 1 for reading, any other
// mode for writing; "-" is standard input (mode 1) or output (mode 2), a
// ".gz" suffix goes through zlib, ".bz2" is decompressed by bzip2 into a
// private temporary file for reading. 0 when open; -1 (with an "ERROR: could
// not open file" line on standard error) when not.
int VORBEL_Open(const char* name, int mode, int descr);
// Opens on the next free descriptor; the descriptor, or -1.
int VORBEL_OpenNext(const char* name, int mode);
// 0 when a record (ordinary or header) was read, 1 at the end of the file or
// when a record is cut short, -1 when a record is malformed.
int VORBEL_FnextRecord(int descr, VorbelRecord* rec);
// 0 when written, -1 when a write failed.
int VORBEL_FwriteRecord(int descr, VorbelRecord* rec);
int VORBEL_WriteRecord(VorbelRecord* rec);
int VORBEL_FwriteHeader(int descr, const VorbelHeader* header);
int VORBEL_WriteHeader(const VorbelHeader* header);
int VORBEL_Fclose(int descr);
int VORBEL_Close(int descr);
// {record count, byte count}.
void VORBEL_Fcounts(int descr, uint32_t counts[2]);
// Descriptor 0's current instruction address.
void VORBEL_SetStartAddress(uint64_t address);
// 0 with the digit's value for 0-9, A-F, a-f; 1 for any other character.
int VORBEL_HexDigit(char c, int* value);
// A write of the descriptor failed: its first failure is reported on
// standard error with the file's name and the system's error text.
void VORBEL_WriteFailed(int descr, const char* source_file, int line);

// The header, comment and application data of the most recent header read.
VorbelHeader* VORBEL_LibraryHeader();
// True while the descriptor has an open stream.
bool VORBEL_IsOpen(int descr);
