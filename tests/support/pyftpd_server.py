# A throw-away FTP server for the tests: one user (name and password read
# from stdin, one a line) whose home is the folder given, on a free loopback
# port that is printed on stdout once the server listens.
#   pyftpd_server.py HOME [--read-limit BYTES_PER_S] [--write-limit BYTES_PER_S]
# --read-limit slows what the server receives (uploads), --write-limit what it
# sends (downloads). A slowed upload also gets a small receive buffer, as on
# a slow line: otherwise the kernel takes the whole file at once and the
# client waits for the end of it without seeing any progress.
import argparse
import logging
import socket
import sys

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import FTPHandler, ThrottledDTPHandler
from pyftpdlib.servers import FTPServer


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("home")
    parser.add_argument("--read-limit", type=int, default=0)
    parser.add_argument("--write-limit", type=int, default=0)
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
