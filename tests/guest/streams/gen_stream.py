#!/usr/bin/env python3
"""Writes a freestanding 64-bit PowerPC guest program (C with one block of
inline assembly) from a seed: every register seeded, then a random stream of
the forms that crack, run as microcode or split in the cycle-level core, then
a dump of the registers, CR, XER, LR, CTR, the FPRs, the FPSCR and the data
area on the console. The same seed writes the same program.

  gen_stream.py SEED [--with FORM,...] [--without FAMILY,...] [--units N] > stream.c
  gen_stream.py SEED --body FILE > stream.c

--units N cuts the stream after N groups of forms (to narrow a failing seed
down); --body takes the stream from FILE instead (one form or label a line,
# comments; r30 holds the data area's address and the registers their seeds).

Every form is kept architecturally valid and defined: no divide by zero or
overflowing divide, no record form whose CR0 is undefined, the undefined
high words of 32-bit multiply-high and divide results cleared, string and
multiple loads whose base and index registers lie outside the loaded range,
reservations stored to with nothing in between, floating point with the
enable bits off. The stream's branches all go forward, except counted loops
of a few turns.

Families (all on by default but DEFAULT_OFF; --without drops some, naming
them, and --with takes in those of DEFAULT_OFF):
  fx    fixed-point arithmetic, logic, rotates, shifts, compares, isel, CR logic
  cr    mtcrf / mtocrf / mfcr / mfocrf / mtxer / mfxer / mcrf
  ls    loads and stores of every size, update, indexed, byte-reversed forms,
        unaligned and across a 32-byte line and a page
  multi lmw / stmw
  str   lswi / stswi / lswx / stswx
  dcbz  dcbz
  resv  lwarx / stwcx. and ldarx / stdcx. pairs
  br    branches of every BO class, bcl / bclr, bcctr, bc+8, counted loops
  fp    floating point, FPSCR changes, mtfsf / mtfsfi / mtfsb0 / mtfsb1
and forms inside them:
  update     the update forms of loads and stores
  unaligned  accesses off their natural alignment (across lines and pages)
  crlogic    CR-logical forms        isel   isel
  bc8 bc+8   bcctr bcctr             call   bl / bcl and bclr / blr
  loop       counted loops           ctrbr  conditional branches on CTR
  cond       other conditional branches
"""
import random
import sys

FAMILIES = ["fx", "cr", "ls", "multi", "str", "dcbz", "resv", "br", "fp"]
# Forms inside the families that --without drops as well.
FORMS = ["update", "unaligned", "crlogic", "isel", "bc8", "bcctr", "call", "loop", "ctrbr", "cond"]
# Left out unless --with names them (none now: every family and form runs by
# default).
DEFAULT_OFF = []
DATA_SIZE = 3 * 4096  # pages at data+4096 and data+8192 are crossed
BASE = 30  # r30 holds the data area's address, restored after a clobber


