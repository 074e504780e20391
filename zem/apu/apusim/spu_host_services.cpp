// The host services of `mtspr` with a non-zero RB field.
#include "zem/apu/apusim/spu_host_services.h"

#include <fcntl.h>
#include <sys/times.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <algorithm>
#include <set>
#include <string>

#include <tcl.h>

#include "common/common/runtime/sim_stop.h"
#include "common/machines/machine/generic_machine.h"
#include "common/processor/config/config_object.h"
#include "common/processor/core/emitter/emitter.h"
#include "common/tsim/src/tsim.h"
#include "common/tsim/src/tsim_gate.h"
#include "common/utils/cmdline_options.h"
#include "common/utils/debug_flags.h"
#include "common/utils/guest_endian.h"
#include "common/utils/sim_error.h"
#include "tools/emit_reader/emit_data.h"
#include "zem/apu/apusim/pviz.h"
#include "zem/apu/apusim/spu_connections.h"
#include "zem/apu/apusim/spu_host_hooks.h"
#include "zem/apu/apusim/spu_regs.h"
#include "zem/apu/apusim/spu_state.h"

namespace {

constexpr int kTagAnnotations = 90;
constexpr int kTagPerf = 94;
constexpr int kTagPipeUnit = 95;
// Tag-stack names and tags: 79 characters and a NUL.
constexpr int kTagText = 80;
constexpr const char* kTclEvalKey = "spu/host_tcl_eval";

// Descriptors code 1 opened; only these may be closed, and only these and
// the standard three are read, written or repositioned.
std::set<int>& OpenedFiles() {
  static std::set<int> files;
  return files;
}
bool Usable(int fd) { return (fd >= 0 && fd <= 2) || OpenedFiles().count(fd); }

clock_t g_time_mark = 0;

FILE* Out(const APU_t* apu) { return apu->out ? apu->out : stderr; }

uint32_t W(const APU_t* apu, uint32_t r, int k) { return spu::W(apu, r, k); }
void SetW0(APU_t* apu, uint32_t r, uint32_t v) { spu::SetW(apu, r, 0, v); }
void SetR3(APU_t* apu, uint32_t v) {
  for (int k = 0; k < 4; ++k) spu::SetW(apu, 3, k, v);
}
// The codes from 80 on take registers 3, 4 and 5 in their last word.
uint32_t R(const APU_t* apu, uint32_t r) { return spu::W(apu, r, 3); }

uint32_t Ls(const APU_t* apu, uint32_t address) { return address & apu->lslr & (SPU_LS_BYTES - 1); }

[[noreturn]] void Illegal(APU_t* apu, uint32_t code) {
  FILE* out = Out(apu);
  std::fprintf(out, "SYSCALL %d ... illegal system call\n", static_cast<int>(code));
  std::fprintf(out, "halted\n");
  std::fflush(out);
  Sim_Exit(1);
}

int OpenFile(const APU_t* apu, uint32_t path_at, uint32_t flags) {
  std::string path;
  if (!SPU_LsString(apu, path_at, &path)) return -1;
  const int allowed = O_ACCMODE | O_CREAT | O_TRUNC | O_APPEND | O_EXCL;
  const int fd = ::open(path.c_str(), (static_cast<int>(flags) & allowed) | O_CLOEXEC, 0644);
  if (fd >= 0) OpenedFiles().insert(fd);
  return fd;
}

int CloseFile(int fd) {
  if (!OpenedFiles().count(fd)) return -1;
  OpenedFiles().erase(fd);
  return ::close(fd);
}

int ReadFile(APU_t* apu, int fd, uint32_t at, uint32_t length) {
  if (!Usable(fd)) return -1;
  const uint32_t a = Ls(apu, at);
  return static_cast<int>(::read(fd, &apu->ls[a], SPU_LsSpan(a, length)));
}

int WriteFile(APU_t* apu, int fd, uint32_t at, uint32_t length) {
  if (!Usable(fd)) return -1;
  const uint32_t a = Ls(apu, at);
  if (fd == 1 || fd == 2) std::fflush(fd == 1 ? stdout : stderr);
  return static_cast<int>(::write(fd, &apu->ls[a], SPU_LsSpan(a, length)));
}

int SeekFile(int fd, uint32_t offset, uint32_t origin) {
  if (!Usable(fd)) return -1;
  return static_cast<int>(::lseek(fd, static_cast<off_t>(offset), static_cast<int>(origin)));
}

// Codes 9 and 10: one machine cycle of the SPU's job per attempt.
void WaitOneCycle(APU_t* apu) {
  if (tsim_globals.current_job) {
    GenericMachine* m = SPU_Machine(apu);
    const time_domain* d = m ? (m->selected_domain ? m->selected_domain : m->base_domain) : nullptr;
    const uint64_t period = d && d->scale ? d->scale : 1;
    current_delay_ticks(period);
  } else {
    ::usleep(1000);
  }
}

void Transfer(APU_t* apu, uint32_t rt, uint32_t sa, bool send) {
  const uint32_t total = W(apu, sa, 0);
  const uint32_t base = W(apu, rt, 0);
  Connection_SetCurrent(apu->conn_state[0], apu->conn_state[1]);
  apu->xfer_done = 0;
  while (apu->xfer_done < total) {
    const uint32_t a = Ls(apu, base + apu->xfer_done);
    const int length = static_cast<int>(SPU_LsSpan(a, total - apu->xfer_done));
    const int n = send ? sendData(&apu->ls[a], length) : receiveData(&apu->ls[a], length);
    if (n < 0) break;  // the connection's text is printed; the transfer ends
    apu->xfer_done += static_cast<uint32_t>(n);
    if (length == 0) break;  // the end of local store cut it
    if (apu->xfer_done < total) WaitOneCycle(apu);
  }
  apu->xfer_done = 0;
  Connection_GetCurrent(&apu->conn_state[0], &apu->conn_state[1]);
}

void Connection(APU_t* apu, uint32_t rt, uint32_t sa, int (*op)(const char*, int)) {
  std::string name;
  if (!SPU_LsString(apu, W(apu, rt, 0), &name)) {
    std::fprintf(stderr, "connection name without an end in local store\n");
    return;
  }
  Connection_SetCurrent(apu->conn_state[0], apu->conn_state[1]);
  op(name.c_str(), static_cast<int>(W(apu, sa, 0)));
  Connection_GetCurrent(&apu->conn_state[0], &apu->conn_state[1]);
}

void Put32(uint8_t* at, uint32_t v) { std::memcpy(at, &v, 4); }
void Put64(uint8_t* at, uint64_t v) { std::memcpy(at, &v, 8); }
void PutText(uint8_t* at, const char* text, size_t most) {
  const size_t n = std::min(std::strlen(text), most);
  std::memcpy(at, text, n);
  at[n] = 0;
}

void AnnotationRecord(const APU_t* apu, uint32_t first, uint32_t second, const char* name, const char* text) {
  if (!Emitter_Tag_Enabled(kTagAnnotations)) return;
  emit_data* record = SPU_EmitNextRecord();
  if (!record) return;
  SPU_EmitHeader(record, kTagAnnotations, apu);
  uint8_t* at = reinterpret_cast<uint8_t*>(record);
  Put32(at + 24, apu->index);
  Put32(at + 28, first);
  Put32(at + 32, second);
  PutText(at + 36, name, 19);
  PutText(at + 56, text, 59);
  Emitter_Publish(record);
}

void PerfRecord(const APU_t* apu) {
  if (!Emitter_Tag_Enabled(kTagPerf)) return;
  emit_data* record = SPU_EmitNextRecord();
  if (!record) return;
  SPU_EmitHeader(record, kTagPerf, apu);
  uint8_t* at = reinterpret_cast<uint8_t*>(record);
  Put32(at + 24, apu->index);
  // The counters the pipeline model keeps read 0 until it keeps them.
  for (int off = 32; off <= 184; off += 8)
    if (off != 88) Put64(at + off, 0);
  Put64(at + 32, apu->performance_inst_count);
  Put64(at + 40, apu->pipeline.performance_cycle_count);
  Put64(at + 48, apu->nop_inst_count);
  Put64(at + 56, apu->branch_taken);
  Put64(at + 64, apu->branch_not_taken);
  Emitter_Publish(record);
}

const char* const kUnitNames[] = {"FX2", "SHUF", "FX3", "LS", "BR", "SPR", "LNOP", "NOP", "FXB", "FP6", "FP7", "FPD"};

uint32_t UnitRecord(const APU_t* apu) {
  std::string unit;
  if (!SPU_LsString(apu, R(apu, 3), &unit)) return 0;
  for (const char* name : kUnitNames) {
    if (unit != name) continue;
    if (Emitter_Tag_Enabled(kTagPerf)) {
      if (emit_data* record = SPU_EmitNextRecord()) {
        SPU_EmitHeader(record, kTagPipeUnit, apu);
        uint8_t* at = reinterpret_cast<uint8_t*>(record);
        Put32(at + 24, apu->index);
        PutText(at + 28, name, 15);
        Put64(at + 48, 0);
        Put64(at + 56, 0);
        Put64(at + 64, 0);
        Emitter_Publish(record);
      }
    }
    return 1;
  }
  return 0;
}

// A text of at most 79 characters from local store (empty when it has no
// end there).
std::string TagText(const APU_t* apu, uint32_t at) {
  std::string s;
  if (!SPU_LsString(apu, at, &s)) return {};
  if (s.size() > kTagText - 1) s.resize(kTagText - 1);
  return s;
}

// Copies a text into local store: at most `length` bytes, the last a NUL.
void StoreText(APU_t* apu, uint32_t at, uint32_t length, const char* text) {
  if (length == 0) return;
  const uint32_t a = Ls(apu, at);
  const uint32_t room = SPU_LsSpan(a, length);
  if (room == 0) return;
  const uint32_t n = std::min<uint32_t>(static_cast<uint32_t>(std::strlen(text)), room - 1);
  std::memcpy(&apu->ls[a], text, n);
  apu->ls[a + n] = 0;
}

uint32_t EvalTcl(const APU_t* apu) {
  GenericMachine* m = SPU_Machine(apu);
  const int mcm = SPU_McmNumber(apu);
  if (!m || !m->config || !MCM_Config_GetBool(mcm, m->config, kTclEvalKey)) {
    static bool warned = false;
    if (!warned) WARNING(1, "SPU Tcl evaluation (service 121) is refused; the key %s turns it on", kTclEvalKey);
    warned = true;
    return 0;
  }
  std::string script;
  if (!SPU_LsString(apu, R(apu, 3), &script) || !Sim_Globals.interp) return 0;
  return Tcl_EvalEx(Sim_Globals.interp, script.c_str(), -1, TCL_EVAL_GLOBAL) == TCL_OK ? 1 : 0;
}

}  // namespace

