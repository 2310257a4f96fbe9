// The constant-time base64 decoders under valgrind: every input character is
// secret (a PEM private key's body), so a branch, table index or address on
// one is reported. Results are made public only after the call. Each gives
// the count, bytes and error position of its plain form on the public text.
#include "crypto/runtime/codec.h"
#include "tests/support/ct.h"

#include <cstdio>
#include <cstring>

namespace {

int failures = 0;

void check(const char* text, uint32_t flags, size_t want_len, bool want_error)
{
    const size_t len = strlen(text);
    char secret[2048];
    memcpy(secret, text, len);
    uint8_t out[1536];
    tarn_test::ct_secret(secret, len);

    uint8_t plain[1536];
    size_t n = codec_base64_decode_lenient_ct(secret, len, flags, out);
    tarn_test::ct_public(&n, sizeof n);
    tarn_test::ct_public(out, sizeof out);
    size_t pn = codec_base64_decode_lenient(text, len, flags, plain);
    if (n != pn || !tarn_test::ct_expect_same("lenient", out, plain, n)) {
        std::printf("FAILED: lenient, %zu bytes against %zu: %s\n", n, pn, text);
        failures++;
    }

    const char* err = nullptr;
    size_t m = codec_base64_decode_strict_ct(secret, len, flags, out, &err);
    tarn_test::ct_public(&m, sizeof m);
    tarn_test::ct_public(&err, sizeof err);
    tarn_test::ct_public(out, sizeof out);
    const char* perr = nullptr;
    size_t pm = codec_base64_decode_strict(text, len, flags, plain, &perr);
    if (m != want_len || (err != nullptr) != want_error || m != pm ||
        (err ? err - secret : -1) != (perr ? perr - text : -1) ||
        !tarn_test::ct_expect_same("strict", out, plain, m)) {
        std::printf("FAILED: %s\n", text);
        failures++;
    }
}

}  // namespace

int main()
{
    // A PEM-like body with line breaks, padded text, a misplaced '=' and a
    // byte outside the alphabet, in two alphabets.
    check("MC4CAQAwBQYDK2VwBCIEIOmBDb1qa3MZf0cFeNq1\nbYv5sZfvZIzXk1o1AfGEx5PX", 0, 0, true);
    check("MC4CAQAwBQYDK2VwBCIEIOmBDb1qa3MZf0cFeNq1\nbYv5sZfvZIzXk1o1AfGEx5P", 0, 30, true);
    check("TWFueSBoYW5kcyBtYWtlIGxpZ2h0IHdvcmsu", CODEC_BASE64_PAD, 27, false);
    check("TWFueSBoYW5kcw==", CODEC_BASE64_PAD, 10, false);
    check("TWF=eSBo", CODEC_BASE64_PAD, 2, true);
    check("ab-_cd-_", CODEC_BASE64_URL, 6, false);
    // A key-sized body in 64-character lines (the lenient decoder's long
    // compaction stages; the strict one stops at the first line break).
    static const char alphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    static char body[2048];
    size_t at = 0;
    for (size_t i = 0; i < 1600; i++) {
        if (i % 64 == 0 && i)
            body[at++] = '\n';
        body[at++] = alphabet[(7 * i + 3) % 64];
    }
    body[at] = 0;
    check(body, 0, 48, true);
    return failures == 0 ? 0 : 1;
}