class Stream:
    def __init__(self, seed, families):
        self.rng = random.Random(seed)
        self.families = families
        self.units = 1 << 30
        self.lines = []
        self.label = 0

    # ---- helpers
    def emit(self, text):
        self.lines.append(text)

    def new_label(self):
        self.label += 1
        return ".Ls%d" % self.label

    def reg(self, avoid=()):
        """A GPR other than the base register."""
        while True:
            r = self.rng.randrange(32)
            if r != BASE and r not in avoid:
                return r

    def nz_reg(self, avoid=()):
        return self.reg(avoid=tuple(avoid) + (0,))

    def restore_base(self):
        self.emit("lis %d,stream_data@ha" % BASE)
        self.emit("addi %d,%d,stream_data@l" % (BASE, BASE))

    def offset(self, size, align=1, span=0):
        """An offset into the data area for an access of SIZE bytes (SPAN
        more bytes beyond it), aligned to ALIGN: often across or right at a
        32-byte line end or a page end."""
        rng = self.rng
        total = size + span
        kind = rng.randrange(4)
        if kind == 0:  # across or at a page end
            page = rng.choice([4096, 8192])
            off = page - rng.randrange(1, total + 4) + rng.randrange(4)
        elif kind == 1:  # across or at a 32-byte line end
            line = 32 * rng.randrange(1, DATA_SIZE // 32 - 8)
            off = line - rng.randrange(1, min(total, 32) + 2)
        else:
            off = rng.randrange(0, DATA_SIZE - total - 8)
        if "unaligned" not in self.families:
            align = max(align, size if size in (2, 4, 8) else 4)
        off -= off % align
        return max(0, min(off, DATA_SIZE - total - 8 - (DATA_SIZE - total - 8) % align))

    def set_addr(self, r, off):
        """r = the data area's address + off."""
        self.emit("addi %d,%d,%d" % (r, BASE, off))

    def set_const(self, r, value):
        value &= (1 << 64) - 1
        self.emit("lis %d,%d" % (r, ((value >> 48) & 0xFFFF) - (0x10000 if value >> 63 else 0)))
        self.emit("ori %d,%d,%d" % (r, r, (value >> 32) & 0xFFFF))
        self.emit("rldicr %d,%d,32,31" % (r, r))
        self.emit("oris %d,%d,%d" % (r, r, (value >> 16) & 0xFFFF))
        self.emit("ori %d,%d,%d" % (r, r, value & 0xFFFF))

    # ---- fixed point
    XO_OPS = ["add", "addc", "adde", "subf", "subfc", "subfe", "mullw", "mulld"]
    XO_UNARY = ["addme", "addze", "subfme", "subfze", "neg"]
    LOGIC = ["and", "andc", "or", "orc", "xor", "nand", "nor", "eqv", "slw", "srw", "sraw", "sld", "srd", "srad"]
    UNARY = ["extsb", "extsh", "extsw", "cntlzw", "cntlzd"]

    def fx(self):
        rng = self.rng
        k = rng.randrange(12)
        t, a, b = self.reg(), self.reg(), self.reg()
        o = rng.choice(["", "o"])
        dot = rng.choice(["", "."])
        if k == 0:
            self.emit("%s%s%s %d,%d,%d" % (rng.choice(self.XO_OPS), o, dot, t, a, b))
        elif k == 1:
            self.emit("%s%s%s %d,%d" % (rng.choice(self.XO_UNARY), o, dot, t, a))
        elif k == 2:
            self.emit("%s%s %d,%d,%d" % (rng.choice(self.LOGIC), dot, t, a, b))
        elif k == 3:
            self.emit("%s%s %d,%d" % (rng.choice(self.UNARY), dot, t, a))
        elif k == 4:
            op = rng.choice(["rlwinm", "rlwimi", "rlwnm"])
            sh = b if op == "rlwnm" else rng.randrange(32)
            self.emit("%s%s %d,%d,%d,%d,%d" % (op, dot, t, a, sh, rng.randrange(32), rng.randrange(32)))
        elif k == 5:
            op = rng.choice(["rldicl", "rldicr", "rldic", "rldimi", "rldcl", "rldcr", "sradi", "srawi"])
            if op in ("rldcl", "rldcr"):
                self.emit("%s%s %d,%d,%d,%d" % (op, dot, t, a, b, rng.randrange(64)))
            elif op == "sradi":
                self.emit("sradi%s %d,%d,%d" % (dot, t, a, rng.randrange(64)))
            elif op == "srawi":
                self.emit("srawi%s %d,%d,%d" % (dot, t, a, rng.randrange(32)))
            else:
                self.emit("%s%s %d,%d,%d,%d" % (op, dot, t, a, rng.randrange(64), rng.randrange(64)))
        elif k == 6:
            op = rng.choice(["addi", "addis", "addic", "addic.", "subfic", "mulli"])
            if op in ("addi", "addis") and a == 0:
                a = self.nz_reg()
            self.emit("%s %d,%d,%d" % (op, t, a, rng.randrange(-32768, 32768)))
        elif k == 7:
            op = rng.choice(["andi.", "andis.", "ori", "oris", "xori", "xoris"])
            self.emit("%s %d,%d,%d" % (op, t, a, rng.randrange(65536)))
        elif k == 8:
            bf, l = rng.randrange(8), rng.randrange(2)
            op = rng.randrange(4)
            if op == 0:
                self.emit("cmp %d,%d,%d,%d" % (bf, l, a, b))
            elif op == 1:
                self.emit("cmpl %d,%d,%d,%d" % (bf, l, a, b))
            elif op == 2:
                self.emit("cmpi %d,%d,%d,%d" % (bf, l, a, rng.randrange(-32768, 32768)))
            else:
                self.emit("cmpli %d,%d,%d,%d" % (bf, l, a, rng.randrange(65536)))
        elif k == 9 and "isel" in self.families:
            self.emit("isel %d,%d,%d,%d" % (t, a, b, rng.randrange(32)))
        elif k == 10 and "crlogic" in self.families:
            op = rng.choice(["crand", "crandc", "creqv", "crnand", "crnor", "cror", "crorc", "crxor"])
            self.emit("%s %d,%d,%d" % (op, rng.randrange(32), rng.randrange(32), rng.randrange(32)))
        elif k == 11:
            self.divide_or_high(t, a, b, o)
        else:
            self.emit("add %d,%d,%d" % (t, a, b))

    def divide_or_high(self, t, a, b, o):
        """Divides by a nonzero, non-overflowing divisor (its low bits
        forced to 01) and 32-bit multiply-highs, with the undefined high word
        of a 32-bit result cleared; no record forms (their CR0 would be
        undefined for the 32-bit forms)."""
        rng = self.rng
        op = rng.choice(["divw", "divwu", "divd", "divdu", "mulhw", "mulhwu", "mulhd", "mulhdu"])
        if op.startswith("div"):
            d = self.reg(avoid=(a,))
            self.emit("rldicr %d,%d,0,61" % (d, b))
            self.emit("ori %d,%d,1" % (d, d))
            b = d
        else:
            o = ""
        self.emit("%s%s %d,%d,%d" % (op, o, t, a, b))
        if op in ("divw", "divwu", "mulhw", "mulhwu"):
            self.emit("rldicl %d,%d,0,32" % (t, t))

    # ---- CR and XER moves
    def cr(self):
        rng = self.rng
        k = rng.randrange(7)
        t, a = self.reg(), self.reg()
        if k == 0:
            self.emit("mtcrf %d,%d" % (rng.randrange(256), a))
        elif k == 1:
            self.emit("mtocrf %d,%d" % (1 << rng.randrange(8), a))
        elif k == 2:
            self.emit("mfcr %d" % t)
        elif k == 3:
            field = rng.randrange(8)
            self.emit("mfocrf %d,%d" % (t, 0x80 >> field))
            # Only the named field of mfocrf's result is defined.
            self.emit("rlwinm %d,%d,0,%d,%d" % (t, t, 4 * field, 4 * field + 3))
        elif k == 4:
            # SO, OV, CA and the byte count; the other XER bits are reserved.
            self.emit("rlwinm %d,%d,0,25,2" % (t, a))
            self.emit("mtxer %d" % t)
        elif k == 5:
            self.emit("mfxer %d" % t)
        else:
            self.emit("mcrf %d,%d" % (rng.randrange(8), rng.randrange(8)))

    # ---- loads and stores
    LOADS = [("lbz", 1, "d"), ("lhz", 2, "d"), ("lha", 2, "d"), ("lwz", 4, "d"), ("lwa", 4, "ds"), ("ld", 8, "ds")]
    STORES = [("stb", 1, "d"), ("sth", 2, "d"), ("stw", 4, "d"), ("std", 8, "ds")]
    REVERSED = [("lhbrx", 2, True), ("lwbrx", 4, True), ("ldbrx", 8, True),
                ("sthbrx", 2, False), ("stwbrx", 4, False), ("stdbrx", 8, False)]

    def ls(self):
        rng = self.rng
        k = rng.randrange(5)
        if k == 4:
            op, size, load = rng.choice(self.REVERSED)
            a, b = self.nz_reg(), self.reg()
            if b == a:
                b = self.reg(avoid=(a,))
            t = self.reg(avoid=(a, b)) if load else self.reg()
            off, index = self.offset(size), rng.randrange(-32, 64)
            self.set_addr(a, off - index)
            self.emit("li %d,%d" % (b, index))
            self.emit("%s %d,%d,%d" % (op, t, a, b))
            return
        load = k < 3
        op, size, form = rng.choice(self.LOADS if load else self.STORES)
        update = rng.randrange(2) == 0 and "update" in self.families
        indexed = rng.randrange(2) == 0
        if op == "lwa" and update and not indexed:
            update = False  # there is no lwau
        a = self.nz_reg()
        t = self.reg(avoid=(a,)) if (load and update) else self.reg()
        off = self.offset(size)
        if indexed:
            b = self.reg(avoid=(a, t))
            index = rng.randrange(-32, 64)
            self.set_addr(a, off - index)
            self.emit("li %d,%d" % (b, index))
            self.emit("%s%sx %d,%d,%d" % (op, "u" if update else "", t, a, b))
        else:
            # DS forms take a displacement that is a multiple of 4.
            d = rng.randrange(-64, 64)
            if form == "ds":
                d -= d % 4
            self.set_addr(a, off - d)
            self.emit("%s%s %d,%d(%d)" % (op, "u" if update else "", t, d, a))

    def multi(self):
        rng = self.rng
        k = rng.randrange(4)
        if k < 2:
            # RA below RT: lmw's RA must lie outside the loaded range.
            rt, ra = (29, rng.randrange(1, 29)) if k == 0 else (5, 4)
            self.set_addr(ra, self.offset(4 * (32 - rt), 4))
            self.emit("lmw %d,0(%d)" % (rt, ra))
            self.restore_base()
        else:
            rs = rng.choice([29, 5, rng.randrange(32)])
            ra = self.nz_reg()
            self.set_addr(ra, self.offset(4 * (32 - rs), 4))
            self.emit("stmw %d,0(%d)" % (rs, ra))

    def string_range(self, rt, nb):
        return {(rt + i) % 32 for i in range((nb + 3) // 4)}

    def str_(self):
        rng = self.rng
        k = rng.randrange(4)
        if k == 0:
            nb = rng.choice([0, 6, rng.randrange(1, 32)])
            ra = self.nz_reg()
            while True:
                rt = rng.randrange(32)
                if ra not in self.string_range(rt, nb or 32):
                    break
            self.set_addr(ra, self.offset(nb or 32))
            self.emit("lswi %d,%d,%d" % (rt, ra, nb))
            self.restore_base()
        elif k == 1:
            nb = rng.choice([0, 6, rng.randrange(1, 32)])
            ra = self.nz_reg()
            self.set_addr(ra, self.offset(nb or 32))
            self.emit("stswi %d,%d,%d" % (rng.randrange(32), ra, nb))
        else:
            load = k == 2
            count = rng.choice([0, 1, 3, 4, 5, 127, rng.randrange(128)])
            if load:
                # RA = RB = r2 holds half the address; the loaded range
                # (RT up, wrapping to r0 at most) stays clear of r1 and r2,
                # which leaves at most 30 registers.
                count = min(count, 120)
                x = 2
                regs = (count + 3) // 4
                rt = rng.randrange(3, min(32, 34 - regs))
            else:
                x = self.nz_reg()
                rt = rng.randrange(32)
            y = self.reg(avoid=(x,))
            off = self.offset(count + 1)
            off -= off % 2
            self.set_addr(x, off)
            self.emit("srdi %d,%d,1" % (x, x))
            self.emit("li %d,%d" % (y, count))
            self.emit("mtxer %d" % y)
            self.emit("%s %d,%d,%d" % ("lswx" if load else "stswx", rt, x, x))
            if load:
                self.restore_base()

    def dcbz(self):
        a = self.nz_reg()
        b = self.reg(avoid=(a,))
        self.set_addr(a, self.offset(1))
        self.emit("li %d,%d" % (b, self.rng.randrange(0, 8)))
        self.emit("dcbz %d,%d" % (a, b))

    def resv(self):
        rng = self.rng
        double = rng.randrange(2) == 0
        size = 8 if double else 4
        a = self.nz_reg()
        t = self.reg(avoid=(a,))
        s = self.reg()
        self.set_addr(a, self.offset(size, size))
        self.emit("%s %d,0,%d" % ("ldarx" if double else "lwarx", t, a))
        for _ in range(rng.randrange(3)):
            self.fx_plain(avoid=(a,))
        self.emit("%s %d,0,%d" % ("stdcx." if double else "stwcx.", s, a))
        if rng.randrange(3) == 0:
            # A second conditional store finds no reservation.
            self.emit("%s %d,0,%d" % ("stdcx." if double else "stwcx.", t, a))

    def fx_plain(self, avoid=()):
        t, a, b = self.reg(avoid), self.reg(), self.reg()
        self.emit("%s %d,%d,%d" % (self.rng.choice(["add", "xor", "subf", "or", "and"]), t, a, b))

    # ---- branches
    # BO values of every class, with the hint encodings the architecture
    # allows (no reserved z bits).
    BO_CTR = [0, 2, 8, 10, 16, 18, 24, 25, 26, 27]
    BO_COND = [4, 6, 7, 12, 14, 15]

    def bo_choices(self):
        return ((self.BO_CTR if "ctrbr" in self.families else []) +
                (self.BO_COND if "cond" in self.families else []))

    def set_ctr(self):
        r = self.reg()
        value = self.rng.choice([0, 1, 0x100000001, 2, self.rng.randrange(1 << 64)])
        self.set_const(r, value)
        self.emit("mtctr %d" % r)

    def body(self, n):
        for _ in range(n):
            self.simple()

    def br(self):
        rng = self.rng
        kinds = [k for k, form in enumerate(["branch", "bc8", "call", "bcctr", "loop", "call"])
                 if form == "branch" or form in self.families]
        k = rng.choice(kinds)
        if k == 0:  # a forward conditional branch over a few forms
            bo = rng.choice(self.bo_choices() + [20])
            if bo in self.BO_CTR and rng.randrange(2):
                self.set_ctr()
            end = self.new_label()
            self.emit("bc %d,%d,%s" % (bo, rng.randrange(32), end))
            self.body(rng.randrange(1, 4))
            self.emit(end + ":")
        elif k == 1:  # bc+8: over exactly one form
            bo = rng.choice(self.bo_choices() or [20])
            self.emit("bc %d,%d,$+8" % (bo, rng.randrange(32)))
            self.one_form()
        elif k == 2:  # a call and its return
            sub, after = self.new_label(), self.new_label()
            if rng.randrange(2):
                self.emit("bl %s" % sub)
            else:
                self.emit("bcl 20,31,%s" % sub)
            self.emit("b %s" % after)
            self.emit(sub + ":")
            self.body(rng.randrange(1, 4))
            if rng.randrange(2):
                # A conditional return, then the unconditional one.
                self.emit("bclr %d,%d" % (rng.choice(self.BO_COND if "cond" in self.families else [20]),
                                          rng.randrange(32)))
                self.body(1)
            self.emit("blr")
            self.emit(after + ":")
        elif k == 3:  # bcctr to a label
            r = self.nz_reg()
            target = self.new_label()
            self.emit("lis %d,%s@ha" % (r, target))
            self.emit("addi %d,%d,%s@l" % (r, r, target))
            self.emit("mtctr %d" % r)
            bo = rng.choice((self.BO_COND if "cond" in self.families else []) + [20])
            self.emit("bcctr %d,%d" % (bo, rng.randrange(32)))
            self.body(rng.randrange(1, 3))
            self.emit(target + ":")
        elif k == 4:  # a counted loop of a few turns
            r = self.reg()
            top = self.new_label()
            self.emit("li %d,%d" % (r, rng.randrange(1, 5)))
            self.emit("mtctr %d" % r)
            self.emit(top + ":")
            self.loop_body(rng.randrange(1, 4))
            self.emit("bdnz %s" % top)
        else:  # the bcl-to-next form that reads the address
            self.emit("bcl 20,31,$+4")
            self.emit("mflr %d" % self.reg())

    def one_form(self):
        """One fixed-point form of one word."""
        while True:
            mark = len(self.lines)
            self.fx()
            if len(self.lines) == mark + 1:
                return
            del self.lines[mark:]

    def loop_body(self, n):
        for _ in range(n):
            family = self.rng.choice([f for f in ("fx", "cr", "ls", "fp") if f in self.families] or ["fx"])
            getattr(self, family)()

    # ---- floating point
    FP_BIN = ["fadd", "fsub", "fmul", "fdiv"]
    FP_TER = ["fmadd", "fmsub", "fnmadd", "fnmsub", "fsel"]
    FP_UN = ["fabs", "fneg", "fnabs", "fmr", "frsp", "fctid", "fctidz", "fcfid", "fsqrt"]

    def freg(self):
        return self.rng.randrange(32)

    def fp(self):
        rng = self.rng
        k = rng.randrange(10)
        t, a, b, c = self.freg(), self.freg(), self.freg(), self.freg()
        dot = rng.choice(["", "."])
        if k <= 1:
            self.emit("%s%s %d,%d,%d" % (rng.choice(self.FP_BIN), dot, t, a, b))
        elif k == 2:
            op = rng.choice(self.FP_TER)
            if op.startswith("fnm"):
                # These negate after rounding: under a mode that rounds
                # toward an infinity the mode's direction turns with the
                # sign, which qemu-ppc64 gets wrong; a symmetric mode here.
                self.emit("mtfsfi 7,%d" % rng.randrange(2))
            self.emit("%s%s %d,%d,%d,%d" % (op, dot, t, a, c, b))
        elif k == 3:
            op = rng.choice(self.FP_UN)
            if op == "fsqrt":
                self.emit("fabs %d,%d" % (b, b))
            self.emit("%s%s %d,%d" % (op, dot, t, b))
            if op.startswith("fcti"):
                self.define_fprf()
        elif k == 4:
            self.emit("%s %d,%d,%d" % (rng.choice(["fcmpu", "fcmpo"]), rng.randrange(8), a, b))
        elif k == 5:
            # fctiw leaves the high word undefined: only its low word is kept.
            r = self.nz_reg()
            self.set_addr(r, self.offset(4, 4))
            self.emit("%s%s %d,%d" % (rng.choice(["fctiw", "fctiwz"]), dot, t, b))
            self.emit("stfiwx %d,0,%d" % (t, r))
            self.emit("fmr %d,%d" % (t, a))
            self.define_fprf()
        elif k == 6:
            # A new FPSCR image: its enable and non-IEEE bits off.
            r = self.nz_reg()
            self.emit("lis %d,stream_fpscr@ha" % r)
            self.emit("addi %d,%d,stream_fpscr@l" % (r, r))
            self.emit("lfd %d,%d(%d)" % (t, 8 * rng.randrange(16), r))
            self.emit("mtfsf%s %d,%d" % (dot, rng.randrange(256), t))
        elif k == 7:
            which = rng.randrange(3)
            if which == 0:
                self.emit("mtfsfi%s 7,%d" % (dot, rng.randrange(4)))
            elif which == 1:
                # Not VXSOFT, VXSQRT or VXCVI (21-23): qemu-ppc64 sets them
                # without FX.
                self.emit("mtfsb%d%s %d" % (rng.randrange(2), dot, rng.choice([3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13,
                                                                                  14, 15, 16, 17, 18, 19, 30, 31])))
            else:
                # Not field 3: qemu-ppc64 keeps FR and FI as the
                # architecture does not (a compare clears FI there); for the
                # same reason mffs is left to the final dump, which leaves
                # them out.
                self.emit("mcrfs %d,%d" % (rng.randrange(8), rng.choice([0, 1, 2, 4, 5, 6])))
        else:
            self.fp_memory(t)

    def define_fprf(self):
        """The conversions to integer leave FPRF undefined: an addition
        sets it again."""
        self.emit("fadd %d,%d,%d" % (self.freg(), self.freg(), self.freg()))

    def fp_memory(self, t):
        rng = self.rng
        op, size = rng.choice([("lfd", 8), ("lfs", 4), ("stfd", 8), ("stfs", 4)])
        update = rng.randrange(2) == 0 and "update" in self.families
        indexed = rng.randrange(2) == 0
        a = self.nz_reg()
        off = self.offset(size, 4)
        if indexed:
            b = self.reg(avoid=(a,))
            self.set_addr(a, off - 8)
            self.emit("li %d,8" % b)
            self.emit("%s%sx %d,%d,%d" % (op, "u" if update else "", t, a, b))
        else:
            self.set_addr(a, off - 16)
            self.emit("%s%s %d,16(%d)" % (op, "u" if update else "", t, a))

    # ---- the mix
    def simple(self):
        family = self.rng.choice([f for f in ("fx", "cr", "ls", "fp", "multi", "str", "dcbz", "resv")
                                  if f in self.families] or ["fx"])
        getattr(self, "str_" if family == "str" else family)()

    def stream(self, length):
        weights = {"fx": 6, "cr": 2, "ls": 5, "multi": 1, "str": 2, "dcbz": 1, "resv": 1, "br": 3, "fp": 4}
        chosen = [f for f in FAMILIES if f in self.families] or ["fx"]
        pool = [f for f in chosen for _ in range(weights[f])]
        for _ in range(min(length, self.units)):
            family = self.rng.choice(pool)
            getattr(self, "str_" if family == "str" else family)()


def fp_seed(rng):
    """A double of moderate size (products and quotients stay normal), or now
    and then a zero, an infinity or a quiet NaN."""
    k = rng.randrange(16)
    if k == 0:
        return rng.choice([0, 1 << 63, 0x7FF0000000000000, 0xFFF0000000000000, 0x7FF8000000000000])
    sign = rng.randrange(2) << 63
    exponent = 1023 + rng.randrange(-24, 25)
    return sign | (exponent << 52) | rng.randrange(1 << 52)


def fpscr_image(rng):
    """An FPSCR image in a double's low word: random status bits, FEX, VX,
    the enables, NI and the reserved bit clear, any rounding mode."""
    value = rng.randrange(1 << 32) & ~0x600000FC & ~0x800
    return value


def program(seed, families, units, body=None):
    """The C text of the program of SEED, its stream cut after UNITS groups
    of forms when UNITS is given (to narrow down a failing seed)."""
    rng = random.Random(seed)
    s = Stream(rng.randrange(1 << 62), families)
    if units is not None:
        s.units = units
    length = rng.randrange(220, 320)
    if body is None:
        s.stream(length)
    else:
        s.lines = body
    gprs = [rng.randrange(1 << 64) for _ in range(32)]
    fprs = [fp_seed(rng) for _ in range(32)]
    cr = rng.randrange(1 << 32)
    xer = rng.randrange(1 << 32) & 0xE000007F
    seeds = gprs + fprs + [cr, xer, fpscr_image(rng), rng.randrange(1 << 64)]
    fps = [fpscr_image(rng) for _ in range(16)]
    data = bytes(rng.randrange(256) for _ in range(DATA_SIZE))

    out = []
    w = out.append
    w("/* The random stream of seed %d, written by tests/guest/streams/gen_stream.py. */" % seed)
    w('#include "guest_rt.h"')
    w("")
    w("typedef unsigned long long u64;")
    w("u64 stream_save[36];")
    w("const u64 stream_seed[68] = {")
    for i in range(0, len(seeds), 4):
        w("  " + " ".join("0x%016xull," % v for v in seeds[i:i + 4]))
    w("};")
    w("const u64 stream_fpscr[16] = {")
    for i in range(0, 16, 4):
        w("  " + " ".join("0x%08xull," % v for v in fps[i:i + 4]))
    w("};")
    w("/* The data area the stream reads and writes, then the dump: 32 GPRs,")
    w(" * CR, XER, LR, CTR, 32 FPRs and the FPSCR. */")
    w("unsigned char stream_data[%d + %d] __attribute__((aligned(4096))) = {" % (DATA_SIZE, DUMP_SIZE))
    for i in range(0, DATA_SIZE, 24):
        w("  " + ",".join("%d" % b for b in data[i:i + 24]) + ",")
    w("};")
    w("")
    w("/* Saves the C code's registers, seeds every register, runs the stream,")
    w(" * dumps every register after the data area and restores the C code's")
    w(" * registers. */")
    w("static void __attribute__((noinline)) run_stream(void) {")
    w("  __asm__ volatile(")
    asm = []
    a = asm.append
    a("std 3,-8(1)")  # below the stack pointer, in the protected zone
    a("lis 3,stream_save@ha")
    a("addi 3,3,stream_save@l")
    for r in range(32):
        if r != 3:
            a("std %d,%d(3)" % (r, 8 * r))
    a("ld 0,-8(1)")
    a("std 0,24(3)")
    for i, spr in enumerate(["mfcr", "mflr", "mfctr", "mfxer"]):
        a("%s 0" % spr)
        a("std 0,%d(3)" % (256 + 8 * i))
    a("lis 3,stream_seed@ha")
    a("addi 3,3,stream_seed@l")
    for f in range(32):
        a("lfd %d,%d(3)" % (f, 256 + 8 * f))
    a("lfd 0,528(3)")
    a("mtfsf 255,0")
    a("lfd 0,256(3)")
    a("ld 0,512(3)")
    a("mtcr 0")
    a("ld 0,520(3)")
    a("mtxer 0")
    a("ld 0,536(3)")
    a("mtctr 0")
    for r in range(32):
        if r != 3:
            a("ld %d,%d(3)" % (r, 8 * r))
    a("ld 3,24(3)")
    a("lis %d,stream_data@ha" % BASE)
    a("addi %d,%d,stream_data@l" % (BASE, BASE))
    asm.extend(s.lines)
    # The dump, through r30 (the stream never leaves another value there).
    for r in range(32):
        a("std %d,%d(%d)" % (r, DATA_SIZE + 8 * r, BASE))
    for i, spr in enumerate(["mfcr", "mfxer", "mflr", "mfctr"]):
        a("%s 0" % spr)
        a("std 0,%d(%d)" % (DATA_SIZE + 256 + 8 * i, BASE))
    for f in range(32):
        a("stfd %d,%d(%d)" % (f, DATA_SIZE + 288 + 8 * f, BASE))
    a("mffs 0")
    a("stfd 0,%d(%d)" % (DATA_SIZE + 544, BASE))
    a("lis 3,stream_save@ha")
    a("addi 3,3,stream_save@l")
    for i, spr in enumerate(["mtcr 0", "mtlr 0", "mtctr 0", "mtxer 0"]):
        a("ld 0,%d(3)" % (256 + 8 * i))
        a(spr)
    for r in range(32):
        if r != 3:
            a("ld %d,%d(3)" % (r, 8 * r))
    a("ld 3,24(3)")
    for line in asm:
        w('      "%s\\n\\t"' % line)
    w('      : : : "memory");')
    w("}")
    w("")
    w(PRINT)
    return "\n".join(out) + "\n"


DUMP_SIZE = 552
PRINT = r'''static void line(const char* name, int index, u64 value) {
  out_str(name);
  if (index >= 0) {
    out_char((char)('0' + index / 10));
    out_char((char)('0' + index % 10));
  }
  out_char(' ');
  out_hex(value, 16);
  out_char('\n');
}

static u64 dumped(int slot) {
  const unsigned char* p = stream_data + DATA_SIZE + 8 * slot;
  u64 v = 0;
  for (int i = 0; i < 8; ++i) v = v << 8 | p[i];
  return v;
}

int guest_main(void) {
  run_stream();
  for (int r = 0; r < 32; ++r) line("gpr", r, dumped(r));
  line("cr", -1, dumped(32));
  line("xer", -1, dumped(33));
  line("lr", -1, dumped(34));
  line("ctr", -1, dumped(35));
  for (int f = 0; f < 32; ++f) line("fpr", f, dumped(36 + f));
  /* The FPSCR's low word without FR and FI (qemu-ppc64 keeps them
   * otherwise); the dump in memory holds all of it. */
  line("fpscr", -1, dumped(68) & 0xFFF9FFFFull);
  for (int i = 0; i < DATA_SIZE; i += 32) {
    out_hex((u64)i, 4);
    out_char(':');
    for (int j = 0; j < 32; ++j) out_hex(stream_data[i + j], 2);
    out_char('\n');
  }
  return 0;
}'''


def write(seed, families, units, body):
    sys.stdout.write(program(seed, families, units, body).replace("DATA_SIZE", str(DATA_SIZE)))


def main():
    args = sys.argv[1:]
    if not args:
        sys.exit(__doc__)
    seed = int(args[0], 0)
    families = [f for f in FAMILIES + FORMS if f not in DEFAULT_OFF]
    rest = args[1:]
    units = body = None
    while rest:
        if len(rest) >= 2 and rest[0] == "--units":
            units = int(rest[1])
            rest = rest[2:]
            continue
        if len(rest) >= 2 and rest[0] == "--body":
            with open(rest[1]) as f:
                body = [line.split("#")[0].strip() for line in f]
            body = [line for line in body if line]
            rest = rest[2:]
            continue
        if len(rest) < 2 or rest[0] not in ("--with", "--without"):
            sys.exit(__doc__)
        for f in rest[1].split(","):
            if f not in FAMILIES + FORMS:
                sys.exit("unknown family or form %s" % f)
            if rest[0] == "--with" and f not in families:
                families.append(f)
            if rest[0] == "--without" and f in families:
                families.remove(f)
        rest = rest[2:]
    write(seed, families, units, body)


if __name__ == "__main__":
    main()
