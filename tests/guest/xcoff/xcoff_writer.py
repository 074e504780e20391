#!/usr/bin/env python3
"""Writes a stand-alone XCOFF program from one relocatable ELF object of
freestanding PowerPC code (powerpc64-linux-gnu-gcc -c, -m32 -fpic or -m64
-mabi=elfv1), for the loader tests.

The object's sections are laid out as three XCOFF sections: .text, .data
(every allocated data section, the 64-bit descriptors and TOC among them,
and for 32-bit objects a GOT and descriptors the writer makes) and .bss.
Their link-time addresses keep the distances the loader's packing gives
them (the data after the text's page and the return stub's, the bss after
the data's page), so the code's PC-relative references to its data stay
right wherever the text is placed. Absolute addresses in data become
R_POS relocations against the section csects; branches to routines the
object does not define become R_RBR relocations against undefined
symbols named "." + name. Every symbol of a storage class the loader keeps
carries a csect auxiliary entry (functions also a function entry).

usage: xcoff_writer.py OBJECT OUTPUT [--base ADDR] [--text-size N]
       [--aux entry|noentry|none]
"""
import argparse
import struct
import sys

R_POS, R_RBR = 0x00, 0x1A
C_EXT, C_HIDEXT, C_FILE = 2, 107, 103
XTY_ER, XTY_SD, XTY_LD, XTY_CM = 0, 1, 2, 3
XMC_PR, XMC_RW, XMC_BS, XMC_DS = 0, 5, 9, 10
STYP_TEXT, STYP_DATA, STYP_BSS = 0x20, 0x40, 0x80

DATA_SECTIONS = ('.data', '.rodata', '.sdata', '.sdata2', '.got2', '.toc', '.opd', '.data.rel')
BSS_SECTIONS = ('.bss', '.sbss')
SKIPPED = ('.eh_frame', '.comment', '.note', '.debug', '.stab', '.gnu')


def fail(text):
    sys.exit('xcoff_writer: ' + text)


def round_up(v, to):
    return (v + to - 1) // to * to


