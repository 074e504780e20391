#!/usr/bin/env python3
"""The host peer of tests/guest/callthru/bogusnet.c.

bogusnet_peer.py unix PATH MAC PCAP   (a Unix-domain datagram socket at PATH)
bogusnet_peer.py udp PORTFILE MAC PCAP (UDP on 127.0.0.1; the port it got is
                                        written to PORTFILE)

Checks the device's 1500-byte handshake (zero destination, the MAC at 6..11,
type 0x6666) and the guest's patterned frame, answers with 1400 bytes, takes
the gathered TCP frame into a pcap file for tcpdump, then sends a UDP/IPv4
frame with an odd payload and prints its payload sum as "pysum=xxxx",
computed here independently of the simulator. Prints one line per step and
exits 0 when all went as expected."""
import socket
import struct
import sys


def fail(text):
    print("peer FAIL " + text, flush=True)
    sys.exit(1)


def main():
    kind, where, mac_text, pcap = sys.argv[1:5]
    mac = bytes(int(x, 16) for x in mac_text.split(":"))
    if kind == "unix":
        s = socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM)
        s.bind(where)
    else:
        s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        s.bind(("127.0.0.1", 0))
        with open(where + ".tmp", "w") as f:
            f.write(str(s.getsockname()[1]))
        import os
        os.rename(where + ".tmp", where)
    s.settimeout(120)

    hello, device = s.recvfrom(70000)
    if len(hello) != 1500 or hello[0:6] != bytes(6) or hello[6:12] != mac or hello[12:14] != b"\x66\x66":
        fail("handshake %d %s" % (len(hello), hello[:14].hex()))
    print("handshake ok", flush=True)

    frame, _ = s.recvfrom(70000)
    want = bytes((i * 31 + 7) & 0xFF for i in range(300))
    if frame != want:
        fail("frame %d" % len(frame))
    print("frame ok", flush=True)
    s.sendto(bytes((i * 7 + 3) & 0xFF for i in range(1400)), device)

    gathered, _ = s.recvfrom(70000)
    print("gathered %d" % len(gathered), flush=True)
    with open(pcap, "wb") as f:
        f.write(struct.pack("<IHHiIII", 0xA1B2C3D4, 2, 4, 0, 0, 65535, 1))
        f.write(struct.pack("<IIII", 0, 0, len(gathered), len(gathered)))
        f.write(gathered)

    # A UDP/IPv4 frame with 257 payload bytes after its 20-byte IPv4 header.
    body = bytes((i * 11 + 1) & 0xFF for i in range(8 + 257))
    ip = struct.pack("!BBHHHBBH4s4s", 0x45, 0, 20 + len(body), 1, 0, 64, 17, 0,
                     bytes([10, 9, 0, 1]), bytes([10, 9, 0, 2]))
    last = mac + bytes([2, 0, 0, 0, 0, 9]) + b"\x08\x00" + ip + body
    payload = last[34:]
    if len(payload) % 2:
        payload += b"\x00"
    total = sum(struct.unpack("!%dH" % (len(payload) // 2), payload))
    while total >> 16:
        total = (total >> 16) + (total & 0xFFFF)
    print("pysum=%04x" % total, flush=True)
    s.sendto(last, device)
    print("peer done", flush=True)


main()
