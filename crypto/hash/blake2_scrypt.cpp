// The scrypt core under its BLAKE2 names, and the scrypt and iterated
// scrypt+HKDF engines driven by PBKDF2 and HKDF functions passed in. BLAKE2b
// and BLAKE2s share every function here, and the drivers are those of every
// hash module (construction_internal.h).
#include "crypto/hash/blake2_kdf.h"
#include "crypto/hash/construction_internal.h"

// Forwards the BLAKE2-named scrypt entry points to shared code that knows nothing of the hash. The
// block mixing and romix wrappers pass their buffers straight through, while the engines receive
// the hash as function pointers and return the shared driver's int result. No state is kept
// between calls.
void blake2b_scrypt_blockmix(uint8_t* block, uint32_t r, void** scratch) noexcept
{
    scrypt_blockmix(block, r, scratch);
}

void blake2s_scrypt_blockmix(uint8_t* block, uint32_t r, void** scratch) noexcept
{
    scrypt_blockmix(block, r, scratch);
}

void blake2b_scrypt_romix(uint8_t* X, uint32_t r, uint8_t* V, uint32_t N, void** scratch) noexcept
{
    scrypt_romix(X, r, V, N, scratch);
}

// Works on the caller's X, V and scratch, the same as the BLAKE2b name, so the two are
// interchangeable.
void blake2s_scrypt_romix(uint8_t* X, uint32_t r, uint8_t* V, uint32_t N, void** scratch) noexcept
{
    scrypt_romix(X, r, V, N, scratch);
}

int blake2b_scrypt_engine(blake2_pbkdf2_fn* final, blake2_pbkdf2_parts_fn* first, uint8_t* out,
                          uint32_t outlen, const void* password, uint32_t pwlen,
                          const byte_span* parts, uint32_t nparts, uint32_t N, uint32_t r,
                          uint32_t p) noexcept
{
    // The order changes here: this function takes final before first, scrypt_run takes first
    // before final. The two pointer types differ in their salt arguments, one contiguous and one
    // in parts.
    return hash_construct::scrypt_run(first, final, out, outlen, password, pwlen, parts, nparts,
                                      N, r, p);
}

int blake2b_iterated_scrypt_hkdf(blake2_hkdf_fn* hkdf, uint32_t hlen, uint8_t* out,
                                 uint32_t outlen, const void* password, uint32_t pwlen,
                                 const void* salt, uint32_t saltlen, uint32_t N, uint32_t r,
                                 uint64_t iterations) noexcept
{
    return hash_construct::iterated_run(hkdf, hlen, out, outlen, password, pwlen, salt, saltlen,
                                        N, r, iterations);
}

// Can delegate to the BLAKE2b name because the hkdf argument, with hlen, is what selects the hash.
int blake2s_iterated_scrypt_hkdf(blake2_hkdf_fn* hkdf, uint32_t hlen, uint8_t* out,
                                 uint32_t outlen, const void* password, uint32_t pwlen,
                                 const void* salt, uint32_t saltlen, uint32_t N, uint32_t r,
                                 uint64_t iterations) noexcept
{
    return blake2b_iterated_scrypt_hkdf(hkdf, hlen, out, outlen, password, pwlen, salt, saltlen,
                                        N, r, iterations);
}
