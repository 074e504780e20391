# Turns the output of a floating-point program under qemu-ppc64 into the
# output this system must give, where qemu is known to differ from it:
#
# 1. FPSCR[FR]: qemu never sets it. The programs print FR apart as "R=AD",
#    A the bit the instruction set, D the bit derived from the results (see
#    fp_rt.h); the reference takes D for both.
# 2. fnmadd, fnmsub and their single forms: the architecture rounds the
#    multiply-add result and then negates it; qemu negates before rounding,
#    which differs when rounding toward +infinity or -infinity (modes 2 and
#    3). For those two modes the reference is the fmadd (fmsub) line of the
#    same operands, printed before it, negated: the result's sign flips and
#    FPRF names the class of the negated value; a NaN stays as it is.
# 3. mtfsb1 of an exception bit that was clear: the architecture sets FX
#    as well; qemu does not. The reference sets FX in the FPSCR and in CR
#    field 1 of the record form.
# 4. A record form whose instruction traps under qemu (an enabled
#    exception; qemu starts programs with MSR[FE0] and MSR[FE1] set): the
#    architecture completes the instruction, CR field 1 included, before
#    the interrupt; qemu stops before CR field 1. The reference takes
#    FPSCR bits 0-3 for it.
# 5. fcmpo with an unordered result: qemu also sets the class bit C
#    (FPSCR bit 15), which a compare leaves alone. With VE set and a
#    signalling NaN, qemu sets VXVC as well, which the architecture sets
#    only when VE is clear. The reference clears them.
# 6. FPRF of a single-precision result in the single denormal range (a
#    normal double below 2^-126): this system classes it as the single it
#    is, a denormal; qemu classes the double image, a normal number. The
#    reference takes the denormal class.
# 7. A multiply-add with a signalling NaN operand whose product is 0 * inf:
#    qemu sets VXIMZ only; the architecture sets VXSNAN as well. The
#    reference sets VXSNAN wherever an operand signals and VX is set.
#
# A round line is: NAME OPERANDS... ":" then four groups, one per rounding
# mode, "RESULT FPSCR R=.. [cr1=.]", separated by "|", then the record
# form's fields.

function flip_sign(hex,    d, i) {
  i = index("0123456789abcdef", substr(hex, 1, 1)) - 1
  d = i >= 8 ? i - 8 : i + 8
  return substr("0123456789abcdef", d + 1, 1) substr(hex, 2)
}

# FPRF is bit 15 (the low bit of hex digit 4) and FPCC (hex digit 5) of
# the FPSCR.
function negate_class(fpscr,    c, cc, fprf, ci, neg) {
  ci = index("0123456789abcdef", substr(fpscr, 4, 1)) - 1
  cc = index("0123456789abcdef", substr(fpscr, 5, 1)) - 1
  fprf = (ci % 2) * 16 + cc
  if (fprf == 2) neg = 18          # +zero -> -zero
  else if (fprf == 18) neg = 2
  else if (fprf == 4) neg = 8      # +normal -> -normal
  else if (fprf == 8) neg = 4
  else if (fprf == 20) neg = 24    # +denormal -> -denormal
  else if (fprf == 24) neg = 20
  else if (fprf == 5) neg = 9      # +infinity -> -infinity
  else if (fprf == 9) neg = 5
  else return fpscr                # quiet NaN (17) and anything else
  ci = ci - ci % 2 + int(neg / 16)
  return substr(fpscr, 1, 3) substr("0123456789abcdef", ci + 1, 1) \
         substr("0123456789abcdef", neg % 16 + 1, 1) substr(fpscr, 6)
}

function is_quiet_nan_class(fpscr,    ci, cc) {
  ci = index("0123456789abcdef", substr(fpscr, 4, 1)) - 1
  cc = index("0123456789abcdef", substr(fpscr, 5, 1)) - 1
  return (ci % 2) * 16 + cc == 17
}

function hexdigit(hex, pos) { return index("0123456789abcdef", substr(hex, pos, 1)) - 1 }

# hex with the bit of value 8 set in its digit at pos (1 = the first).
function set_top(hex, pos,    d) {
  d = hexdigit(hex, pos)
  if (d < 8) d += 8
  return substr(hex, 1, pos - 1) substr("0123456789abcdef", d + 1, 1) substr(hex, pos + 1)
}

function bit_set(hex32, bt,    d, v, i) {
  d = hexdigit(hex32, int(bt / 4) + 1)
  v = 8
  for (i = bt % 4; i > 0; --i) v = v / 2
  return int(d / v) % 2
}

# mtfsb1 BT PRESET : FPSCR cr CR | dot FPSCR cr CR
$1 == "mtfsb1" && (($2 >= 3 && $2 <= 12) || ($2 >= 21 && $2 <= 23)) && !bit_set($3, $2) {
  $5 = set_top($5, 1)
  $10 = set_top($10, 1)
  $12 = set_top($12, 2)
  print
  next
}

