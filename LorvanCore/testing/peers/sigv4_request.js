'use strict';
// A request as it came over the wire (method, raw target, header values) in the shape the AWS SDK's
// signer takes, and that signer set up as S3 uses it: the path signed as sent, never normalised or
// encoded a second time.

const { SignatureV4 } = require('@smithy/signature-v4');
const { Hash } = require('@smithy/hash-node');

function decodedOrAsIs(text) {
  try {
    return decodeURIComponent(text);
  } catch {
    return text;
  }
}

// The raw query as the signer's map of decoded names to a value or, for a repeated name, a list.
function queryOf(raw) {
  const query = {};
  for (const item of raw.split('&')) {
    if (!item) continue;
    const equals = item.indexOf('=');
    const name = decodedOrAsIs(equals < 0 ? item : item.slice(0, equals));
    const value = equals < 0 ? '' : decodedOrAsIs(item.slice(equals + 1));
    if (!Object.prototype.hasOwnProperty.call(query, name)) query[name] = value;
    else if (Array.isArray(query[name])) query[name].push(value);
    else query[name] = [query[name], value];
  }
  return query;
}

function requestFor(method, authority, target, headers) {
  const question = target.indexOf('?');
  const path = question < 0 ? target : target.slice(0, question);
  const query = question < 0 ? {} : queryOf(target.slice(question + 1));
  const colon = authority.lastIndexOf(':');
  const hostname = colon > 0 && !authority.endsWith(']') ? authority.slice(0, colon) : authority;
  return { method, protocol: 'http:', hostname, path: path || '/', query, headers };
}

function signerFor(accessKeyId, secretAccessKey, region, service) {
  return new SignatureV4({
    credentials: { accessKeyId, secretAccessKey },
    region,
    service,
    sha256: Hash.bind(null, 'sha256'),
    uriEscapePath: false,
    applyChecksum: false,
  });
}

// "yyyyMMdd'T'HHmmss'Z'" as an instant; none when the text is not one.
function amzDateToDate(text) {
  const m = /^(\d{4})(\d{2})(\d{2})T(\d{2})(\d{2})(\d{2})Z$/.exec(text || '');
  if (!m) return null;
  return new Date(Date.UTC(+m[1], +m[2] - 1, +m[3], +m[4], +m[5], +m[6]));
}

module.exports = { requestFor, signerFor, amzDateToDate };
