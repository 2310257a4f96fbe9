"""Runs the real tarn-jwt binary and checks it against independent verifiers."""
import base64
import hashlib
import hmac
import json
import os
import subprocess
import sys
import tempfile
import time
import unittest

import jwt  # PyJWT

TOOL = sys.argv.pop(1)


def run(*args):
    p = subprocess.run([TOOL, *args], capture_output=True)
    return p.returncode, p.stdout.decode(), p.stderr.decode()


def b64url_decode(s):
    return base64.urlsafe_b64decode(s + "=" * (-len(s) % 4))


class Binary(unittest.TestCase):
    def test_usage_and_errors(self):
        code, out, err = run()
        self.assertEqual(code, 1)
        self.assertTrue(out.startswith("Usage: " + TOOL + " [options]\n\nGenerates a signed JWT.\n"))
        self.assertTrue(out.endswith("--query \"name=Main Header\"\n\n"))
        self.assertEqual(err, "")

        code, out2, err = run("--help")
        self.assertEqual((code, out2, err), (0, out, ""))

        code, out, err = run("--bogus")
        self.assertEqual(code, 1)
        self.assertEqual(err, "Error: Unrecognized argument: '--bogus'\n")

    def test_hmac_tokens_verify(self):
        secret = "s3cret-\u00e9"
        for alg, hash_opt, digest in [("HS256", "sha256", hashlib.sha256),
                                      ("HS384", "sha384", hashlib.sha384),
                                      ("HS512", "sha512", hashlib.sha512)]:
            code, out, err = run("--key-hmac", secret, "--hash", hash_opt, "--sub", "alice",
                                 "--iss", "tarn", "--aud", "api", "--claim", "role=admin",
                                 "--query", "name=Main Header", "--jti")
            self.assertEqual(code, 0, err)
            self.assertTrue(out.endswith("\n"))
            token = out[:-1]
            signing_input, sig = token.rsplit(".", 1)
            expected = hmac.new(secret.encode(), signing_input.encode(), digest).digest()
            self.assertEqual(b64url_decode(sig), expected)
            claims = jwt.decode(token, secret, algorithms=[alg], audience="api")
            self.assertEqual(jwt.get_unverified_header(token), {"alg": alg, "typ": "JWT"})
            self.assertEqual(claims["sub"], "alice")
            self.assertEqual(claims["role"], "admin")
            self.assertEqual(claims["query"], "name=Main%20Header")
            self.assertEqual(claims["exp"] - claims["iat"], 120)
            self.assertLessEqual(abs(claims["iat"] - time.time()), 5)
            raw = base64.b64decode(claims["jti"], validate=True)
            self.assertEqual(len(claims["jti"]), 36)
            self.assertEqual(len(raw), 27)
            self.assertLessEqual(abs(int.from_bytes(raw[:8], "little") - claims["iat"]), 1)
            self.assertLess(int.from_bytes(raw[8:12], "little"), 10**9)

    def test_empty_secret(self):
        code, out, err = run("--key-hmac", "", "--hash", "sha256")
        self.assertEqual(code, 0, err)
        signing_input, sig = out.strip().rsplit(".", 1)
        self.assertEqual(b64url_decode(sig),
                         hmac.new(b"", signing_input.encode(), hashlib.sha256).digest())

    def test_out_file(self):
        with tempfile.TemporaryDirectory() as d:
            path = os.path.join(d, "token \u00e9.jwt")
            code, out, err = run("--key-hmac", "k", "--hash", "sha256", "--out", path)
            self.assertEqual((code, out, err), (0, "", ""))
            with open(path, "rb") as f:
                token = f.read().decode()
            self.assertNotIn("\n", token)
            jwt.decode(token, "k", algorithms=["HS256"])

            bad = os.path.join(d, "missing", "token.jwt")
            code, out, err = run("--key-hmac", "k", "--out", bad)
            self.assertEqual(code, 1)
            self.assertEqual(err, "Error: Could not open: '" + bad + "'\n")
            self.assertFalse(os.path.exists(bad))

            if os.access("/dev/full", os.W_OK):
                code, out, err = run("--key-hmac", "k", "--out", "/dev/full")
                self.assertEqual(code, 1)
                self.assertEqual(err, "Error: Could not write: '/dev/full'\n")

    def test_two_runs_differ_in_jti(self):
        tokens = [run("--key-hmac", "k", "--jti")[1] for _ in range(2)]
        jtis = [jwt.decode(t.strip(), "k", algorithms=["HS512"])["jti"] for t in tokens]
        self.assertNotEqual(jtis[0], jtis[1])


if __name__ == "__main__":
    unittest.main()
