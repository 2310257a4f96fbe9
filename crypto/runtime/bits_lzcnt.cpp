// Bit scans with LZCNT and TZCNT.
#include "crypto/runtime/internal.h"

#include <immintrin.h>

TARN_TARGET("lzcnt") uint32_t bits_clz8_lzcnt(uint32_t v) noexcept
{
    return __lzcnt16(static_cast<uint16_t>(v & 0xFF)) - 8u;
}

TARN_TARGET("lzcnt") uint32_t bits_clz16_lzcnt(uint32_t v) noexcept
{
    return __lzcnt16(static_cast<uint16_t>(v));
}

TARN_TARGET("lzcnt") uint32_t bits_clz32_lzcnt(uint32_t v) noexcept
{
    return __lzcnt32(v);
}

// Bit 8 set above the byte makes 0 count as the width, 8, as the other
// TZCNT forms do (and BSF agrees, where TZCNT runs as BSF).
TARN_TARGET("bmi") uint32_t bits_ctz8_tzcnt(uint32_t v) noexcept
{
    return __tzcnt_u16(static_cast<uint16_t>((v & 0xFF) | 0x100));
}

TARN_TARGET("bmi") uint32_t bits_ctz16_tzcnt(uint32_t v) noexcept
{
    return __tzcnt_u16(static_cast<uint16_t>(v));
}

TARN_TARGET("bmi") uint32_t bits_ctz32_tzcnt(uint32_t v) noexcept
{
    return _tzcnt_u32(v);
}
