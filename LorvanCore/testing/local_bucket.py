#!/usr/bin/env python3
"""A small S3-compatible bucket for tests and for trying the backup by hand.

It keeps objects in a scratch folder and checks what a real service checks: every request's version-4
signature (recomputed here, independently of the application's signer, over the headers the request
names and its raw path), the clock, the payload hash and Content-MD5. It answers failures with S3's XML
error documents. Tests script faults through POST /__control (JSON) and read the requests it saw from
GET /__requests; those two paths are not signed.
"""
import argparse
import base64
import datetime
import hashlib
import hmac
import json
import os
import socket
import sys
import threading
import time
import urllib.parse
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from xml.sax.saxutils import escape

from sigv4_oracle import canonical_query, signing_key

PORTAL_PAGE = b"<html><body>Sign in to continue.</body></html>\n"


class State:
    def __init__(self, root, bucket, keys, open_=False):
        self.open = open_  # no signature asked for, as a bucket without its checking front
        self.root = root
        self.bucket = bucket
        self.keys = keys  # access key id -> secret
        self.lock = threading.Lock()
        self.objects = {}  # key -> (file, size, md5 hex)
        # The index outlives the process, so a bucket killed and started again over the same folder
        # still holds what it held.
        self.index = os.path.join(root, "index.json")
        if os.path.exists(self.index):
            with open(self.index) as f:
                self.objects = {key: tuple(value) for key, value in json.load(f).items()}
        self.requests = []
        self.faults = {}
        self.count = 0

    def path_for(self, key):
        return os.path.join(self.root, hashlib.sha256(key.encode()).hexdigest())

    def save_index(self):  # under the lock
        temp = self.index + ".tmp"
        with open(temp, "w") as f:
            json.dump(self.objects, f)
        os.replace(temp, self.index)


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    # -- plumbing ---------------------------------------------------------------------------------
    def reply(self, status, body=b"", headers=None, content_type="application/xml"):
        self.send_response(status)
        headers = dict(headers or {})
        if "Content-Length" not in headers:
            headers["Content-Length"] = str(len(body))
        if body:
            headers.setdefault("Content-Type", content_type)
        for name, value in headers.items():
            if value is not None:
                self.send_header(name, value)
        self.end_headers()
        if self.command != "HEAD" and body:
            self.wfile.write(body)

    def error(self, status, code, message=""):
        body = f'<?xml version="1.0" encoding="UTF-8"?>\n<Error><Code>{code}</Code><Message>{escape(message)}</Message></Error>'
        self.drain()
        self.reply(status, body.encode())

    def drain(self):
        length = int(self.headers.get("Content-Length") or 0)
        while length > 0 and not getattr(self, "_drained", False):
            chunk = self.rfile.read(min(length, 1 << 20))
            if not chunk:
                break
            length -= len(chunk)
        self._drained = True

    def fault(self, name, default=None):
        return self.server.state.faults.get(name, default)

    # -- signature ------------------------------------------------------------------------------------
    def check_signature(self):
        state = self.server.state
        auth = self.headers.get("Authorization", "")
        if not auth.startswith("AWS4-HMAC-SHA256 "):
            return self.error(403, "AccessDenied", "Anonymous access is not allowed.")
        fields = {}
        for part in auth[len("AWS4-HMAC-SHA256 "):].split(","):
            name, _, value = part.strip().partition("=")
            fields[name] = value
        credential = fields.get("Credential", "").split("/")
        if len(credential) < 5:
            return self.error(400, "AuthorizationHeaderMalformed", "The credential is malformed.")
        access_key, day, region, service = credential[0], credential[1], "/".join(credential[2:-2]), credential[-2]
        secret = state.keys.get(access_key)
        if secret is None:
            return self.error(403, "InvalidAccessKeyId", "The AWS Access Key Id you provided does not exist in our records.")
        amz_date = self.headers.get("x-amz-date", "")
        try:
            when = datetime.datetime.strptime(amz_date, "%Y%m%dT%H%M%SZ").replace(tzinfo=datetime.timezone.utc)
        except ValueError:
            return self.error(403, "AccessDenied", "Missing x-amz-date.")
        if abs((datetime.datetime.now(datetime.timezone.utc) - when).total_seconds()) > 15 * 60:
            return self.error(403, "RequestTimeTooSkewed", "The difference between the request time and the current time is too large.")
        raw_path, _, raw_query = self.path.partition("?")
        signed = fields.get("SignedHeaders", "").split(";")
        header_lines = ""
        for name in signed:
            values = self.headers.get_all(name) or []
            value = ",".join(" ".join(v.split()) for v in values)
            header_lines += f"{name}:{value}\n"
        payload_hash = self.headers.get("x-amz-content-sha256", "")
        canonical = "\n".join([self.command, raw_path or "/", canonical_query(raw_query), header_lines,
                               ";".join(signed), payload_hash])
        scope = f"{day}/{region}/{service}/aws4_request"
        to_sign = "\n".join(["AWS4-HMAC-SHA256", amz_date, scope, hashlib.sha256(canonical.encode()).hexdigest()])
        expected = hmac.new(signing_key(secret, day, region, service), to_sign.encode(), hashlib.sha256).hexdigest()
        if not hmac.compare_digest(expected, fields.get("Signature", "")) or "host" not in signed:
            return self.error(403, "SignatureDoesNotMatch", "The request signature we calculated does not match the signature you provided.")
        return True

    # -- addressing -----------------------------------------------------------------------------------
    def locate(self):
        """(bucket, key) of the request, path style or virtual-hosted."""
        raw_path = self.path.partition("?")[0]
        host = (self.headers.get("Host") or "").rsplit(":", 1)[0]
        bucket = self.server.state.bucket
        if host.startswith(bucket + "."):
            return bucket, urllib.parse.unquote(raw_path[1:])
        first, _, rest = raw_path[1:].partition("/")
        return urllib.parse.unquote(first), urllib.parse.unquote(rest)

    # -- requests ---------------------------------------------------------------------------------------
    def handle_any(self):
        state = self.server.state
        if self.path.startswith("/__"):
            return self.control()
        with state.lock:
            state.count += 1
            number = state.count
            state.requests.append({"method": self.command, "target": self.path,
                                   "host": self.headers.get("Host", "")})
        stall = self.fault("stallSeconds")
        if stall and self.fault("stallMethod", self.command) == self.command:
            time.sleep(stall)
        # Answers of servers that are not a bucket: raw bytes that are no HTTP at all (empty: the
        # connection closes without a word), or a status whose body never ends.
        raw = self.fault("rawAnswer")
        if raw is not None:
            self.drain()
            self.wfile.write(raw.encode())
            self.wfile.flush()
            self.close_connection = True
            return
        if self.fault("endlessStatus"):
            self.drain()
            self.send_response(self.fault("endlessStatus"))
            self.send_header("Content-Type", "application/xml")
            self.end_headers()
            self.close_connection = True
            chunk = b"<Error><Code>InternalError</Code></Error>" * 25000
            try:
                for _ in range(64):  # about 64 MiB at most
                    self.wfile.write(chunk)
            except OSError:
                pass
            return
        if self.fault("failRequest") == number or self.fault("failAll"):
            status = self.fault("failStatus", 500)
            if self.fault("failBody", True):
                return self.error(status, {500: "InternalError", 403: "AccessDenied", 404: "NoSuchKey",
                                           301: "PermanentRedirect"}.get(status, "Fault"), "Scripted fault.")
            self.drain()
            return self.reply(status)
        if not state.open and self.check_signature() is not True:
            return
        bucket, key = self.locate()
        if bucket != state.bucket:
            return self.error(404, "NoSuchBucket", "The specified bucket does not exist.")
        query = urllib.parse.parse_qs(self.path.partition("?")[2], keep_blank_values=True)
        if not key:
            if self.command == "HEAD":
                return self.reply(200)
            if self.command == "GET" and query.get("list-type") == ["2"]:
                return self.listing(query)
            return self.error(405, "MethodNotAllowed", "Not supported here.")
        if self.command == "PUT":
            if (portal := self.fault("portalPut")) and portal in self.path:
                # A captive portal or a misrouted proxy: 200 and a page of its own, nothing stored.
                self.drain()
                return self.reply(200, PORTAL_PAGE, content_type="text/html")
            return self.put(key)
        with state.lock:
            stored = state.objects.get(key)
        if self.command == "DELETE":
            if self.fault("failDeleteOf") == key:
                return self.error(500, "InternalError", "Scripted delete failure.")
            with state.lock:
                gone = state.objects.pop(key, None)
                state.save_index()
            if gone is not None:
                try:
                    os.unlink(gone[0])
                except OSError:
                    pass
            return self.reply(204)
        if stored is None:
            return self.error(404, "NoSuchKey", "The specified key does not exist.")
        path, size, md5 = stored
        if self.command == "HEAD":
            # A confirmation the test keeps in flight, answered with what was stored when it came in.
            held_until = time.monotonic() + 120
            while (hold := self.fault("holdHead")) and hold in self.path and time.monotonic() < held_until:
                time.sleep(0.01)
            headers = {"Content-Length": str(self.fault("headLength", size)),
                       "ETag": None if self.fault("headNoETag") else f'"{self.fault("headETag", md5)}"'}
            return self.reply(200, headers=headers)
        if self.command == "GET" and self.fault("getAnswer") is not None:
            # Some other answer in the object's place: a page of the right length or not, with a tag of
            # its choosing (none, the stored one, another).
            answer = self.fault("getAnswer")
            body = answer.get("body", PORTAL_PAGE.decode()).encode()
            tag = answer.get("etag")
            return self.reply(200, body, headers={"ETag": None if tag is None else f'"{tag}"'},
                              content_type="text/html")
        if self.command == "GET":
            self.send_response(200)
            self.send_header("Content-Length", str(size))
            self.send_header("ETag", f'"{md5}"')
            self.end_headers()
            with open(path, "rb") as f:
                while chunk := f.read(1 << 20):
                    self.wfile.write(chunk)
            return
        return self.error(405, "MethodNotAllowed", "Not supported here.")

    def put(self, key):
        state = self.server.state
        length = int(self.headers.get("Content-Length") or -1)
        if length < 0:
            return self.error(411, "MissingContentLength", "You must provide the Content-Length HTTP header.")
        sha, md5 = hashlib.sha256(), hashlib.md5()
        drop_after = self.fault("dropAfterBytes")
        temp = state.path_for(key) + f".part{threading.get_ident()}"
        received = 0
        with open(temp, "wb") as out:
            while received < length:
                chunk = self.rfile.read(min(length - received, 1 << 20))
                if not chunk:
                    break
                if drop_after is not None and received + len(chunk) >= drop_after:
                    out.close()
                    os.unlink(temp)
                    self.close_connection = True
                    self.connection.shutdown(socket.SHUT_RDWR)
                    return
                sha.update(chunk)
                md5.update(chunk)
                out.write(chunk)
                received += len(chunk)
        self._drained = True
        if received != length:
            os.unlink(temp)
            return self.error(400, "IncompleteBody", "You did not provide the number of bytes specified.")
        claimed = self.headers.get("x-amz-content-sha256")
        if (claimed is not None or not state.open) and sha.hexdigest() != claimed:
            os.unlink(temp)
            return self.error(400, "XAmzContentSHA256Mismatch", "The provided x-amz-content-sha256 header does not match.")
        content_md5 = self.headers.get("Content-MD5")
        if content_md5 is not None and content_md5 != base64.b64encode(md5.digest()).decode():
            os.unlink(temp)
            return self.error(400, "BadDigest", "The Content-MD5 you specified did not match what we received.")
        # An upload the test keeps in flight, its body received but not yet stored, for as long as its
        # script names a part of its path (bounded, so a forgotten hold cannot outlive the case).
        held_until = time.monotonic() + 120
        while (hold := self.fault("holdPut")) and hold in self.path and time.monotonic() < held_until:
            time.sleep(0.01)
        path = state.path_for(key)
        os.replace(temp, path)
        with state.lock:
            state.objects[key] = (path, received, md5.hexdigest())
            state.save_index()
        etag = self.fault("putETag", md5.hexdigest())
        return self.reply(200, headers={"ETag": None if self.fault("putNoETag") else f'"{etag}"'})

    def listing(self, query):
        state = self.server.state
        prefix = query.get("prefix", [""])[0]
        token = query.get("continuation-token", [None])[0]
        page = int(query.get("max-keys", [self.fault("pageSize", 1000)])[0])
        with state.lock:
            keys = sorted(k for k in state.objects if k.startswith(prefix))
        start = 0
        if token is not None and not self.fault("endlessToken"):
            after = base64.b64decode(token).decode()
            start = next((i for i, k in enumerate(keys) if k > after), len(keys))
        chunk = keys[start:start + page]
        more = start + page < len(keys) or bool(self.fault("endlessToken"))
        entity = self.fault("apostrophe", "&apos;")
        body = ['<?xml version="1.0" encoding="UTF-8"?>',
                '<ListBucketResult xmlns="http://s3.amazonaws.com/doc/2006-03-01/">',
                f"<Name>{state.bucket}</Name><Prefix>{escape(prefix)}</Prefix><KeyCount>{len(chunk)}</KeyCount>",
                f"<IsTruncated>{'true' if more else 'false'}</IsTruncated>"]
        for key in chunk:
            written = escape(key, {"'": entity, '"': "&quot;"})
            body.append(f"<Contents><Key>{written}</Key><Size>{state.objects[key][1]}</Size></Contents>")
        if more:
            # "+", "/" and "=" in the token, so a client must encode it.
            next_token = base64.b64encode(((chunk[-1] if chunk else "") + "\u00ff~").encode()).decode()
            if self.fault("endlessToken"):
                next_token = "same+token/=="
            body.append(f"<NextContinuationToken>{escape(next_token)}</NextContinuationToken>")
        body.append("</ListBucketResult>")
        return self.reply(200, "".join(body).encode())

    def control(self):
        state = self.server.state
        if self.command == "POST" and self.path == "/__control":
            length = int(self.headers.get("Content-Length") or 0)
            faults = json.loads(self.rfile.read(length) or b"{}")
            with state.lock:
                if faults.pop("reset", False):
                    state.requests.clear()
                    state.count = 0
                state.faults = faults
            return self.reply(204)
        if self.command == "GET" and self.path == "/__requests":
            with state.lock:
                body = json.dumps(state.requests).encode()
            return self.reply(200, body, content_type="application/json")
        return self.reply(404)

    do_GET = do_PUT = do_HEAD = do_DELETE = do_POST = handle_any


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--root", required=True)
    parser.add_argument("--bucket", default="miravo-test")
    parser.add_argument("--access-key", default="LOCALKEY")
    parser.add_argument("--secret", default="local-secret")
    parser.add_argument("--port", type=int, default=0)
    parser.add_argument("--port-file")
    parser.add_argument("--open", action="store_true",
                        help="accept requests without a signature (for measuring plain uploads)")
    args = parser.parse_args()
    os.makedirs(args.root, exist_ok=True)
    server = ThreadingHTTPServer(("127.0.0.1", args.port), Handler)
    server.daemon_threads = True
    server.state = State(args.root, args.bucket, {args.access_key: args.secret}, args.open)
    port = server.server_address[1]
    if args.port_file:
        temp = args.port_file + ".tmp"
        with open(temp, "w") as f:
            f.write(str(port))
        os.replace(temp, args.port_file)
    print(f"endpoint http://127.0.0.1:{port}\nbucket {args.bucket}\naccess key {args.access_key}\n"
          f"secret {args.secret}\nregion any, such as eu01 (path-style addressing)", flush=True)
    server.serve_forever()


if __name__ == "__main__":
    sys.exit(main())
