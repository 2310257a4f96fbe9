"""Runs the real tarn-jwt binary and checks it against independent verifiers."""
import base64
import errno
import hashlib
import hmac
import json
import os
import resource
import signal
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

    def test_empty_secret_is_refused(self):
        for args in (["--key-hmac", ""], ["--key-hmac", "", "--hash", "sha256"]):
            code, out, err = run(*args)
            self.assertEqual((code, out, err), (1, "", "Error: --key-hmac secret must not be empty\n"))
        # A short secret still signs (RFC 7518 asks for the hash's size).
        code, out, err = run("--key-hmac", "k", "--hash", "sha256")
        self.assertEqual(code, 0, err)
        jwt.decode(out.strip(), "k", algorithms=["HS256"])

    def test_claim_texts_must_be_utf8(self):
        bad = [b"\xc0\xaf", b"\xe0\x80\xaf", b"\xed\xa0\x80", b"\xed\xbf\xbf", b"\xc3", b"\xf0\x9f\x98",
               b"\xff", b"\x80", b"\xf4\x90\x80\x80"]
        options = [(b"--iss", b"", b""), (b"--aud", b"", b""), (b"--sub", b"admin", b""),
                   (b"--claim", b"", b"=x"), (b"--claim", b"n=", b""), (b"--query", b"", b"=1"),
                   (b"--query", b"q=", b"")]
        # Every form in some option and every option with some form (the
        # in-process tests run the whole square).
        for i in range(max(len(bad), len(options))):
            name, before, after = options[i % len(options)]
            b = bad[i % len(bad)]
            p = subprocess.run([TOOL, "--key-hmac", "k", name, before + b + after], capture_output=True)
            self.assertEqual((p.returncode, p.stdout), (1, b""), (name, b))
            self.assertEqual(p.stderr, b"Error: " + name + b" value is not valid UTF-8\n")
        with tempfile.TemporaryDirectory() as d:
            path = os.path.join(d, "c.json")
            for b in bad[::3]:
                with open(path, "wb") as f:
                    f.write(b'{"key":"k","domain":"d","user":"' + b + b'"}')
                code, out, err = run("--credentials", path)
                self.assertEqual((code, out), (1, ""))
                self.assertEqual(err, "Error: Credentials file '%s' string \"user\" is not valid UTF-8\n" % path)
        # Valid UTF-8 is signed unchanged and every verifier reads the same text.
        code, out, err = run("--key-hmac", "k", "--sub", "admin\u00e9\U0010ffff", "--hash", "sha256")
        self.assertEqual(code, 0, err)
        self.assertEqual(jwt.decode(out.strip(), "k", algorithms=["HS256"])["sub"], "admin\u00e9\U0010ffff")

    def test_secret_is_not_echoed(self):
        code, out, err = run("--key-hmac=S3cret")
        self.assertEqual(code, 1)
        self.assertEqual(err, "Error: Unrecognized argument: '--key-hmac=\u2026'\n")
        self.assertNotIn("S3cret", out + err)
        # Without "=" the argument is shown as it is.
        code, out, err = run("--sub", "--key-hmac", "S3cret")
        self.assertEqual((code, err), (1, "Error: Unrecognized argument: 'S3cret'\n"))

    def test_help_on_unwritable_output(self):
        # The usage text of --help and of no arguments at all.
        for args in ("--help", ""):
            for redirect in (">/dev/full", ">&-"):
                p = subprocess.run(["sh", "-c", 'exec "$0" %s %s' % (args, redirect), TOOL], capture_output=True)
                self.assertEqual((p.returncode, p.stderr), (1, b"Error: Could not write to standard output\n"),
                                 (args, redirect))
        p = subprocess.run(["sh", "-c", 'exec "$0" --key-hmac k >&-', TOOL], capture_output=True)
        self.assertEqual((p.returncode, p.stderr), (1, b"Error: Could not write to standard output\n"))

    def test_credentials_folder(self):
        with tempfile.TemporaryDirectory() as d:
            code, out, err = run("--credentials", d)
            self.assertEqual((code, out, err), (1, "", "Error: Could not open: '%s'\n" % d))

    def test_not_dumpable(self):
        # While the tool waits on a FIFO for its credentials, /proc shows
        # whether it is dumpable: the files of a non-dumpable process belong
        # to root. So the tool runs as another user than root here.
        as_user = None
        if os.getuid() == 0:
            as_user = 65534
        with tempfile.TemporaryDirectory() as d:
            os.chmod(d, 0o755)
            fifo = os.path.join(d, "creds")
            os.mkfifo(fifo, 0o666)

            def owner_while_waiting(cmd):
                p = subprocess.Popen(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                     user=as_user)
                try:
                    # A writer's non-blocking open succeeds once the process
                    # waits in its open of the FIFO, so long after start-up.
                    deadline = time.monotonic() + 60
                    while True:
                        try:
                            writer = os.open(fifo, os.O_WRONLY | os.O_NONBLOCK)
                            break
                        except OSError as e:
                            if e.errno != errno.ENXIO:
                                raise
                        self.assertIsNone(p.poll(), "waits on the FIFO")
                        self.assertLess(time.monotonic(), deadline)
                        time.sleep(0.01)
                    try:
                        return os.stat("/proc/%d/status" % p.pid).st_uid
                    finally:
                        os.close(writer)
                finally:
                    p.kill()
                    p.wait()

            runs_as = as_user if as_user is not None else os.getuid()
            if runs_as == 0:
                self.skipTest("needs a user other than root")
            # A dumpable process waiting the same way shows its own owner.
            self.assertEqual(owner_while_waiting(["cat", fifo]), runs_as)
            self.assertEqual(owner_while_waiting([TOOL, "--credentials", fifo]), 0)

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

    def test_closed_pipe_on_standard_output(self):
        # The reader of the pipe is gone before the write: the tool reports
        # it instead of dying of SIGPIPE, which it finds at its default.
        for args in (["--key-hmac", "k", "--hash", "sha256"], ["--help"], []):
            read_end, write_end = os.pipe()
            os.close(read_end)
            try:
                p = subprocess.run([TOOL, *args], stdout=write_end, stderr=subprocess.PIPE,
                                   preexec_fn=lambda: signal.signal(signal.SIGPIPE, signal.SIG_DFL))
            finally:
                os.close(write_end)
            self.assertEqual((p.returncode, p.stderr), (1, b"Error: Could not write to standard output\n"),
                             args)

    def test_out_file_is_private_and_whole(self):
        # SIGXFSZ is left at its default: a file-size limit must not kill the tool.
        def limited(fsize=None):
            def setup():
                os.umask(0o022)
                signal.signal(signal.SIGXFSZ, signal.SIG_DFL)
                if fsize is not None:
                    resource.setrlimit(resource.RLIMIT_FSIZE, (fsize, fsize))
            return setup

        with tempfile.TemporaryDirectory() as d:
            path = os.path.join(d, "t.jwt")
            p = subprocess.run([TOOL, "--key-hmac", "k", "--out", path], preexec_fn=limited())
            self.assertEqual(p.returncode, 0)
            self.assertEqual(os.stat(path).st_mode & 0o7777, 0o600)

            # A failed write leaves the old file exactly as it was, and no
            # temporary file behind.
            with open(path, "w") as f:
                f.write("old")
            os.chmod(path, 0o644)
            p = subprocess.run([TOOL, "--key-hmac", "k", "--out", path], preexec_fn=limited(0),
                               capture_output=True)
            self.assertEqual((p.returncode, p.stderr), (1, b"Error: Could not write: '%s'\n" % path.encode()))
            with open(path) as f:
                self.assertEqual(f.read(), "old")
            self.assertEqual(os.stat(path).st_mode & 0o7777, 0o644)
            self.assertEqual(os.listdir(d), ["t.jwt"])

            # Writing over a link to a file is refused; the link and its
            # file stay as they were.
            link = os.path.join(d, "link")
            os.symlink("t.jwt", link)
            code, out, err = run("--key-hmac", "k", "--out", link)
            self.assertEqual((code, err), (1, "Error: Could not open: '%s'\n" % link))
            self.assertTrue(os.path.islink(link))
            with open(path) as f:
                self.assertEqual(f.read(), "old")

            # A FIFO is written in place, once a reader comes.
            fifo = os.path.join(d, "fifo")
            os.mkfifo(fifo)
            p = subprocess.Popen([TOOL, "--key-hmac", "k", "--hash", "sha256", "--out", fifo])
            with open(fifo) as f:
                token = f.read()
            self.assertEqual(p.wait(), 0)
            jwt.decode(token, "k", algorithms=["HS256"])

            # Standard output reached through /dev/stdout, a link to a pipe.
            code, out, err = run("--key-hmac", "k", "--hash", "sha256", "--out", "/dev/stdout")
            self.assertEqual(code, 0, err)
            self.assertNotIn("\n", out)
            jwt.decode(out, "k", algorithms=["HS256"])

    def test_out_file_on_a_full_file_system(self):
        # A 64 KiB tmpfs, filled, in a private mount namespace.
        script = r"""
            set -e
            mount -t tmpfs -o size=64k tmpfs "$1"
            printf old > "$1/t.jwt"
            head -c 1048576 /dev/zero > "$1/fill" 2>/dev/null || true
            set +e
            "$2" --key-hmac k --out "$1/t.jwt"
            echo "rc=$?"
            cat "$1/t.jwt"; echo
            ls -a "$1"
        """
        with tempfile.TemporaryDirectory() as d:
            p = subprocess.run(["unshare", "-m", "sh", "-c", script, "sh", d, TOOL], capture_output=True)
            if b"rc=" not in p.stdout:
                self.skipTest("cannot mount a small file system here: " + p.stderr.decode().strip())
            lines = p.stdout.decode().split("\n")
            self.assertEqual(p.stderr.decode(), "Error: Could not write: '%s/t.jwt'\n" % d)
            self.assertEqual(lines[0], "rc=1")
            self.assertEqual(lines[1], "old")
            self.assertEqual(sorted(lines[2:-1]), [".", "..", "fill", "t.jwt"])

    def test_out_files_concurrently(self):
        with tempfile.TemporaryDirectory() as d:
            paths = [os.path.join(d, "t%03d.jwt" % i) for i in range(200)]
            procs = [subprocess.Popen([TOOL, "--key-hmac", "k", "--hash", "sha256", "--jti", "--out", p])
                     for p in paths]
            self.assertEqual([p.wait() for p in procs], [0] * 200)
            jtis = set()
            for path in paths:
                with open(path) as f:
                    jtis.add(jwt.decode(f.read(), "k", algorithms=["HS256"])["jti"])
            self.assertEqual(len(jtis), 200)
            self.assertEqual(sorted(os.listdir(d)), sorted(os.path.basename(p) for p in paths))

            # Many runs over one file: it always holds one whole token.
            same = os.path.join(d, "same.jwt")
            procs = [subprocess.Popen([TOOL, "--key-hmac", "k", "--hash", "sha256", "--out", same])
                     for _ in range(20)]
            self.assertEqual([p.wait() for p in procs], [0] * 20)
            with open(same) as f:
                jwt.decode(f.read(), "k", algorithms=["HS256"])
            self.assertEqual(len(os.listdir(d)), 201)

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