# fcmpo BF A B : cr CR FPSCR
$1 ~ /^fcmpo/ && $5 == ":" && hexdigit($8, 5) == 1 {
  d = hexdigit($8, 4)
  d -= d % 2
  if ($1 == "fcmpo/v" && hexdigit($8, 2) % 2 == 1 && d >= 8) d -= 8
  $8 = substr($8, 1, 3) substr("0123456789abcdef", d + 1, 1) substr($8, 5)
  print
  next
}

# One mode's group "RESULT FPSCR ...": a normal class becomes the denormal
# class of its sign when RESULT lies below 2^-126 and is not zero.
function single_denormal_class(group,    f, e, cc, ci, rest) {
  split(group, f, " ")
  if (f[1] !~ /^[0-9a-f]+$/ || length(f[2]) != 8) return group
  e = (hexdigit(f[1], 1) % 8) * 256 + hexdigit(f[1], 2) * 16 + hexdigit(f[1], 3)
  if (e >= 897 || f[1] ~ /^[08]0*$/) return group
  ci = hexdigit(f[2], 4)
  cc = hexdigit(f[2], 5)
  if (ci % 2 != 0 || (cc != 4 && cc != 8)) return group
  rest = substr(group, length(f[1]) + length(f[2]) + 3)
  return f[1] " " substr(f[2], 1, 3) substr("0123456789abcdef", ci + 2, 1) substr(f[2], 5) (rest == "" ? "" : " " rest)
}

function is_snan(hex) {
  return (substr(hex, 1, 3) == "7ff" || substr(hex, 1, 3) == "fff") && hexdigit(hex, 4) < 8 && \
         substr(hex, 4) !~ /^0*$/
}

# A group "RESULT FPSCR ..." with VXSNAN set in FPSCR when VX is.
function with_vxsnan(group,    f, d) {
  split(group, f, " ")
  if (length(f[2]) != 8 || int(hexdigit(f[2], 1) / 2) % 2 == 0) return group
  d = hexdigit(f[2], 2)
  if (d % 2 == 1) return group
  return f[1] " " substr(f[2], 1, 1) substr("0123456789abcdef", d + 2, 1) substr(f[2], 3) \
         substr(group, length(f[1]) + length(f[2]) + 2)
}

function fix_fr(s,    out, d) {
  out = ""
  while (match(s, /R=[01][01]/)) {
    d = substr(s, RSTART + 3, 1)
    out = out substr(s, 1, RSTART - 1) "R=" d d
    s = substr(s, RSTART + RLENGTH)
  }
  return out s
}

{
  line = fix_fr($0)
  name = $1
  colon = index(line, " : ")
  if (colon == 0) { print line; next }
  key = substr(line, length(name) + 2, colon - length(name) - 2)
  body = substr(line, colon + 3)
  n = split(body, groups, / \| /)
  if (name ~ /^(fadds|fsubs|fmuls|fdivs|fmadds|fmsubs|fnmadds|fnmsubs|frsp|fsqrts)(\/|$)/)
    for (g = 1; g <= 4 && g <= n; ++g) groups[g] = single_denormal_class(groups[g])
  if (name ~ /^fn?m(add|sub)s?(\/|$)/ && (is_snan($2) || is_snan($3) || is_snan($4)))
    for (g = 1; g <= 4 && g <= n; ++g) groups[g] = with_vxsnan(groups[g])
  if (name ~ /^fm(add|sub)s?(\/|$)/) {
    saved[name SUBSEP key SUBSEP 3] = groups[3]
    saved[name SUBSEP key SUBSEP 4] = groups[4]
  }
  if (name ~ /^fnm(add|sub)s?(\/|$)/) {
    base = substr(name, 1, 1) substr(name, 3)
    for (g = 3; g <= 4; ++g) {
      if (!((base SUBSEP key SUBSEP g) in saved)) continue
      split(saved[base SUBSEP key SUBSEP g], f, " ")
      if (f[1] == "adjusted" || f[1] == "5a5a5a5a5a5a5a5a") { groups[g] = saved[base SUBSEP key SUBSEP g]; delete f; continue }
      if (!is_quiet_nan_class(f[2])) {
        f[1] = flip_sign(f[1])
        f[2] = negate_class(f[2])
      }
      groups[g] = f[1] " " f[2] " " f[3]
      for (i = 4; i in f; ++i) groups[g] = groups[g] " " f[i]
      delete f
    }
  }
  # The record form's CR field 1 still holds the pattern (4, see fp_rt.h)
  # only where qemu trapped before writing it.
  if (groups[n] == "cr1=4") {
    split(n > 5 ? groups[n - 1] : groups[1], f, " ")
    fpscr = n > 5 ? f[3] : f[2]
    groups[n] = "cr1=" substr(fpscr, 1, 1)
    delete f
  }
  body = groups[1]
  for (g = 2; g <= n; ++g) body = body " | " groups[g]
  line = substr(line, 1, colon + 2) body
  print line
}
