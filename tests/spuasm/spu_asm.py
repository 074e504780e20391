#!/usr/bin/env python3
"""A small SPU assembler for the tests: one instruction line into one word.

The rows are the instruction table's mnemonics with their opcode values,
formats (which give the opcode's length) and operand forms; an instruction
line is written as the disassembler writes it ("lqd $5,32($1)",
"bisl.ei $0,$3", "rdch $3,$SPU_RdInMbox", "br .-8").
"""

import re
import shutil
import subprocess

# Opcode length by format.
OPCODE_BITS = {0: 4, 1: 7, 3: 9, 4: 9, 5: 8, 7: 10, 8: 11, 9: 11, 11: 7, 12: 11, 14: 18, 15: 11, 16: 15, 17: 16}

# (format, operand form, pipe class, "mnemonic opcode ...") in the table's groups.
_GROUPS = [
    (0, 2, "FP6", "fma 0xe fms 0xf fnms 0xd"),
    (0, 2, "FP7", "mpya 0xc"),
    (0, 2, "FX2", "selb 0x8"),
    (0, 2, "SHUF", "shufb 0xb"),
    (1, 37, "FX2", "ila 0x21"),
    (3, 29, "FX2", "il 0x81 ilh 0x83 ilhu 0x82"),
    (3, 29, "FX2", "iohl 0xc1"),
    (3, 29, "SHUF", "fsmbi 0x65"),
    (3, 35, "BR", "brsl 0x66 brasl 0x62"),
    (3, 35, "BR", "brz 0x40 brnz 0x42 brhz 0x44 brhnz 0x46"),
    (3, 35, "LS", "stqa 0x41 stqr 0x47"),
    (3, 35, "LS", "lqa 0x61 lqr 0x67"),
    (3, 36, "BR", "br 0x64 bra 0x60"),
    (3, 36, "LNOP", "r60 0x2"),
    (5, 27, "FP7", "mpyi 0x74 mpyui 0x75"),
    (5, 27, "FX2", "andbi 0x16 andhi 0x15 andi 0x14 orbi 0x6 orhi 0x5 ori 0x4 xorbi 0x46 xorhi 0x45 xori 0x44 "
                   "ahi 0x1d ai 0x1c sfhi 0xd sfi 0xc cgtbi 0x4e cgthi 0x4d cgti 0x4c clgtbi 0x5e clgthi 0x5d "
                   "clgti 0x5c ceqbi 0x7e ceqhi 0x7d ceqi 0x7c"),
    (5, 27, "LNOP", "r20 0x3d"),
    (5, 27, "NOP", "r80 0x6f"),
    (5, 28, "FX2", "hgti 0x4f hlgti 0x5f heqi 0x7f"),
    (5, 34, "LS", "stqd 0x24"),
    (5, 34, "LS", "lqd 0x34"),
    (7, 30, "FP7", "cflts 0x1d8 cfltu 0x1d9 csflt 0x1da cuflt 0x1db"),
    (8, 1, "FX3", "roti 0x78 rotmi 0x79 rotmai 0x7a shli 0x7b rothi 0x7c rothmi 0x7d rotmahi 0x7e shlhi 0x7f"),
    (8, 1, "SHUF", "rotqbii 0x1f8 rotqbyi 0x1fc rotqmbii 0x1f9 rotqmbyi 0x1fd shlqbii 0x1fb shlqbyi 0x1ff"),
    (8, 33, "SHUF", "cbd 0x1f4 chd 0x1f5 cwd 0x1f6 cdd 0x1f7"),
    (9, 0, "BR", "stopd 0x140"),
    (9, 0, "FP6", "fa 0x2c4 fm 0x2c6 fs 0x2c5"),
    (9, 0, "FP7", "mpy 0x3c4 mpyh 0x3c5 mpyhh 0x3c6 mpyhhu 0x3ce mpys 0x3c7 mpyu 0x3cc fi 0x3d4"),
    (9, 0, "FP7", "mpyhha 0x346 mpyhhau 0x34e"),
    (9, 0, "FPD", "dfa 0x2cc dfm 0x2ce dfs 0x2cd"),
    (9, 0, "FPD", "dfma 0x35c dfms 0x35d dfnms 0x35e dfnma 0x35f"),
    (9, 0, "FX2", "a 0xc0 ah 0xc8 sf 0x40 sfh 0x48 cgt 0x240 cgtb 0x250 cgth 0x248 clgt 0x2c0 clgtb 0x2d0 "
                  "clgth 0x2c8 ceq 0x3c0 ceqb 0x3d0 ceqh 0x3c8 fceq 0x3c2 fcmeq 0x3ca fcgt 0x2c2 fcmgt 0x2ca "
                  "and 0xc1 nand 0xc9 or 0x41 nor 0x49 xor 0x241 eqv 0x249 andc 0x2c1 orc 0x2c9 cg 0xc2 bg 0x42"),
    (9, 0, "FX2", "addx 0x340 cgx 0x342 sfx 0x341 bgx 0x343"),
    (9, 0, "FX3", "rot 0x58 rotm 0x59 rotma 0x5a shl 0x5b roth 0x5c rothm 0x5d rotmah 0x5e shlh 0x5f"),
    (9, 0, "FXB", "absdb 0x53 avgb 0xd3 sumb 0x253"),
    (9, 0, "LNOP", "r00 0x1c0 r01 0x1c1 r02 0x1c2 r03 0x1c3 r04 0x1d0 r05 0x1d1 r06 0x1d2 r07 0x1d3"),
    (9, 0, "LNOP", "r11 0x145 r12 0x146 r13 0x147 r14 0x154 r15 0x155 r16 0x156 r17 0x157"),
    (9, 0, "LS", "stqx 0x144"),
    (9, 0, "LS", "lqx 0x1c4"),
    (9, 0, "SHUF", "rotqbi 0x1d8 rotqmbi 0x1d9 shlqbi 0x1db rotqby 0x1dc rotqmby 0x1dd shlqby 0x1df "
                   "rotqbybi 0x1cc rotqmbybi 0x1cd shlqbybi 0x1cf"),
    (9, 0, "SHUF", "cbx 0x1d4 chx 0x1d5 cwx 0x1d6 cdx 0x1d7"),
    (9, 7, "FX2", "hgt 0x258 hlgt 0x2d8 heq 0x3d8"),
    (9, 8, "FP7", "fscrwr 0x3ba"),
    (9, 8, "LNOP", "r31 0x1ad r32 0x1ae r33 0x1af"),
    (9, 11, "FPD", "fesd 0x3b8 frds 0x3b9"),
    (9, 11, "FX2", "clz 0x2a5 xsbh 0x2b6 xshw 0x2ae xswd 0x2a6"),
    (9, 11, "FXB", "cntb 0x2b4"),
    (9, 11, "LNOP", "hbii 0x12c"),
    (9, 11, "LNOP", "r41 0x12d r42 0x12e r43 0x12f"),
    (9, 11, "SHUF", "fsm 0x1b4 fsmh 0x1b5 fsmb 0x1b6"),
    (9, 11, "SHUF", "frest 0x1b8 frsqest 0x1b9 gb 0x1b0 gbh 0x1b1 gbb 0x1b2"),
    (9, 16, "BR", "stop 0x0 sync 0x2 dsync 0x3"),
    (9, 16, "LNOP", "lnop 0x1"),
    (9, 16, "NOP", "nop 0x201 r70 0x200 r72 0x202 r73 0x203"),
    (9, 17, "SPR", "mfspr 0xc"),
    (9, 18, "SPR", "mtspr 0x10c"),
    (9, 19, "SPR", "rdch 0xd rchcnt 0xf"),
    (9, 20, "SPR", "wrch 0x10d"),
    (9, 31, "FPD", "fscrrd 0x398"),
    (9, 31, "LNOP", "hbchnz 0x117 hbchz 0x116 hbcnz 0x115 hbcz 0x114"),
    (11, 22, "LNOP", "r50 0x1"),
    (11, 22, "LS", "hbra 0x8 hbrr 0x9"),
    (12, 24, "LS", "hbr 0x1ac"),
    (14, 12, "BR", "orx 0xf800"),
    (15, 39, "BR", "iret 0x1aa"),
    (15, 40, "BR", "bi 0x1a8"),
    (15, 41, "BR", "bisl 0x1a9 bisled 0x1ab"),
    (15, 41, "BR", "bihnz 0x12b bihz 0x12a binz 0x129 biz 0x128"),
]

