#!/usr/bin/env python3
"""TLS in front of the download endpoint, with a certificate made at start.

  tls_front.py --target-port N --dir DIR (--self-signed | --ca-signed)
               [--name localhost] [--time-limit SEC]

Makes a key and certificate for NAME in DIR (with --ca-signed also a CA that
signs it, written as DIR/ca.der for a test to trust), listens on 127.0.0.1,
writes "PORT <n>" to DIR/port.txt and forwards every TLS connection,
decrypted, to the endpoint on 127.0.0.1:N. Stops when DIR is gone or at the
time limit. (A Unix program started from Wine keeps Wine's own standard
handles, so files are how it talks to the test.)
"""
import argparse
import os
import socket
import ssl
import subprocess
import sys
import threading
import time


def openssl(*args):
    done = subprocess.run(["openssl", *args], stdout=subprocess.DEVNULL,
                          stderr=subprocess.PIPE, text=True)
    if done.returncode != 0:
        sys.exit("openssl " + args[0] + " failed: " + done.stderr)


def make_certificate(folder, name, with_ca):
    key = os.path.join(folder, "server.key")
    cert = os.path.join(folder, "server.pem")
    san = "subjectAltName=DNS:" + name
    if not with_ca:
        openssl("req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", key,
                "-out", cert, "-days", "2", "-subj", "/CN=" + name, "-addext", san)
        return key, cert
    ca_key = os.path.join(folder, "ca.key")
    ca_cert = os.path.join(folder, "ca.pem")
    openssl("req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", ca_key,
            "-out", ca_cert, "-days", "2", "-subj", "/CN=Lumadeck test CA",
            "-addext", "basicConstraints=critical,CA:TRUE",
            "-addext", "keyUsage=critical,keyCertSign,cRLSign")
    openssl("x509", "-in", ca_cert, "-outform", "DER", "-out",
            os.path.join(folder, "ca.der"))
    request = os.path.join(folder, "server.csr")
    openssl("req", "-newkey", "rsa:2048", "-nodes", "-keyout", key, "-out", request,
            "-subj", "/CN=" + name)
    extensions = os.path.join(folder, "server.ext")
    with open(extensions, "w") as out:
        out.write(san + "\nextendedKeyUsage=serverAuth\n")
    openssl("x509", "-req", "-in", request, "-CA", ca_cert, "-CAkey", ca_key,
            "-CAcreateserial", "-out", cert, "-days", "2", "-extfile", extensions)
    return key, cert


def pump(source, sink):
    try:
        while True:
            data = source.recv(65536)
            if not data:
                break
            sink.sendall(data)
    except OSError:
        pass
    for s in (source, sink):
        try:
            s.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass


def serve(client, context, target_port):
    try:
        secure = context.wrap_socket(client, server_side=True)
    except (OSError, ssl.SSLError):
        client.close()  # the client refused the certificate
        return
    try:
        backend = socket.create_connection(("127.0.0.1", target_port))
    except OSError:
        secure.close()
        return
    threading.Thread(target=pump, args=(backend, secure), daemon=True).start()
    pump(secure, backend)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--target-port", type=int, required=True)
    parser.add_argument("--dir", required=True)
    parser.add_argument("--name", default="localhost")
    parser.add_argument("--time-limit", type=int, default=120)
    kind = parser.add_mutually_exclusive_group(required=True)
    kind.add_argument("--self-signed", action="store_true")
    kind.add_argument("--ca-signed", action="store_true")
    args = parser.parse_args()

    key, cert = make_certificate(args.dir, args.name, args.ca_signed)
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(cert, key)
    listener = socket.socket()
    listener.bind(("127.0.0.1", 0))
    listener.listen(16)
    port_file = os.path.join(args.dir, "port.txt")
    with open(port_file + ".tmp", "w") as out:
        out.write("PORT %d\n" % listener.getsockname()[1])
    os.replace(port_file + ".tmp", port_file)

    def accept():
        while True:
            client, _ = listener.accept()
            threading.Thread(target=serve, args=(client, context, args.target_port),
                             daemon=True).start()

    threading.Thread(target=accept, daemon=True).start()
    deadline = time.monotonic() + args.time_limit
    while time.monotonic() < deadline and os.path.isdir(args.dir):
        time.sleep(0.25)
    os._exit(0)


if __name__ == "__main__":
    main()