bool SPU_LsString(const APU_t* apu, uint32_t address, std::string* text) {
  const uint32_t a = Ls(apu, address);
  const void* nul = std::memchr(&apu->ls[a], 0, SPU_LS_BYTES - a);
  if (!nul) return false;
  text->assign(reinterpret_cast<const char*>(&apu->ls[a]), static_cast<const uint8_t*>(nul) - &apu->ls[a]);
  return true;
}

uint32_t SPU_LsSpan(uint32_t address, uint32_t length) {
  if (address >= SPU_LS_BYTES) return 0;
  return std::min(length, SPU_LS_BYTES - address);
}

void SPU_SetOutput(APU_t* apu, const char* path) {
  if (apu->out && apu->out != stderr) std::fclose(apu->out);
  apu->out = stderr;
  if (!path || !*path) return;
  const int fd = ::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return;
  if (FILE* f = ::fdopen(fd, "w")) apu->out = f;
  else ::close(fd);
}

void SPU_HostService(APU_t* apu, uint32_t rt, uint32_t sa, uint32_t code) {
  if (DebugFlag_IsOn(DEBUG_SPU_SYSCALLS))
    DEBUG_MESSAGE("SPU_SYSCALLS", nullptr, nullptr, "SPU:%d -- SYSCALL 0x%x(%d)", static_cast<int>(apu->index), code,
                  static_cast<int>(code));
  rt &= 0x7F;
  sa &= 0x7F;
  switch (code) {
    case 0: {
      FILE* out = Out(apu);
      std::fprintf(out, "SYSCALL 0 ...\n");
      std::fflush(out);
      SPU_StopWithStatus(apu, SPU_HALT_HALT, 0);
      Sim_Exit(0);
    }
    case 1: SetW0(apu, rt, static_cast<uint32_t>(OpenFile(apu, W(apu, sa, 0), W(apu, sa, 1)))); break;
    case 2: SetW0(apu, rt, static_cast<uint32_t>(CloseFile(static_cast<int>(W(apu, sa, 0))))); break;
    case 3:
      SetW0(apu, rt, static_cast<uint32_t>(ReadFile(apu, static_cast<int>(W(apu, sa, 0)), W(apu, sa, 1), W(apu, sa, 2))));
      break;
    case 4:
      SetW0(apu, rt, static_cast<uint32_t>(WriteFile(apu, static_cast<int>(W(apu, sa, 0)), W(apu, sa, 1), W(apu, sa, 2))));
      break;
    case 5: spu_host::LetterPrint(apu, rt, sa, 5); break;
    case 6: spu_host::LetterPrint(apu, rt, sa, 6); break;
    case 7: Connection(apu, rt, sa, openConnection); break;
    case 8: Connection(apu, rt, sa, closeConnection); break;
    case 9: Transfer(apu, rt, sa, true); break;
    case 10: Transfer(apu, rt, sa, false); break;
    case 11: Connection(apu, rt, sa, selectConnection); break;
    case 12: spu_host::LetterPrint(apu, rt, sa, 12); break;
    case 13: {
      struct tms t;
      g_time_mark = ::times(&t);
      break;
    }
    case 14: {
      struct tms t;
      const clock_t now = ::times(&t);
      const long rate = ::sysconf(_SC_CLK_TCK);
      const float seconds = static_cast<float>(now - g_time_mark) / static_cast<float>(rate > 0 ? rate : 100);
      FILE* out = Out(apu);
      std::fprintf(out, "time = %f\n", static_cast<double>(seconds));
      std::fflush(out);
      break;
    }
    case 21: SPU_HostPrintf(apu); break;
    case 42: SetW0(apu, rt, static_cast<uint32_t>(apu->total_instruction_count)); break;
    case 43:
      if (apu->model == SPU_MODEL_INSTRUCTION || apu->model == SPU_MODEL_FAST)
        SetW0(apu, rt, static_cast<uint32_t>(apu->total_instruction_count));
      else if (apu->model == SPU_MODEL_PIPELINE)
        SetW0(apu, rt, static_cast<uint32_t>(apu->pipeline.performance_cycle_count));
      else if (apu->model == 6)
        SetW0(apu, rt, 0);
      break;
    case 52:
      SetW0(apu, rt, static_cast<uint32_t>(SeekFile(static_cast<int>(W(apu, sa, 0)), W(apu, sa, 1), W(apu, sa, 2))));
      break;
    case 80:
      PVIZ_RequestReset();
      PVIZ_Run(SPU_Machine(apu));
      break;
    case 81: PVIZ_Stop(SPU_Machine(apu)); break;
    case 82: PVIZ_SetDelta(R(apu, 3)); break;
    case 96: apu->pipeline.checkpoint = 30; break;
    case 97: apu->pipeline.checkpoint = 31; break;
    case 98: apu->pipeline.checkpoint = 0; break;
    case 99: PerfRecord(apu); break;
    case 100: SetR3(apu, UnitRecord(apu)); break;
    case 112:
    case 113: break;
    case 114: {
      std::string text;
      if (!SPU_LsString(apu, R(apu, 3), &text)) text.clear();
      AnnotationRecord(apu, 0, 0, "", text.c_str());
      SetR3(apu, 1);
      break;
    }
    case 115: {
      const int32_t id = SPU_Host_Hooks.tstack.create(TagText(apu, R(apu, 3)).c_str());
      SetR3(apu, static_cast<uint32_t>(id));
      apu->host_value = static_cast<uint32_t>(id);
      break;
    }
    case 116: {
      const int32_t id = static_cast<int32_t>(R(apu, 3));
      const std::string tag = TagText(apu, R(apu, 4));
      SPU_Host_Hooks.tstack.push(id, tag.c_str());
      const char* name = SPU_Host_Hooks.tstack.name(id);
      AnnotationRecord(apu, static_cast<uint32_t>(id), SPU_Host_Hooks.tstack.depth(id), name ? name : "", tag.c_str());
      SetR3(apu, 1);
      apu->host_value = static_cast<uint32_t>(id);
      break;
    }
    case 117:
    case 118: {
      const int32_t id = static_cast<int32_t>(R(apu, 3));
      apu->host_value = static_cast<uint32_t>(id);
      char top[kTagText] = {};
      if (!SPU_Host_Hooks.tstack.top(id, top)) {
        SetR3(apu, 0);
        break;
      }
      if (code == 117) {
        char rest[kTagText];
        SPU_Host_Hooks.tstack.pop(id, rest);
        const char* name = SPU_Host_Hooks.tstack.name(id);
        AnnotationRecord(apu, static_cast<uint32_t>(id), SPU_Host_Hooks.tstack.depth(id), name ? name : "", top);
      }
      StoreText(apu, R(apu, 4), R(apu, 5), top);
      SetR3(apu, 1);
      break;
    }
    case 119:
      SPU_Host_Hooks.tstack.remove(static_cast<int32_t>(R(apu, 3)));
      SetR3(apu, 1);
      apu->host_value = 0xFFFFFFFFu;
      break;
    case 120:
      SPU_Host_Hooks.tstack.remove_all();
      SetR3(apu, 1);
      apu->host_value = 0xFFFFFFFFu;
      break;
    case 121: SetR3(apu, EvalTcl(apu)); break;
    case 122: SetR3(apu, apu->host_value); break;
    case 123: {
      const int32_t id = static_cast<int32_t>(R(apu, 3));
      SetR3(apu, SPU_Host_Hooks.tstack.depth(id));
      apu->host_value = static_cast<uint32_t>(id);
      break;
    }
    default: Illegal(apu, code);
  }
}
