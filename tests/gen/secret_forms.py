#!/usr/bin/python3
"""The forms in which a private-key operation may hold its secrets, for the
dead-stack and register search of tests/pkey/secret_residue_test.cpp.

    secret_forms.py SOURCE_DIR KEY.pem [message=HEX sig=HEX shared=HEX]
    secret_forms.py SOURCE_DIR --serve

With --serve, each line of standard input is a request "KEY.pem [NAME=HEX
...]", answered with its lines and then an empty line: one process for a
whole test program, since starting one a row costs more than the row.

The key's numbers come from `openssl pkey -text` (a black-box oracle), the
curves' orders and primes from crypto/ec/registry/curve_params.txt. Each
output line is "<what> <hex>": a memory image of one secret form (an integer
in either byte order, Montgomery forms, radix limbs as 64-bit or 32-bit
words), which the test cuts into 4- and 8-byte words.
"""
import hashlib
import os
import re
import subprocess
import sys
import tempfile

source_dir = sys.argv[1]
key_path, extra, text, out = None, {}, "", []
key_texts = {}



def tlv(der, at):
    """(start of contents, end) of the DER element at `at`."""
    n = der[at + 1]
    if n < 0x80:
        return at + 2, at + 2 + n
    k = n & 0x7F
    n = int.from_bytes(der[at + 2:at + 2 + k], "big")
    return at + 2 + k, at + 2 + k + n


