// Stream ciphers, Poly1305 and the ChaCha20-Poly1305 AEAD of the library.
#pragma once

#include "crypto/cipher/chacha20.h"
#include "crypto/cipher/poly1305.h"
#include "crypto/cipher/aead.h"
#include "crypto/cipher/aes/aes.h"
