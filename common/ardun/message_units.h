// The companion chip's two message units: the MSI controller, which collects
// message-signalled interrupts written by devices, and the mailbox, which
// collects messages written by other bus masters. A write into a unit's 4 KiB
// window on PLB5 stores a 16-bit message in a ring of 16-byte slots, a read
// takes the next one out. Seven control registers, reached by number through
// the register interface, enable the unit, place and size its ring and choose
// whether it stops when the ring fills. Nothing maps the register interface
// and no interrupt is raised: the interrupt enables and the message address
// are stored only.
#pragma once

#include <cstdint>
#include <cstdio>

struct ConfigObject;
struct GLOBAL_CONFIG;
struct MemMapAccess;
struct MMAPIentry_s;

constexpr uint32_t MSGUNIT_READ = 1;
constexpr uint32_t MSGUNIT_WRITE = 2;

// One entry of a unit's register list.
struct MsgUnit_Reg {
  uint32_t number;
  uint32_t length;
  uint32_t access;  // MSGUNIT_READ and/or MSGUNIT_WRITE
  const char* name;
  uint32_t id;      // 0 CR, 1 MAH, 2 MAL, 3 BAH, 4 BAL, 5 RO, 6 WO
};
constexpr int MSGUNIT_REGS = 7;

constexpr uint32_t MSGUNIT_CR_ENABLE = 1u << 31;
constexpr uint32_t MSGUNIT_CR_FULL_INT = 1u << 30;
constexpr uint32_t MSGUNIT_CR_DIRECT_INT = 1u << 29;
constexpr uint32_t MSGUNIT_CR_INDIRECT_INT = 1u << 28;
constexpr uint32_t MSGUNIT_CR_STOP_ON_FULL = 1u << 27;
constexpr int MSGUNIT_CR_SIZE_SHIFT = 22;  // two bits: 32 KiB << code

// RO and WO keep the slot's byte offset from bit 14 up.
constexpr int MSGUNIT_OFFSET_SHIFT = 14;

// Unit states.
constexpr uint32_t MSGUNIT_DISABLED = 0;
constexpr uint32_t MSGUNIT_ENABLED = 1;
constexpr uint32_t MSGUNIT_ENABLED_STOP = 2;  // enabled, stops when the ring fills

// The bytes of a unit's ring, made at its first message and freed with it.
constexpr uint32_t MSGUNIT_RING_BYTES = 0xA00000;

// Event types.
constexpr uint32_t MSGUNIT_EVENT_MESSAGE = 0;
constexpr uint32_t MSGUNIT_EVENT_REGISTER = 1;

// Tracking tag "MSIC_s", zeroed.
struct MSIC_s {
  uint64_t start;
  uint64_t end;
  const MsgUnit_Reg* list;
  uint32_t CR;
  uint32_t MAH;
  uint32_t MAL;
  uint32_t BAH;
  uint32_t BAL;
  uint32_t RO;
  uint32_t WO;
  uint32_t state;
  uint8_t* ring;  // MSGUNIT_RING_BYTES, none before the first message
};

// Tracking tag "MBOX_s", zeroed; the same layout.
struct MBOX_s : MSIC_s {};

// Tracking tags "msic_event_d" and "mbox_event_d", zeroed.
struct msic_event_d {
  uint32_t type;
  uint32_t number;
  uint32_t value;
};
struct mbox_event_d : msic_event_d {};

// The windows ("msi", "mailbox"): init, quit, window read and write.
extern MMAPIentry_s ARDUN_msi_MMAPI;
extern MMAPIentry_s ARDUN_mailbox_MMAPI;

// The register lists, by id.
const MsgUnit_Reg* MSIC_RegisterList();
const MsgUnit_Reg* MBOX_RegisterList();

// The bit specification of the self-test steps: comma-separated "bit:value"
// pairs ORed together.
uint32_t MSIC_ParseBitSpec(const char* text);

void* msi_INIT_MMAPI_FUNCTION(const char* name, ConfigObject* config, GLOBAL_CONFIG* global, uint64_t start,
                              uint64_t end);
