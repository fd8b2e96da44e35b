"""A private FTP server for one test: rooted at a folder the test owns, on a
port the system picks, written to --port-file once the server listens.

With --without-mlsd the server does not know the machine listing (MLSD), as
many hosting servers do not; it still lists names (NLST) and gives times (MDTM).
With --upload-limit N uploads reach it at most N bytes a second.

Two logins share the password from FTP_TEST_PASSWORD: --user with full rights
and --reader, who may list and read but not write. Listens on 127.0.0.1 only.
"""
import argparse
import logging
import os
import sys

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import FTPHandler, ThrottledDTPHandler
from pyftpdlib.servers import FTPServer


class Cp1251Listing:
    """A listing's lines (whole lines a piece) turned into Windows-1251."""

    def __init__(self, producer):
        self.producer = producer

    def more(self):
        return self.producer.more().decode("utf8", "replace").encode("cp1251", "replace")


class Cp1251Handler(FTPHandler):
    """Reads commands and writes listings in Windows-1251, as the store's
    servers do."""

    def decode(self, bytes):
        return bytes.decode("cp1251", self.unicode_errors)

    def push_dtp_data(self, data, isproducer=False, file=None, cmd=None):
        if cmd in ("LIST", "NLST", "MLSD"):
            if isproducer:
                data = Cp1251Listing(data)
            else:
                data = data.decode("utf8", "replace").encode("cp1251", "replace")
        return super().push_dtp_data(data, isproducer, file, cmd)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--root", required=True)
    parser.add_argument("--user", required=True)
    parser.add_argument("--reader", required=True)
    parser.add_argument("--port-file", required=True)
    parser.add_argument("--without-mlsd", action="store_true")
    parser.add_argument("--upload-limit", type=int, default=0)
    args = parser.parse_args()

    password = os.environ.pop("FTP_TEST_PASSWORD", "")
    if not password:
        sys.exit("private_ftp_server: FTP_TEST_PASSWORD is not set")

    # Only trouble is logged: a benchmark sends thousands of files.
    logging.basicConfig(level=logging.WARNING, stream=sys.stderr)

    authorizer = DummyAuthorizer()
    authorizer.add_user(args.user, password, args.root, perm="elradfmwMT")
    authorizer.add_user(args.reader, password, args.root, perm="elr")

    handler = Cp1251Handler
    if args.without_mlsd:
        handler.proto_cmds = {k: v for k, v in FTPHandler.proto_cmds.items() if k != "MLSD"}
    if args.upload_limit > 0:
        dtp = ThrottledDTPHandler
        dtp.read_limit = args.upload_limit
        handler.dtp_handler = dtp
    handler.authorizer = authorizer
    handler.banner = "private test FTP"
    handler.permit_foreign_addresses = False
    handler.timeout = 120
    handler.auth_failed_timeout = 0

    server = FTPServer(("127.0.0.1", 0), handler)
    server.max_cons = 64
    port = server.socket.getsockname()[1]
    tmp = args.port_file + ".tmp"
    with open(tmp, "w") as f:
        f.write(str(port))
    os.replace(tmp, args.port_file)
    server.serve_forever()


if __name__ == "__main__":
    main()