class BadRsaKeys(unittest.TestCase):
    """Keys whose own public key would reject their signatures (the model in
    tests/gen/rsa_keys.py): exit 1, no token, the load or sign error line.
    The good key of the same model signs tokens PyJWT verifies."""

    LOAD = "tarn::crypto::key_private::from_file() could not open specified file: Invalid argument"
    SIGN = "tarn::crypto::key_private::sign() failed"
    ROWS = {
        "n_is_p_squared": LOAD,
        "repeated_prime_of_three": LOAD,
        "e_is_1": LOAD,
        "e_is_2": LOAD,
        "crt_exponents_swapped": SIGN,
        "primes_swapped": LOAD,
        "qinv_corrupted": LOAD,
        "dp_corrupted": SIGN,
        "third_coefficient_corrupted": LOAD,
    }

    @classmethod
    def setUpClass(cls):
        model = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "gen", "rsa_keys.py")
        p = subprocess.run([sys.executable, model, "bad"], capture_output=True, check=True)
        cls.keys = {}
        for line in p.stdout.decode().split("\n"):
            if line:
                name, form, hex_der = line.split()
                cls.keys.setdefault(name, {})[form] = bytes.fromhex(hex_der)
        cls.dir = tempfile.TemporaryDirectory()

    @classmethod
    def tearDownClass(cls):
        cls.dir.cleanup()

    def key_file(self, name, form):
        path = os.path.join(self.dir.name, name + "." + form + ".der")
        with open(path, "wb") as f:
            f.write(self.keys[name][form])
        return path

    def test_bad_keys_give_no_token(self):
        self.assertEqual(set(self.keys), set(self.ROWS) | {"good"})
        for name, line in self.ROWS.items():
            for form in ("pkcs1", "pkcs8"):
                for mode in ("pkcs1", "pss"):
                    code, out, err = run("--key-file", self.key_file(name, form), "--rsa-mode",
                                         mode, "--hash", "sha256")
                    self.assertEqual((code, out, err), (1, "", "Error: " + line + "\n"),
                                     (name, form, mode))

    def test_good_key_of_the_model_verifies(self):
        spki = base64.encodebytes(self.keys["good"]["spki"]).decode()
        pub = "-----BEGIN PUBLIC KEY-----\n" + spki + "-----END PUBLIC KEY-----\n"
        for form in ("pkcs1", "pkcs8"):
            for mode, alg in (("pkcs1", "RS256"), ("pss", "PS256")):
                code, out, err = run("--key-file", self.key_file("good", form), "--rsa-mode", mode,
                                     "--hash", "sha256", "--aud", "api")
                self.assertEqual((code, err), (0, ""), (form, mode))
                jwt.decode(out.strip(), pub, algorithms=[alg], audience="api")


