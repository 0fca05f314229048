#!/usr/bin/python3
"""Checks an OAuth 1.0a Authorization header with python3-oauthlib, an implementation independent of ours.

Reads a JSON file (argv[1]) with method, url, header, consumer_key, consumer_secret, token, token_secret and
prints one JSON object:
  verified   - oauthlib's HMAC-SHA1 verification of the header for that request and those secrets
  signature  - the signature oauthlib's own client computes for the same request, nonce and timestamp
  params     - the header's parameters as oauthlib reads them
"""
import json
import sys
from urllib.parse import urlparse

from oauthlib.common import Request
from oauthlib.oauth1 import Client
from oauthlib.oauth1.rfc5849 import signature

with open(sys.argv[1], encoding="utf-8") as f:
    case = json.load(f)

# The header's parameters, oauth_ values unescaped as a server reads them.
params = dict(signature.collect_parameters(headers={"Authorization": case["header"]},
                                           exclude_oauth_signature=False))

request = Request(case["url"], http_method=case["method"], headers={"Authorization": case["header"]})
request.params = signature.collect_parameters(
    uri_query=urlparse(case["url"]).query, headers=request.headers, exclude_oauth_signature=True)
request.signature = params.get("oauth_signature", "")
verified = signature.verify_hmac_sha1(request, case["consumer_secret"], case["token_secret"])

client = Client(case["consumer_key"], client_secret=case["consumer_secret"],
                resource_owner_key=case["token"] or None, resource_owner_secret=case["token_secret"],
                signature_method="HMAC-SHA1", nonce=params.get("oauth_nonce"),
                timestamp=params.get("oauth_timestamp"))
_, headers, _ = client.sign(case["url"], http_method=case["method"])
own = dict(signature.collect_parameters(headers=headers, exclude_oauth_signature=False))

print(json.dumps({"verified": verified, "signature": own.get("oauth_signature", ""), "params": params}))
