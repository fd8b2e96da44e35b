# An HTTPS server on 127.0.0.1 for the HTTP client's tests.
# usage: https_test_server.py <certificate> <key> <http base URL>
# Prints the port it listens on, then serves until stopped:
#   /ok      200 "secure"
#   /tohttp  302 to <http base URL>/landing
#   /tossl   302 to /ok
# and to a POST:
#   /echo    200 "POST " + the body
#   /tohttp  302 to <http base URL>/landing
import http.server
import ssl
import sys


class Handler(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        if self.path == "/tohttp":
            self.send_response(302)
            self.send_header("Location", sys.argv[3] + "/landing")
            self.send_header("Content-Length", "0")
            self.end_headers()
        elif self.path == "/tossl":
            self.send_response(302)
            self.send_header("Location", "/ok")
            self.send_header("Content-Length", "0")
            self.end_headers()
        else:
            body = b"secure"
            self.send_response(200)
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body)

    def do_POST(self):
        body = self.rfile.read(int(self.headers.get("Content-Length", "0")))
        if self.path == "/tohttp":
            self.send_response(302)
            self.send_header("Location", sys.argv[3] + "/landing")
            self.send_header("Content-Length", "0")
            self.end_headers()
            return
        answer = b"POST " + body
        self.send_response(200)
        self.send_header("Content-Length", str(len(answer)))
        self.end_headers()
        self.wfile.write(answer)

    def log_message(self, *args):
        pass


server = http.server.HTTPServer(("127.0.0.1", 0), Handler)
context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
context.load_cert_chain(sys.argv[1], sys.argv[2])
server.socket = context.wrap_socket(server.socket, server_side=True)
print(server.server_address[1], flush=True)
server.serve_forever()
