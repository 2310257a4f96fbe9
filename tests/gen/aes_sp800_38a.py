#!/usr/bin/python3
"""Prints the SP 800-38A appendix F ciphertexts (ECB, CBC, CFB-128, OFB, CTR
for AES-128/192/256) as the C++ table of tests/cipher/aes_modes_test.cpp,
computed with Python's `cryptography` from the appendix's keys, IVs and
plaintext."""
from cryptography.hazmat.primitives.ciphers import Cipher, algorithms, modes

KEYS = {
    128: "2b7e151628aed2a6abf7158809cf4f3c",
    192: "8e73b0f7da0e6452c810f32b809079e562f8ead2522c6b7b",
    256: "603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4",
}
PT = ("6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e51"
      "30c81c46a35ce411e5fbc1191a0a52eff69f2445df4f9b17ad2b417be66c3710")
IV = "000102030405060708090a0b0c0d0e0f"
CTR = "f0f1f2f3f4f5f6f7f8f9fafbfcfdfeff"

MODES = [
    ("ecb", lambda: modes.ECB()),
    ("cbc", lambda: modes.CBC(bytes.fromhex(IV))),
    ("cfb", lambda: modes.CFB(bytes.fromhex(IV))),
    ("ofb", lambda: modes.OFB(bytes.fromhex(IV))),
    ("ctr", lambda: modes.CTR(bytes.fromhex(CTR))),
]

for name, mode in MODES:
    for bits, key in KEYS.items():
        enc = Cipher(algorithms.AES(bytes.fromhex(key)), mode()).encryptor()
        ct = enc.update(bytes.fromhex(PT)) + enc.finalize()
        h = ct.hex()
        print(f'    {{"{name}", {bits}, "{h[:64]}"\n     "{h[64:]}"}},')
