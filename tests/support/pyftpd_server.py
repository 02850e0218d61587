# A throw-away FTP server for the tests: one user (name and password read
# from stdin, one a line) whose home is the folder given, on a free loopback
# port that is printed on stdout once the server listens.
#   pyftpd_server.py HOME [--read-limit BYTES_PER_S] [--write-limit BYTES_PER_S]
# --read-limit slows what the server receives (uploads), --write-limit what it
# sends (downloads). A slowed upload also gets a small receive buffer, as on
# a slow line: otherwise the kernel takes the whole file at once and the
# client waits for the end of it without seeing any progress.
#
# Listing as other servers list (each changes only what LIST shows, never
# the files themselves):
#   --acl NAME          NAME's bits are followed by "+", as "ls -l" shows
#                       a file with an ACL
#   --fake-owners       every entry shows owner and group "ftp", as vsftpd
#                       with hide_ids=YES and ProFTPD with DirFakeUser and
#                       DirFakeGroup on list them
#   --list-mode NAME=MODE  NAME shows MODE's bits (octal), e.g. a file its
#                       user set read-only
#
# Servers bent to answer as some real ones do:
#   --list-refused        LIST and NLST answer "502 Command not implemented."
#                         (a server that lists by MLSD only)
#   --list-unterminated   a listing's last line goes without its line end, so
#                         the client prints the 226 on the same line
#   --cut-downloads N     every download ends after N bytes, and still 226
#   --cwd-answer REPLY    every CWD is answered with REPLY and changes nothing
#   --list-stalls         LIST and NLST answer "150" and then send nothing
#                         more, neither data nor a reply
#   --stall-on COMMAND    COMMAND (e.g. DELE) gets no reply at all
import argparse
import re
import logging
import socket
import sys

import stat

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.filesystems import AbstractedFS
from pyftpdlib.handlers import FTPHandler, ThrottledDTPHandler
from pyftpdlib.servers import FTPServer


def bend(handler, args):
    if args.list_refused:
        def refuse(self, path):
            self.respond("502 Command not implemented.")
        handler.ftp_LIST = refuse
        handler.ftp_NLST = refuse

    if args.list_unterminated:
        class UnterminatedFS(handler.abstracted_fs):
            def format_list(self, basedir, listing, ignore_err=True):
                lines = list(super().format_list(basedir, listing, ignore_err))
                if lines:
                    lines[-1] = lines[-1].rstrip(b"\r\n")
                return iter(lines)
        handler.abstracted_fs = UnterminatedFS

    if args.list_stalls:
        def stall(self, path):
            self.respond("150 Here comes the directory listing.")
        handler.ftp_LIST = stall
        handler.ftp_NLST = stall

    for command in args.stall_on:
        setattr(handler, "ftp_" + command.upper(), lambda self, *rest: None)

    if args.cwd_answer:
        def answer(self, path):
            self.respond(args.cwd_answer)
        handler.ftp_CWD = answer

    if args.cut_downloads:
        limit = args.cut_downloads

        class CutFile:
            def __init__(self, f):
                self._f = f
                self._left = limit

            def read(self, n=-1):
                if self._left <= 0:
                    return b""
                n = self._left if n is None or n < 0 else min(n, self._left)
                data = self._f.read(n)
                self._left -= len(data)
                return data

            def __getattr__(self, name):
                return getattr(self._f, name)

        base = handler.abstracted_fs

        class CutFS(base):
            def open(self, filename, mode):
                f = super().open(filename, mode)
                return CutFile(f) if "r" in mode else f
        handler.abstracted_fs = CutFS
        # sendfile would read the file past the cut.
        handler.use_sendfile = False


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("home")
    parser.add_argument("--read-limit", type=int, default=0)
    parser.add_argument("--write-limit", type=int, default=0)
    listing = parser.add_argument_group("listing")
    listing.add_argument("--acl", action="append", default=[])
    listing.add_argument("--fake-owners", action="store_true")
    listing.add_argument("--list-mode", action="append", default=[])
    parser.add_argument("--list-refused", action="store_true")
    parser.add_argument("--list-unterminated", action="store_true")
    parser.add_argument("--cut-downloads", type=int, default=0)
    parser.add_argument("--cwd-answer", default="")
    parser.add_argument("--list-stalls", action="store_true")
    parser.add_argument("--stall-on", action="append", default=[])
    args = parser.parse_args()
    user = sys.stdin.readline().rstrip("\n")
    password = sys.stdin.readline().rstrip("\n")

    logger = logging.getLogger("pyftpdlib")
    logger.addHandler(logging.NullHandler())
    logger.setLevel(logging.ERROR)
    logger.propagate = False

    authorizer = DummyAuthorizer()
    authorizer.add_user(user, password, args.home, perm="elradfmwMT")

    class Handler(FTPHandler):
        pass

    Handler.authorizer = authorizer
    listed_modes = {}
    for item in args.list_mode:
        name, mode = item.rsplit("=", 1)
        listed_modes[name] = stat.filemode(int(mode, 8) | stat.S_IFREG)
    if args.acl or args.fake_owners or listed_modes:
        entry = re.compile(r"^(\S{10})(\s+\d+\s+)(\S+)(\s+)(\S+)(\s+\d+ \S+ +\S+ +\S+ )(.*?)(\r?\n)$")

        class ListingFS(AbstractedFS):
            def format_list(self, basedir, listing, ignore_err=True):
                for raw in super().format_list(basedir, listing, ignore_err):
                    m = entry.match(raw.decode("utf8", "surrogateescape"))
                    if not m:
                        yield raw
                        continue
                    bits, links, owner, gap, group, middle, name, end = m.groups()
                    if name in listed_modes:
                        bits = listed_modes[name]
                    if name in args.acl:
                        bits += "+"
                        links = links[1:] if links.startswith("  ") else links
                    if args.fake_owners:
                        owner, group = "ftp".ljust(len(owner)), "ftp".ljust(len(group))
                    line = bits + links + owner + gap + group + middle + name + end
                    yield line.encode("utf8", "surrogateescape")

        Handler.abstracted_fs = ListingFS
    bend(Handler, args)
    # Apart from pure-ftpd's range; a taken port is skipped.
    Handler.passive_ports = range(41000, 42000)
    if args.read_limit or args.write_limit:
        class Throttled(ThrottledDTPHandler):
            def __init__(self, sock, cmd_channel):
                if args.read_limit:
                    sock.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
                super().__init__(sock, cmd_channel)

        Throttled.read_limit = args.read_limit
        Throttled.write_limit = args.write_limit
        Handler.dtp_handler = Throttled

    server = FTPServer(("127.0.0.1", 0), Handler)
    print(server.socket.getsockname()[1], flush=True)
    server.serve_forever(handle_exit=True)


if __name__ == "__main__":
    main()
