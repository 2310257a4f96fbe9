#!/usr/bin/env python3
"""Model of the key layer's fixed-format RSA-2048 operation on short messages.

  rsa2048_padded_model.py N E MESSAGE     (hex) -> EM^e mod n, 256 bytes in hex
  rsa2048_padded_model.py -               the same for each line "N E MESSAGE" of
                                          the standard input, a line each

EM (256 bytes) = the first 255 - len bytes of HKDF (RFC 5869) over
HMAC-BLAKE2b-512 with input keying material n, salt the message and info e
(both big-endian without leading zeros), then the message, then its length
byte; while EM's first byte is not below n's, its most significant set bit
is cleared. HMAC and HKDF come from blake2_kdf_model (hashlib, hmac).
"""
import sys

from blake2_kdf_model import hkdf, hmac_prf


def strip(b):
    return b.lstrip(b"\0") or b"\0"


def padded(n_bytes, e_bytes, msg):
    n_bytes, e_bytes = strip(n_bytes), strip(e_bytes)
    assert len(n_bytes) == 256 and 6 <= len(msg) <= 254
    head = hkdf(hmac_prf("blake2b", 64), 64, n_bytes, msg, e_bytes, 255 - len(msg))
    em = bytearray(head + msg + bytes([len(msg)]))
    while em[0] >= n_bytes[0]:
        em[0] &= ~(0x80 >> (8 - em[0].bit_length())) & 0xFF
    n, e = int.from_bytes(n_bytes, "big"), int.from_bytes(e_bytes, "big")
    return pow(int.from_bytes(em, "big"), e, n).to_bytes(256, "big").hex()


def main():
    lines = sys.stdin if sys.argv[1:] == ["-"] else [" ".join(sys.argv[1:4])]
    for line in lines:
        print(padded(*(bytes.fromhex(x) for x in line.split())))


if __name__ == "__main__":
    main()
