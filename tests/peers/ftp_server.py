"""FTP server of the test store: one login with full rights on the web root.

The password comes from the environment (FTP_PEER_PASSWORD), so it never shows
in the process list. Listens on 127.0.0.1 only; passive ports are picked by the
system on the same address.
"""
import argparse
import errno
import logging
import os
import sys

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.filesystems import AbstractedFS
from pyftpdlib.handlers import FTPHandler
from pyftpdlib.servers import ThreadedFTPServer


class SessionFS(AbstractedFS):
    """A session's current folder kept in the session alone.

    The stock chdir moves the whole process there, and with one thread a
    connection another session may meanwhile remove that folder: every later
    CWD of every session then fails on getcwd() and drops its connection.
    """

    def chdir(self, path):
        if not os.path.isdir(path):
            raise OSError(errno.ENOENT, os.strerror(errno.ENOENT), path)
        if not os.access(path, os.X_OK):
            raise OSError(errno.EACCES, os.strerror(errno.EACCES), path)
        self.cwd = self.fs2ftp(path)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--port", type=int, required=True)
    parser.add_argument("--root", required=True)
    parser.add_argument("--user", required=True)
    args = parser.parse_args()

    password = os.environ.pop("FTP_PEER_PASSWORD", "")
    if not password:
        sys.exit("ftp_server: FTP_PEER_PASSWORD is not set")

    logging.basicConfig(level=logging.INFO, stream=sys.stdout,
                        format="%(asctime)s %(message)s")
    authorizer = DummyAuthorizer()
    authorizer.add_user(args.user, password, args.root, perm="elradfmwMT")

    handler = FTPHandler
    handler.authorizer = authorizer
    handler.abstracted_fs = SessionFS
    handler.banner = "test store FTP"
    handler.permit_foreign_addresses = False
    handler.timeout = 120

    # The process stays in the root, which lives as long as the server.
    os.chdir(args.root)
    # One thread a connection: a slow transfer never holds up the other tests.
    server = ThreadedFTPServer(("127.0.0.1", args.port), handler)
    server.max_cons = 256
    server.serve_forever()


if __name__ == "__main__":
    main()
