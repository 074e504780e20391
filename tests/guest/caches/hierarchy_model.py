#!/usr/bin/env python3
"""A small model of one processor's L1I, store-through L1D and L2, fed with
the storage layer's MEM_REFS trace of a run in SIMPLE mode; it prints the
counts the caches export ("L1D_read_accesses ... L2_write_misses ...") and
the eviction and castout counts of the statistics report.

The rules it follows:
- every cache is a set-associative store with true LRU within a set (an
  invalid way is taken before the least recently used one); a hit, a fill
  and a write of a held line make the line the most recent of its set;
- each instruction makes one L1I read (its fetch: the first read of the
  instruction whose e word is 0); other reads with e=0 are the untimed
  reads of services and leave the caches alone; reads and writes with e=1
  are the instruction's data accesses and go to the L1D;
- an access whose first and last bytes lie in different lines is made as
  one access per byte;
- the L1D is store-through: a read miss fills the line from the L2 (its
  victim counts as a clean castout); a write updates a held line (a write
  hit) and allocates nothing on a miss, where it also asks the L1D's evict
  job to drop the block under every page colour; every L1D write is passed
  down as an L2 write;
- an L1I miss fills the line from the L2 as an L1D read miss does;
- an L2 read miss fills the line from memory, an L2 write miss claims it;
  a write leaves the line modified; a victim is a dirty castout when
  modified, else a clean one, and its copy in the L1D is asked to leave
  (back-invalidation);
- the caches' own jobs that an access starts (the evictions) run before
  the processor's next instruction: an eviction that finds the block is an
  eviction hit and drops it, else an eviction miss.

With an L3 (an exclusive victim cache below the L2):
- a modified L2 victim goes to the L3 in M (a castout the L3 accepts); a
  clean one is dropped; the L3's own victims are all modified and are cast
  out to memory;
- an L2 read miss is a READ the L3 sees: a block the L3 holds is a read hit,
  the L3 hands it over by intervention and drops it, and the L2 takes it
  modified; else a read miss and the line comes from memory;
- an L2 write miss is a claim the L3 sees: a write hit (the L3 hands the
  block over and drops it) or a write miss;
- the L3 touches no line on a hit (it drops it), so its sets keep the
  order in which lines came in.

Usage: hierarchy_model.py TRACE L1D_SIZE L1D_WAYS L1I_SIZE L1I_WAYS L2_SIZE
L2_WAYS LINE [L3_SIZE L3_WAYS]
"""
import re
import sys

PAGE = 4096