class Elf:
    def __init__(self, data):
        self.data = data
        if data[:4] != b'\x7fELF' or data[5] != 2:
            fail('not a big-endian ELF file')
        self.is64 = data[4] == 2
        if self.is64:
            (self.shoff,) = struct.unpack_from('>Q', data, 40)
            self.shentsize, self.shnum, self.shstrndx = struct.unpack_from('>HHH', data, 58)
        else:
            (self.shoff,) = struct.unpack_from('>I', data, 32)
            self.shentsize, self.shnum, self.shstrndx = struct.unpack_from('>HHH', data, 46)
        self.sections = [self._section(i) for i in range(self.shnum)]
        names = self.sections[self.shstrndx]
        for s in self.sections:
            s['name'] = self._string(names['offset'], s['name_offset'])
        self.symbols = []
        for s in self.sections:
            if s['type'] == 2:
                self._read_symbols(s)

    def _section(self, i):
        o = self.shoff + i * self.shentsize
        if self.is64:
            f = struct.unpack_from('>IIQQQQIIQQ', self.data, o)
        else:
            f = struct.unpack_from('>IIIIIIIIII', self.data, o)
        return dict(index=i, name_offset=f[0], type=f[1], flags=f[2], addr=f[3], offset=f[4], size=f[5],
                    link=f[6], info=f[7], align=f[8], entsize=f[9])

    def _string(self, table, offset):
        end = self.data.index(b'\0', table + offset)
        return self.data[table + offset:end].decode()

    def _read_symbols(self, s):
        strings = self.sections[s['link']]['offset']
        size = 24 if self.is64 else 16
        for i in range(s['size'] // size):
            o = s['offset'] + i * size
            if self.is64:
                name, info, other, shndx, value, sz = struct.unpack_from('>IBBHQQ', self.data, o)
            else:
                name, value, sz, info, other, shndx = struct.unpack_from('>IIIBBH', self.data, o)
            self.symbols.append(dict(name=self._string(strings, name), value=value, size=sz, bind=info >> 4,
                                     type=info & 15, shndx=shndx))

    def relocations(self, target):
        out = []
        for s in self.sections:
            if s['type'] == 4 and s['info'] == target:
                size = 24 if self.is64 else 12
                for i in range(s['size'] // size):
                    o = s['offset'] + i * size
                    if self.is64:
                        offset, info, addend = struct.unpack_from('>QQq', self.data, o)
                        sym, rtype = info >> 32, info & 0xFFFFFFFF
                    else:
                        offset, info, addend = struct.unpack_from('>IIi', self.data, o)
                        sym, rtype = info >> 8, info & 0xFF
                    out.append((offset, self.symbols[sym], rtype, addend))
        return out


class Writer:
    def __init__(self, elf, base, text_size, aux):
        self.elf, self.is64, self.aux = elf, elf.is64, aux
        self.ptr = 8 if self.is64 else 4
        kinds = {}
        for s in elf.sections:
            if not s['flags'] & 2 or s['size'] == 0 and s['type'] != 8:
                continue
            n = s['name']
            if n.startswith(SKIPPED):
                continue
            if n == '.text' or n.startswith('.text.'):
                kinds[s['index']] = 'text'
            elif s['type'] == 8 or n.startswith(BSS_SECTIONS):
                kinds[s['index']] = 'bss'
            elif n.startswith(DATA_SECTIONS):
                kinds[s['index']] = 'data'
            else:
                fail('section %s has no place' % n)
        self.kinds = kinds
        # Offsets of each ELF section inside its XCOFF section.
        self.place = {}
        size = {'text': 0, 'data': 0, 'bss': 0}
        for k in ('text', 'data', 'bss'):
            for idx, kind in sorted(kinds.items()):
                if kind != k:
                    continue
                s = elf.sections[idx]
                at = round_up(size[k], max(s['align'], 1))
                self.place[idx] = (k, at)
                size[k] = at + s['size']
            if k == 'data':
                # The writer's own data: 32-bit descriptors and GOT.
                size['data'] = round_up(size['data'], 8)
                self.own_data = size['data']
        self.functions = [y for y in elf.symbols if y['type'] == 2 and y['bind'] == 1 and y['shndx'] in kinds]
        self.got = {}
        if not self.is64:
            self.descriptors = {}
            for y in self.functions:
                self.descriptors[y['name']] = size['data']
                size['data'] += 8
            self.got_base = size['data']
            for s in elf.sections:
                if s['index'] in kinds:
                    for off, sym, rtype, add in elf.relocations(s['index']):
                        if rtype == 14:  # R_PPC_GOT16
                            key = (sym['name'], sym['shndx'], sym['value'], add)
                            if key not in self.got:
                                self.got[key] = self.got_base + 4 + 4 * len(self.got)
            size['data'] = self.got_base + 4 + 4 * len(self.got) + 4
        if text_size is not None:
            if text_size < size['text']:
                fail('the code needs 0x%x bytes of text' % size['text'])
            size['text'] = text_size
        self.size = size
        self.vaddr = {'text': base}
        self.vaddr['data'] = round_up(round_up(base + size['text'], 4096) + 4, 4096)
        self.vaddr['bss'] = round_up(self.vaddr['data'] + size['data'], 4096)
        self.toc_base = self.vaddr['data'] + 0x8000
        self.bytes = {'text': bytearray(size['text']), 'data': bytearray(size['data'])}
        for idx, (k, at) in self.place.items():
            s = elf.sections[idx]
            if k != 'bss':
                self.bytes[k][at:at + s['size']] = elf.data[s['offset']:s['offset'] + s['size']]
        self.relocs = {'text': [], 'data': []}
        self.undefined = []

    def address(self, sym, addend):
        if sym['name'] == '_GLOBAL_OFFSET_TABLE_':
            return self.vaddr['data'] + self.got_base + addend
        if sym['shndx'] == 0:
            fail('data reference to undefined %s' % sym['name'])
        if sym['shndx'] not in self.place:
            fail('reference to unplaced section of %s' % sym['name'])
        k, at = self.place[sym['shndx']]
        return self.vaddr[k] + at + sym['value'] + addend

    def branch_target(self, sym, addend):
        """A branch to a 64-bit function goes to the code its descriptor
        (in .opd) names."""
        if self.is64 and self.elf.sections[sym['shndx']]['name'] == '.opd':
            for off, target, rtype, add in self.elf.relocations(sym['shndx']):
                if off == sym['value'] + addend and rtype == 38:
                    return self.address(target, add)
            fail('no code for the descriptor of %s' % sym['name'])
        return self.address(sym, addend)

    def kind_of(self, address):
        for k in ('text', 'data', 'bss'):
            if self.vaddr[k] <= address <= self.vaddr[k] + self.size[k]:
                return k
        fail('address 0x%x lies in no section' % address)

    def put(self, k, at, value, n):
        self.bytes[k][at:at + n] = (value & ((1 << (8 * n)) - 1)).to_bytes(n, 'big')

    def get(self, k, at, n):
        return int.from_bytes(self.bytes[k][at:at + n], 'big')

    def pos(self, k, at, target, kind=None):
        n = self.ptr
        self.put(k, at, target, n)
        self.relocs[k].append((self.vaddr[k] + at, ('csect', kind or self.kind_of(target)),
                               0x3F if self.is64 else 0x1F, R_POS))

    def undefined_symbol(self, name):
        name = '.' + name
        if name not in self.undefined:
            self.undefined.append(name)
        return ('undef', name)

    def half(self, k, at, value, which, ds=False):
        if which == 'ha':
            v = ((value + 0x8000) >> 16) & 0xFFFF
        elif which == 'hi':
            v = (value >> 16) & 0xFFFF
        else:
            v = value & 0xFFFF
        if ds:
            v = (v & ~3) | (self.get(k, at, 2) & 3)
        self.put(k, at, v, 2)

    def relocate(self):
        elf = self.elf
        for idx, (k, base_at) in sorted(self.place.items()):
            if k == 'bss':
                continue
            for off, sym, rtype, add in elf.relocations(idx):
                at = base_at + off
                here = self.vaddr[k] + at
                if rtype in (10, 18) or (self.is64 and rtype == 10):  # REL24, PLTREL24
                    if sym['shndx'] == 0:
                        self.relocs[k].append((here, self.undefined_symbol(sym['name']), 0x99, R_RBR))
                        continue
                    d = self.branch_target(sym, 0 if rtype == 18 else add) - here
                    word = self.get(k, at, 4)
                    self.put(k, at, (word & ~0x03FFFFFC) | (d & 0x03FFFFFC), 4)
                elif (not self.is64 and rtype == 1) or (self.is64 and rtype == 38):  # ADDR32 / ADDR64
                    self.pos(k, at, self.address(sym, add))
                elif self.is64 and rtype == 51:  # TOC: the TOC base
                    self.pos(k, at, self.toc_base, 'data')
                elif not self.is64 and rtype in (250, 251, 252):  # REL16_LO, _HI, _HA
                    self.half(k, at, self.address(sym, add) - here, {250: 'lo', 251: 'hi', 252: 'ha'}[rtype])
                elif not self.is64 and rtype == 14:  # GOT16
                    entry = self.got[(sym['name'], sym['shndx'], sym['value'], add)]
                    self.put(k, at, entry - self.got_base, 2)
                elif (self.is64 and rtype == 26) or (not self.is64 and rtype == 26):  # REL32
                    self.put(k, at, self.address(sym, add) - here, 4)
                elif self.is64 and rtype in (47, 48, 50, 63, 64):  # TOC16, _LO, _HA, _DS, _LO_DS
                    v = self.address(sym, add) - self.toc_base
                    which = {47: 'lo', 48: 'lo', 50: 'ha', 63: 'lo', 64: 'lo'}[rtype]
                    self.half(k, at, v, which, ds=rtype in (63, 64))
                else:
                    fail('relocation type %d at %s+0x%x is not supported' % (rtype, elf.sections[idx]['name'], off))
        if not self.is64:
            for (name, shndx, value, add), entry in self.got.items():
                sym = dict(name=name, shndx=shndx, value=value)
                self.pos('data', entry, self.address(sym, add))
            for name, at in self.descriptors.items():
                code = [y for y in self.functions if y['name'] == name][0]
                self.pos('data', at, self.address(code, 0))
                self.pos('data', at + 4, self.vaddr['data'] + self.got_base, 'data')

    def code_address(self, func):
        """The code address of a function: its value (32-bit) or the first
        word of its descriptor (64-bit)."""
        if not self.is64:
            return self.address(func, 0)
        k, at = self.place[func['shndx']]
        return self.get('data', at + func['value'], 8)

    def descriptor_address(self, func):
        if not self.is64:
            return self.vaddr['data'] + self.descriptors[func['name']]
        return self.address(func, 0)

    # ---- the XCOFF file
    def write(self, path):
        is64 = self.is64
        strings = bytearray(b'\0\0\0\0')

        def name_field(name):
            raw = name.encode()
            if not is64 and len(raw) <= 8:
                return raw.ljust(8, b'\0'), None
            off = len(strings)
            strings.extend(raw + b'\0')
            return None, off

        symbols = []  # (name, value, scnum, sclass, [aux bytes])

        def next_index():
            return sum(1 + len(x[4]) for x in symbols)

        def csect(length, smtyp, smclas):
            if is64:
                return struct.pack('>IIHBBIBB', length & 0xFFFFFFFF, 0, 0, smtyp, smclas, length >> 32, 0, 251)
            return struct.pack('>IIHBBIH', length, 0, 0, smtyp, smclas, 0, 0)

        def function_aux(size, end):
            if is64:
                return struct.pack('>QIIBB', 0, size, end, 0, 254)
            return struct.pack('>IIIIH', 0, size, 0, end, 0)

        if is64:
            file_aux = struct.pack('>II6sBBB', 0, 0, b'', 0, 0, 252)
            fname = len(strings)
            strings.extend(b'prog.c\0')
            file_aux = struct.pack('>II6sBBBB', 0, fname, b'', 0, 0, 0, 252)[:18]
        else:
            file_aux = b'prog.c'.ljust(18, b'\0')
        symbols.append(('.file', 0, -2, C_FILE, [file_aux]))
        index = {}
        for n, k, scn, typ, cls in (('.text', 'text', 1, XTY_SD | 2 << 3, XMC_PR),
                                    ('.data', 'data', 2, XTY_SD | 3 << 3, XMC_RW),
                                    ('.bss', 'bss', 3, XTY_CM | 3 << 3, XMC_BS)):
            index[('csect', k)] = next_index()
            symbols.append((n, self.vaddr[k], scn, C_HIDEXT, [csect(self.size[k], typ, cls)]))
        for f in self.functions:
            code = self.code_address(f)
            size = f['size']
            symbols.append(('.' + f['name'], code, 1, C_EXT,
                            [function_aux(size, next_index() + 3), csect(index[('csect', 'text')], XTY_LD, XMC_PR)]))
            symbols.append((f['name'], self.descriptor_address(f), 2, C_EXT,
                            [csect(index[('csect', 'data')], XTY_LD, XMC_DS)]))
        for y in self.elf.symbols:
            if y['bind'] == 1 and y['type'] == 1 and y['shndx'] in self.kinds:
                k = self.place[y['shndx']][0]
                symbols.append((y['name'], self.address(y, 0), 2 if k == 'data' else 3, C_EXT,
                                [csect(index[('csect', k)], XTY_LD, XMC_RW)]))
        for name in self.undefined:
            index[('undef', name)] = next_index()
            symbols.append((name, 0, 0, C_EXT, [csect(0, XTY_ER, XMC_PR)]))

        nsyms = sum(1 + len(s[4]) for s in symbols)
        hdr = 24 if is64 else 20
        aux_size = 0 if self.aux == 'none' else (120 if is64 else 72)
        sh = 72 if is64 else 40
        rel = 14 if is64 else 10
        text_ptr = hdr + aux_size + 3 * sh
        data_ptr = text_ptr + self.size['text']
        text_rel = data_ptr + self.size['data']
        data_rel = text_rel + rel * len(self.relocs['text'])
        symptr = data_rel + rel * len(self.relocs['data'])

        out = bytearray()
        if is64:
            out += struct.pack('>HHiQHHI', 0x01F7, 3, 0, symptr, aux_size, 0x0002, nsyms)
        else:
            out += struct.pack('>HHiIIHH', 0x01DF, 3, 0, symptr, nsyms, aux_size, 0x0002)
        if aux_size:
            main = [f for f in self.functions if f['name'] == 'main']
            entry = self.descriptor_address(main[0]) if self.aux == 'entry' and main else 0
            a = bytearray(aux_size)
            struct.pack_into('>HH', a, 0, 0x010B, 1)
            if is64:
                struct.pack_into('>QQQ', a, 8, self.vaddr['text'], self.vaddr['data'], self.toc_base)
                struct.pack_into('>QQQQ', a, 56, self.size['text'], self.size['data'], self.size['bss'], entry)
            else:
                struct.pack_into('>IIIIIII', a, 4, self.size['text'], self.size['data'], self.size['bss'], entry,
                                 self.vaddr['text'], self.vaddr['data'], self.vaddr['data'] + self.got_base)
            struct.pack_into('>HHHHHH', a, 32, 2 if entry else 0, 1, 2, 2, 0, 3)
            out += a
        for n, k, ptr, relptr, flags in (('.text', 'text', text_ptr, text_rel, STYP_TEXT),
                                         ('.data', 'data', data_ptr, data_rel, STYP_DATA),
                                         ('.bss', 'bss', 0, 0, STYP_BSS)):
            nrel = len(self.relocs.get(k, []))
            v = self.vaddr[k]
            if is64:
                out += struct.pack('>8sQQQQQQIIII', n.encode(), v, v, self.size[k], ptr, relptr if nrel else 0, 0,
                                   nrel, 0, flags, 0)
            else:
                out += struct.pack('>8sIIIIIIHHI', n.encode(), v, v, self.size[k], ptr, relptr if nrel else 0, 0,
                                   nrel, 0, flags)
        out += self.bytes['text'] + self.bytes['data']
        for k in ('text', 'data'):
            for vaddr, target, rsize, rtype in sorted(self.relocs[k]):
                ndx = index[target]
                out += struct.pack('>QIBB' if is64 else '>IIBB', vaddr, ndx, rsize, rtype)
        assert len(out) == symptr
        for name, value, scnum, sclass, auxes in symbols:
            inplace, off = name_field(name)
            if is64:
                out += struct.pack('>QIhHBB', value, off, scnum, 0x20 if sclass == C_EXT and scnum == 1 else 0,
                                   sclass, len(auxes))
            elif inplace is not None:
                out += struct.pack('>8sIhHBB', inplace, value, scnum, 0, sclass, len(auxes))
            else:
                out += struct.pack('>IIIhHBB', 0, off, value, scnum, 0, sclass, len(auxes))
            for a in auxes:
                assert len(a) == 18, (name, len(a))
                out += a
        struct.pack_into('>I', strings, 0, len(strings))
        out += strings
        with open(path, 'wb') as f:
            f.write(out)


def main():
    p = argparse.ArgumentParser()
    p.add_argument('object')
    p.add_argument('output')
    p.add_argument('--base', type=lambda s: int(s, 0), default=0)
    p.add_argument('--text-size', type=lambda s: int(s, 0))
    p.add_argument('--aux', choices=('entry', 'noentry', 'none'), default='noentry')
    a = p.parse_args()
    with open(a.object, 'rb') as f:
        elf = Elf(f.read())
    w = Writer(elf, a.base, a.text_size, a.aux)
    w.relocate()
    w.write(a.output)


if __name__ == '__main__':
    main()
