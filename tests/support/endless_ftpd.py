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
# Or it mixes what the ftp client shows, on a small site of its own: the
# login folder holds a decoy .htaccess, www/ the site's .htaccess, and
# files can be stored, listed, renamed, deleted and given modes.
#
#   cd-inner-250      CWD answers "550-x", "250 ok", "550 y"
#   login-inner-550   PASS answers "530-x", "550 inner", "530 Login incorrect"
#   login-account     PASS answers "332 Need account for login": the client
#                     asks for one at its own prompt
#   list-226-early    a listing holds "226 Done early" before its entries
#   list-550          a listing holds "550 nope"
#   list-226-endless  a listing of "226-N ..." lines without end
#   size-abc          SIZE answers "213 abc"; RETR of the site's file sends
#                     500 of its 982 bytes, then 226
#   size-abc-hidden   the same, and listings leave dot files out
#   put-226-endless   STOR to a temporary name is refused; STOR over the
#                     site's file takes its data, then answers with
#                     "226-N ..." lines for ever
#
# Each endless feed stops when the other side closes, or after `limit`
# bytes (the second argument, 0: none) as a guard for the machine. A third
# argument names a file every command is logged to, with the folder it
# was given in ("/ RETR .htaccess").
import socket
import sys
import threading
import time

MODE = sys.argv[1]
LIMIT = int(sys.argv[2]) if len(sys.argv) > 2 else 0
LOG = sys.argv[3] if len(sys.argv) > 3 else ""
CHUNK = 64 * 1024
SITE_MODES = ("cd-inner-250", "login-inner-550", "login-account", "list-226-early", "list-550", "list-226-endless", "size-abc",
              "size-abc-hidden", "put-226-endless")

# The small site: path -> [bytes, mode]. Its 982 bytes cut after 500 end
# inside a rule: "deny from 10.0.0.24" becomes "deny from 10.0.0.2".
RULES = b"".join(b"deny from 10.0.0.%d\n" % n for n in range(1, 25))
SITE_FILE = b"# " + b"x" * (502 - len(RULES) - 3) + b"\n" + RULES
SITE_FILE += b"# " + b"y" * (982 - len(SITE_FILE) - 3) + b"\n"
FILES = {"/.htaccess": [b"deny from 10.66.66.66\n", 0o644], "/www/.htaccess": [SITE_FILE, 0o644]}
FILES_LOCK = threading.Lock()