# The rows in table order.
ORDER = """br brsl bra brasl fsmbi lqa lqr stop stopd lnop sync dsync mfspr rdch rchcnt hbra hbrr brz brnz brhz
brhnz stqa stqr mtspr wrch lqd bi bisl iret bisled hbr frest frsqest fsm fsmh fsmb gb gbh gbb cbd chd cwd cdd
rotqbii rotqbyi rotqmbii rotqmbyi shlqbii shlqbyi stqd bihnz bihz binz biz cbx chx cwx cdx lqx rotqbi rotqmbi
shlqbi rotqby rotqmby shlqby rotqbybi rotqmbybi shlqbybi stqx shufb il ilh ilhu ila nop iohl andbi andhi andi
orbi orhi ori xorbi xorhi xori ahi ai sfhi sfi cgtbi cgthi cgti clgtbi clgthi clgti ceqbi ceqhi ceqi hgti hlgti
heqi mpyi mpyui cflts cfltu csflt cuflt fesd frds clz cntb xsbh xshw xswd roti rotmi rotmai shli rothi rothmi
rotmahi shlhi a ah sf sfh cgt cgtb cgth clgt clgtb clgth ceq ceqb ceqh hgt hlgt heq fceq fcmeq fcgt fcmgt and
nand or nor xor eqv andc orc absdb avgb sumb dfa dfm dfs fa fm fs mpy mpyh mpyhh mpyhhu mpys mpyu fi rot rotm
rotma shl roth rothm rotmah shlh mpyhha mpyhhau dfma dfms dfnms dfnma fma fms fnms mpya selb addx cg cgx sfx bg
bgx r00 r01 r02 r03 r04 r05 r06 r07 r11 r12 r13 r14 r15 r16 r17 r20 r31 r32 r33 hbii r41 r42 r43 hbchnz hbchz
hbcnz hbcz r50 r60 r70 r72 r73 r80 fscrrd fscrwr orx""".split()


