#!/usr/bin/env python3
"""A small synchronisation server for the client's tests.

It speaks the client's messages (text ended by a NUL byte) and nothing
more: it serves one connection at a time on 127.0.0.1, logs every message it
receives and, for each rule of its script in turn, waits for a message that
begins with the rule's "on" text and answers with the rule's messages.

  pelmora_server.py PORT_FILE LOG_FILE SCRIPT_FILE

SCRIPT_FILE holds a JSON list of rules:
  {"on": "ready", "send": ["2 set ::a 1", "4 set ::b 2"],
   "how": "apart" | "joined" | "bytes", "close": false}
"send" messages go out with a NUL each: one write per message ("apart"),
all in one write ("joined"), or a byte per write ("bytes"). "close": true
closes the connection after the answer; "raw" (text) is written as it is,
without a NUL. The log has one line per message, "N: text", N counting the
connections from 1, and "N: <closed>" when the client closes.
"""
import json
import socket
import sys
import time


def main():
    port_file, log_file, script_file = sys.argv[1:4]
    with open(script_file) as f:
        rules = json.load(f)
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind(("127.0.0.1", 0))
    listener.listen(4)
    listener.settimeout(120)
    with open(port_file + ".tmp", "w") as f:
        f.write(str(listener.getsockname()[1]))
    import os
    os.rename(port_file + ".tmp", port_file)
    log = open(log_file, "w", buffering=1)
    number = 0
    while True:
        try:
            conn, _ = listener.accept()
        except socket.timeout:
            return
        number += 1
        conn.settimeout(120)
        pending = b""
        closed = False
        while not closed:
            try:
                data = conn.recv(4096)
            except (socket.timeout, ConnectionError):
                data = b""
            if not data:
                log.write("%d: <closed>\n" % number)
                break
            pending += data
            while b"\0" in pending and not closed:
                message, pending = pending.split(b"\0", 1)
                text = message.decode("ascii", "backslashreplace")
                log.write("%d: %s\n" % (number, text))
                if rules and text.startswith(rules[0].get("on", "")):
                    closed = answer(conn, rules.pop(0))
                    if closed:
                        log.write("%d: <server closed>\n" % number)
        conn.close()


def answer(conn, rule):
    messages = [m.encode("ascii") + b"\0" for m in rule.get("send", [])]
    how = rule.get("how", "apart")
    if "raw" in rule:
        conn.sendall(rule["raw"].encode("ascii"))
    elif how == "joined":
        conn.sendall(b"".join(messages))
    elif how == "bytes":
        for m in messages:
            for i in range(len(m)):
                conn.sendall(m[i:i + 1])
                time.sleep(0.002)
    else:
        for m in messages:
            conn.sendall(m)
            time.sleep(0.01)
    if rule.get("close"):
        conn.shutdown(socket.SHUT_RDWR)
        conn.close()
        return True
    return False


if __name__ == "__main__":
    main()
