"""Loopback HTTP and HTTPS servers for the http_get tests and benchmarks.

Prints one JSON line with the ports, then serves until its standard input
closes, so it ends with the process that started it.

  loopback_server.py [CERT KEY]
"""
import json
import socket
import ssl
import sys
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from urllib.parse import parse_qs, urlsplit

pairs = {}
pairs_lock = threading.Lock()
seen = {}
releases = {}


class Handler(BaseHTTPRequestHandler):
    # HTTP/1.1 keeps connections open, so a client that reused them would show.
    protocol_version = "HTTP/1.1"
    # Small answers leave at once instead of waiting on delayed ACKs.
    disable_nagle_algorithm = True

    def log_message(self, *args):
        pass

    def answer(self, status, body, content_type="text/plain", extra=()):
        self.send_response(status)
        if content_type is not None:
            self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(body)))
        for name, value in extra:
            self.send_header(name, value)
        self._headers_buffer.append(b"\r\n" + body)  # headers and body in one write
        self.flush_headers()

    def do_GET(self):
        if self.path.startswith("http://"):  # asked as a proxy
            return self.answer(200, ("proxied " + self.requestline).encode())
        url = urlsplit(self.path)
        query = {k: v[0] for k, v in parse_qs(url.query, keep_blank_values=True).items()}
        with pairs_lock:
            seen[url.path] = seen.get(url.path, 0) + 1
        route = getattr(self, "route_" + url.path.strip("/").split("/")[0].replace("-", "_"), None)
        if route is None:
            return self.answer(404, b"no such route")
        return route(url.path.split("/")[2:], query)

    def route_redirect(self, rest, query):
        """/redirect/N: N redirects in a row, then 200 "done"."""
        left = int(rest[0])
        if left == 0:
            return self.answer(200, b"done")
        return self.answer(302, b"", extra=[("Location", "/redirect/%d" % (left - 1))])

    def route_redirect_to(self, rest, query):
        return self.answer(302, b"", extra=[("Location", query["url"])])

    def route_redirect_with_password(self, rest, query):
        """A redirect to an address with a user name and password."""
        to = {"unparsable": "http://user:secret@[::1/x", "refused": "http://user:secret@127.0.0.1:1/"}
        return self.answer(302, b"", extra=[("Location", to[query["to"]])])

    def route_headers(self, rest, query):
        """The request's headers as a JSON list of [name, value]."""
        return self.answer(200, json.dumps(list(self.headers.items())).encode(), "application/json")

    def route_not_found(self, rest, query):
        return self.answer(404, b"<html><body>not here</body></html>", "text/html")

    def route_bytes(self, rest, query):
        """The body given as hex, with the Content-Type given (none when absent)."""
        return self.answer(200, bytes.fromhex(query.get("hex", "")), query.get("type"))

    def route_cut(self, rest, query):
        """Promises 1000 bytes, sends 10 and closes."""
        self.send_response(200)
        self.send_header("Content-Length", "1000")
        self.end_headers()
        self.wfile.write(b"0123456789")
        self.wfile.flush()
        self.close_connection = True
        self.connection.shutdown(socket.SHUT_RDWR)

    def route_pair(self, rest, query):
        """Answers once two requests with the same key are in, each with the
        number of distinct client connections among them."""
        with pairs_lock:
            entry = pairs.setdefault(query["key"], {"peers": set(), "event": threading.Event()})
            entry["peers"].add(self.client_address)
            if len(entry["peers"]) >= 2:
                entry["event"].set()
        entry["event"].wait(5)
        return self.answer(200, ("connections=%d" % len(entry["peers"])).encode())

    def route_seen(self, rest, query):
        """How many requests arrived for a path."""
        with pairs_lock:
            return self.answer(200, str(seen.get(query["path"], 0)).encode())

    def route_big(self, rest, query):
        """A body of the given number of MiB, without a length."""
        self.send_response(200)
        self.send_header("Connection", "close")
        self.end_headers()
        chunk = b"x" * (1 << 20)
        try:
            for _ in range(int(query["mib"])):
                self.wfile.write(chunk)
        except OSError:
            pass
        self.close_connection = True

    def route_fill(self, rest, query):
        """A body of `kib` KiB of the byte given in hex, with its length."""
        chunk = bytes.fromhex(query.get("byte", "78")) * 1024
        self.send_response(200)
        self.send_header("Content-Type", query.get("type", "text/plain"))
        self.send_header("Content-Length", str(len(chunk) * int(query["kib"])))
        self.end_headers()
        try:
            for _ in range(int(query["kib"]) // 1024):
                self.wfile.write(chunk * 1024)
            for _ in range(int(query["kib"]) % 1024):
                self.wfile.write(chunk)
        except OSError:
            pass

    def route_hold(self, rest, query):
        """Sends `kib` KiB of a body one byte longer, and its last byte only
        once /release?key= names the same key (or after a minute)."""
        with pairs_lock:
            event = releases.setdefault(query["key"], threading.Event())
        self.send_response(200)
        self.send_header("Content-Length", str(int(query["kib"]) * 1024 + 1))
        self.end_headers()
        self.wfile.write(b"x" * (int(query["kib"]) * 1024))
        self.wfile.flush()
        event.wait(60)
        self.wfile.write(b"!")

    def route_release(self, rest, query):
        with pairs_lock:
            releases.setdefault(query["key"], threading.Event()).set()
        return self.answer(200, b"released")

    def route_head_cut(self, rest, query):
        """A response whose header block ends before its blank line."""
        head = {
            "status": b"HTTP/1.1 200 OK\r\n",
            "header": b"HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\n",
            "mid-line": b"HTTP/1.1 200 OK\r\nContent-Ty",
            "mid-status": b"HTTP/1.1 20",
        }[query["at"]]
        self.wfile.write(head)
        self.wfile.flush()
        self.close_connection = True
        self.connection.shutdown(socket.SHUT_RDWR)

    def route_delay(self, rest, query):
        time.sleep(int(query.get("ms", "200")) / 1000)
        return self.answer(200, b"ok")

    def route_small(self, rest, query):
        return self.answer(200, b"hello, world")


class Server(ThreadingHTTPServer):
    daemon_threads = True
    request_queue_size = 1024


def start(server):
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server.server_address[1]


def main():
    ports = {"http": start(Server(("127.0.0.1", 0), Handler))}
    if len(sys.argv) == 3:
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(sys.argv[1], sys.argv[2])
        https = Server(("127.0.0.1", 0), Handler)
        https.socket = context.wrap_socket(https.socket, server_side=True)
        ports["https"] = start(https)
    print(json.dumps(ports), flush=True)
    sys.stdin.read()


main()
