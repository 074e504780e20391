#!/usr/bin/env python3
"""Writes the seed inputs of the fuzz targets into this folder, one folder
per target. The ELF seeds are the demo guest built small by the cross
compiler (64-bit and 32-bit, linked low so that they fit the loader's
machine), the 32-bit one without its section headers (the segment road),
and two images laid out here. Run it again after changing a seed's form;
found-crash inputs are kept beside the seeds under their own names."""
import gzip
import os
import shutil
import struct
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.abspath(os.path.join(HERE, "..", "..", ".."))


def put(folder, name, data):
    path = os.path.join(HERE, folder)
    os.makedirs(path, exist_ok=True)
    with open(os.path.join(path, name), "wb") as f:
        f.write(data)


def cross_built(bits):
    cc = shutil.which("powerpc64-linux-gnu-gcc")
    strip = shutil.which("powerpc64-linux-gnu-strip")
    if not cc or not strip:
        return None
    with tempfile.TemporaryDirectory() as tmp:
        out = os.path.join(tmp, "hello")
        subprocess.run([cc, "-m%d" % bits, "-Os", "-static", "-nostdlib", "-ffreestanding", "-fno-builtin",
                        "-mno-altivec", "-msoft-float", "-fno-asynchronous-unwind-tables", "-Wl,-N",
                        "-Wl,--build-id=none", "-Wl,--no-warn-rwx-segments", "-Wl,-Ttext=0x10000", "-o", out,
                        os.path.join(ROOT, "share", "demo", "hello.c")], check=True)
        subprocess.run([strip, "--strip-debug", "-R", ".comment", out], check=True)
        with open(out, "rb") as f:
            return f.read()


def without_sections32(image):
    b = bytearray(image)
    struct.pack_into(">I", b, 32, 0)       # e_shoff
    struct.pack_into(">HHH", b, 46, 40, 0, 0)  # e_shentsize, e_shnum, e_shstrndx
    return bytes(b)


def laid_out(is64, sections, entry):
    """A small image: header, section bytes, names, section table. A section
    is (name, type, flags, address, bytes[, link])."""
    ehsize, shsize = (64, 64) if is64 else (52, 40)
    body = bytearray(ehsize)
    offsets = []
    for s in sections:
        body += b"\0" * (-len(body) % 8)
        offsets.append(len(body))
        body += s[4]
    names = b"\0"
    name_at = []
    for s in sections:
        name_at.append(len(names))
        names += s[0] + b"\0"
    shstr_name = len(names)
    names += b".shstrtab\0"
    body += b"\0" * (-len(body) % 8)
    names_off = len(body)
    body += names
    body += b"\0" * (-len(body) % 8)
    shoff = len(body)
    count = len(sections) + 2
    rows = [(name_at[i], s[1], s[2], s[3], offsets[i], len(s[4]), s[5] if len(s) > 5 else 0)
            for i, s in enumerate(sections)]
    rows.append((shstr_name, 3, 0, 0, names_off, len(names), 0))
    table = bytearray(shsize)  # the NULL section
    for name, typ, flags, addr, off, size, link in rows:
        if is64:
            table += struct.pack(">IIQQQQIIQQ", name, typ, flags, addr, off, size, link, 0, 8, 24 if typ == 2 else 0)
        else:
            table += struct.pack(">IIIIIIIIII", name, typ, flags, addr, off, size, link, 0, 4, 16 if typ == 2 else 0)
    body += table
    body[0:8] = b"\x7fELF" + bytes([2 if is64 else 1, 2, 1, 0])
    if is64:
        struct.pack_into(">HHIQQQIHHHHHH", body, 16, 2, 21, 1, entry, 0, shoff, 0, 64, 56, 0, 64, count, count - 1)
    else:
        struct.pack_into(">HHIIIIIHHHHHH", body, 16, 2, 20, 1, entry, 0, shoff, 0, 52, 32, 0, 40, count, count - 1)
    return bytes(body)


