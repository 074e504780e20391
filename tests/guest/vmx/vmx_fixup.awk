# Turns the output of a vector program under qemu-ppc64 -cpu 970 into the
# output this system must give, where qemu departs from the architecture or
# from what this system defines. Run as
#   awk -f vmx_fixup.awk QEMU_OUTPUT SIMULATOR_OUTPUT
# (the second file may be /dev/null); the reference comes out line by line
# from the first. Every difference between qemu and this system is one of
# these rules; any other difference is a fault.
#
# 1. The estimates vrefp, vrsqrtefp, vexptefp, vlogefp: qemu computes
#    (nearly) exact values, this system has its own estimators. Special
#    elements are compared as they are: operands that are signed zeros,
#    infinities or NaNs, negative operands of vrsqrtefp and vlogefp, +-2^126
#    for vrefp, and, with NJ set, denormal operands and results below the
#    normal range (both flushed to zero). For an ordinary element the
#    simulator's value stands in the reference when it lies within the
#    architecture's bound of the exact value, which this script computes in
#    double precision from the operand: one part in 4096 for vrefp and
#    vrsqrtefp, one part in 16 for vexptefp, an absolute 1/32 for vlogefp
#    (the library's own values are pinned by its unit tests); otherwise
#    qemu's value stays, and the line differs. The exact value rather than
#    qemu's: qemu rounds 1/x to infinity where an estimate may stay finite
#    within the bound (1/2^-128), and qemu 7.2's 2^x is a short series that
#    is far off away from small operands (a negative result for -10.3,
#    4.6e15 for 100, -infinity for -2^126).
# 2. lvebx, lvehx, lvewx: the bytes of vT outside the addressed element are
#    undefined; qemu keeps their old contents, this system fills them from
#    the aligned quadword (the program prints it as mem=). Only the
#    addressed element is taken from qemu.
# 3. VSCR bits other than NJ and SAT: qemu keeps every bit mtvscr writes,
#    this system keeps NJ and SAT only (0x00010001). Every "vscr=" value and
#    the VSCR word of an mtvscr line are ANDed with 0x00010001.
# 4. The left and right forms lvlx ... stvrxl are not in qemu (SIGILL): the
#    programs that test them are built a second time with VMX_REFERENCE,
#    doing the architected byte moves in C, and that image runs under qemu
#    (run.sh). Nothing to change here.

function hexval(h,    i, v) {
  v = 0
  for (i = 1; i <= length(h); ++i) v = v * 16 + index("0123456789abcdef", substr(h, i, 1)) - 1
  return v
}

# A single's class: "nan", "inf", "zero" or "num"; its value in VALUE.
function single(h,    v, sign, e, f) {
  v = hexval(h)
  sign = v >= 2147483648
  if (sign) v -= 2147483648
  e = int(v / 8388608)
  f = v - e * 8388608
  if (e == 255) return f ? "nan" : "inf"
  if (e == 0 && f == 0) { VALUE = 0; return "zero" }
  VALUE = e == 0 ? f * 2 ^ -149 : (1 + f / 8388608) * 2 ^ (e - 127)
  if (sign) VALUE = -VALUE
  return "num"
}

function abs(x) { return x < 0 ? -x : x }

# Rule 1 for one element (operand x, qemu's qv, the simulator's sv): the
# value the reference takes.
function estimate(name, x, qv, sv, nj,    cx, vx, cs, vs, exact, bound) {
  cx = single(x); vx = VALUE
  if (cx != "num") return qv
  if (nj && abs(vx) < 2 ^ -126) return qv
  if (name == "vrefp") {
    if (abs(vx) == 2 ^ 126) return qv
    exact = 1 / vx
    bound = abs(exact) / 4096
  } else if (name == "vrsqrtefp") {
    if (vx < 0) return qv
    exact = 1 / sqrt(vx)
    bound = exact / 4096
  } else if (name == "vexptefp") {
    exact = 2 ^ vx
    bound = exact / 16
  } else {
    if (vx < 0) return qv
    exact = log(vx) / log(2)
    bound = 1 / 32
  }
  if (nj && exact != 0 && abs(exact) < 2 ^ -126) return qv
  cs = single(sv); vs = VALUE
  if (cs == "inf") return abs(exact) >= 2 ^ 128 && (exact < 0) == (substr(sv, 1, 1) == "f") ? sv : qv
  if (cs == "nan") return qv
  if (cs == "zero") vs = 0
  return abs(vs - exact) <= bound ? sv : qv
}

# Rule 3: a VSCR word ANDed with 0x00010001.
function vscr_mask(h) {
  return "000" (index("13579bdf", substr(h, 4, 1)) ? "1" : "0") "000" (index("13579bdf", substr(h, 8, 1)) ? "1" : "0")
}

function join(a, n,    i, s) {
  s = a[1]
  for (i = 2; i <= n; ++i) s = s " " a[i]
  return s
}

function fix(line, sim,    f, n, g, m, x, t, u, j, k, size, off, mem, pos) {
  n = split(line, f, " ")
  name = f[1]
  if (name == "vrefp" || name == "vrsqrtefp" || name == "vexptefp" || name == "vlogefp") {
    m = split(sim, g, " ")
    if (m == n && g[1] == f[1] && g[2] == f[2] && g[5] == f[5]) {
      split(f[2], x, "_"); split(f[4], t, "_"); split(g[4], u, "_")
      for (j = 1; j <= 4; ++j) t[j] = estimate(name, x[j], t[j], u[j], index("13579bdf", substr(f[5], 9, 1)) > 0)
      f[4] = t[1] "_" t[2] "_" t[3] "_" t[4]
    }
  }
  if (name == "lvebx" || name == "lvehx" || name == "lvewx") {
    size = name == "lvebx" ? 1 : name == "lvehx" ? 2 : 4
    off = substr(f[3], 5) + 0
    off -= off % size
    mem = substr(f[4], 5)
    gsub("_", "", mem)
    t[0] = f[6]
    gsub("_", "", t[0])
    # Hex digits of the element: 2 per byte.
    t[1] = substr(mem, 1, 2 * off) substr(t[0], 2 * off + 1, 2 * size) substr(mem, 2 * (off + size) + 1)
    f[6] = ""
    for (pos = 0; pos < 4; ++pos) f[6] = f[6] (pos ? "_" : "") substr(t[1], 8 * pos + 1, 8)
  }
  for (k = 1; k <= n; ++k)
    if (substr(f[k], 1, 5) == "vscr=") f[k] = "vscr=" vscr_mask(substr(f[k], 6))
  if (name == "mtvscr") f[4] = substr(f[4], 1, 27) vscr_mask(substr(f[4], 28))
  return join(f, n)
}

NR == FNR { q[FNR] = $0; nq = FNR; next }
{ s[FNR] = $0; ns = FNR }
END { for (i = 1; i <= nq; ++i) print fix(q[i], i <= ns ? s[i] : "") }
