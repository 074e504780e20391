// The unsigned 64-bit arithmetic and conversion commands, and the reader of
// hexadecimal byte texts used for device-tree property values.
#include "common/tcl/commands/arith64_cmds.h"

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <sys/types.h>  // ssize_t

#include "common/utils/sim_error.h"  // PELL_PRINTF

namespace {

// Replaces the result with the formatted text (no length limit: operand
// words and format64 output can be long).
void set_result(Tcl_Interp* interp, const char* fmt, ...) PELL_PRINTF(2, 3);
void set_result(Tcl_Interp* interp, const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  va_list again;
  va_copy(again, ap);
  int n = vsnprintf(nullptr, 0, fmt, ap);
  va_end(ap);
  std::string text(n > 0 ? static_cast<size_t>(n) : 0, '\0');
  if (n > 0) vsnprintf(text.data(), text.size() + 1, fmt, again);
  va_end(again);
  Tcl_SetObjResult(interp, Tcl_NewStringObj(text.data(), static_cast<int>(text.size())));
}

void set_hex16(Tcl_Interp* interp, uint64_t v) {
  set_result(interp, "0x%016llX", static_cast<unsigned long long>(v));
}

// Reads one operand word with its error text; the word is named as typed.
bool operand(Tcl_Interp* interp, const char* word, uint64_t* value) {
  if (Arith64_ReadOperand(word, value)) return true;
  set_result(interp, "Error reading value got 0x%016llX from %s\n", static_cast<unsigned long long>(*value), word);
  return false;
}

// The two-operand commands share their checks: argument count, then the
// first operand, then the second.
bool two_operands(Tcl_Interp* interp, int argc, const char* argv[], uint64_t* a, uint64_t* b) {
  if (argc != 3) {
    set_result(interp, "Usage : %s <arg1> <arg2> (Num Args Passed: %d)", argv[0], argc);
    return false;
  }
  return operand(interp, argv[1], a) && operand(interp, argv[2], b);
}

bool one_operand(Tcl_Interp* interp, int argc, const char* argv[], uint64_t* a) {
  if (argc != 2) {
    set_result(interp, "Usage : %s <arg1> (Num Args Passed: %d)", argv[0], argc);
    return false;
  }
  return operand(interp, argv[1], a);
}

// Shift counts wrap at 128; 64 to 127 shift everything out.
uint64_t shift_left(uint64_t a, uint64_t n) {
  n %= 128;
  return n >= 64 ? 0 : a << n;
}
uint64_t shift_right(uint64_t a, uint64_t n) {
  n %= 128;
  return n >= 64 ? 0 : a >> n;
}

bool is_hex_digit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
uint8_t hex_value(char c) {
  if (c >= '0' && c <= '9') return static_cast<uint8_t>(c - '0');
  if (c >= 'a' && c <= 'f') return static_cast<uint8_t>(c - 'a' + 10);
  return static_cast<uint8_t>(c - 'A' + 10);
}

// The binary commands that only combine two operands.
using BinaryOp = uint64_t (*)(uint64_t, uint64_t);

int binary_command(Tcl_Interp* interp, int argc, const char* argv[], BinaryOp op) {
  uint64_t a = 0, b = 0;
  if (!two_operands(interp, argc, argv, &a, &b)) return TCL_ERROR;
  set_hex16(interp, op(a, b));
  return TCL_OK;
}

}  // namespace

int Arith64_ReadOperand(const char* word, uint64_t* value) {
  char* end = nullptr;
  errno = 0;
  unsigned long long v = strtoull(word, &end, 0);
  *value = v;
  // A number too large for 64 bits is refused rather than taken as all ones.
  return *end == '\0' && errno != ERANGE;
}

int add64_Cmd(ClientData, Tcl_Interp* interp, int argc, const char* argv[]) {
  return binary_command(interp, argc, argv, [](uint64_t a, uint64_t b) { return a + b; });
}

int sub64_Cmd(ClientData, Tcl_Interp* interp, int argc, const char* argv[]) {
  return binary_command(interp, argc, argv, [](uint64_t a, uint64_t b) { return a - b; });
}

int mul64_Cmd(ClientData, Tcl_Interp* interp, int argc, const char* argv[]) {
  return binary_command(interp, argc, argv, [](uint64_t a, uint64_t b) { return a * b; });
}

int div64_Cmd(ClientData, Tcl_Interp* interp, int argc, const char* argv[]) {
  uint64_t a = 0, b = 0;
  if (!two_operands(interp, argc, argv, &a, &b)) return TCL_ERROR;
  if (b == 0) {
    set_result(interp, "%s: division by zero", argv[0]);
    return TCL_ERROR;
  }
  set_hex16(interp, a / b);
  return TCL_OK;
}

