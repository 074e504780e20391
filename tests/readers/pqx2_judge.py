#!/usr/bin/env python3
"""An independent reader of pqx2 trace files, for the tests.

  pqx2_judge.py parse FILE           the plain file's header fields and records, as text
  pqx2_judge.py inflate IN OUT       the LZ77 layer of a coded stream (no header)
                                     re-packed as one raw deflate block and
                                     inflated by zlib into OUT; prints the tokens
  pqx2_judge.py unpack FILE OUT      a compressed file: its header, then zlib's
                                     output of its data decoded back into plain
                                     records, written to OUT as a plain file

Written from the format's description, not from the writer: the LZ77 codes
are read most significant bit first, the record-to-stream forms undone by
their own rules.
"""
import json
import struct
import sys
import zlib

LENGTH_BASE = [3, 4, 5, 6, 7, 8, 9, 10, 11, 13, 15, 17, 19, 23, 27, 31, 35, 43, 51, 59, 67, 83, 99, 115, 131,
               163, 195, 227, 258]
LENGTH_EXTRA = [0] * 8 + [1] * 4 + [2] * 4 + [3] * 4 + [4] * 4 + [5] * 4 + [0]
DIST_BASE = [1, 2, 3, 4, 5, 7, 9, 13, 17, 25, 33, 49, 65, 97, 129, 193, 257, 385, 513, 769, 1025, 1537, 2049,
             3073, 4097, 6145, 8193, 12289, 16385, 24577]
