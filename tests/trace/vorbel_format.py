#!/usr/bin/env python3
"""Vorbel trace files written and read from the file format alone.

The tests use this as the independent side: files it writes are read by the
library, files the library writes are read here, and both sides print the
same canonical dump of what a file holds.

  vorbel_format.py sample VERSION OUT   write a file using every field, print its dump
  vorbel_format.py dump FILE            print the dump of a file
  vorbel_format.py addi N START OUT     a header at START, then N records of addi r3,r3,1
  vorbel_format.py mix START OUT ITEM...
      a header at START, then per ITEM one record of addi r3,r3,1:
      a (plain), p<k> (processor k), node<k>:<address> (node k, given address),
      term<k> (termination at node k), hdr:<comment> (a header in mid-trace),
      br<k>:<address> (the branch b +0x100, node k, given address);
      ld:<address> and st:<address> are lwz r4,0(r3) and stw r4,8(r3) instead,
      with that data address; lswx:<address>[:<count>] and
      stswx:<address>[:<count>] are lswx r5,0,r3 and stswx r5,0,r3 with that
      data address and, when given, a length field of count bytes (with
      that many data bytes); w:<word> is a plain record of that word
  vorbel_format.py qemu LOG OUT
      a trace of a `qemu-ppc64 -singlestep -d in_asm,exec,nochain` log: one
      record per exec line up to the first sc (left out), its word from the
      in_asm lines, a node record (node 0, the next address given) where the
      next instruction does not follow; prints "records N bytes M"
"""
import struct
import sys

CTL = [  # (mask, field, struct format or None) in file order
    (0x4000, "node", "B"),
    (0x2000, "term", "BB"),
    (0x1000, "proc", "B"),
    (0x0800, "daddr", "Q"),
    (0x0400, "dvsid", "7"),
    (0x0200, "drpn", "I"),
    (0x0100, "dlen", "B"),
    (0x0080, "data", None),
    (0x0040, "iaddr", "Q"),
    (0x0020, "ivsid", "7"),
    (0x0010, "irpn", "I"),
]
SEC = [
    (0x8000, "v0", "I"),
    (0x4000, "v1", "I"),
    (0x2000, "b2", "B"),
    (0x1000, "b3", "B"),
    (0x0800, "b4", "B"),
    (0x0200, "ips", "B"),
    (0x0100, "dps", "B"),
]
HDR = [
    (0x8000, "magic", "I"),
    (0x4000, "version", "I"),
    (0x2000, "start", "Q"),
    (0x1000, "svsid", "7"),
    (0x0800, "srpn", "I"),
    (0x0400, "v5", "Q"),
    (0x0200, "v6", "Q"),
]
# Register groups: (number bytes, value bytes, capacity).
GROUPS = [(1, 8, 32), (1, 8, 3), (2, 16, 3), (2, 8, 4)] * 2
SIX_COUNT_GROUPS = [0, 1, 3, 4, 5, 7]
LENGTH_BIT_8 = 0x0400


def pack(fmt, value):
    if fmt == "7":
        return struct.pack(">Q", value)[1:]
    return struct.pack(">" + fmt, *(value if isinstance(value, tuple) else (value,)))


class Reader:
    def __init__(self, data):
        self.data, self.pos = data, 0

    def take(self, n):
        if self.pos + n > len(self.data):
            raise EOFError
        b = self.data[self.pos:self.pos + n]
        self.pos += n
        return b

    def get(self, fmt):
        if fmt == "7":
            return struct.unpack(">Q", b"\0" + self.take(7))[0]
        size = struct.calcsize(">" + fmt)
        v = struct.unpack(">" + fmt, self.take(size))
        return v if len(v) > 1 else v[0]


def write_header(h):
    out = struct.pack(">IHHH", 0, 0x0001, 0x0002, h["flags"])
    for mask, name, fmt in HDR:
        if h["flags"] & mask:
            out += pack(fmt, h[name])
    if h["flags"] & 0x0002:
        out += struct.pack(">H", len(h["comment"])) + h["comment"]
    if h["flags"] & 0x0001:
        out += struct.pack(">I", len(h["app"])) + h["app"]
    return out


