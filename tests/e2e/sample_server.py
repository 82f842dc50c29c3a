"""Serves a folder on 127.0.0.1 for the end-to-end test.

Files larger than 1 MB are sent in pieces over about two seconds, so the test
can see the dialog while a download is running. Stops by itself after
--lifetime seconds at the latest.
"""
import argparse
import functools
import http.server
import os
import threading
import time


class Handler(http.server.SimpleHTTPRequestHandler):
    def log_message(self, *args):
        pass

    def copyfile(self, source, outputfile):
        source.seek(0, os.SEEK_END)
        size = source.tell()
        source.seek(0)
        if size <= 1_000_000:
            return super().copyfile(source, outputfile)
        piece = max(size // 20, 1)
        while True:
            data = source.read(piece)
            if not data:
                break
            outputfile.write(data)
            outputfile.flush()
            time.sleep(0.1)


class Server(http.server.ThreadingHTTPServer):
    # The in-process test server binds the same port with SO_REUSEPORT; its
    # closed connections linger in TIME_WAIT, which only SO_REUSEPORT may share.
    allow_reuse_port = True


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--port", type=int, required=True)
    parser.add_argument("--directory", required=True)
    parser.add_argument("--lifetime", type=float, default=300)
    args = parser.parse_args()
    handler = functools.partial(Handler, directory=args.directory)
    server = Server(("127.0.0.1", args.port), handler)
    threading.Timer(args.lifetime, server.shutdown).start()
    server.serve_forever()


if __name__ == "__main__":
    main()