DIST_EXTRA = [0, 0, 0, 0] + [i // 2 for i in range(2, 28)]


class MsbReader:
    def __init__(self, data):
        self.data, self.pos = data, 0

    def bits(self, count):
        value = 0
        for _ in range(count):
            if self.pos >= 8 * len(self.data):
                raise EOFError("the coded stream ends inside a code")
            byte = self.data[self.pos // 8]
            value = value << 1 | (byte >> (7 - self.pos % 8)) & 1
            self.pos += 1
        return value


class LsbWriter:
    def __init__(self):
        self.out, self.acc, self.n = bytearray(), 0, 0

    def bit(self, b):
        self.acc |= b << self.n
        self.n += 1
        if self.n == 8:
            self.out.append(self.acc)
            self.acc, self.n = 0, 0

    def code(self, value, length):  # a prefix code: its first bit first
        for i in range(length - 1, -1, -1):
            self.bit(value >> i & 1)

    def extra(self, value, length):  # extra bits: least significant first
        for i in range(length):
            self.bit(value >> i & 1)

    def finish(self):
        if self.n:
            self.out.append(self.acc)
        return bytes(self.out)


def transcode(data):
    """(deflate bytes, tokens) of an MSB-first coded stream."""
    try:
        return transcode_codes(data)
    except EOFError as e:
        raise ValueError("no end code: %s" % e)


def transcode_codes(data):
    r, w, tokens = MsbReader(data), LsbWriter(), []
    if r.bits(2) != 1:
        raise ValueError("the coded stream does not open with the bits 01")
    w.extra(1, 1)  # BFINAL
    w.extra(1, 2)  # BTYPE 01: fixed codes
    ended = False
    while r.pos + 7 <= 8 * len(data):
        v = r.bits(7)
        if v <= 0x17:
            symbol, length = 256 + v, 7
            if symbol == 256:
                raise ValueError("symbol 256 in the coded stream")
        else:
            v = v << 1 | r.bits(1)
            if 0x30 <= v <= 0xBF:
                w.code(v, 8)
                tokens.append(("L", v - 0x30))
                continue
            if 0xC0 <= v <= 0xC7:
                symbol, length = 280 + v - 0xC0, 8
            else:
                v = v << 1 | r.bits(1)
                if v < 0x190:
                    raise ValueError("no code 0x%x" % v)
                w.code(v, 9)
                tokens.append(("L", v - 0x190 + 144))
                continue
        if symbol == 287:
            w.code(0, 7)  # deflate's end of block, symbol 256
            ended = True
            break
        if symbol > 285:
            raise ValueError("symbol %d" % symbol)
        w.code(symbol - 256 if symbol <= 279 else symbol - 280 + 0xC0, 7 if symbol <= 279 else 8)
        i = symbol - 257
        ex = r.bits(LENGTH_EXTRA[i])
        w.extra(ex, LENGTH_EXTRA[i])
        d = r.bits(5)
        w.code(d, 5)
        dx = r.bits(DIST_EXTRA[d])
        w.extra(dx, DIST_EXTRA[d])
        tokens.append(("M", LENGTH_BASE[i] + ex, DIST_BASE[d] + dx))
    if not ended:
        raise ValueError("no end code")
    return w.finish(), tokens


def leb(s, pos):
    value, shift = 0, 0
    while True:
        b = s[pos]
        pos += 1
        value |= (b & 0x7F) << shift
        shift += 7
        if not b & 0x80:
            return value, pos


def signed_le(s, pos, n):
    return int.from_bytes(s[pos:pos + n], "little", signed=True), pos + n


def decode_stream(s, metrics):
    """The plain records of a record-to-stream byte string (block records
    carry no time in it: theirs is 0)."""
    out = bytearray()
    cache = [[None, None] for _ in range(128)]
    toggle = [0] * 128
    prev = [0, 0, 0]  # type, from, to
    pos = 0
    block_size = (metrics + 6) * 4
    M = (1 << 64) - 1

    def counters(pos):
        values, first = [], 0
        while first < metrics:
            group = min(8, metrics - first)
            if group == 1:
                v, pos = leb(s, pos)
                values.append(v)
                break
            bitmap = s[pos]
            pos += 1
            for i in range(group):
                if bitmap & (0x80 >> i):
                    v, pos = leb(s, pos)
                    values.append(v)
                else:
                    values.append(0)
            first += group
        return values, pos

    def block(kind, frm, to, values):
        out.extend(struct.pack(">HHIIIII", block_size, kind, frm & 0xFFFFFFFF, 0, frm >> 32, to & 0xFFFFFFFF,
                               to >> 32))
        out.extend(struct.pack(">%dI" % metrics, *values))
        prev[:] = [kind, frm, to]

    while pos < len(s):
        b = s[pos]
        if b & 3 == 3:
            if b in (0x43, 0x47, 0x4B, 0x4F):
                width = {0x43: 1, 0x47: 2, 0x4B: 4, 0x4F: 8}[b]
                bucket, slot = s[pos + 1] >> 1, s[pos + 1] & 1
                time = s[pos + 2:pos + 6]
                diff, pos = signed_le(s, pos + 6, width)
                minor, pid, addr = cache[bucket][slot]
                addr = (addr + diff) & M
                cache[bucket][slot] = (minor, pid, addr)
                out.extend(struct.pack(">HHI", 24, 16, minor) + time +
                           struct.pack(">III", pid, addr & 0xFFFFFFFF, addr >> 32))
            elif b == 0x83:
                values, pos = counters(pos + 1)
                block(prev[0], prev[1], prev[2], values)
            elif b <= 0x3F:
                a, c = (b - 3) >> 2 & 3, (b - 3) >> 4
                d1, pos = signed_le(s, pos + 1, 1 << a)
                d2, pos = signed_le(s, pos, 1 << c)
                frm = (prev[2] + d1) & M
                to = (frm + d2) & M
                values, pos = counters(pos)
                block(prev[0], frm, to, values)
            else:
                raise ValueError("no short form starts with 0x%02x (at %d)" % (b, pos))
            continue
        word = s[pos] | s[pos + 1] << 8
        size = word & 0xFFFC
        kind = s[pos + 2] << 8 | s[pos + 3]
        if kind in (32, 33) and size == block_size:
            frm_lo, frm_hi, to_lo, to_hi = struct.unpack(">IIII", s[pos + 4:pos + 20])
            values, pos = counters(pos + 20)
            block(kind, frm_hi << 32 | frm_lo, to_hi << 32 | to_lo, values)
            continue
        record = bytearray(s[pos:pos + size])
        record[0:2] = struct.pack(">H", word)
        if kind == 16 and size == 24:
            minor, _, pid, lo, hi = struct.unpack(">IIIII", bytes(record[4:24]))
            bucket = ((minor >> 8) ^ pid) & 127
            hit = [i for i in (0, 1) if cache[bucket][i] and cache[bucket][i][:2] == (minor, pid)]
            if hit:
                cache[bucket][hit[0]] = (minor, pid, hi << 32 | lo)
            else:
                cache[bucket][toggle[bucket]] = (minor, pid, hi << 32 | lo)
                toggle[bucket] ^= 1
        out.extend(record)
        pos += size
    return bytes(out)


def parse(path):
    data = open(path, "rb").read()
    head = data[:512]
    u64 = lambda at: struct.unpack(">Q", head[at:at + 8])[0]
    u32 = lambda at: struct.unpack(">I", head[at:at + 4])[0]
    result = {
        "magic": head[0:4].decode("latin-1"),
        "bom": u64(8), "byte16": head[16], "length": u32(16), "header": u64(24), "h32": u64(32), "h56": u64(56),
        "plain_length": u32(64), "metrics": u64(96), "h112": u64(112), "h120": u64(120), "h128": u64(128),
        "h136": u64(136), "file_length": len(data),
        "zero_elsewhere": all(head[i] == 0 for i in range(512)
                              if not any(a <= i < a + 8 for a in (0, 8, 16, 24, 32, 56, 64, 96, 112, 120, 128, 136))),
        "records": [],
    }
    pos = 512
    while pos < len(data) and result["magic"] == "PQX2":
        first, kind = struct.unpack(">HH", data[pos:pos + 4])
        size = first & 0xFFFC
        if size < 4 or pos + size > len(data):
            result["error"] = "a record of size %d at %d" % (size, pos)
            break
        words = [struct.unpack(">I", data[i:i + 4])[0] for i in range(pos + 4, pos + size - size % 4, 4)]
        rec = {"type": kind, "size": size, "flags": first & 3, "words": words}
        if first & 2:
            name_at = {1: 9, 52: 4}.get(words[0], None) if kind == 25 else None
            if name_at is not None:
                n = words[name_at]
                start = pos + 4 + 4 * (name_at + 1)
                rec["name"] = data[start:start + n].decode("latin-1")
                rec["name_fits"] = start + n <= pos + size and (start + n + 3) // 4 * 4 == pos + size
                rec["words"] = words[:name_at + 1]
        result["records"].append(rec)
        pos += size
    return result


def main():
    mode = sys.argv[1]
    if mode == "parse":
        # One "key value" line per header field, then one line per record:
        # "record TYPE SIZE FLAGS word ..." with "name=TEXT" when it has one.
        result = parse(sys.argv[2])
        for key, value in result.items():
            if key != "records":
                print(key, int(value) if isinstance(value, bool) else value)
        for r in result["records"]:
            line = "record %d %d %d %s" % (r["type"], r["size"], r["flags"], " ".join("%x" % w for w in r["words"]))
            if "name" in r:
                line += " name=%s fits=%d" % (r["name"], r["name_fits"])
            print(line.rstrip())
    elif mode == "inflate":
        deflated, tokens = transcode(open(sys.argv[2], "rb").read())
        open(sys.argv[3], "wb").write(zlib.decompress(deflated, -15))
        print(json.dumps(tokens))
    elif mode == "unpack":
        data = open(sys.argv[2], "rb").read()
        head = bytearray(data[:512])
        metrics = struct.unpack(">Q", head[96:104])[0]
        deflated, _ = transcode(data[512:])
        plain = decode_stream(zlib.decompress(deflated, -15), metrics)
        open(sys.argv[3], "wb").write(bytes(head) + plain)
        print(json.dumps({"plain_length": len(plain)}))
    else:
        raise SystemExit("unknown mode " + mode)


if __name__ == "__main__":
    main()