def write_record(r, version):
    ctl, sec = r["ctl"], r.get("sec", 0)
    out = struct.pack(">IH", r["word"], ctl)
    if ctl & 0x0001:
        out += struct.pack(">H", sec)
    for mask, name, fmt in CTL:
        if not ctl & mask:
            continue
        if name == "data":
            out += r["data"]
        elif name == "dlen":
            out += struct.pack(">B", len(r["data"]) & 0xFF)
        else:
            out += pack(fmt, r[name])
    if ctl & 0x0008:
        regs = r["regs"]  # one list of (number, value) per group
        groups = range(8) if version > 0x0401FFFF else SIX_COUNT_GROUPS
        out += bytes(len(regs[g]) for g in groups)
        for g in groups:
            nbytes, vbytes, _ = GROUPS[g]
            for number, value in regs[g]:
                out += number.to_bytes(nbytes, "big")
                out += value if vbytes == 16 else struct.pack(">Q", value)
    if ctl & 0x0001:
        for mask, name, fmt in SEC:
            if sec & mask:
                out += pack(fmt, r[name])
    return out


def read_file(data):
    """The file's records as dictionaries; a cut record ends the list."""
    rd, version, items = Reader(data), 0, []
    while rd.pos < len(data):
        try:
            word, ctl = rd.get("IH")
            sec = rd.get("H") if ctl & 0x0001 else 0
            if sec & 0x0002:
                h = {"kind": "hdr", "flags": rd.get("H")}
                for mask, name, fmt in HDR:
                    if h["flags"] & mask:
                        h[name] = rd.get(fmt)
                if h["flags"] & 0x0002:
                    h["comment"] = rd.take(rd.get("H"))
                if h["flags"] & 0x0001:
                    h["app"] = rd.take(rd.get("I"))
                version = h.get("version", version)
                items.append(h)
                continue
            r = {"kind": "rec", "word": word, "ctl": ctl, "sec": sec}
            length = 0
            for mask, name, fmt in CTL:
                if not ctl & mask:
                    continue
                if name == "data":
                    r["data"] = rd.take(length)
                elif name == "dlen":
                    length = rd.get("B") + (256 if sec & LENGTH_BIT_8 else 0)
                else:
                    r[name] = rd.get(fmt)
            if ctl & 0x0008:
                groups = list(range(8)) if version > 0x0401FFFF else SIX_COUNT_GROUPS
                counts = dict(zip(groups, rd.take(len(groups))))
                regs = [[] for _ in range(8)]
                for g in groups:
                    nbytes, vbytes, _ = GROUPS[g]
                    for _ in range(counts[g]):
                        number = int.from_bytes(rd.take(nbytes), "big")
                        value = rd.take(16) if vbytes == 16 else rd.get("Q")
                        regs[g].append((number, value))
                r["regs"] = regs
            if ctl & 0x0001:
                for mask, name, fmt in SEC:
                    if sec & mask:
                        r[name] = rd.get(fmt)
            items.append(r)
        except EOFError:
            break
    return items


