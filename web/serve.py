#!/usr/bin/env python3
"""Serves the web page's files from a folder on 127.0.0.1 only.

Only the page's own files are served (index.html at /, corvane.js,
corvane.wasm, corvane-page.js); anything else in the folder (a build
folder holds CMake's files too) is not found, and nothing is listed. Each
file goes gzip-compressed to a browser that accepts it, from FILE.gz beside
it when that is not older than the file (the build writes them), else
compressed here once and kept.

Usage: serve.py [--port N] [--quiet] FOLDER   (port 0: any free port, printed)
"""
import argparse
import gzip
import http.server
import os
import sys
import threading

# The page's files and their types.
PAGE_FILES = {
    'index.html': 'text/html; charset=utf-8',
    'corvane-page.js': 'text/javascript',
    'corvane.js': 'text/javascript',
    'corvane.wasm': 'application/wasm',
}


class Handler(http.server.BaseHTTPRequestHandler):
    quiet = False
    folder = '.'
    compressed = {}  # name -> (mtime of the file, gzip bytes)
    lock = threading.Lock()

    def do_GET(self):
        self.respond(send_body=True)

    def do_HEAD(self):
        self.respond(send_body=False)

    def respond(self, send_body):
        name = self.path.split('?', 1)[0].split('#', 1)[0].lstrip('/') or 'index.html'
        if name not in PAGE_FILES:
            self.send_error(404, 'not one of the page\'s files')
            return
        path = os.path.join(self.folder, name)
        try:
            mtime = os.stat(path).st_mtime
        except OSError:
            self.send_error(404, 'not built')
            return
        accepts = self.headers.get('Accept-Encoding', '')
        gzip_ok = any(part.split(';')[0].strip() == 'gzip' for part in accepts.split(','))
        body = self.gzipped(name, path, mtime) if gzip_ok else self.read(path)
        self.send_response(200)
        self.send_header('Content-Type', PAGE_FILES[name])
        if gzip_ok:
            self.send_header('Content-Encoding', 'gzip')
        self.send_header('Vary', 'Accept-Encoding')
        self.send_header('Content-Length', str(len(body)))
        # A rebuilt page is loaded afresh, never from the browser's cache.
        self.send_header('Cache-Control', 'no-store')
        self.end_headers()
        if send_body:
            self.wfile.write(body)

    @staticmethod
    def read(path):
        with open(path, 'rb') as f:
            return f.read()

    def gzipped(self, name, path, mtime):
        try:
            if os.stat(path + '.gz').st_mtime >= mtime:
                return self.read(path + '.gz')
        except OSError:
            pass
        with self.lock:
            kept = self.compressed.get(name)
            if not kept or kept[0] != mtime:
                kept = (mtime, gzip.compress(self.read(path), compresslevel=9, mtime=0))
                self.compressed[name] = kept
            return kept[1]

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
    Handler.folder = args.folder
    try:
        server = http.server.ThreadingHTTPServer(('127.0.0.1', args.port), Handler)
    except OSError as e:
        sys.exit(f'serve.py: cannot listen on 127.0.0.1:{args.port}: {e.strerror}')
    print(f'http://127.0.0.1:{server.server_address[1]}/', flush=True)
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass


if __name__ == '__main__':
    main()
