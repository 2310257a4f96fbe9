#!/usr/bin/python3
"""Prints the known answers of tests/cipher/ct_aes.cpp, computed with Python's
`cryptography`: the block of 0x99 bytes under keys of 0x42 bytes (AES-128,
-192, -256), and AES-128 counter mode over seven such blocks from the counter
block 0102030405060708 || 0 (8 bytes)."""
from cryptography.hazmat.primitives.ciphers import Cipher, algorithms, modes

PT = bytes([0x99]) * 16
for n in (16, 24, 32):
    enc = Cipher(algorithms.AES(bytes([0x42]) * n), modes.ECB()).encryptor()
    print(f"// AES-{8 * n}\n\"{(enc.update(PT) + enc.finalize()).hex()}\",")
ctr = Cipher(algorithms.AES(bytes([0x42]) * 16),
             modes.CTR(bytes(range(1, 9)) + bytes(8))).encryptor()
out = (ctr.update(PT * 7) + ctr.finalize()).hex()
print("// counter mode")
for i in range(0, len(out), 64):
    print(f"\"{out[i:i + 64]}\"")