def dump(items):
    """One line per record, the same text the library's test prints."""
    lines = []
    for it in items:
        if it["kind"] == "hdr":
            f = ["hdr", "flags=%04x" % it["flags"]]
            for mask, name, fmt in HDR:
                if it["flags"] & mask:
                    f.append("%s=%x" % (name, it[name]))
            if it["flags"] & 0x0002:
                f.append("comment=" + it["comment"].hex())
            if it["flags"] & 0x0001:
                f.append("app=" + it["app"].hex())
        else:
            f = ["rec", "word=%08x" % it["word"], "ctl=%04x" % it["ctl"], "sec=%04x" % it["sec"]]
            for mask, name, fmt in CTL:
                if not it["ctl"] & mask:
                    continue
                if name == "term":
                    f.append("term=%x,%x" % it["term"])
                elif name == "data":
                    f.append("data=" + it["data"].hex())
                elif name == "dlen":
                    pass
                else:
                    f.append("%s=%x" % (name, it[name]))
            if it["ctl"] & 0x0008:
                for g, entries in enumerate(it["regs"]):
                    for number, value in entries:
                        v = value.hex() if isinstance(value, bytes) else "%x" % value
                        f.append("r%d:%x=%s" % (g, number, v))
            if it["ctl"] & 0x0001:
                for mask, name, fmt in SEC:
                    if it["sec"] & mask:
                        f.append("%s=%x" % (name, it[name]))
        lines.append(" ".join(f))
    return "\n".join(lines) + "\n"


def sample(version):
    """A header using every flag, then records that use every field."""
    header = {"kind": "hdr", "flags": 0xFFFF, "magic": 0x56424C31, "version": version,
              "start": 0x10000000, "svsid": 0x00ABCDEF123456, "srpn": 0x12345, "v5": 0x0102030405060708,
              "v6": 0xFFFFFFFFFFFFFFFF, "comment": b"a trace of every field", "app": bytes(range(7))}
    recs = [{"word": 0x38630001, "ctl": 0}]
    # Each control field alone, so a field read out of order shows.
    values = {"node": 5, "term": (7, 2), "proc": 3, "daddr": 0x0123456789ABCDEF, "dvsid": 0x00FEDCBA987654,
              "drpn": 0xCAFEF00D, "iaddr": 0x00000000DEADBEE0, "ivsid": 0x00112233445566, "irpn": 0x89ABCDEF}
    for mask, name, fmt in CTL:
        if name in ("dlen", "data"):
            continue
        r = {"word": 0x7C000000 | mask, "ctl": mask}
        r[name] = values[name]
        recs.append(r)
    recs.append({"word": 0x80830000, "ctl": 0x0180, "data": bytes(range(1, 9))})
    recs.append({"word": 0x80830004, "ctl": 0x0181, "sec": LENGTH_BIT_8, "data": bytes(i & 0xFF for i in range(256))})
    # Every secondary field alone, then all of them.
    svalues = {"v0": 0x11223344, "v1": 0x55667788, "b2": 0x22, "b3": 0x33, "b4": 0x44, "ips": 12, "dps": 16}
    for mask, name, fmt in SEC:
        recs.append({"word": 0x60000000, "ctl": 0x0001, "sec": mask, name: svalues[name]})
    groups = range(8) if version > 0x0401FFFF else SIX_COUNT_GROUPS
    regs = [[] for _ in range(8)]
    for g in groups:
        nbytes, vbytes, cap = GROUPS[g]
        for i in range(cap):
            number = (g << 5 | i) if nbytes == 1 else (0x100 * g + i)
            regs[g].append((number, bytes((g * 16 + i + k) & 0xFF for k in range(16)) if vbytes == 16
                            else ((0x1111111111111111 * (i + 1)) ^ g) & 0xFFFFFFFFFFFFFFFF))
    everything = {"word": 0x7FFFFFFF, "ctl": 0x7FFD, "sec": 0xFB00, "regs": regs,
                  "data": b"\xAA\xBB\xCC"}
    everything.update(values)
    everything.update(svalues)
    recs.append(everything)
    recs.append({"word": 0x7C0004AC, "ctl": 0x0008, "regs": [[(1, 0x42)]] + [[] for _ in range(7)]})
    out = write_header(header)
    items = [header]
    for r in recs:
        out += write_record(r, version)
    items += read_file(out)[1:]
    return out, items


def addi_trace(n, start):
    """A header, then n plain records of addi r3,r3,1 that follow one another."""
    header = {"kind": "hdr", "flags": 0xE002, "magic": 0x56424C31, "version": 0x04030000,
              "start": start, "comment": b"addi r3,r3,1"}
    return write_header(header) + b"".join(write_record({"word": 0x38630001, "ctl": 0}, 0x04030000)
                                           for _ in range(n))


