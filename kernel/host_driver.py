#!/usr/bin/env python3
"""The host side of the kernel lane, on request of the guest.

The guest's second serial port (its /dev/ttyS1) is our control line: one command a line, one
answer a line. We are the serial scanner behind QEMU's emulated FTDI adapter (the guest's
ftdi_sio serves it as /dev/ttyUSB0): we pace what it sends like a 9600-baud line and answer
device type 3 commands with an ACK. Through the QEMU monitor we unplug and replug it.

  host_driver.py RUN-FOLDER      (the folder of QEMU's sockets: ctl, ftdi, mon)

Commands:
  send HEX [US]    send the bytes US microseconds apart (default 1042, 9600 baud):
                   "OK t=<ns>", our monotonic clock at the last byte
  rx | rxclear     what the guest wrote to the adapter (hex) / forget it
  ack 0|1          answer type 3 command frames with 06 (default 1)
  unplug | replug  device_del / device_add of the adapter
  clock            "OK <ns>", our monotonic clock (to relate the guest's clock to ours)
"""
import os
import socket
import sys
import threading
import time

ADAPTER = "usb-serial,id=scanner,chardev=s0"


def connect(path, seconds=60):
    end = time.monotonic() + seconds
    while True:
        s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        try:
            s.connect(path)
            return s
        except OSError:
            s.close()
            if time.monotonic() > end:
                raise
            time.sleep(0.05)


class Scanner:
    """What the guest wrote to the adapter, and the answers to type 3 command frames."""

    def __init__(self, sock):
        self.sock = sock
        self.lock = threading.Lock()  # rx, pending; and one writer at a time on the socket
        self.rx = bytearray()
        self.pending = bytearray()
        self.ack = True
        threading.Thread(target=self.read_loop, daemon=True).start()

    def read_loop(self):
        while True:
            data = self.sock.recv(4096)
            if not data:
                return
            with self.lock:
                self.rx += data
                self.pending += data
                replies = self.frames()
                for r in replies:
                    self.sock.sendall(r)

    def frames(self):
        # Command frames: 7E 00 00 04 d d d d check.
        out = []
        while True:
            start = self.pending.find(0x7E)
            if start < 0:
                self.pending.clear()
                return out
            del self.pending[:start]
            if len(self.pending) < 9:
                return out
            if self.pending[1:4] == b"\x00\x00\x04":
                if self.ack:
                    out.append(b"\x06")
                del self.pending[:9]
            else:
                del self.pending[:1]

    def send(self, data, gap_us):
        t = time.monotonic_ns()
        for b in data:
            with self.lock:
                self.sock.sendall(bytes([b]))
            t += gap_us * 1000
            delay = (t - time.monotonic_ns()) / 1e9
            if delay > 0:
                time.sleep(delay)
        return time.monotonic_ns()


class Monitor:
    def __init__(self, sock):
        self.sock = sock
        self.sock.settimeout(10)
        self.read_prompt()

    def read_prompt(self):
        got = b""
        while not got.endswith(b"(qemu) "):
            chunk = self.sock.recv(4096)
            if not chunk:
                break
            got += chunk
        return got.decode(errors="replace")

    def command(self, text):
        self.sock.sendall(text.encode() + b"\n")
        answer = self.read_prompt()
        # The echo of the command and the prompt aside, QEMU's words are an error.
        lines = [l for l in answer.replace("\r", "").split("\n") if l and "(qemu)" not in l and text not in l]
        return " ".join(lines)


def replug(monitor):
    """device_add of the adapter; "" when done, else QEMU's words. device_del returns before
    QEMU has let go of the device (the guest finishes the unplug first), so while the old
    device still holds its ID or its chardev the add is tried again, for 10 s at most."""
    deadline = time.monotonic() + 10
    while True:
        said = monitor.command("device_add " + ADAPTER)
        busy = "is in use" in said or "Duplicate" in said
        if not said or not busy or time.monotonic() > deadline:
            return said
        time.sleep(0.05)


def main():
    run = sys.argv[1]
    scanner = Scanner(connect(os.path.join(run, "ftdi")))  # QEMU attaches the adapter now
    monitor = Monitor(connect(os.path.join(run, "mon")))
    ctl = connect(os.path.join(run, "ctl"))
    reader = ctl.makefile("r", encoding="ascii", newline="\n")
    for line in reader:
        words = line.strip().split()
        if not words:
            continue
        cmd, args = words[0], words[1:]
        try:
            if cmd == "send":
                t = scanner.send(bytes.fromhex(args[0]), int(args[1]) if len(args) > 1 else 1042)
                answer = "OK t=%d" % t
            elif cmd == "rx":
                with scanner.lock:
                    answer = "OK " + scanner.rx.hex().upper()
            elif cmd == "rxclear":
                with scanner.lock:
                    scanner.rx.clear()
                answer = "OK"
            elif cmd == "ack":
                scanner.ack = args[0] == "1"
                answer = "OK"
            elif cmd == "unplug":
                said = monitor.command("device_del scanner")
                answer = "ERR " + said if said else "OK"
            elif cmd == "replug":
                said = replug(monitor)
                answer = "ERR " + said if said else "OK"
            elif cmd == "clock":
                answer = "OK %d" % time.monotonic_ns()
            else:
                answer = "ERR unknown command " + cmd
        except (ValueError, IndexError, OSError) as e:
            answer = "ERR %s: %s" % (cmd, e)
        ctl.sendall((answer + "\n").encode())


if __name__ == "__main__":
    try:
        main()
    except (OSError, KeyboardInterrupt):
        pass  # QEMU ended
