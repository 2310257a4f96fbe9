// The seven reflected CRCs (all-ones initial register and final XOR). Each
// has a digest form for the hash registry, whose context is the register
// itself (2, 4 or 8 bytes) and whose output is the final value most
// significant byte first, and a raw form passing the register as an integer.
// Not constant-time: table lookups by data byte; not for secrets.
#pragma once

#include <stdint.h>

// The eight functions of each CRC, shown for crc32 (T its integer type, N its
// size in bytes):
// crc32_init(ctx): stores the initial register (all ones) in ctx, a T.
// crc32_update(ctx, data, len): absorbs len bytes into the register in ctx.
// crc32_final(out, ctx): writes the final value (the complemented register)
//   to out, N bytes, most significant first; ctx is left as it is.
// crc32_digest(out, data, len): the one-shot CRC of data, written as final.
// crc32_value_init(): the initial register.
// crc32_value_update(crc, data, len): the register after absorbing data.
// crc32_value_final(crc): the final value, crc XOR all ones.
// crc32_value(data, len): the CRC of data as an integer.

// "CRC-16", reflected polynomial 0xA001; 2-byte context and digest.
void crc16_init(void* ctx) noexcept;
void crc16_update(void* ctx, const void* data, uint32_t len) noexcept;
void crc16_final(uint8_t* out, void* ctx) noexcept;
void crc16_digest(uint8_t* out, const void* data, uint32_t len) noexcept;
uint16_t crc16_value_init() noexcept;
uint16_t crc16_value_update(uint16_t crc, const void* data, uint32_t len) noexcept;
uint16_t crc16_value_final(uint16_t crc) noexcept;
uint16_t crc16_value(const void* data, uint32_t len) noexcept;

// "CRC-16-CCITT", reflected polynomial 0x8408; 2-byte context and digest.
void crc16ccitt_init(void* ctx) noexcept;
void crc16ccitt_update(void* ctx, const void* data, uint32_t len) noexcept;
void crc16ccitt_final(uint8_t* out, void* ctx) noexcept;
void crc16ccitt_digest(uint8_t* out, const void* data, uint32_t len) noexcept;
uint16_t crc16ccitt_value_init() noexcept;
uint16_t crc16ccitt_value_update(uint16_t crc, const void* data, uint32_t len) noexcept;
uint16_t crc16ccitt_value_final(uint16_t crc) noexcept;
uint16_t crc16ccitt_value(const void* data, uint32_t len) noexcept;

// "CRC-16-DECT", reflected polynomial 0x91A0; 2-byte context and digest.
void crc16dect_init(void* ctx) noexcept;
void crc16dect_update(void* ctx, const void* data, uint32_t len) noexcept;
void crc16dect_final(uint8_t* out, void* ctx) noexcept;
void crc16dect_digest(uint8_t* out, const void* data, uint32_t len) noexcept;
uint16_t crc16dect_value_init() noexcept;
uint16_t crc16dect_value_update(uint16_t crc, const void* data, uint32_t len) noexcept;
uint16_t crc16dect_value_final(uint16_t crc) noexcept;
uint16_t crc16dect_value(const void* data, uint32_t len) noexcept;

// "CRC-32", reflected polynomial 0xEDB88320; 4-byte context and digest.
void crc32_init(void* ctx) noexcept;
void crc32_update(void* ctx, const void* data, uint32_t len) noexcept;
void crc32_final(uint8_t* out, void* ctx) noexcept;
void crc32_digest(uint8_t* out, const void* data, uint32_t len) noexcept;
uint32_t crc32_value_init() noexcept;
uint32_t crc32_value_update(uint32_t crc, const void* data, uint32_t len) noexcept;
uint32_t crc32_value_final(uint32_t crc) noexcept;
uint32_t crc32_value(const void* data, uint32_t len) noexcept;

// "CRC-32C", reflected polynomial 0x82F63B78; 4-byte context and digest.
void crc32c_init(void* ctx) noexcept;
void crc32c_update(void* ctx, const void* data, uint32_t len) noexcept;
void crc32c_final(uint8_t* out, void* ctx) noexcept;
void crc32c_digest(uint8_t* out, const void* data, uint32_t len) noexcept;
uint32_t crc32c_value_init() noexcept;
uint32_t crc32c_value_update(uint32_t crc, const void* data, uint32_t len) noexcept;
uint32_t crc32c_value_final(uint32_t crc) noexcept;
uint32_t crc32c_value(const void* data, uint32_t len) noexcept;

// "CRC-32K", reflected polynomial 0xEB31D82E; 4-byte context and digest.
void crc32k_init(void* ctx) noexcept;
void crc32k_update(void* ctx, const void* data, uint32_t len) noexcept;
void crc32k_final(uint8_t* out, void* ctx) noexcept;
void crc32k_digest(uint8_t* out, const void* data, uint32_t len) noexcept;
uint32_t crc32k_value_init() noexcept;
uint32_t crc32k_value_update(uint32_t crc, const void* data, uint32_t len) noexcept;
uint32_t crc32k_value_final(uint32_t crc) noexcept;
uint32_t crc32k_value(const void* data, uint32_t len) noexcept;

// "CRC-64-ECMA", reflected polynomial 0xC96C5795D7870F42; 8-byte context and digest.
void crc64_init(void* ctx) noexcept;
void crc64_update(void* ctx, const void* data, uint32_t len) noexcept;
void crc64_final(uint8_t* out, void* ctx) noexcept;
void crc64_digest(uint8_t* out, const void* data, uint32_t len) noexcept;
uint64_t crc64_value_init() noexcept;
uint64_t crc64_value_update(uint64_t crc, const void* data, uint32_t len) noexcept;
uint64_t crc64_value_final(uint64_t crc) noexcept;
uint64_t crc64_value(const void* data, uint32_t len) noexcept;
