"""FTP server of the test store: one login with full rights on the web root.

The password comes from the environment (FTP_PEER_PASSWORD), so it never shows
in the process list. Listens on 127.0.0.1 only; passive ports are picked by the
system on the same address.
"""
import argparse
import logging
import os
import sys

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import FTPHandler
from pyftpdlib.servers import ThreadedFTPServer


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
    handler.banner = "test store FTP"
    handler.permit_foreign_addresses = False
    handler.timeout = 120

    # One thread a connection: a slow transfer never holds up the other tests.
    server = ThreadedFTPServer(("127.0.0.1", args.port), handler)
    server.max_cons = 256
    server.serve_forever()


if __name__ == "__main__":
    main()
