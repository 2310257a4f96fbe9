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


def openssl(*args):
    subprocess.run(["openssl", *args], check=True, capture_output=True)


class RsaKeys(unittest.TestCase):
    """RS and PS tokens from --key-file and --credentials, verified by PyJWT
    with the public key openssl derives; the key-error lines."""

    @classmethod
    def setUpClass(cls):
        cls.dir = tempfile.TemporaryDirectory()
        d = cls.dir.name
        cls.trad = os.path.join(d, "rsa.pem")
        openssl("genrsa", "-traditional", "-out", cls.trad, "2048")
        cls.forms = {"pkcs1-pem": cls.trad}
        for name, args in [("pkcs8-pem", []), ("pkcs8-der", ["-outform", "DER"])]:
            path = os.path.join(d, name)
            openssl("pkcs8", "-topk8", "-nocrypt", "-in", cls.trad, "-out", path, *args)
            cls.forms[name] = path
        path = os.path.join(d, "pkcs1-der")
        openssl("rsa", "-in", cls.trad, "-outform", "DER", "-out", path)
        cls.forms["pkcs1-der"] = path
        cls.pub = os.path.join(d, "pub.pem")
        openssl("pkey", "-in", cls.trad, "-pubout", "-out", cls.pub)
        with open(cls.pub) as f:
            cls.pub_pem = f.read()
        cls.small = os.path.join(d, "rsa1024.pem")
        openssl("genrsa", "-out", cls.small, "1024")
        cls.pss = os.path.join(d, "pss.pem")
        openssl("genpkey", "-algorithm", "RSA-PSS", "-pkeyopt", "rsa_keygen_bits:2048", "-out", cls.pss)

    @classmethod
    def tearDownClass(cls):
        cls.dir.cleanup()

    def token_verifies(self, out, alg):
        token = out.strip()
        claims = jwt.decode(token, self.pub_pem, algorithms=[alg], audience="api")
        self.assertEqual(jwt.get_unverified_header(token), {"alg": alg, "typ": "JWT"})
        return claims

    def test_key_file_forms(self):
        for form, path in self.forms.items():
            for mode, prefix in [("pkcs1", "RS"), ("pss", "PS")]:
                for bits in ("256", "384", "512"):
                    code, out, err = run("--key-file", path, "--rsa-mode", mode, "--hash",
                                         "sha" + bits, "--aud", "api", "--sub", "alice")
                    self.assertEqual((code, err), (0, ""), form)
                    claims = self.token_verifies(out, prefix + bits)
                    self.assertEqual(claims["sub"], "alice")
        # Without --hash: SHA-512.
        code, out, err = run("--rsa-mode", "pss", "--key-file", self.trad, "--aud", "api")
        self.assertEqual(code, 0, err)
        self.token_verifies(out, "PS512")

    def test_credentials(self):
        with open(self.trad) as f:
            key = f.read()
        path = os.path.join(self.dir.name, "creds.json")
        with open(path, "w") as f:
            json.dump({"domain": "api", "user": "Agent", "key": key}, f)
        for mode, alg in [("pkcs1", "RS256"), ("pss", "PS256")]:
            code, out, err = run("--credentials", path, "--rsa-mode", mode, "--hash", "sha256")
            self.assertEqual(code, 0, err)
            claims = self.token_verifies(out, alg)
            self.assertEqual((claims["aud"], claims["sub"]), ("api", "Agent"))

    def test_key_error_lines(self):
        d = self.dir.name
        empty = os.path.join(d, "empty.pem")
        open(empty, "w").close()
        text = os.path.join(d, "text.txt")
        with open(text, "w") as f:
            f.write("not a key\n")
        long = os.path.join(d, "long.pem")
        with open(self.trad) as f:
            body = f.read()
        with open(long, "w") as f:
            f.write(body + " " * (16385 - len(body)))
        creds = os.path.join(d, "bad-creds.json")
        with open(creds, "w") as f:
            json.dump({"domain": "d", "user": "u", "key": "-----BEGIN PRIVATE KEY-----"}, f)
        kp = "tarn::crypto::key_private"
        rows = [
            (["--key-file", "/nonexistent/key.pem", "--rsa-mode", "pkcs1"],
             kp + "::from_file() could not open specified file: No such file or directory"),
            (["--key-file", text, "--rsa-mode", "pkcs1"],
             kp + "::from_file() could not open specified file: Invalid argument"),
            (["--key-file", empty], kp + "() key type was not recognized"),
            (["--key-file", long, "--rsa-mode", "pss"], "std::bad_alloc"),
            (["--key-file", self.trad], "--rsa-mode is required when using RSA keys"),
            (["--key-file", self.pss, "--rsa-mode", "pkcs1"],
             "tarn::crypto::jwt::generate_rsa_pkcs15() requires an RSA private key"),
            (["--key-file", self.pss, "--rsa-mode", "pss"],
             "tarn::crypto::jwt::generate_rsa_pss() requires an RSA private key"),
            (["--key-file", self.small, "--rsa-mode", "pss", "--hash", "sha512"],
             kp + "::sign() failed"),
            (["--credentials", creds, "--rsa-mode", "pkcs1"],
             kp + "::from_memory() could not load key: Invalid argument"),
        ]
        for args, line in rows:
            code, out, err = run(*args)
            self.assertEqual((code, out, err), (1, "", "Error: " + line + "\n"), args)


if __name__ == "__main__":
    unittest.main()
