#!/usr/bin/env python3
"""Serves a folder on 127.0.0.1 only, with the type browsers need for wasm.

Usage: serve.py [--port N] [--quiet] FOLDER   (port 0: any free port, printed)
"""
import argparse
import functools
import http.server
import sys


class Handler(http.server.SimpleHTTPRequestHandler):
    extensions_map = {**http.server.SimpleHTTPRequestHandler.extensions_map,
                      '.wasm': 'application/wasm', '.js': 'text/javascript'}
    quiet = False

    def end_headers(self):
        # A rebuilt page is loaded afresh, never from the browser's cache.
        self.send_header('Cache-Control', 'no-store')
        super().end_headers()

    def log_message(self, *args):
        if not self.quiet:
            super().log_message(*args)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument('--port', type=int, default=8000)
    parser.add_argument('--quiet', action='store_true')
    parser.add_argument('folder')
    args = parser.parse_args()
    Handler.quiet = args.quiet
    handler = functools.partial(Handler, directory=args.folder)
    try:
        server = http.server.ThreadingHTTPServer(('127.0.0.1', args.port), handler)
    except OSError as e:
        sys.exit(f'serve.py: cannot listen on 127.0.0.1:{args.port}: {e.strerror}')
    print(f'http://127.0.0.1:{server.server_address[1]}/', flush=True)
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass


if __name__ == '__main__':
    main()
