// The console port multiplexer's transfers of the call-through: code 61
// receives bytes into guest memory, code 62 sends guest bytes.
#include <cstdint>
#include <vector>

#include "common/caches/cache_access.h"
#include "common/mmdevice/maps/memory_map.h"
#include "common/ppc-shared/callthrough_services.h"
#include "common/ppc-shared/fendrel_port.h"
#include "common/processor/core/storage/ea_access.h"
#include "common/processor/core/decode/iopdesc.h"
#include "common/processor/core/processor.h"
#include "common/processor/core/translation/translate.h"
#include "common/utils/debug_flags.h"
#include "common/utils/sim_error.h"

namespace {

using ull = unsigned long long;

// The guest's length, as a transfer of at most 4096 bytes (the multiplexer
// moves no more in one call); a negative length moves nothing.
int TransferLength(uint64_t value, bool read) {
  const int64_t length = static_cast<int32_t>(value);
  if (length <= 0) return 0;
  // A read keeps the length above 4096 so that the multiplexer can say it
  // cut it.
  if (length > FENDREL_MAX_TRANSFER) return read ? FENDREL_MAX_TRANSFER + 1 : FENDREL_MAX_TRANSFER;
  return static_cast<int>(length);
}

}  // namespace

void FendrelIPRead(IOPDesc* record) {
  const uint64_t ea = GET_GPR(record, 4);
  const int length = TransferLength(GET_GPR(record, 5), true);
  std::vector<char> buffer(static_cast<size_t>(length) + 1);
  const int got = Fendrel_Read(length, buffer.data());
  if (got > 0 &&
      !EA_Write_Memory_Block_NoException(record, ea, reinterpret_cast<const uint8_t*>(buffer.data()),
                                         static_cast<uint32_t>(got), 0)) {
    if (DebugFlag_IsOn(DEBUG_SIM_SUPPORT))
      DEBUG_MESSAGE("SIM_SUPPORT", nullptr, record->thread, "FendrelIPRead bad address: 0x%016llX", static_cast<ull>(ea));
    SET_GPR(record, 3, 0);
    return;
  }
  SET_GPR(record, 3, static_cast<uint64_t>(static_cast<int64_t>(got)));
}

void FendrelIPWrite(IOPDesc* record) {
  ThreadState* thread = record->thread;
  const uint64_t address = GET_GPR(record, 4);
  const int length = TransferLength(GET_GPR(record, 5), false);
  const uint64_t kind = GET_GPR(record, 6);
  std::vector<char> buffer(static_cast<size_t>(length) + 1);
  if (kind == 1) {
    if (length && !EA_Read_Memory_Block_NoException(record, address, reinterpret_cast<uint8_t*>(buffer.data()),
                                                    static_cast<uint32_t>(length), 0)) {
      FATAL_ERROR(__FILE__, __LINE__, "6: FendrelIPWrite bad address 0x%016llX (1)", static_cast<ull>(address));
      SET_GPR(record, 3, ~uint64_t{0});
      return;
    }
  } else {
    uint64_t real = address;
    bool held = Real_Mode_Translate(thread, record, &real) == 0;
    // Every byte must be memory: a failed byte would be sent as 0.
    for (int i = 0; held && i < length; i += 4096 - static_cast<int>((real + i) & 4095))
      held = MemMap_Resolve(thread->memory_client, real + static_cast<uint64_t>(i)) != nullptr;
    if (held && length) held = MemMap_Resolve(thread->memory_client, real + static_cast<uint64_t>(length) - 1) != nullptr;
    if (!held) {
      FATAL_ERROR(__FILE__, __LINE__, "7: FendrelIPWrite bad address 0x%016llX (2)", static_cast<ull>(address));
      SET_GPR(record, 3, ~uint64_t{0});
      return;
    }
    Cache_dcbf_range(thread->machine, real, static_cast<uint64_t>(length));
    PA_copy_buffer_directly_from(thread->memory_client, real, buffer.data(), length, 0);
  }
  const int sent = Fendrel_Write(length, buffer.data());
  SET_GPR(record, 3, static_cast<uint64_t>(static_cast<int64_t>(sent)));
}