class EcKeys(unittest.TestCase):
    """ES256/384/512 tokens from SEC 1 and PKCS #8 keys, PEM and DER, and
    through --credentials, verified by PyJWT and by openssl after the r || s
    signature is turned into DER; the curve error lines."""

    CURVES = [("prime256v1", "P-256", "ES256", "sha256", 32),
              ("secp384r1", "P-384", "ES384", "sha384", 48),
              ("secp521r1", "P-521", "ES512", "sha512", 66)]

    @classmethod
    def setUpClass(cls):
        cls.dir = tempfile.TemporaryDirectory()
        d = cls.dir.name
        cls.keys = {}
        for name, nist, alg, sha, size in cls.CURVES:
            sec1 = os.path.join(d, name + ".pem")
            openssl("ecparam", "-name", name, "-genkey", "-noout", "-out", sec1)
            forms = {"sec1-pem": sec1}
            path = os.path.join(d, name + ".der")
            openssl("ec", "-in", sec1, "-outform", "DER", "-out", path)
            forms["sec1-der"] = path
            p8 = os.path.join(d, name + ".p8.pem")
            openssl("genpkey", "-algorithm", "EC", "-pkeyopt", "ec_paramgen_curve:" + nist,
                    "-out", p8)
            forms["pkcs8-pem"] = p8
            path = os.path.join(d, name + ".p8.der")
            openssl("pkey", "-in", p8, "-outform", "DER", "-out", path)
            forms["pkcs8-der"] = path
            cls.keys[name] = forms
        for name in ("prime192v1", "secp256k1"):
            path = os.path.join(d, name + ".pem")
            openssl("ecparam", "-name", name, "-genkey", "-noout", "-out", path)
            cls.keys[name] = {"sec1-pem": path}

    @classmethod
    def tearDownClass(cls):
        cls.dir.cleanup()

    def public_pem(self, path):
        p = subprocess.run(["openssl", "pkey", "-in", path, "-pubout"], check=True,
                           capture_output=True)
        return p.stdout.decode()

    def check_token(self, out, path, alg, sha, size):
        token = out.strip()
        pub = self.public_pem(path)
        claims = jwt.decode(token, pub, algorithms=[alg], audience="api")
        self.assertEqual(jwt.get_unverified_header(token), {"alg": alg, "typ": "JWT"})
        head, body, sig = token.split(".")
        raw = b64url_decode(sig)
        self.assertEqual(len(raw), 2 * size)
        r = int.from_bytes(raw[:size], "big")
        s = int.from_bytes(raw[size:], "big")
        from cryptography.hazmat.primitives.asymmetric.utils import encode_dss_signature
        d = self.dir.name
        with open(os.path.join(d, "sig.der"), "wb") as f:
            f.write(encode_dss_signature(r, s))
        with open(os.path.join(d, "input"), "wb") as f:
            f.write((head + "." + body).encode())
        with open(os.path.join(d, "pub.pem"), "w") as f:
            f.write(pub)
        openssl("dgst", "-" + sha, "-verify", os.path.join(d, "pub.pem"), "-signature",
                os.path.join(d, "sig.der"), os.path.join(d, "input"))
        return claims

    def test_key_forms(self):
        for name, nist, alg, sha, size in self.CURVES:
            for form, path in self.keys[name].items():
                code, out, err = run("--key-file", path, "--aud", "api", "--sub", "alice")
                self.assertEqual((code, err), (0, ""), (name, form))
                claims = self.check_token(out, path, alg, sha, size)
                self.assertEqual(claims["sub"], "alice")

    def test_credentials(self):
        path = self.keys["prime256v1"]["pkcs8-pem"]
        with open(path) as f:
            key = f.read()
        creds = os.path.join(self.dir.name, "ec-creds.json")
        with open(creds, "w") as f:
            json.dump({"domain": "api", "user": "Agent", "key": key}, f)
        code, out, err = run("--credentials", creds)
        self.assertEqual(code, 0, err)
        claims = self.check_token(out, path, "ES256", "sha256", 32)
        self.assertEqual((claims["aud"], claims["sub"]), ("api", "Agent"))

    def test_curve_error_lines(self):
        code, out, err = run("--key-file", self.keys["prime192v1"]["sec1-pem"])
        self.assertEqual((code, out, err), (1, "", "Error: tarn::crypto::jwt::generate_ecdsa() "
                                            "requires an ECDSA private key from P-256, P-384, or "
                                            "P-521\n"))
        # secp256k1 keys load now; the tool refuses the curve like P-192.
        code, out, err = run("--key-file", self.keys["secp256k1"]["sec1-pem"])
        self.assertEqual((code, out, err), (1, "", "Error: tarn::crypto::jwt::generate_ecdsa() "
                                            "requires an ECDSA private key from P-256, P-384, or "
                                            "P-521\n"))