def mix_trace(start, items):
    out = addi_trace(0, start)
    for item in items:
        r = {"word": 0x38630001, "ctl": 0}
        if item.startswith("hdr:"):
            out += write_header({"kind": "hdr", "flags": 0x0002, "comment": item[4:].encode()})
            continue
        if item.startswith("ld:") or item.startswith("st:"):
            # lwz r4,0(r3) or stw r4,8(r3) with its data address
            r.update(word=0x80830000 if item[0] == "l" else 0x90830008, ctl=0x0800, daddr=int(item[3:], 0))
        elif item.startswith("lswx:") or item.startswith("stswx:"):
            fields = item.split(":")
            r.update(word=0x7CA01C2A if item[0] == "l" else 0x7CA01D2A, ctl=0x0800, daddr=int(fields[1], 0))
            if len(fields) > 2:
                r.update(ctl=0x0980, data=bytes(int(fields[2], 0)))
        elif item.startswith("node") or item.startswith("br"):
            # node<k>:<address> keeps addi; br<k>:<address> is the branch
            # b +0x100 (whatever the address the record gives)
            k, address = item[4 if item[0] == "n" else 2:].split(":")
            r.update(ctl=0x4040, node=int(k), iaddr=int(address, 0))
            if item[0] == "b":
                r.update(word=0x48000100)
        elif item.startswith("term"):
            r.update(ctl=0x2000, term=(int(item[4:]), 1))
        elif item.startswith("w:"):
            r.update(word=int(item[2:], 0))
        elif item.startswith("p"):
            r.update(ctl=0x1000, proc=int(item[1:]))
        elif item != "a":
            raise SystemExit("unknown item " + item)
        out += write_record(r, 0x04030000)
    return out


def qemu_trace(log):
    """The records of a qemu log, and how many there are."""
    words, order = {}, []
    for line in log.splitlines():
        if line.startswith("0x") and ":" in line:
            address, rest = line.split(":", 1)
            fields = rest.split()
            if fields:
                words[int(address, 16)] = int(fields[0], 16)
        elif line.startswith("Trace ") and "[" in line:
            order.append(int(line.split("[", 1)[1].split("/")[1], 16))
    sc = 0x44000002
    count = 0
    while count < len(order) and words[order[count]] != sc:
        count += 1
    header = {"kind": "hdr", "flags": 0xE000, "magic": 0x56424C31, "version": 0x04030000, "start": order[0]}
    out = write_header(header)
    for k in range(count):
        r = {"word": words[order[k]], "ctl": 0}
        following = order[k + 1] if k + 1 < len(order) else order[k] + 4
        if following != order[k] + 4:
            r.update(ctl=0x4040, node=0, iaddr=following)
        out += write_record(r, 0x04030000)
    return out, count


def main(argv):
    if len(argv) == 3 and argv[0] == "sample":
        data, items = sample(int(argv[1], 0))
        open(argv[2], "wb").write(data)
        sys.stdout.write(dump(items))
    elif len(argv) == 4 and argv[0] == "addi":
        open(argv[3], "wb").write(addi_trace(int(argv[1], 0), int(argv[2], 0)))
    elif len(argv) >= 3 and argv[0] == "mix":
        open(argv[2], "wb").write(mix_trace(int(argv[1], 0), argv[3:]))
    elif len(argv) == 3 and argv[0] == "qemu":
        data, count = qemu_trace(open(argv[1]).read())
        open(argv[2], "wb").write(data)
        sys.stdout.write("records %d bytes %d\n" % (count, len(data)))
    elif len(argv) == 2 and argv[0] == "dump":
        sys.stdout.write(dump(read_file(open(argv[1], "rb").read())))
    else:
        sys.stderr.write(__doc__)
        return 2
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
