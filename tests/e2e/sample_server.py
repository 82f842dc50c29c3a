"""Serves a folder on 127.0.0.1 for the end-to-end tests.

Files larger than 1 MB are sent in pieces over about two seconds, so the test
can see the dialog while a download is running; --slow makes one path trickle
for about ten seconds whatever its size. With --certfile and --keyfile the
server speaks https. --port 0 picks a free port and writes it to --port-file;
--log appends each request's path to a file. Stops by itself after
--lifetime seconds at the latest.
"""
import argparse
import functools
import http.server
import os
import ssl
import threading
import time


class Handler(http.server.SimpleHTTPRequestHandler):
    slow_path = None
    log_file = None

    def log_message(self, *args):
        pass

    def send_head(self):
        if self.log_file:
            with open(self.log_file, "a", encoding="utf-8") as log:
                log.write(self.path + "\n")
        return super().send_head()

    def copyfile(self, source, outputfile):
        source.seek(0, os.SEEK_END)
        size = source.tell()
        source.seek(0)
        if self.path == self.slow_path:
            pieces, pause = 50, 0.2
        elif size > 1_000_000:
            pieces, pause = 20, 0.1
        else:
            return super().copyfile(source, outputfile)
        piece = max(size // pieces, 1)
        while True:
            data = source.read(piece)
            if not data:
                break
            outputfile.write(data)
            outputfile.flush()
            time.sleep(pause)


class Server(http.server.ThreadingHTTPServer):
    # The in-process test server binds the same port with SO_REUSEPORT; its
    # closed connections linger in TIME_WAIT, which only SO_REUSEPORT may share.
    allow_reuse_port = True
    daemon_threads = True


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--port", type=int, required=True)
    parser.add_argument("--port-file")
    parser.add_argument("--directory", required=True)
    parser.add_argument("--lifetime", type=float, default=300)
    parser.add_argument("--slow")
    parser.add_argument("--log")
    parser.add_argument("--certfile")
    parser.add_argument("--keyfile")
    args = parser.parse_args()
    Handler.slow_path = args.slow
    Handler.log_file = args.log
    handler = functools.partial(Handler, directory=args.directory)
    server = Server(("127.0.0.1", args.port), handler)
    if args.certfile:
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(args.certfile, args.keyfile)
        server.socket = context.wrap_socket(server.socket, server_side=True)
    if args.port_file:
        with open(args.port_file + ".part", "w", encoding="utf-8") as port_file:
            port_file.write(str(server.server_address[1]))
        os.replace(args.port_file + ".part", args.port_file)
    threading.Timer(args.lifetime, server.shutdown).start()
    server.serve_forever()


if __name__ == "__main__":
    main()