void msi_QUIT_MMAPI_FUNCTION(void* unit);
int MSIC_Window_Read(MemMapAccess* request, void* unit, uint64_t address, uint64_t* value, int length, int timed);
int MSIC_Window_Write(MemMapAccess* request, void* unit, uint64_t address, uint64_t value, int length, int timed);
int MSIC_PushMessage(MSIC_s* unit, uint64_t value);
int MSIC_PopMessage(MSIC_s* unit, uint64_t* value);
int msi_WRITE_MMAPI_FUNCTION(MemMapAccess* request, void* unit, uint64_t number, uint64_t value, int size);
int msi_READ_MMAPI_FUNCTION(MemMapAccess* request, void* unit, uint64_t number, uint64_t* value, int size);
int MSIC_Read_MMIO_Reg(MemMapAccess* request, MSIC_s* unit, uint64_t number, uint64_t* value);
int MSIC_RegisterWrite(MSIC_s* unit, const MsgUnit_Reg* list, uint32_t number, uint64_t value, int size,
                       MemMapAccess* requester, uint64_t* old);
int MSIC_ProcessEvent(MSIC_s* unit, msic_event_d* event, const MsgUnit_Reg* list, MemMapAccess* flags,
                      uint64_t* old);
void MSIC_Reset(MSIC_s* unit);
void MSIC_PrintRegs(MSIC_s* unit);

void* mbox_INIT_MMAPI_FUNCTION(const char* name, ConfigObject* config, GLOBAL_CONFIG* global, uint64_t start,
                               uint64_t end);
void mbox_QUIT_MMAPI_FUNCTION(void* unit);
int MBOX_Window_Read(MemMapAccess* request, void* unit, uint64_t address, uint64_t* value, int length, int timed);
int MBOX_Window_Write(MemMapAccess* request, void* unit, uint64_t address, uint64_t value, int length, int timed);
int MBOX_PushMessage(MBOX_s* unit, uint64_t value);
int MBOX_PopMessage(MBOX_s* unit, uint64_t* value);
int mbox_WRITE_MMAPI_FUNCTION(MemMapAccess* request, void* unit, uint64_t number, uint64_t value, int size);
int mbox_READ_MMAPI_FUNCTION(MemMapAccess* request, void* unit, uint64_t number, uint64_t* value, int size);
int MBOX_Read_MMIO_Reg(MemMapAccess* request, MBOX_s* unit, uint64_t number, uint64_t* value);
int MBOX_RegisterWrite(MBOX_s* unit, const MsgUnit_Reg* list, uint32_t number, uint64_t value, int size,
                       MemMapAccess* requester, uint64_t* old);
int MBOX_ProcessEvent(MBOX_s* unit, mbox_event_d* event, const MsgUnit_Reg* list, MemMapAccess* flags,
                      uint64_t* old);
void MBOX_Reset(MBOX_s* unit);
void MBOX_PrintRegs(MBOX_s* unit);

// One step of a self-test case (tracking tag "mbox_test_op_t", 64 bytes).
// Kind 0 sets register `number` (7: pushes a message) to `value`, or, when
// its low 32 bits are all ones, to `spec` parsed, `count` times; kind 1
// checks the ring's first message against `spec` `count` times; kind 3 ends
// the case; other kinds are skipped.
struct mbox_test_op_t {
  int32_t kind;
  uint32_t number;
  uint64_t value;
  uint32_t count;
  uint32_t reserved;
  uint64_t address;
  char spec[32];
};
static_assert(sizeof(mbox_test_op_t) == 64);

// Declared step counts above this are refused.
constexpr int MBOX_MAX_STEPS = 65536;

struct MBOX_TestCase {
  int steps;
  mbox_test_op_t* op;  // `steps` entries
  int refused;         // the declared count was out of range; the case does not run
};

// A kind-0 step on a unit of either kind; 0 when a write of it failed.
int MSIC_TestSetRegister(MSIC_s* unit, const mbox_test_op_t* step);
int MBOX_TestSetRegister(MBOX_s* unit, const mbox_test_op_t* step);
// The self-tests print what they check and give 1 when every case passed.
// The MSI controller's cases are built in; the mailbox's are read from the
// file MBOX_TestFilePath names.
int MSIC_RunSelfTest();
int MBOX_RunSelfTest();
int MBOX_RunSelfTestFile(const char* path);
// The mailbox test file: $PELL_MBOX_TESTS; none when it is not set.
const char* MBOX_TestFilePath();
// Reads the next case from the file into `test` (its steps newly made; the
// caller frees them); 0 at the end of the file.
int MBOX_ReadTestCase(MBOX_TestCase* test, std::FILE* file);

// Fills the companion chip's slot of the runtime services' hooks.
void MessageUnits_FillHooks();