class Store:
    def __init__(self, name, size, ways, line):
        self.name = name
        self.line = line
        self.ways = ways
        self.sets = size // (ways * line)
        # Per set: block addresses, the most recent last.
        self.content = [[] for _ in range(self.sets)]
        self.dirty = set()
        self.count = {k: 0 for k in ("read_accesses", "read_misses", "write_accesses", "write_misses",
                                     "evict_hit", "evict_miss", "castout_dirty", "castout_clean",
                                     "castout_accepted")}

    def block(self, address):
        return address - address % self.line

    def set_of(self, block):
        return (block // self.line) % self.sets

    def holds(self, block):
        return block in self.content[self.set_of(block)]

    def touch(self, block):
        ways = self.content[self.set_of(block)]
        ways.remove(block)
        ways.append(block)

    def drop(self, block):
        self.content[self.set_of(block)].remove(block)
        self.dirty.discard(block)

    def insert(self, block):
        """Puts the block in; the victim's block, or None."""
        ways = self.content[self.set_of(block)]
        victim = None
        if len(ways) == self.ways:
            victim = ways.pop(0)
            if victim in self.dirty:
                self.count["castout_dirty"] += 1
                self.dirty.discard(victim)
            else:
                self.count["castout_clean"] += 1
        ways.append(block)
        return victim

    def insert_dirty(self, block):
        """Puts the block in modified; the victim's block and whether it was
        modified, or None."""
        ways = self.content[self.set_of(block)]
        victim = None
        if len(ways) == self.ways:
            victim = ways.pop(0)
            dirty = victim in self.dirty
            self.count["castout_dirty" if dirty else "castout_clean"] += 1
            self.dirty.discard(victim)
            victim = (victim, dirty)
        ways.append(block)
        self.dirty.add(block)
        return victim

    def colours(self):
        return max(1, self.sets * self.line // PAGE)


class Hierarchy:
    def __init__(self, l1d, l1i, l2, l3=None):
        self.l1d, self.l1i, self.l2, self.l3 = l1d, l1i, l2, l3
        self.evictions = []  # blocks the L1D's evict job will look for

    def l3_snoop(self, block, write):
        """An L2 miss the L3 sees; true when the L3 hands the block over."""
        l3 = self.l3
        kind = "write" if write else "read"
        l3.count[kind + "_accesses"] += 1
        if l3.holds(block):
            l3.drop(block)
            return True
        l3.count[kind + "_misses"] += 1
        return False

    def l2_access(self, block, write):
        l2 = self.l2
        kind = "write" if write else "read"
        l2.count[kind + "_accesses"] += 1
        if l2.holds(block):
            l2.touch(block)
        else:
            l2.count[kind + "_misses"] += 1
            from_l3 = self.l3 is not None and self.l3_snoop(block, write)
            dirty_before = set(l2.dirty)
            victim = l2.insert(block)
            if from_l3:
                l2.dirty.add(block)
            if victim is not None:
                self.evictions.append(victim)
                if self.l3 is not None and victim in dirty_before:
                    self.l3.count["castout_accepted"] += 1
                    self.l3.insert_dirty(victim)
        if write:
            l2.dirty.add(block)

    def fill(self, cache, block):
        """A read of the L1 cache: hit or fill from the L2."""
        cache.count["read_accesses"] += 1
        if cache.holds(block):
            cache.touch(block)
            return
        cache.count["read_misses"] += 1
        self.l2_access(block, False)
        cache.insert(block)

    def write(self, block):
        l1d = self.l1d
        l1d.count["write_accesses"] += 1
        if l1d.holds(block):
            l1d.touch(block)
        else:
            l1d.count["write_misses"] += 1
            if l1d.colours() > 1:
                self.evictions.append(block)
        self.l2_access(block, True)

    def run_jobs(self):
        for block in self.evictions:
            if self.l1d.holds(block):
                self.l1d.drop(block)
                self.l1d.count["evict_hit"] += 1
            else:
                self.l1d.count["evict_miss"] += 1
        self.evictions = []

    def data(self, address, length, write):
        line = self.l1d.line
        pieces = [(address, length)]
        if address // line != (address + length - 1) // line:
            pieces = [(address + i, 1) for i in range(length)]
        for a, _ in pieces:
            if write:
                self.write(self.l1d.block(a))
            else:
                self.fill(self.l1d, self.l1d.block(a))


LINE = re.compile(r"DEBUG: (\d+): .*MEM_REFS : thread (\d+): ([RW])/0x([0-9A-F]+)/0x([0-9A-F]+) "
                  r"w=0x[0-9A-F]+ s=(\d+) v=0x[0-9A-F]+ e=(\d)")


def main(argv):
    trace = argv[1]
    l1d_size, l1d_ways, l1i_size, l1i_ways, l2_size, l2_ways, line = (int(x) for x in argv[2:9])
    l3 = Store("L3", int(argv[9]), int(argv[10]), line) if len(argv) > 10 else None
    h = Hierarchy(Store("L1D", l1d_size, l1d_ways, line), Store("L1I", l1i_size, l1i_ways, line),
                  Store("L2", l2_size, l2_ways, line), l3)
    current = None
    fetched = False
    with open(trace, "r", errors="replace") as f:
        for text in f:
            m = LINE.search(text)
            if not m:
                continue
            insn, _, kind, _, ra, size, e = m.groups()
            if insn != current:
                h.run_jobs()
                current = insn
                fetched = False
            address, length = int(ra, 16), int(size)
            if e == "0":
                if kind == "R" and not fetched:
                    fetched = True
                    h.fill(h.l1i, h.l1i.block(address))
                continue
            h.data(address, length, kind == "W")
    h.run_jobs()
    caches = [c for c in (h.l1d, h.l1i, h.l2, h.l3) if c is not None]
    words = []
    for cache in caches:
        for k in ("read_accesses", "read_misses", "write_accesses", "write_misses"):
            words.append("%s_%s %d" % (cache.name, k, cache.count[k]))
    print("COUNTS " + " ".join(words))
    for cache in (h.l1d, h.l1i, h.l2):
        print("%s eviction hit: %d" % (cache.name, cache.count["evict_hit"]))
        print("%s eviction miss: %d" % (cache.name, cache.count["evict_miss"]))
        print("%s castout dirty: %d" % (cache.name, cache.count["castout_dirty"]))
        print("%s castout clean: %d" % (cache.name, cache.count["castout_clean"]))
    if h.l3 is not None:
        c = h.l3.count
        print("L3 castout accepted: %d" % c["castout_accepted"])
        print("L3 castout dirty: %d" % c["castout_dirty"])
        print("L3 castout clean: %d" % c["castout_clean"])
        print("L3 hit read: %d" % (c["read_accesses"] - c["read_misses"]))
        print("L3 miss read: %d" % c["read_misses"])
        print("L3 hit write: %d" % (c["write_accesses"] - c["write_misses"]))
        print("L3 miss write: %d" % c["write_misses"])


if __name__ == "__main__":
    main(sys.argv)
