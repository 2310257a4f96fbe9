"""Runs fuzz/seeds/make_seeds.sh on a scratch copy of the seed folders, as a
user who can write only there, in its working folder and in its own TMPDIR."""
import os
import pwd
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

SEEDS = os.path.abspath(sys.argv.pop(1))
SCRIPT = "make_seeds.sh"

# Committed seeds the script does not make: tests/gen/make_cert_seeds.sh makes
# the certificate and request seeds, the T.61 and FFC inputs are written by
# hand, and fuzz_pkey_private_sign is a link to fuzz_pkey_private.
OTHERS = ("fuzz_csr/", "fuzz_x509_cert/", "fuzz_t61/", "fuzz_ffc_inputs/", "fuzz_pkey_private_sign/",
          "fuzz_pkey_public/p256_cert.der", "fuzz_pkey_public/p256_req.der")

# As root the script runs as nobody, so a write anywhere else fails.
USER = pwd.getpwnam("nobody") if os.geteuid() == 0 else None


def seed_files(root):
    """The seed files under root, by relative path, without following links."""
    found = set()
    for folder, _, files in os.walk(root):
        for name in files:
            path = os.path.relpath(os.path.join(folder, name), root)
            if path != SCRIPT:
                found.add(path)
    return found


def made_by_script(path):
    return not any(path.startswith(o) for o in OTHERS)


class MakeSeeds(unittest.TestCase):
    def setUp(self):
        self.base = tempfile.TemporaryDirectory()
        base = self.base.name
        self.seeds = os.path.join(base, "seeds")
        self.tmp = os.path.join(base, "tmp")
        self.cwd = os.path.join(base, "cwd")
        self.bin = os.path.join(base, "bin")
        shutil.copytree(SEEDS, self.seeds, symlinks=True)
        os.mkdir(self.tmp)
        os.mkdir(self.cwd)
        os.mkdir(self.bin)
        os.chmod(base, 0o755)
        if USER:
            for folder, dirs, files in os.walk(base):
                for name in [folder] + [os.path.join(folder, n) for n in dirs + files]:
                    os.lchown(name, USER.pw_uid, USER.pw_gid)

    def tearDown(self):
        self.base.cleanup()

    def run_script(self, path):
        # Every seed dates from the epoch before the run: what the script
        # writes is what is newer afterwards.
        for f in seed_files(self.seeds):
            os.utime(os.path.join(self.seeds, f), (0, 0))
        env = {"PATH": path, "TMPDIR": self.tmp, "HOME": self.cwd, "LC_ALL": "C"}
        ids = dict(user=USER.pw_uid, group=USER.pw_gid, extra_groups=[]) if USER else {}
        p = subprocess.run([os.path.join(self.seeds, SCRIPT)], cwd=self.cwd, env=env, capture_output=True,
                           timeout=600, **ids)
        # Nothing left in its temporary folder, nothing written where it started.
        self.assertEqual(os.listdir(self.tmp), [])
        self.assertEqual(os.listdir(self.cwd), [])
        return p

    def written(self):
        return {f for f in seed_files(self.seeds) if os.stat(os.path.join(self.seeds, f)).st_mtime != 0}

    def test_writes_the_committed_names(self):
        p = self.run_script(os.environ["PATH"])
        self.assertEqual(p.returncode, 0, p.stderr.decode())
        committed = seed_files(SEEDS)
        self.assertEqual(sorted(seed_files(self.seeds)), sorted(committed))
        self.assertEqual(sorted(self.written()), sorted(f for f in committed if made_by_script(f)))
        self.assertTrue(os.path.islink(os.path.join(self.seeds, "fuzz_pkey_private_sign")))

    def test_stops_at_the_first_failure(self):
        # openssl refuses one call: the first element of a pipeline, then a
        # command substitution in a function. The script stops there with
        # openssl's message and the line, and writes no later seed.
        real = shutil.which("openssl")
        self.assertIsNotNone(real)
        cases = [("ec -in ec.pem -pubout -conv_form compressed -outform DER", "fuzz_pkey_params/secp384r1.pem"),
                 ("asn1parse -inform DER -in rsa.p8", "fuzz_asn1_private_key/rsa_v1_pkcs8.der")]
        for refused, later in cases:
            stub = os.path.join(self.bin, "openssl")
            with open(stub, "w") as f:
                f.write('#!/bin/sh\nif [ "$*" = "%s" ]; then echo "openssl: refused" >&2; exit 3; fi\n'
                        'exec %s "$@"\n' % (refused, real))
            os.chmod(stub, 0o755)
            p = self.run_script(self.bin + os.pathsep + os.environ["PATH"])
            err = p.stderr.decode()
            self.assertEqual(p.returncode, 3, err)
            self.assertRegex(err, r"\Aopenssl: refused\n.*/%s: line \d+: exit status 3\n\Z" % re.escape(SCRIPT))
            self.assertNotIn(later, self.written())
            self.assertNotIn("fuzz_x25519_x448_peer/x448", self.written())


if __name__ == "__main__":
    unittest.main()