class Layout(unittest.TestCase):
    """The static tool keeps what a token run touches in its grouped sections;
    a renamed file or function would silently fall out of them."""

    grouped = {
        ".text.tarn_hot": ["run_tool(", "tarn::crypto::(anonymous namespace)::jwt_signing_input(",
                           "tarn::json_object_write(",
                           "sha256_hmac_final(", "sha512_hmac_final(",
                           "sha256_compress_resolve(", "sha256_compress_shani(",
                           "sha256_compress_shani_avx(",
                           "sha512_compress_resolve(",
                           "cpu_info_get()", "codec_base64_encode(", "rng_global_wipe_at_exit()",
                           # The C and C++ start-up, and each algorithm's signing path.
                           "__libc_start_main", "std::ios_base::Init::Init(",
                           "pkey_load_file(", "pem_decode_in_place(",
                           "mp_mont_exp_pair_ifma(", "rsa_pss_sign(", "rng_ctx_seed(",
                           "ecdsa_sign_digest(", "p256_mul_fixed_adx(", "p384_mul_fixed_adx(",
                           "p521_mul_fixed_limb58(", "sha512_compress_avx512(",
                           "ed25519_base_mul_mulx(", "ed448_base_mul_mulx("],
        ".rodata.tarn_hot": ["url_tables", "md_padding", "ec_static_secp"],
        ".bss.tarn_hot": ["g_cpu", "rng_global_lock", "rng_global_initialised", "rng_global",
                          "std::cout", "p521_ops_slot"],
    }

    def skip_if_dynamic(self):
        headers = subprocess.run(["readelf", "-lW", TOOL], capture_output=True, text=True,
                                 check=True).stdout
        if "INTERP" in headers:
            self.skipTest("the tool is linked dynamically (sanitizer build)")

    @staticmethod
    def tool_symbols():
        """The tool's symbols from nm -C: (name, kind in lower case, address)."""
        symbols = []
        for line in subprocess.run(["nm", "-C", TOOL], capture_output=True, text=True,
                                   check=True).stdout.splitlines():
            f = line.split(None, 2)
            if len(f) == 3:
                symbols.append((f[2].removeprefix("(anonymous namespace)::"), f[1].lower(),
                                int(f[0], 16)))
        return symbols

    def test_token_path_is_grouped(self):
        sections = {}
        for line in subprocess.run(["readelf", "-SW", TOOL], capture_output=True,
                                   text=True, check=True).stdout.splitlines():
            f = line.replace("[ ", "[").split()
            if len(f) > 5 and f[1] in self.grouped:
                sections[f[1]] = (int(f[3], 16), int(f[3], 16) + int(f[5], 16))
        self.skip_if_dynamic()
        self.assertEqual(sorted(sections), sorted(self.grouped))
        symbols = self.tool_symbols()
        for section, names in self.grouped.items():
            start, end = sections[section]
            kind = {".text": "t", ".rodata": "r", ".bss": "b"}[section[:section.rindex(".")]]
            for name in names:
                found = [a for s, k, a in symbols if k == kind and s.startswith(name)
                         and "[clone .cold]" not in s]
                self.assertTrue(found, name)
                self.assertTrue(all(start <= a < end for a in found), (section, name))

    # A lone signature asks for the code between these bounds at its start
    # (crypto/runtime/sign_text.h); a function of its path left outside is
    # fetched a line at a time again. GCC drops the section attribute of a
    # template's own declaration, hence the mulx row's templates here.
    sign_text = ["ed25519_sign(", "sign_finish(", "reduce_wide(", "ed25519_scalar_muladd(",
                 "ed25519_point_encode_pair(", "ed25519_niels_apply_sign(", "fe25519_invert(",
                 "fe25519_to_canonical(", "ed25519_base_mul_pair_mulx(",
                 "select_niels_pair_avx2(",
                 "void ed25519_impl::madd_pair<(anonymous namespace)::field_mulx>(",
                 "void ed25519_impl::comb_dbl<(anonymous namespace)::field_mulx>(",
                 "ed25519_impl::field_calls<(anonymous namespace)::field_mulx>::mul(",
                 "ed25519_impl::field_calls<(anonymous namespace)::field_mulx>::sqr(",
                 "short_final(", "sha512_compress_compact("]

    def test_signature_code_is_within_its_bounds(self):
        self.skip_if_dynamic()
        symbols = self.tool_symbols()
        bounds = {s: a for s, _, a in symbols
                  if s in ("__start_tarn_sign_text", "__stop_tarn_sign_text")}
        self.assertEqual(len(bounds), 2, bounds)
        start, end = bounds["__start_tarn_sign_text"], bounds["__stop_tarn_sign_text"]
        for name in self.sign_text:
            found = [a for s, k, a in symbols if k == "t" and s.startswith(name)]
            self.assertTrue(found, name)
            self.assertTrue(all(start <= a < end for a in found), name)


if __name__ == "__main__":
    unittest.main()
