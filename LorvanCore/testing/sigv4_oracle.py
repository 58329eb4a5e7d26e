#!/usr/bin/env python3
"""Version-4 request signatures worked out apart from the application's signer, for its tests.

  sigv4_oracle.py REQUESTS ANSWERS

REQUESTS holds one JSON object a line: method, url, headers (name to value, as the request carries
them), payloadHash, accessKey, secret, region, service, amzDate. ANSWERS gets the Authorization value
of each, a line each, in the same order. The host is signed as the URL writes it, port included.
"""
import hashlib
import hmac
import json
import re
import sys
import urllib.parse

UNRESERVED = "-_.~"


def canonical_query(raw):
    pairs = []
    for item in raw.split("&"):
        if not item:
            continue
        name, _, value = item.partition("=")
        quote = lambda text: urllib.parse.quote(urllib.parse.unquote(text), safe=UNRESERVED)
        pairs.append((quote(name), quote(value)))
    return "&".join(f"{name}={value}" for name, value in sorted(pairs))


def signing_key(secret, day, region, service):
    key = ("AWS4" + secret).encode()
    for message in (day, region, service, "aws4_request"):
        key = hmac.new(key, message.encode(), hashlib.sha256).digest()
    return key


def trimmed(value):
    return re.sub(r"[ \t\r\n\x0b\x0c]+", " ", value).strip(" ")


def authorization(request):
    parts = urllib.parse.urlsplit(request["url"])
    headers = {"host": parts.netloc}
    for name, value in request["headers"].items():
        headers[name.lower()] = value
    names = sorted(headers)
    canonical = "\n".join([
        request["method"].upper(),
        parts.path or "/",
        canonical_query(parts.query),
        "".join(f"{name}:{trimmed(headers[name])}\n" for name in names),
        ";".join(names),
        request["payloadHash"],
    ])
    day = request["amzDate"][:8]
    scope = f"{day}/{request['region']}/{request['service']}/aws4_request"
    to_sign = "\n".join(["AWS4-HMAC-SHA256", request["amzDate"], scope,
                         hashlib.sha256(canonical.encode()).hexdigest()])
    key = signing_key(request["secret"], day, request["region"], request["service"])
    signature = hmac.new(key, to_sign.encode(), hashlib.sha256).hexdigest()
    return (f"AWS4-HMAC-SHA256 Credential={request['accessKey']}/{scope}, "
            f"SignedHeaders={';'.join(names)}, Signature={signature}")


def main():
    with open(sys.argv[1], encoding="utf-8") as requests, open(sys.argv[2], "w", encoding="utf-8") as answers:
        for line in requests:
            if line.strip():
                answers.write(authorization(json.loads(line)) + "\n")


if __name__ == "__main__":
    sys.exit(main())