def elf_seeds():
    seeds = {}
    for bits in (64, 32):
        image = cross_built(bits)
        if image:
            seeds["hello%d" % bits] = image
            if bits == 32:
                seeds["hello32-segments"] = without_sections32(image)
    opd = struct.pack(">QQQ", 0x1000, 0x8000, 0)
    strtab = b"\0_start\0main\0hello.c\0"
    sym64 = (b"\0" * 24 + struct.pack(">IBBHQQ", 13, 4, 0, 0xFFF1, 0, 0) +
             struct.pack(">IBBHQQ", 1, 0x12, 0, 1, 0x1000, 0x40) + struct.pack(">IBBHQQ", 8, 0x12, 0, 1, 0x1040, 0))
    seeds["laid64"] = laid_out(True, [(b".text", 1, 6, 0x1000, bytes(range(64))),
                                      (b".opd", 1, 3, 0x2000, opd),
                                      (b".symtab", 2, 0, 0, sym64, 4),
                                      (b".strtab", 3, 0, 0, strtab)], 0x2000)
    seeds["laid32"] = laid_out(False, [(b".text", 1, 6, 0x3000, bytes(range(64)))], 0x3010)
    return seeds


def checkpoint_seeds():
    """The register file of the fuzz target's machine (one processor, 1 MB),
    written by the simulator named by PELLHARNE (else build/pellharne), and
    two damaged forms of it; none without a simulator."""
    sim = os.environ.get("PELLHARNE", os.path.join(ROOT, "build", "pellharne"))
    if not os.access(sim, os.X_OK):
        return {}
    with tempfile.TemporaryDirectory() as tmp:
        script = os.path.join(tmp, "save.tcl")
        with open(script, "w") as f:
            f.write("define dup caldrin x\nx config cpus 1\nx config memory_size 1M\ndefine machine x m\n"
                    "m cpu 0:0 set gpr 7 0x0123456789ABCDEF\nm cpu 0:0 set spr pc 0x2340\n"
                    "m save registers ck\nexit 0\n")
        subprocess.run([sim, "-q", "-t", "-i", "-n", script], cwd=tmp, check=True, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, stdin=subprocess.DEVNULL)
        with open(os.path.join(tmp, "ck", "registers"), "rb") as f:
            saved = f.read()
    lines = saved.splitlines(True)
    return {"saved": saved, "saved-cut": b"".join(lines[:40]),
            "saved-more": saved + b"0:0:0 : gpr 99 = 0x0000000000000001\n"}


def vorbel_seeds():
    """Traces of the format's own writer: every field in both register-block
    shapes, and a mix of nodes, terminations, processors and headers."""
    tool = os.path.join(ROOT, "tests", "trace", "vorbel_format.py")
    seeds = {}
    with tempfile.TemporaryDirectory() as tmp:
        runs = {"sample-0403": ["sample", "0x04030000"], "sample-0401": ["sample", "0x04010000"],
                "mix": ["mix", "0x10000", None, "a", "node3:0x10010", "a", "term3", "p1", "hdr:mid", "ld:0x2000",
                        "st:0x2008", "br5:0x20000", "a"]}
        for name, words in runs.items():
            out = os.path.join(tmp, name)
            args = [out if w is None else w for w in words]
            if None not in words:
                args.append(out)
            subprocess.run([sys.executable, tool] + args, check=True, stdout=subprocess.DEVNULL)
            with open(out, "rb") as f:
                seeds[name] = f.read()
    return seeds


def memory_seed(reader, form, cut, address, count, contents):
    return struct.pack(">BBHII", reader, form, cut, address, count) + contents


def rsp(*bodies):
    """Debugger packets, each followed by the '+' that acknowledges its reply."""
    out = b""
    for body in bodies:
        out += b"$" + body + b"#" + b"%02x" % (sum(body) & 0xFF) + b"+"
    return out