int and64_Cmd(ClientData, Tcl_Interp* interp, int argc, const char* argv[]) {
  return binary_command(interp, argc, argv, [](uint64_t a, uint64_t b) { return a & b; });
}

int or64_Cmd(ClientData, Tcl_Interp* interp, int argc, const char* argv[]) {
  return binary_command(interp, argc, argv, [](uint64_t a, uint64_t b) { return a | b; });
}

int lshift64_Cmd(ClientData, Tcl_Interp* interp, int argc, const char* argv[]) {
  return binary_command(interp, argc, argv, shift_left);
}

int rshift64_Cmd(ClientData, Tcl_Interp* interp, int argc, const char* argv[]) {
  return binary_command(interp, argc, argv, shift_right);
}

int compare64_Cmd(ClientData, Tcl_Interp* interp, int argc, const char* argv[]) {
  uint64_t a = 0, b = 0;
  if (!two_operands(interp, argc, argv, &a, &b)) return TCL_ERROR;
  set_result(interp, "%s", a == b ? "0" : (a < b ? "-1" : "1"));
  return TCL_OK;
}

int lessthan_u64_Cmd(ClientData, Tcl_Interp* interp, int argc, const char* argv[]) {
  uint64_t a = 0, b = 0;
  if (!two_operands(interp, argc, argv, &a, &b)) return TCL_ERROR;
  set_result(interp, "%s", a < b ? "1" : "0");
  return TCL_OK;
}

int invert64_Cmd(ClientData, Tcl_Interp* interp, int argc, const char* argv[]) {
  uint64_t a = 0;
  if (!one_operand(interp, argc, argv, &a)) return TCL_ERROR;
  set_result(interp, "0x%llX", static_cast<unsigned long long>(~a));
  return TCL_OK;
}

int percent64_Cmd(ClientData, Tcl_Interp* interp, int argc, const char* argv[]) {
  uint64_t a = 0, b = 0;
  if (!two_operands(interp, argc, argv, &a, &b)) return TCL_ERROR;
  double ratio = static_cast<double>(a) / static_cast<double>(b) * 100.0;
  set_result(interp, "%2.2f%%", ratio);
  return TCL_OK;
}

int uint32_to_float_Cmd(ClientData, Tcl_Interp* interp, int argc, const char* argv[]) {
  uint64_t a = 0;
  if (!one_operand(interp, argc, argv, &a)) return TCL_ERROR;
  uint32_t bits = static_cast<uint32_t>(a);
  float f;
  static_assert(sizeof f == sizeof bits);
  std::memcpy(&f, &bits, sizeof f);
  set_result(interp, "%f", static_cast<double>(f));
  return TCL_OK;
}

int incr64_Cmd(ClientData, Tcl_Interp* interp, int argc, const char* argv[]) {
  if (argc != 2 && argc != 3) {
    set_result(interp, "Usage : %s <variable> <arg2> (Num Args Passed: %d)", argv[0], argc);
    return TCL_ERROR;
  }
  uint64_t increment = 1;
  if (argc == 3 && !operand(interp, argv[2], &increment)) return TCL_ERROR;
  const char* name = argv[1];
  const char* text = Tcl_GetVar(interp, name, 0);
  if (!text) {
    set_result(interp, "Cannot find a TCL variable named '%s'", name);
    return TCL_ERROR;
  }
  uint64_t value = 0;
  if (!Arith64_ReadOperand(text, &value)) {
    set_result(interp, "Error reading value got 0x%016llX from %s (TCL variable %s)\n",
               static_cast<unsigned long long>(value), text, name);
    return TCL_ERROR;
  }
  char sum[24];
  snprintf(sum, sizeof sum, "0x%016llX", static_cast<unsigned long long>(value + increment));
  // A variable that refuses the write (a trace, an array) reports why.
  if (!Tcl_SetVar(interp, name, sum, TCL_LEAVE_ERR_MSG)) return TCL_ERROR;
  set_result(interp, "%s", sum);
  return TCL_OK;
}

int Arith64_CheckFormat(const char* format, char length[3], char* conversion) {
  int conversions = 0;
  length[0] = '\0';
  *conversion = 0;
  for (const char* p = format; *p; ++p) {
    if (*p != '%') continue;
    ++p;
    if (*p == '%') continue;
    while (*p && std::strchr("-+ #0", *p)) ++p;
    while (*p >= '0' && *p <= '9') ++p;
    if (*p == '.') {
      ++p;
      while (*p >= '0' && *p <= '9') ++p;
    }
    char len[3] = {0, 0, 0};
    if ((p[0] == 'h' && p[1] == 'h') || (p[0] == 'l' && p[1] == 'l')) {
      len[0] = p[0];
      len[1] = p[1];
      p += 2;
    } else if (*p && std::strchr("hljzt", *p)) {
      len[0] = *p++;
    }
    // Anything else (%s, %n, %*d, %1$d, a lone % at the end) is refused:
    // the value is one integer and nothing else may read the arguments.
    if (!*p || !std::strchr("diouxX", *p)) return 0;
    if (++conversions > 1) return 0;
    std::memcpy(length, len, sizeof len);
    *conversion = *p;
  }
  return conversions == 1;
}

