#!/usr/bin/env node
// An S3-compatible bucket written elsewhere (s3rver), behind a front that checks every request's
// version-4 signature with the AWS SDK's own signer (@smithy/signature-v4) before passing it on: s3rver
// keeps the objects and answers as it would, the front refuses what a real service would refuse for
// its signature, clock or digests.
//
//   s3rver_bucket.js --root DIR [--bucket NAME] [--access-key ID] [--secret KEY] [--port N] [--port-file F]
//
// Both listen on 127.0.0.1 only; the port file names the front's port. Stops on SIGTERM or SIGINT.
'use strict';

const crypto = require('crypto');
const fs = require('fs');
const http = require('http');
const path = require('path');
const S3rver = require('s3rver');
const { DUMMY_ACCOUNT } = require('s3rver/lib/models/account');
const { requestFor, signerFor, amzDateToDate } = require('./sigv4_request');

function options(argv) {
  const given = { bucket: 'miravo-test', 'access-key': 'LOCALKEY', secret: 'local-secret', port: '0' };
  for (let n = 0; n < argv.length; n += 2) {
    if (!argv[n].startsWith('--') || n + 1 >= argv.length) throw new Error(`unexpected argument ${argv[n]}`);
    given[argv[n].slice(2)] = argv[n + 1];
  }
  if (!given.root) throw new Error('--root is required');
  return given;
}