def log(text):
    if LOG:
        with open(LOG, "a") as f:
            f.write(text + "\n")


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

    def send_data(self, piece, lines=None, per_block=200, once=False):
        self.reply("150 Opening BINARY mode data connection")
        conn = self.data()
        if conn is None:
            self.reply("425 No data connection")
            return
        if once:
            try:
                conn.sendall(piece)
            except OSError:
                pass
        elif lines:
            feed_lines(conn, lines, per_block)
        else:
            feed(conn, piece)
        try:
            conn.close()
        except OSError:
            pass
        self.reply("226 Transfer complete")

    def run(self):
        self.cwd = "/"
        self.rename_from = None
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
        log("%s %s %s" % (self.cwd, verb, arg))
        if MODE in SITE_MODES:
            handled = self.site_command(verb, arg)
            if handled is not None:
                return handled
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


    def path(self, name):
        if name.startswith("/"):
            return name
        return self.cwd + name

    def listing(self):
        entries = []
        with FILES_LOCK:
            for path, (content, mode) in sorted(FILES.items()):
                folder, name = path.rsplit("/", 1)
                if folder + "/" != self.cwd or (MODE == "size-abc-hidden" and name.startswith(".")):
                    continue
                bits = "".join(c if mode & (1 << (8 - i)) else "-" for i, c in enumerate("rwxrwxrwx"))
                entries.append(b"-%s   1 site  site  %d Jan  1 10:00 %s\r\n" % (bits.encode(), len(content), name.encode()))
        if MODE == "list-226-early":
            return b"226 Done early\r\n" + b"".join(entries)
        if MODE == "list-550":
            return b"550 nope\r\n" + b"".join(entries)
        return b"".join(entries)

    def site_command(self, verb, arg):
        """The small site's answers; None where the common ones do."""
        if verb == "PASS" and MODE == "login-account":
            self.reply("332 Need account for login")
            return True
        if verb == "ACCT":
            self.reply("230 Logged in")
            return True
        if verb == "PASS" and MODE == "login-inner-550":
            self.reply("530-x")
            self.reply("550 inner")
            self.reply("530 Login incorrect")
            return True
        if verb == "CWD":
            if MODE == "cd-inner-250":
                self.reply("550-x")
                self.reply("250 ok")
                self.reply("550 y")
                return True
            folder = self.path(arg.rstrip("/") + "/") if arg not in ("/", "") else "/"
            if folder == "/www/" or folder == "/":
                self.cwd = folder
                self.reply("250 Folder changed")
            else:
                self.reply("550 No such folder")
            return True
        if verb == "SIZE":
            with FILES_LOCK:
                item = FILES.get(self.path(arg))
            if item is None:
                self.reply("550 No such file")
            elif MODE.startswith("size-abc"):
                self.reply("213 abc")
            else:
                self.reply("213 %d" % len(item[0]))
            return True
        if verb == "RETR":
            with FILES_LOCK:
                item = FILES.get(self.path(arg))
            if item is None:
                self.reply("550 No such file")
                return True
            content = item[0]
            if MODE.startswith("size-abc"):
                content = content[:500]
            self.send_data(content, once=True)
            return True
        if verb in ("LIST", "NLST"):
            if MODE == "list-226-endless":
                self.send_data(None, lambda n: b"226-%d the listing goes on\r\n" % n, 2000)
            else:
                self.send_data(self.listing(), once=True)
            return True
        if verb == "STOR":
            if MODE == "put-226-endless" and arg != ".htaccess":
                self.reply("553 Not allowed")
                return True
            self.reply("150 Ready for the data")
            conn = self.data()
            if conn is None:
                self.reply("425 No data connection")
                return True
            received = b""
            while True:
                piece = conn.recv(65536)
                if not piece:
                    break
                received += piece
            conn.close()
            if MODE == "put-226-endless":
                feed_lines(self.control, lambda n: b"226-%d the reply goes on\r\n" % n)
                return False
            with FILES_LOCK:
                old = FILES.get(self.path(arg))
                FILES[self.path(arg)] = [received, old[1] if old else 0o644]
            self.reply("226 Stored")
            return True
        if verb == "SITE":
            words = arg.split(" ", 2)
            if len(words) == 3 and words[0].upper() == "CHMOD":
                with FILES_LOCK:
                    item = FILES.get(self.path(words[2]))
                    if item is not None:
                        item[1] = int(words[1], 8)
                self.reply("200 Mode set" if item is not None else "550 No such file")
                return True
            return None
        if verb == "RNFR":
            self.rename_from = self.path(arg)
            with FILES_LOCK:
                there = self.rename_from in FILES
            self.reply("350 Ready for the new name" if there else "550 No such file")
            return True
        if verb == "RNTO":
            with FILES_LOCK:
                if self.rename_from in FILES:
                    FILES[self.path(arg)] = FILES.pop(self.rename_from)
                    self.reply("250 Renamed")
                else:
                    self.reply("550 No such file")
            return True
        if verb == "DELE":
            with FILES_LOCK:
                gone = FILES.pop(self.path(arg), None)
            self.reply("250 Deleted" if gone is not None else "550 No such file")
            return True
        if verb == "MDTM":
            with FILES_LOCK:
                there = self.path(arg) in FILES
            self.reply("213 20261201100000" if there else "550 No such file")
            return True
        return None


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
