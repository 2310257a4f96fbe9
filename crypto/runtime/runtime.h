// Runtime support of the crypto library: processor features and dispatch,
// bit scans, block XOR, wiped buffers, constant-time helpers, CRCs and the
// system entropy sources.
#pragma once

#include "crypto/runtime/types.h"
#include "crypto/runtime/cpu.h"
#include "crypto/runtime/bits.h"
#include "crypto/runtime/buffer.h"
#include "crypto/runtime/ct.h"
#include "crypto/runtime/crc.h"
#include "crypto/runtime/entropy.h"
#include "crypto/runtime/codec.h"
#include "crypto/runtime/unicode.h"
#include "crypto/runtime/fileio.h"
