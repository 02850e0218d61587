#!/usr/bin/python3
# An FTP server that misbehaves in one chosen way, for the tests: it logs
# anyone in, answers the commands the ftp client sends for a fetch or an
# upload's first steps, and then never ends one thing. Plain sockets,
# passive mode (PASV and EPSV) on 127.0.0.1. Prints the port it listens on,
# then serves until killed.
#
#   endless-greeting  "220-" lines, one after another, for ever
#   endless-line      a greeting "220 " whose line never ends
#   endless-150       after RETR, "150-" lines for ever
#   endless-download  SIZE says 26 bytes; RETR sends data for ever
#   unsized-download  SIZE is refused; RETR sends data for ever
#   huge-size         SIZE says 2 GB; RETR sends data for ever
#   endless-list      LIST sends lines for ever
#
# Each endless feed stops when the other side closes, or after `limit`
# bytes (the second argument, 0: none) as a guard for the machine.
import socket
import sys
import threading
import time

MODE = sys.argv[1]
LIMIT = int(sys.argv[2]) if len(sys.argv) > 2 else 0
CHUNK = 64 * 1024


def feed(sock, piece):
    """Sends piece after piece until the peer goes or the guard is reached."""
    sent = 0
    try:
        while LIMIT == 0 or sent < LIMIT:
            sock.sendall(piece)
            sent += len(piece)
    except OSError:
        pass


def feed_lines(sock, make_line, per_block=200):
    sent = 0
    n = 0
    try:
        while LIMIT == 0 or sent < LIMIT:
            block = b"".join(make_line(n + i) for i in range(per_block))
            n += per_block
            sock.sendall(block)
            sent += len(block)
            # Lines, not a flood: the point is that they never end.
            time.sleep(0.005)
    except OSError:
        pass


class Session:
    def __init__(self, control):
        self.control = control
        self.passive = None

    def reply(self, text):
        self.control.sendall(text.encode() + b"\r\n")

    def open_passive(self, extended):
        if self.passive:
            self.passive.close()
        self.passive = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self.passive.bind(("127.0.0.1", 0))
        self.passive.listen(1)
        port = self.passive.getsockname()[1]
        if extended:
            self.reply("229 Extended Passive mode OK (|||%d|)" % port)
        else:
            self.reply("227 Entering Passive Mode (127,0,0,1,%d,%d)" % (port // 256, port % 256))

    def data(self):
        if not self.passive:
            return None
        self.passive.settimeout(30)
        try:
            conn, _ = self.passive.accept()
        except OSError:
            return None
        finally:
            self.passive.close()
            self.passive = None
        return conn

    def send_data(self, piece, lines=None, per_block=200):
        self.reply("150 Opening BINARY mode data connection")
        conn = self.data()
        if conn is None:
            self.reply("425 No data connection")
            return
        if lines:
            feed_lines(conn, lines, per_block)
        else:
            feed(conn, piece)
        try:
            conn.close()
        except OSError:
            pass
        self.reply("226 Transfer complete")

    def run(self):
        if MODE == "endless-greeting":
            feed_lines(self.control, lambda n: b"220-Welcome, line %d of a greeting that goes on\r\n" % n)
            return
        if MODE == "endless-line":
            self.control.sendall(b"220 ")
            feed(self.control, b"x" * CHUNK)
            return
        self.reply("220 Ready")
        pending = b""
        while True:
            data = self.control.recv(4096)
            if not data:
                return
            pending += data
            while b"\n" in pending:
                line, pending = pending.split(b"\n", 1)
                if not self.command(line.decode("latin-1").strip()):
                    return

    def command(self, line):
        verb, _, arg = line.partition(" ")
        verb = verb.upper()
        if verb == "USER":
            self.reply("331 Password please")
        elif verb == "PASS":
            self.reply("230 Logged in")
        elif verb == "SYST":
            self.reply("215 UNIX Type: L8")
        elif verb == "TYPE":
            self.reply("200 Type set")
        elif verb == "PWD":
            self.reply('257 "/" is the current folder')
        elif verb == "CWD":
            self.reply("250 Folder changed")
        elif verb == "SIZE":
            if MODE == "unsized-download":
                self.reply("502 SIZE not implemented")
            elif MODE == "huge-size":
                self.reply("213 2147483648")
            else:
                self.reply("213 26")
        elif verb == "MDTM":
            self.reply("550 Not available")
        elif verb == "EPSV":
            self.open_passive(True)
        elif verb == "PASV":
            self.open_passive(False)
        elif verb == "RETR":
            if MODE == "endless-150":
                feed_lines(self.control, lambda n: b"150-Opening the data connection, line %d\r\n" % n)
                return False
            self.send_data(b"deny from 10.0.0.1\n" * (CHUNK // 19))
        elif verb in ("LIST", "NLST"):
            if MODE == "endless-list":
                self.send_data(None, lambda n: b"-rw-r--r--   1 site  site  26 Jan  1 10:00 file%d.txt\r\n" % n, 2000)
            else:
                self.send_data(b"-rw-r--r--   1 site  site  26 Jan  1 10:00 .htaccess\r\n")
        elif verb == "QUIT":
            self.reply("221 Goodbye")
            return False
        else:
            self.reply("502 Command not implemented")
        return True


def serve(control):
    try:
        Session(control).run()
    except OSError:
        pass
    finally:
        try:
            control.close()
        except OSError:
            pass


def main():
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind(("127.0.0.1", 0))
    listener.listen(8)
    print(listener.getsockname()[1], flush=True)
    while True:
        control, _ = listener.accept()
        threading.Thread(target=serve, args=(control,), daemon=True).start()


if __name__ == "__main__":
    main()
