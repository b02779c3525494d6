#!/usr/bin/env python3
"""A WITS level 0 receiver as rig data systems implement it, independent of the program's
code: connects to HOST:PORT, skips bytes before "&&", takes the lines up to "!!", drops a frame
that holds a second "&&", and prints each frame it accepts as one line "frame CODE=VALUE ...".
Stops after COUNT frames or SECONDS seconds; prints "ready" once connected (it tries to
connect until then)."""
import socket
import sys
import time


def main():
    host, port, count, seconds = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), float(sys.argv[4])
    end = time.time() + seconds
    while True:  # the server may still be starting
        try:
            s = socket.create_connection((host, port), timeout=seconds)
            break
        except OSError:
            if time.time() > end:
                print("no server", flush=True)
                return 2
            time.sleep(0.1)
    print("ready", flush=True)
    buf = b""
    frames = 0
    while frames < count and time.time() < end:
        s.settimeout(max(0.05, end - time.time()))
        try:
            chunk = s.recv(4096)
        except socket.timeout:
            break
        if not chunk:
            break
        buf += chunk
        while True:
            start = buf.find(b"&&\r\n")
            if start < 0:
                buf = buf[-3:]
                break
            stop = buf.find(b"!!\r\n", start)
            if stop < 0:
                buf = buf[start:]
                break
            body = buf[start + 4:stop]
            buf = buf[stop + 4:]
            if b"&&" in body:
                print("dropped", flush=True)
                continue
            items = []
            ok = True
            for line in body.split(b"\r\n"):
                if not line:
                    continue
                text = line.decode("ascii", "replace")
                if len(text) < 4 or not text[:4].isdigit():
                    ok = False
                    break
                items.append(text[:4] + "=" + text[4:])
            if not ok:
                print("dropped", flush=True)
                continue
            print("frame " + " ".join(items), flush=True)
            frames += 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
