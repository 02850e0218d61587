#!/usr/bin/python3
# A control-connection proxy in front of a real FTP server that answers
# SITE CHMOD with 200 and passes it on to nobody, as servers whose file
# system keeps no modes do. Everything else goes both ways unchanged; data
# connections go straight to the server (its passive addresses are
# 127.0.0.1). Prints the port it listens on, then serves until killed.
import socket
import sys
import threading


def close_both(a, b):
    for s in (a, b):
        try:
            s.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass


def relay_down(server, client):
    try:
        while True:
            data = server.recv(65536)
            if not data:
                break
            client.sendall(data)
    except OSError:
        pass
    finally:
        close_both(client, server)


def serve(client, upstream_port):
    server = socket.create_connection(("127.0.0.1", upstream_port))
    threading.Thread(target=relay_down, args=(server, client), daemon=True).start()
    pending = b""
    try:
        while True:
            data = client.recv(65536)
            if not data:
                break
            pending += data
            while b"\n" in pending:
                line, pending = pending.split(b"\n", 1)
                if line.upper().startswith(b"SITE CHMOD "):
                    client.sendall(b"200 SITE CHMOD command successful\r\n")
                else:
                    server.sendall(line + b"\n")
    except OSError:
        pass
    finally:
        close_both(server, client)


def main():
    upstream_port = int(sys.argv[1])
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