def der_length(n):
    if n < 0x80:
        return bytes([n])
    b = n.to_bytes((n.bit_length() + 7) // 8, "big")
    return bytes([0x80 | len(b)]) + b


def pkcs8_v0(pem):
    """A PKCS #8 version 2 key (with its public key, which OpenSSL 3.0 does
    not read for every type) as version 1: the version, algorithm and
    private key kept."""
    import base64
    body = b"".join(l for l in pem.split(b"\n") if l and not l.startswith(b"-----"))
    der = base64.b64decode(body)
    start, _ = tlv(der, 0)
    _, version_end = tlv(der, start)
    _, alg_end = tlv(der, version_end)
    _, key_end = tlv(der, alg_end)
    contents = b"\x02\x01\x00" + der[version_end:key_end]
    return b"\x30" + der_length(len(contents)) + contents


def openssl_text():
    run = subprocess.run(["openssl", "pkey", "-in", key_path, "-text", "-noout"],
                         capture_output=True, text=True)
    if run.returncode == 0:
        return run.stdout
    v0 = pkcs8_v0(open(key_path, "rb").read())
    return subprocess.run(["openssl", "pkey", "-inform", "DER", "-text", "-noout"], input=v0,
                          check=True, capture_output=True).stdout.decode()


def key_text():
    """openssl's text of the key, kept beside it: a key file of the oracle's
    store is never rewritten, and the test programs of a run (and each run as
    a processor class) read the same keys."""
    kept = key_path + ".text"
    try:
        return open(kept).read()
    except FileNotFoundError:
        pass
    text = openssl_text()
    fd, scratch = tempfile.mkstemp(dir=os.path.dirname(kept) or ".", prefix=".text-")
    with os.fdopen(fd, "w") as f:
        f.write(text)
    os.replace(scratch, kept)
    return text


def field(name):
    """The hex block under the line "name:" (colon-separated bytes)."""
    m = re.search(r"^\s*" + re.escape(name) + r":\s*\n((?:\s+[0-9a-f:]+\n)+)", text, re.M)
    if not m:
        return None
    return bytes.fromhex(re.sub(r"[^0-9a-f]", "", m.group(1)))


def number(name):
    b = field(name)
    return None if b is None else int.from_bytes(b, "big")


def image(what, data):
    if any(data):
        out.append("%s %s" % (what, data.hex()))


def size_of(m):
    return (m.bit_length() + 7) // 8


def forms(what, v, modulus=None, length=None):
    """v big- and little-endian, and in Montgomery form mod the modulus for
    64- and 32-bit words."""
    n = length or (size_of(modulus) if modulus else max(size_of(v), 1))
    image(what, v.to_bytes(n, "big"))
    image(what + " (little-endian)", v.to_bytes(n, "little"))
    if modulus:
        for w in (64, 32):
            words = (size_of(modulus) * 8 + w - 1) // w
            mont = v * pow(2, w * words, modulus) % modulus
            image("%s (Montgomery, %d-bit words)" % (what, w), mont.to_bytes(n, "little"))


def limbs(what, v, radix_bits, count, word_bytes=8):
    """v as count limbs of radix_bits bits (a list of bit widths for a mixed
    radix), each stored in a word of word_bytes."""
    widths = radix_bits if isinstance(radix_bits, list) else [radix_bits] * count
    data = b""
    for w in widths:
        data += (v & ((1 << w) - 1)).to_bytes(word_bytes, "little")
        v >>= w
    image(what, data)


def field_limbs(what, v, p):
    bits = p.bit_length()
    if bits == 255:
        limbs(what + " (radix 2^51)", v, 51, 5)
        for wb in (4, 8):
            limbs(what + " (radix 2^25.5)", v, [26, 25] * 5, 10, wb)
    elif bits == 448:
        limbs(what + " (radix 2^56)", v, 56, 8)
        limbs(what + " (radix 2^28)", v, 28, 16, 4)
    elif bits == 521:
        limbs(what + " (radix 2^58)", v, 58, 9)
    else:
        for r in (52, 56):
            limbs("%s (radix 2^%d)" % (what, r), v, r, (bits + r - 1) // r)


def curve(name):
    name = {"c2pnb176v1": "c2pnb176w1"}.get(name, name)  # OpenSSL's name of the curve
    for line in open(source_dir + "/crypto/ec/registry/curve_params.txt"):
        cols = line.split()
        if cols and cols[0] == name:
            return int(cols[8], 16), int(cols[13], 16), cols[1] == "1"
    raise SystemExit("unknown curve " + name)


def nonce_forms(k, n, d):
    forms("nonce k", k, n)
    forms("k^-1", pow(k, -1, n), n)
    forms("n - k", n - k, n)
    forms("d r", d * int(extra["sig"][:len(extra["sig"]) // 2], 16) % n, n)


def signed_nonce(d, n):
    """k from a DSA or ECDSA signature r || s over the digest."""
    sig = bytes.fromhex(extra["sig"])
    r = int.from_bytes(sig[:len(sig) // 2], "big")
    s = int.from_bytes(sig[len(sig) // 2:], "big")
    digest = hashlib.sha256(bytes.fromhex(extra["message"])).digest()
    e = int.from_bytes(digest, "big")
    if len(digest) * 8 > n.bit_length():
        e >>= len(digest) * 8 - n.bit_length()
    return pow(s, -1, n) * (e + d * r) % n


def dh_group_prime(number):
    """The prime of a named group of crypto/pkey/ffc/dh_groups.txt."""
    groups, current = {}, None
    for line in open(source_dir + "/crypto/pkey/ffc/dh_groups.txt"):
        line = line.split("#")[0].strip()
        if line.startswith("group"):
            current = int(line.split()[1])
            groups[current] = ""
        elif line and current is not None:
            groups[current] += line.replace(" ", "")
    return int(groups[number], 16)


L25519 = 2**252 + 27742317777372353535851937790883648493
L448 = 2**446 - 13818066809895115352007386748515426880336692474882178609894547503885
P25519 = 2**255 - 19
P448 = 2**448 - 2**224 - 1

def compute():
    if "ED25519 Private-Key" in text:
        seed = field("priv")
        image("seed", seed)
        h = hashlib.sha512(seed).digest()
        a = bytearray(h[:32])
        a[0] &= 0xF8
        a[31] = (a[31] & 0x7F) | 0x40
        a = int.from_bytes(a, "little")
        forms("a", a, length=32)
        forms("a mod L", a % L25519, length=32)
        image("prefix", h[32:])
        if "message" in extra:
            rh = hashlib.sha512(h[32:] + bytes.fromhex(extra["message"])).digest()
            image("H(prefix || M)", rh)
            forms("nonce r", int.from_bytes(rh, "little") % L25519, length=32)
    elif "ED448 Private-Key" in text:
        seed = field("priv")
        image("seed", seed)
        h = hashlib.shake_256(seed).digest(114)
        a = bytearray(h[:57])
        a[0] &= 0xFC
        a[55] |= 0x80
        a[56] = 0
        a = int.from_bytes(a, "little")
        forms("a", a, length=57)
        forms("a mod L", a % L448, length=57)
        image("prefix", h[57:])
        if "message" in extra:
            rh = hashlib.shake_256(b"SigEd448\x00\x00" + h[57:] + bytes.fromhex(extra["message"])).digest(114)
            image("H(prefix || M)", rh)
            forms("nonce r", int.from_bytes(rh, "little") % L448, length=57)
    elif "X25519 Private-Key" in text or "X448 Private-Key" in text:
        raw = field("priv")
        image("scalar", raw)
        k = bytearray(raw)
        if len(raw) == 32:
            k[0] &= 0xF8
            k[31] = (k[31] & 0x7F) | 0x40
            p = P25519
        else:
            k[0] &= 0xFC
            k[55] |= 0x80
            p = P448
        forms("clamped scalar", int.from_bytes(k, "little"), length=len(raw))
        if "shared" in extra:
            u = int.from_bytes(bytes.fromhex(extra["shared"]), "little")
            forms("shared u", u, length=len(raw))
            field_limbs("shared u", u, p)
    elif "Private-Key" in text and field("privateExponent") is not None:
        n = number("modulus")
        p, q = number("prime1"), number("prime2")
        forms("d", number("privateExponent"), n)
        for name, v, m in (("p", p, None), ("q", q, None), ("dP", number("exponent1"), p),
                           ("dQ", number("exponent2"), q), ("qInv", number("coefficient"), p)):
            forms(name, v, m, length=size_of(p))
        for name, m in (("p", p), ("q", q)):
            for w in (64, 32):
                words = (size_of(m) * 8 + w - 1) // w
                forms("2^%d mod %s" % (w * words, name), pow(2, w * words, m), length=size_of(m))
                forms("2^%d mod %s" % (2 * w * words, name), pow(2, 2 * w * words, m), length=size_of(m))
                forms("-%s^-1 mod 2^%d" % (name, w), (-pow(m, -1, 2**w)) % 2**w, length=w // 8)
    elif field("Q") is not None and field("priv") is not None:
        x = number("priv")
        p, q = number("P"), number("Q")
        forms("x", x, q)
        if "sig" in extra:
            k = signed_nonce(x, q)
            nonce_forms(k, q, x)
            forms("g^k", pow(number("G"), k, p), p)
    elif "DH Private-Key" in text:
        x = number("private-key")
        p = number("P")
        group = re.search(r"GROUP: ffdhe(\d+)", text)
        if p is None and group:
            p = dh_group_prime(8 + [2048, 3072, 4096, 6144, 8192].index(int(group.group(1))))
        forms("x", x, length=size_of(p) if p else None)
        if "shared" in extra:
            z = int.from_bytes(bytes.fromhex(extra["shared"]), "big")
            forms("shared Z", z, p)
    elif "ASN1 OID:" in text:
        name = re.search(r"ASN1 OID: (\S+)", text).group(1)
        p, n, binary = curve(name)
        d = number("priv")
        forms("d", d, n)
        for r in (52, 56, 58):
            limbs("d (radix 2^%d)" % r, d, r, (n.bit_length() + r - 1) // r)
        if "sig" in extra:
            k = signed_nonce(d, n)
            nonce_forms(k, n, d)
        if "shared" in extra:
            x = int.from_bytes(bytes.fromhex(extra["shared"]), "big")
            if binary:
                forms("shared x", x, length=size_of(p))
            else:
                forms("shared x", x, p)
                field_limbs("shared x", x, p)
    else:
        raise SystemExit("unknown key:\n" + text)



def answer(path, args):
    """The lines for one key and its NAME=HEX arguments."""
    global key_path, extra, text, out
    key_path, extra, out = path, dict(a.split("=", 1) for a in args), []
    if path not in key_texts:
        key_texts[path] = key_text()
    text = key_texts[path]
    compute()
    return out


if sys.argv[2] == "--serve":
    for request in sys.stdin:
        words = request.split()
        sys.stdout.write("".join(line + "\n" for line in answer(words[0], words[1:])) + "\n")
        sys.stdout.flush()
else:
    print("\n".join(answer(sys.argv[2], sys.argv[3:])))