// The format is checked to hold exactly one integer conversion, and the value
// is passed with the type its length modifier names.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
int format64_Cmd(ClientData, Tcl_Interp* interp, int argc, const char* argv[]) {
  if (argc != 3) {
    set_result(interp, "Usage : %s <format-string> <value> (Num Args Passed: %d)", argv[0], argc);
    return TCL_ERROR;
  }
  uint64_t v = 0;
  if (!operand(interp, argv[2], &v)) return TCL_ERROR;
  const char* fmt = argv[1];
  char length[3];
  char conversion = 0;
  if (!Arith64_CheckFormat(fmt, length, &conversion)) {
    set_result(interp,
               "%s: bad format string \"%s\": it must hold exactly one integer conversion "
               "(d, i, o, u, x or X)",
               argv[0], fmt);
    return TCL_ERROR;
  }
  const bool is_signed = conversion == 'd' || conversion == 'i';
  auto run = [&](char* out, size_t size) -> int {
    const std::string len(length);
    if (len == "l") return is_signed ? snprintf(out, size, fmt, static_cast<long>(v))
                                     : snprintf(out, size, fmt, static_cast<unsigned long>(v));
    if (len == "ll") return is_signed ? snprintf(out, size, fmt, static_cast<long long>(v))
                                      : snprintf(out, size, fmt, static_cast<unsigned long long>(v));
    if (len == "j") return is_signed ? snprintf(out, size, fmt, static_cast<intmax_t>(v))
                                     : snprintf(out, size, fmt, static_cast<uintmax_t>(v));
    if (len == "z") return is_signed ? snprintf(out, size, fmt, static_cast<ssize_t>(v))
                                     : snprintf(out, size, fmt, static_cast<size_t>(v));
    if (len == "t") return is_signed ? snprintf(out, size, fmt, static_cast<ptrdiff_t>(v))
                                     : snprintf(out, size, fmt, static_cast<size_t>(v));
    // No modifier, h and hh: the low bits, as printf narrows an int.
    return is_signed ? snprintf(out, size, fmt, static_cast<int>(v))
                     : snprintf(out, size, fmt, static_cast<unsigned int>(v));
  };
  int n = run(nullptr, 0);
  if (n < 0) {
    set_result(interp, "%s: cannot format 0x%016llX with \"%s\"", argv[0], static_cast<unsigned long long>(v), fmt);
    return TCL_ERROR;
  }
  std::string text(static_cast<size_t>(n), '\0');
  run(text.data(), text.size() + 1);
  Tcl_SetObjResult(interp, Tcl_NewStringObj(text.data(), n));
  return TCL_OK;
}
#pragma GCC diagnostic pop

size_t HexBytes_Parse(const char* text, uint8_t* buffer, size_t capacity) {
  size_t count = 0;
  if (!text) return 0;
  const char* p = text;
  // With a buffer, never store beyond its capacity.
  while (!buffer || count < capacity) {
    while (*p && !is_hex_digit(*p)) ++p;
    if (!*p) break;
    uint8_t byte = static_cast<uint8_t>(hex_value(*p++) << 4);
    while (*p && !is_hex_digit(*p)) ++p;
    if (*p) byte |= hex_value(*p++);
    if (buffer) buffer[count] = byte;
    ++count;
    if (!*p) break;
  }
  return count;
}

void Arith64_InitCommands(Tcl_Interp* interp) {
  struct Row {
    const char* name;
    Tcl_CmdProc* proc;
  };
  static const Row rows[] = {
      {"add64", add64_Cmd},         {"sub64", sub64_Cmd},
      {"mul64", mul64_Cmd},         {"div64", div64_Cmd},
      {"and64", and64_Cmd},         {"or64", or64_Cmd},
      {"lshift64", lshift64_Cmd},   {"rshift64", rshift64_Cmd},
      {"compare64", compare64_Cmd}, {"lessthan_u64", lessthan_u64_Cmd},
      {"invert64", invert64_Cmd},   {"percent64", percent64_Cmd},
      {"uint32_to_float", uint32_to_float_Cmd}, {"incr64", incr64_Cmd},
      {"format64", format64_Cmd},
  };
  for (const Row& r : rows) Tcl_CreateCommand(interp, r.name, r.proc, nullptr, nullptr);
}
