// RSA decryption of arbitrary blocks with a fixed 1024-bit key: PKCS #1 v1.5
// and OAEP (SHA-1, SHA-256, with and without a label). The first byte picks
// the scheme and whether the rest is the ciphertext or the decrypted block
// (encrypted first, so that every padding shape is reachable). Every call
// writes exactly the copy length: the message and zeros, or all zeros with
// length 0 on failure; pkey_decrypt agrees with the scheme's function.
#include "crypto/pkey/internal.h"
#include "crypto/pkey/rsa/internal.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace {

// A test key (openssl genrsa 1024), PKCS #8 DER.
const char key_hex[] =
    "30820277020100300d06092a864886f70d0101010500048202613082025d02010002818100d78f47f520de8893f9ff6c"
    "3bda6474bd16b0503f0a8e07d96704c17837e94dad3f90e9e4032f10e70943672b7c030ec7dd8f3e5f78268e967a91ed"
    "c44417ddbdbb9fee792b910413d2c146f45e593a3bd88f74f57b8e39e585ce03849cc1ebdb2950408ea633e0c6b30bbd"
    "8d14b14f7d782b3ab85fa3ce4e44f3869040977815020301000102818100cac4ad1b98dfbbf9f6a09e5f6f00300feed7"
    "cba481793948f7ef314eb4c9719816c36a4061fe5418004eb72de069bfeda22cacaf8186437aa9b1bbc773863fbe0fc7"
    "2ea67b3d6becc6a5c6726656a50b37a1eb8dfeed41ecfe8ba954bd246bb41c8db1689185c73adf4eefe0aaa7a032e4cf"
    "97a96ae4582ed30421565af15a01024100f752f28ac880f2e75ba0f357210b7d4b9403b9b19ea8af0007d12f9c97ac31"
    "1f742352c8e6e760090803f937fe23f9368d9a97c5dda61cb643a0a7c6281ddcf9024100df1f145334568831e722ee0e"
    "ab3a282af319a347ac47f0717ba04ee36893998b1ac1e64e12d2adc922a6b2ed2125f99d120563a84821292cfccb1c9a"
    "67e846fd02400b77f635474ceb769d021ea698aaaeb9b57862c100c973abfdb0ce9365591fc204a1aab2143b00720ac4"
    "1c67634a89c0e4da19559c8c9a623d4a92dd16792409024100d152ab12d44b4a42e701922d18dedac8508180f9c0db4c"
    "ec6a7b1f07a218b73815c64b767b9a43882b8610defef64d93da504c0a9880e3cc5ced80cc2b277351024036cc1caf7b"
    "c8608310a25151c22bcee58bb9a89ecbe9508537b6f40948bd28a5529c0ee7be2a4aec9fc8ecd9dfe3c136011c078aa7"
    "8dff0ff64b0fb16e1c00ce";

pkey* fixed_key()
{
    static pkey* key = [] {
        static uint8_t der[sizeof key_hex / 2];
        for (size_t i = 0; i + 1 < sizeof key_hex; i += 2) {
            char byte[3] = {key_hex[i], key_hex[i + 1], 0};
            der[i / 2] = uint8_t(strtoul(byte, nullptr, 16));
        }
        pkey* k = pkey_private_from_memory(der, uint32_t(sizeof der), true);
        if (!k)
            abort();
        return k;
    }();
    return key;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    pkey* key = fixed_key();
    const rsa_key* rsa = static_cast<const rsa_key*>(key->object);
    const uint32_t k = rsa_bytes(rsa);
    static const uint8_t label[] = "label";
    const pkey_encrypt_params schemes[] = {
        {PKEY_ENCRYPT_PKCS1, 0, 0, nullptr, 0},
        {PKEY_ENCRYPT_OAEP, 9, 9, nullptr, 0},
        {PKEY_ENCRYPT_OAEP, 11, 11, nullptr, 0},
        {PKEY_ENCRYPT_OAEP, 11, 9, label, 5},
    };
    const pkey_encrypt_params& p = schemes[data[0] & 3];
    const bool as_block = data[0] & 4;
    data++;
    size--;

    uint8_t c[128];
    if (as_block) {
        uint8_t block[128] = {};
        memcpy(block, data, size < k ? size : k);
        block[0] = 0;  // below n
        if (!rsa_encrypt_raw(c, block, rsa))
            abort();
    } else {
        // Only the modulus length reaches the scheme; other lengths are refused.
        errno = 0;
        byte_buffer* m = pkey_decrypt(key, &p, data, uint32_t(size), nullptr);
        if (size != k) {
            if (m || errno != EINVAL)
                abort();
            return 0;
        }
        if (m)
            buf_free(m);
        memcpy(c, data, k);
    }

    const bool oaep = p.scheme == PKEY_ENCRYPT_OAEP;
    const uint32_t copy = oaep ? k - 2 * (p.hash_id == 9 ? 20 : 32) - 2 : k - 11;
    uint8_t out[128 + 16];
    memset(out, 0xA5, sizeof out);
    uint32_t length = 12345;
    bool ok = oaep ? rsa_oaep_decrypt(out, c, &length, rsa, nullptr, p.hash_id, p.mgf1_hash_id,
                                      p.label, p.label_length)
                   : rsa_pkcs1_v15_decrypt(out, c, &length, rsa, nullptr);
    for (uint32_t i = copy; i < sizeof out; i++)
        if (out[i] != 0xA5)
            abort();
    if (!ok && length != 0)
        abort();
    for (uint32_t i = ok ? length : 0; i < copy; i++)
        if (out[i] != 0)
            abort();
    byte_buffer* m = pkey_decrypt(key, &p, c, k, nullptr);
    if (ok != (m != nullptr) || (m && (m->length != length || memcmp(m->data, out, length) != 0)))
        abort();
    if (m)
        buf_free(m);
    return 0;
}
