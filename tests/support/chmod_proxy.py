#!/usr/bin/python3
# A control-connection proxy in front of a real FTP server that answers
# SITE CHMOD with 200 and passes it on to nobody, as servers whose file
# system keeps no modes do. Everything else goes both ways unchanged; data
# connections go straight to the server (its passive addresses are
# 127.0.0.1). Prints the port it listens on, then serves until killed.
#
# With "--hold WORD" it passes SITE CHMOD on too and holds instead the first
# command of the client's that begins with WORD (RNFR, RNTO), or with
# "--hold-reply CODE AFTER" the first reply of the server's that begins with
# CODE (226) to a command that begins with AFTER (STOR): it is never passed
# on until SIGUSR1 comes, and "held" and the line are printed once it is
# held. "--hold WORD N" holds the Nth such command instead (RETR 2: an
# upload's fetch of the site's file, after the Access's own).
import signal
import socket
import sys
import threading


def close_both(a, b):
    for s in (a, b):
        try:
            s.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass


HOLD = None  # ("command" or "reply", the line's beginning)
HOLD_NTH = 1  # which of the commands that match is held
matched = [0]
held = threading.Event()
released = threading.Event()


def holds(kind, line, last=b""):
    if HOLD is None or HOLD[0] != kind or held.is_set():
        return False
    if kind == "reply" and not last.upper().startswith(HOLD[2]):
        return False
    if not line.upper().startswith(HOLD[1]):
        return False
    matched[0] += 1
    if kind == "command" and matched[0] < HOLD_NTH:
        return False
    held.set()
    print("held " + line.decode("latin-1").strip(), flush=True)
    return True


def relay_down(server, client, state):
    pending = b""
    try:
        while True:
            data = server.recv(65536)
            if not data:
                break
            if HOLD is None or HOLD[0] != "reply":
                client.sendall(data)
                continue
            pending += data
            while b"\n" in pending:
                line, pending = pending.split(b"\n", 1)
                if holds("reply", line, state["last"]):
                    released.wait()
                client.sendall(line + b"\n")
    except OSError:
        pass
    finally:
        close_both(client, server)


def serve(client, upstream_port):
    server = socket.create_connection(("127.0.0.1", upstream_port))
    state = {"last": b""}  # the last command passed on
    threading.Thread(target=relay_down, args=(server, client, state), daemon=True).start()
    pending = b""
    try:
        while True:
            data = client.recv(65536)
            if not data:
                break
            pending += data
            while b"\n" in pending:
                line, pending = pending.split(b"\n", 1)
                if holds("command", line):
                    released.wait()
                state["last"] = line
                if HOLD is None and line.upper().startswith(b"SITE CHMOD "):
                    client.sendall(b"200 SITE CHMOD command successful\r\n")
                else:
                    server.sendall(line + b"\n")
    except OSError:
        pass
    finally:
        close_both(server, client)


def main():
    global HOLD, HOLD_NTH
    signal.signal(signal.SIGUSR1, lambda *_: released.set())
    upstream_port = int(sys.argv[1])
    if len(sys.argv) > 3 and sys.argv[2] == "--hold":
        HOLD = ("command", sys.argv[3].upper().encode())
        if len(sys.argv) > 4:
            HOLD_NTH = int(sys.argv[4])
    elif len(sys.argv) > 4 and sys.argv[2] == "--hold-reply":
        HOLD = ("reply", sys.argv[3].encode(), sys.argv[4].upper().encode())
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind(("127.0.0.1", 0))
    listener.listen(8)
    print(listener.getsockname()[1], flush=True)
    while True:
        client, _ = listener.accept()
        threading.Thread(target=serve, args=(client, upstream_port), daemon=True).start()


if __name__ == "__main__":
    main()
