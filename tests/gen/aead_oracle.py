#!/usr/bin/python3
# AEAD oracle for the cipher tests: Python `cryptography`'s AESGCM and AESCCM.
# One case per input line, hex fields separated by spaces:
#   gcm_seal KEY NONCE AAD MSG        -> ciphertext || 16-byte tag
#   gcm_open KEY NONCE AAD SEALED     -> plaintext, or "fail"
#   ccm_seal TAGLEN KEY NONCE AAD MSG -> ciphertext || tag
#   ccm_open TAGLEN KEY NONCE AAD SEALED -> plaintext, or "fail"
# Empty fields are written as "-". One output line per case.
import sys
from cryptography.exceptions import InvalidTag
from cryptography.hazmat.primitives.ciphers.aead import AESCCM, AESGCM


def unhex(s):
    return b"" if s == "-" else bytes.fromhex(s)


for line in sys.stdin:
    f = line.split()
    if not f:
        continue
    op = f[0]
    try:
        if op.startswith("gcm"):
            key, nonce, aad, data = map(unhex, f[1:5])
            aead = AESGCM(key)
        else:
            tag = int(f[1])
            key, nonce, aad, data = map(unhex, f[2:6])
            aead = AESCCM(key, tag_length=tag)
        if op.endswith("seal"):
            out = aead.encrypt(nonce, data, aad or None)
        else:
            out = aead.decrypt(nonce, data, aad or None)
        print(out.hex() or "-")
    except InvalidTag:
        print("fail")