def debugger_seeds():
    return {
        "session": b"+" + rsp(b"qSupported:multiprocess+;swbreak+;hwbreak+", b"vMustReplyEmpty", b"Hg1", b"Hc0",
                              b"qfThreadInfo", b"qsThreadInfo", b"?", b"g", b"p40", b"P1=00000000000000aa",
                              b"m10000,10", b"M10000,4:01020304", b"X10004,3:}\x03}]A", b"Z0,10000,4",
                              b"z0,10000,4", b"qThreadExtraInfo,1", b"qRcmd,7365742078", b"s", b"?", b"c"),
        "framing": b"$?#00" + b"\x03+" + rsp(b"1a:qC") + b"$m0,4$m0,4#" + b"%02x" % (sum(b"m0,4") & 0xFF) + b"+"
                   + b"$q" + b"x" * 4100 + b"#00" + rsp(b"T1", b"D"),
        "bad-values": rsp(b"P1=zzzz", b"M10000,2:z1", b"G" + b"0" * 2150 + b"zz", b"m0,801", b"Hc-1", b"Z5,0,4",
                          b"i", b"k"),
    }


def server_seeds():
    return {
        "scripts": b"set a 1\nset a",
        "split": b"set b {x\n" + b"y" * 1100 + b"}\nset b",
        "errors": b"set\n[set c]",
    }


def main():
    for name, data in debugger_seeds().items():
        put("fuzz_gdb_packets", name, data)
    for name, data in server_seeds().items():
        put("fuzz_server_scripts", name, data)
    for name, image in elf_seeds().items():
        put("fuzz_elf_image", name, image)
        put("fuzz_elf_loader", name, image)

    chunk = 16 * 1024
    put("fuzz_memory_files", "fread", memory_seed(0, 0, 0, 0x100, 16, bytes(range(16))))
    put("fuzz_memory_files", "fread-across-chunks", memory_seed(0, 0, 0, chunk - 8, 16, bytes(range(16))))
    put("fuzz_memory_files", "freadgz", memory_seed(1, 1, 0, 0x40, 32, bytes(range(32))))
    put("fuzz_memory_files", "freadgz-to-end", memory_seed(1, 1, 0, 2 * 64 * 1024 - 24, 0, bytes(range(24))))
    put("fuzz_memory_files", "freadgz-cut", memory_seed(1, 3, 6, 0, 64, bytes(range(64))))
    put("fuzz_memory_files", "freadgz-crc", memory_seed(1, 5, 20, 0, 64, bytes(range(64))))
    records = struct.pack(">I", 1) + bytes(range(8)) + struct.pack(">I", 0)
    put("fuzz_memory_files", "freadcmp", memory_seed(2, 0, 0, chunk - 8, 16, records))
    put("fuzz_memory_files", "freadcmp-gz", memory_seed(2, 1, 0, chunk - 8, 16, records))
    put("fuzz_memory_files", "checkpoint", memory_seed(3, 8, 0, 0, 0, b"\0\0\0\0\x01\x02\x03\x04"))

    for name, data in checkpoint_seeds().items():
        put("fuzz_checkpoint_registers", name, data)
    for name, data in vorbel_seeds().items():
        put("fuzz_vorbel_records", name, data)

    put("fuzz_cmdline", "params", b"-q\0-Dfoo=bar\0-Ux=1\0script.tcl")
    put("fuzz_cmdline", "values", b"-f\0x.tcl\0-T\0100\0-D\0{a b}\0-m\0caldrin\0-s\0-5")
    put("fuzz_cmdline", "clusters", b"-qDx=1\0-nU\0y=2\0--\0-Dz")
    put("fuzz_cmdline", "quoting", b"-Dx={y\0-Dz=}\\\0-D\0a b\"c\0-Uk=[v]$w")

    put("fuzz_dispatch", "tables",
        b"display memory set%2 ~secret +sub ^top -none *sel Display\n"
        b"alpha alphabet beta%1 +deeper\n"
        b"mem\nset 1 2\nset 1\nsub alpha\nsub alph x\nsub b x\ntop top display\nhelp\nhelpr\nreveal all\n"
        b"reve PRIVATE bogus\nd\n\nsel a b\nnone\nDISPLAY\n")
    # A path past 255 characters: a long word leading back to the root, typed
    # again and again.
    put("fuzz_dispatch", "long-path",
        b"^" + b"w" * 40 + b" cmd\n\n" + b" ".join([b"w" * 40] * 8) + b" cmd\n" + b" ".join([b"w" * 30] * 9) + b" c x\n")


if __name__ == "__main__":
    sys.exit(main())