class Row:
    def __init__(self, mnemonic, opcode, fmt, form, pipe):
        self.mnemonic = mnemonic
        self.format = fmt
        self.form = form
        self.pipe = pipe
        self.bits = OPCODE_BITS[fmt]
        self.word = opcode << (32 - self.bits)
        self.is_branch = pipe == "BR"


ROWS = {}
for _fmt, _form, _pipe, _text in _GROUPS:
    _words = _text.split()
    for _m, _op in zip(_words[0::2], _words[1::2]):
        ROWS[_m] = Row(_m, int(_op, 16), _fmt, _form, _pipe)

# Names whose forms print no RT of their own: an RT field that is not zero
# comes first.
NO_RESULT_PREFIXES = ("nop", "fscrwr", "heq", "heqi", "hgt", "hgti", "hlgt", "hlgti")
INDIRECT = ("bi", "bisl", "bisled", "biz", "binz", "bihz", "bihnz", "iret")

CHANNELS = {0: "$SPU_RdEventStat", 1: "$SPU_WrEventStat", 2: "$SPU_WrEventAck", 3: "$SPU_RdSigNotify1",
            4: "$SPU_RdSigNotify2", 7: "$SPU_WrDec", 8: "$SPU_RdDec", 9: "$MFC_WrMSSyncReq",
            11: "$SPU_RdEventMask", 12: "$MFC_RdTagMask", 13: "$SPU_RdMachStat", 14: "$SPU_WrSRR0",
            15: "$SPU_RdSRR0", 16: "$MFC_LSA", 17: "$MFC_EAH", 18: "$MFC_EAL", 19: "$MFC_Size", 20: "$MFC_TagID",
            21: "$MFC_Cmd", 22: "$MFC_WrTagMask", 23: "$MFC_WrTagUpdate", 24: "$MFC_RdTagStat",
            25: "$MFC_RdListStallStat", 26: "$MFC_WrListStallAck", 27: "$MFC_RdAtomicStat", 28: "$SPU_WrOutMbox",
            29: "$SPU_RdInMbox", 30: "$SPU_WrOutIntrMbox", 36: "$SPU_L1CacheAccess"}
_CHANNEL_NUMBER = {name: n for n, name in CHANNELS.items()}


def channel_name(n):
    return CHANNELS.get(n, "$ch%d" % n)


class AsmError(ValueError):
    pass


def no_result(mnemonic):
    return mnemonic.startswith(NO_RESULT_PREFIXES)


def _reg(text, prefix="$"):
    m = re.fullmatch(re.escape(prefix) + r"(\d+)", text)
    if not m or int(m.group(1)) > 127:
        raise AsmError("bad register %r" % text)
    return int(m.group(1))


def _channel(text):
    if text in _CHANNEL_NUMBER:
        return _CHANNEL_NUMBER[text]
    m = re.fullmatch(r"\$ch(\d+)", text)
    if not m or int(m.group(1)) > 127:
        raise AsmError("bad channel %r" % text)
    return int(m.group(1))


