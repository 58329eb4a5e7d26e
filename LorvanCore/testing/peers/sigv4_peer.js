#!/usr/bin/env node
// Version-4 request signatures computed by the AWS SDK's own signer (@smithy/signature-v4), for the
// tests of the application's signer.
//
//   sigv4_peer.js REQUESTS ANSWERS
//
// REQUESTS holds one JSON object a line: method, url, headers (name to value, as the request carries
// them), payloadHash, accessKey, secret, region, service, amzDate. ANSWERS gets the Authorization value
// of each, a line each, in the same order. The host is signed as the URL writes it, port included, and
// the path exactly as sent, as S3 signs it.
'use strict';

const fs = require('fs');
const { requestFor, signerFor, amzDateToDate } = require('./sigv4_request');

async function main() {
  const [requestsFile, answersFile] = process.argv.slice(2);
  if (!requestsFile || !answersFile) {
    process.stderr.write('usage: sigv4_peer.js REQUESTS ANSWERS\n');
    process.exit(64);
  }
  const answers = [];
  for (const line of fs.readFileSync(requestsFile, 'utf8').split('\n')) {
    if (!line.trim()) continue;
    const given = JSON.parse(line);
    const url = given.url;
    const schemeEnd = url.indexOf('://');
    const rest = url.slice(schemeEnd + 3).split('#')[0];
    const authorityEnd = rest.search(/[/?]/);
    const authority = authorityEnd < 0 ? rest : rest.slice(0, authorityEnd);
    const target = authorityEnd < 0 ? '' : rest.slice(authorityEnd);
    const headers = { host: authority };
    for (const [name, value] of Object.entries(given.headers)) headers[name.toLowerCase()] = value;
    const signer = signerFor(given.accessKey, given.secret, given.region, given.service);
    const signed = await signer.sign(requestFor(given.method.toUpperCase(), authority, target, headers), {
      signingDate: amzDateToDate(given.amzDate),
    });
    answers.push(signed.headers.authorization);
  }
  fs.writeFileSync(answersFile, answers.map((answer) => answer + '\n').join(''));
}

main().catch((error) => {
  process.stderr.write(`${error.stack || error}\n`);
  process.exit(1);
});