function escapeXML(text) {
  return String(text).replace(/[<>&"']/g, (c) => `&#${c.charCodeAt(0)};`);
}

function refuse(res, status, code, message) {
  const body = `<?xml version="1.0" encoding="UTF-8"?>\n<Error><Code>${code}</Code><Message>${escapeXML(message)}</Message></Error>`;
  res.writeHead(status, { 'Content-Type': 'application/xml', 'Content-Length': Buffer.byteLength(body), Connection: 'close' });
  res.end(body);
}

// Null when the request's signature holds for one of `keys`; otherwise [status, code, message].
async function signatureProblem(req, keys) {
  const auth = req.headers.authorization || '';
  const prefix = 'AWS4-HMAC-SHA256 ';
  if (!auth.startsWith(prefix)) return [403, 'AccessDenied', 'Anonymous access is not allowed.'];
  const fields = {};
  for (const part of auth.slice(prefix.length).split(',')) {
    const equals = part.indexOf('=');
    if (equals > 0) fields[part.slice(0, equals).trim()] = part.slice(equals + 1).trim();
  }
  const credential = (fields.Credential || '').split('/');
  if (credential.length < 5 || credential[credential.length - 1] !== 'aws4_request')
    return [400, 'AuthorizationHeaderMalformed', 'The credential is malformed.'];
  const accessKey = credential[0];
  const day = credential[1];
  const region = credential.slice(2, -2).join('/');
  const service = credential[credential.length - 2];
  const secret = keys.get(accessKey);
  if (secret === undefined)
    return [403, 'InvalidAccessKeyId', 'The AWS Access Key Id you provided does not exist in our records.'];
  const amzDate = req.headers['x-amz-date'];
  const when = amzDateToDate(amzDate);
  if (!when || amzDate.slice(0, 8) !== day) return [403, 'AccessDenied', 'Missing or inconsistent x-amz-date.'];
  if (Math.abs(Date.now() - when.getTime()) > 15 * 60 * 1000)
    return [403, 'RequestTimeTooSkewed', 'The difference between the request time and the current time is too large.'];
  const signedNames = (fields.SignedHeaders || '').split(';');
  if (!signedNames.includes('host') || !req.headers['x-amz-content-sha256'])
    return [403, 'SignatureDoesNotMatch', 'The host and the payload hash must be signed.'];
  const headers = {};
  for (const name of signedNames) {
    const value = req.headers[name];
    headers[name] = Array.isArray(value) ? value.join(',') : value === undefined ? '' : String(value);
  }
  const signer = signerFor(accessKey, secret, region, service);
  const expected = await signer.sign(requestFor(req.method, req.headers.host || '', req.url, headers), {
    signingDate: when,
  });
  const wanted = expected.headers.authorization;
  const a = Buffer.from(wanted);
  const b = Buffer.from(auth);
  if (a.length !== b.length || !crypto.timingSafeEqual(a, b))
    return [403, 'SignatureDoesNotMatch', 'The request signature we calculated does not match the signature you provided.'];
  return null;
}

// Passes the request on to s3rver as it came. A body is first received whole into a file of the front's
// and checked against its signed SHA-256 and its Content-MD5, as a real service checks it before it
// stores anything; only a body that passes goes on. (s3rver writes straight into the object's file, so a
// body cut off on its way would leave part of an object behind.)
function forward(req, res, upstreamPort, incoming) {
  const send = (body, cleanUp) => {
    const upstream = http.request(
      { host: '127.0.0.1', port: upstreamPort, method: req.method, path: req.url, headers: req.headers },
      (answer) => {
        res.writeHead(answer.statusCode, answer.headers);
        answer.pipe(res);
        answer.on('end', cleanUp);
      },
    );
    upstream.on('error', () => {
      cleanUp();
      if (!res.headersSent) refuse(res, 502, 'InternalError', 'The bucket behind the front failed.');
      else res.destroy();
    });
    if (body) body.pipe(upstream);
    else upstream.end();
  };
  if (req.headers['content-length'] === undefined && req.headers['transfer-encoding'] === undefined) {
    req.resume();
    send(null, () => {});
    return;
  }
  const claimed = req.headers['x-amz-content-sha256'];
  const sha256 = crypto.createHash('sha256');
  const md5 = crypto.createHash('md5');
  const file = path.join(incoming, crypto.randomUUID());
  const cleanUp = () => fs.rm(file, { force: true }, () => {});
  const out = fs.createWriteStream(file);
  req.on('data', (chunk) => {
    sha256.update(chunk);
    md5.update(chunk);
  });
  req.on('aborted', cleanUp);
  req.pipe(out);
  out.on('error', () => {
    cleanUp();
    refuse(res, 500, 'InternalError', 'The front could not keep the body.');
  });
  out.on('finish', () => {
    if (!req.complete) return cleanUp();
    if (claimed !== 'UNSIGNED-PAYLOAD' && sha256.digest('hex') !== claimed) {
      cleanUp();
      return refuse(res, 400, 'XAmzContentSHA256Mismatch', 'The provided x-amz-content-sha256 header does not match.');
    }
    const contentMD5 = req.headers['content-md5'];
    if (contentMD5 !== undefined && md5.digest('base64') !== contentMD5) {
      cleanUp();
      return refuse(res, 400, 'BadDigest', 'The Content-MD5 you specified did not match what we received.');
    }
    send(fs.createReadStream(file), cleanUp);
  });
}

async function main() {
  const given = options(process.argv.slice(2));
  fs.mkdirSync(given.root, { recursive: true });
  DUMMY_ACCOUNT.createKeyPair(given['access-key'], given.secret);
  const keys = new Map([[given['access-key'], given.secret]]);
  const incoming = path.join(given.root, 'incoming');
  fs.mkdirSync(incoming, { recursive: true });
  const bucket = new S3rver({
    address: '127.0.0.1',
    port: 0,
    silent: true,
    directory: path.join(given.root, 'objects'),
    serviceEndpoint: 'localhost',
    configureBuckets: [{ name: given.bucket }],
  });
  const { port: upstreamPort } = await bucket.run();

  const front = http.createServer((req, res) => {
    signatureProblem(req, keys).then(
      (problem) => {
        if (problem) {
          req.resume();
          refuse(res, ...problem);
        } else {
          forward(req, res, upstreamPort, incoming);
        }
      },
      (error) => {
        req.resume();
        refuse(res, 500, 'InternalError', String(error));
      },
    );
  });
  front.requestTimeout = 0;
  await new Promise((resolve) => front.listen(Number(given.port), '127.0.0.1', resolve));
  const port = front.address().port;
  if (given['port-file']) {
    fs.writeFileSync(`${given['port-file']}.tmp`, String(port));
    fs.renameSync(`${given['port-file']}.tmp`, given['port-file']);
  }
  process.stdout.write(
    `endpoint http://127.0.0.1:${port}\nbucket ${given.bucket}\naccess key ${given['access-key']}\n` +
      `region any, such as eu01 (path-style addressing)\n`,
  );
  const stop = () => {
    front.close();
    bucket.close().finally(() => process.exit(0));
  };
  process.on('SIGTERM', stop);
  process.on('SIGINT', stop);
}

main().catch((error) => {
  process.stderr.write(`${error.stack || error}\n`);
  process.exit(1);
});