def _num(text):
    try:
        return int(text, 0)
    except ValueError:
        raise AsmError("bad number %r" % text) from None


def _signed(value, bits, what):
    if not -(1 << (bits - 1)) <= value < (1 << (bits - 1)):
        raise AsmError("%s %d out of range" % (what, value))
    return value & ((1 << bits) - 1)


def _unsigned(value, bits, what):
    if not 0 <= value < (1 << bits):
        raise AsmError("%s %d out of range" % (what, value))
    return value


def _scaled(value, scale, what):
    if value % scale:
        raise AsmError("%s %d is not a multiple of %d" % (what, value, scale))
    return value // scale


def _displacement(text):
    m = re.fullmatch(r"(-?(?:0x[0-9a-fA-F]+|\d+))\((\$\d+)\)", text)
    if not m:
        raise AsmError("bad displacement %r" % text)
    return _num(m.group(1)), _reg(m.group(2))


def _target(text):
    if text.startswith("."):
        return _num(text[1:])
    return _num(text)


def _count(ops, n, mnemonic):
    if len(ops) != n:
        raise AsmError("%s takes %d operands, got %d" % (mnemonic, n, len(ops)))


def assemble(line):
    """One instruction line into its 32-bit word."""
    line = line.strip()
    head, _, rest = line.partition(" ")
    ops = [o for o in rest.replace(" ", "").split(",")] if rest.strip() else []
    mnemonic, _, suffix = head.partition(".")
    row = ROWS.get(mnemonic)
    if row is None:
        raise AsmError("unknown mnemonic %r" % mnemonic)
    w = row.word
    if suffix:
        if mnemonic in INDIRECT and suffix in ("ei", "di", "illegal"):
            w |= {"ei": 1, "di": 2, "illegal": 3}[suffix] << 18
        elif (mnemonic == "sync" and suffix == "ch") or (mnemonic == "hbr" and suffix == "p"):
            w |= 1 << 20
        else:
            raise AsmError("bad suffix %r" % head)
    form = row.form
    if mnemonic == "stop" and ops:
        form = 38
    # The forms' own operand counts; a no-result row may put RT first.
    counts = {0: 3, 1: 3, 2: 4, 7: 2, 8: 1, 11: 2, 16: 0, 17: 2, 18: 2, 19: 2, 20: 2, 22: 2, 24: 2, 27: 3, 28: 2,
              29: 2, 30: 3, 31: 1, 33: 2, 34: 2, 35: 2, 36: 1, 37: 2, 38: 1}
    if no_result(mnemonic) and form in counts and len(ops) == counts[form] + 1:
        rt = _reg(ops.pop(0))
        if rt == 0:
            raise AsmError("%s: a leading RT of 0 is not written" % mnemonic)
        w |= rt
    if form == 0:
        _count(ops, 3, mnemonic)
        w |= _reg(ops[0]) | _reg(ops[1]) << 7 | _reg(ops[2]) << 14
    elif form == 1:
        _count(ops, 3, mnemonic)
        w |= _reg(ops[0]) | _reg(ops[1]) << 7 | _signed(_num(ops[2]), 7, "I7") << 14
    elif form == 2:
        _count(ops, 4, mnemonic)
        w |= _reg(ops[0]) << 21 | _reg(ops[1]) << 7 | _reg(ops[2]) << 14 | _reg(ops[3])
    elif form == 7:
        _count(ops, 2, mnemonic)
        w |= _reg(ops[0]) << 7 | _reg(ops[1]) << 14
    elif form == 8:
        _count(ops, 1, mnemonic)
        w |= _reg(ops[0]) << 7
    elif form == 11:
        _count(ops, 2, mnemonic)
        w |= _reg(ops[0]) | _reg(ops[1]) << 7
    elif form == 16:
        _count(ops, 0, mnemonic)
    elif form == 17:
        _count(ops, 2, mnemonic)
        w |= _reg(ops[0]) | _reg(ops[1], "$sp") << 7
    elif form == 18:
        _count(ops, 2, mnemonic)
        w |= _reg(ops[0], "$sp") << 7 | _reg(ops[1])
    elif form == 19:
        _count(ops, 2, mnemonic)
        w |= _reg(ops[0]) | _channel(ops[1]) << 7
    elif form == 20:
        _count(ops, 2, mnemonic)
        w |= _channel(ops[0]) << 7 | _reg(ops[1])
    elif form == 22:
        _count(ops, 2, mnemonic)
        hint = _signed(_scaled(_num(ops[0]), 4, "hint offset"), 9, "hint offset")
        w |= (hint >> 7) << 23 | (hint & 0x7F) | _signed(_scaled(_num(ops[1]), 4, "I16"), 16, "I16") << 7
    elif form == 24:
        _count(ops, 2, mnemonic)
        hint = _unsigned(_scaled(_num(ops[0]), 4, "hint offset"), 9, "hint offset")
        w |= (hint >> 7) << 14 | (hint & 0x7F) | _reg(ops[1]) << 7
    elif form == 27:
        _count(ops, 3, mnemonic)
        w |= _reg(ops[0]) | _reg(ops[1]) << 7 | _signed(_num(ops[2]), 10, "I10") << 14
    elif form == 28:
        _count(ops, 2, mnemonic)
        w |= _reg(ops[0]) << 7 | _signed(_num(ops[1]), 10, "I10") << 14
    elif form == 29:
        _count(ops, 2, mnemonic)
        w |= _reg(ops[0]) | _signed(_num(ops[1]), 16, "I16") << 7
    elif form == 30:
        _count(ops, 3, mnemonic)
        w |= _reg(ops[0]) | _reg(ops[1]) << 7 | _unsigned(_num(ops[2]), 8, "I8") << 14
    elif form == 31:
        _count(ops, 1, mnemonic)
        w |= _reg(ops[0])
    elif form == 33:
        _count(ops, 2, mnemonic)
        value, ra = _displacement(ops[1])
        w |= _reg(ops[0]) | ra << 7 | _unsigned(value, 4, "I4") << 14
    elif form == 34:
        _count(ops, 2, mnemonic)
        value, ra = _displacement(ops[1])
        w |= _reg(ops[0]) | ra << 7 | _signed(_scaled(value, 16, "I10"), 10, "I10") << 14
    elif form in (35, 36):
        _count(ops, 2 if form == 35 else 1, mnemonic)
        if form == 35:
            w |= _reg(ops.pop(0))
        w |= _signed(_scaled(_target(ops[0]), 4, "target"), 16, "I16") << 7
    elif form == 37:
        _count(ops, 2, mnemonic)
        w |= _reg(ops[0]) | _signed(_num(ops[1]), 18, "I18") << 7
    elif form == 38:
        _count(ops, 1, mnemonic)
        w |= _unsigned(_num(ops[0]), 14, "stop code")
    elif form in (12, 41):
        # RT and RA, written only when one of them is set.
        if ops:
            _count(ops, 2, mnemonic)
            w |= _reg(ops[0]) | _reg(ops[1]) << 7
    elif form in (39, 40):
        if ops:
            _count(ops, 1, mnemonic)
            w |= _reg(ops[0]) << 7
    else:
        raise AsmError("form %d of %s" % (form, mnemonic))
    return w


def assemble_program(text):
    """Lines into words; blank lines and text after '#' are skipped."""
    words = []
    for raw in text.splitlines():
        line = raw.split("#", 1)[0].strip()
        if line:
            words.append(assemble(line))
    return words


def service(code, rt=3, sa=4):
    """A call of host service `code`: mtspr $spSA,$RT with the code above the
    register fields."""
    return assemble("mtspr $sp%d,$%d" % (sa, rt)) | (code << 14)


# The binutils programs link_elf runs.
ELF_TOOLS = ("powerpc64-linux-gnu-as", "powerpc64-linux-gnu-ld")


def missing_elf_tool():
    """The first of ELF_TOOLS that is not on the path, or None."""
    for tool in ELF_TOOLS:
        if not shutil.which(tool):
            return tool
    return None


def link_elf(source, stem):
    """Writes the assembler text `source` to STEM.s, assembles it and links it
    at 0x100 into the ELF32 image STEM.elf, whose path it returns."""
    src, obj, elf = stem + ".s", stem + ".o", stem + ".elf"
    with open(src, "w") as out:
        out.write(source)
    subprocess.run([ELF_TOOLS[0], "-a32", src, "-o", obj], check=True, capture_output=True)
    subprocess.run([ELF_TOOLS[1], "-m", "elf32ppc", "-N", "-Ttext=0x100", obj, "-o", elf], check=True,
                   capture_output=True)
    return elf


if __name__ == "__main__":
    import sys
    for w in assemble_program(sys.stdin.read()):
        print("0x%08X" % w)
