// RSA key generation: argument refusals, prime counts and sizes, our own
// key checks, and OpenSSL's check of the keys written out as PKCS #1 PEM
// with a signature of each verified by OpenSSL.
#include "crypto/asn1/asn1.h"
#include "tests/pkey/openssl_evp.h"
#include "tests/pkey/pkey_util.h"

#include <cerrno>
#include <vector>

using namespace pkey_test;

namespace {

struct rsa_owner {
    rsa_key* key;
    explicit rsa_owner(rsa_key* k) : key(k) {}
    ~rsa_owner() { rsa_key_free(key, PKEY_FULL_ROOM, true); }
    rsa_owner(const rsa_owner&) = delete;
    rsa_owner& operator=(const rsa_owner&) = delete;
};

TEST(RsaGenerate, RefusedArguments)
{
    const struct {
        uint32_t bits, e, request;
    } rows[] = {
        {511, 65537, 2},     // below the two-prime minimum
        {511, 65537, 1},     //   also when the count is chosen by size
        {2047, 65537, 3},    // below the three-prime minimum
        {4095, 65537, 4},    // below the four-prime minimum
        {8191, 65537, 5},    // below the five-prime minimum
        {16385, 65537, 5},   // above the largest size
        {16385, 65537, 1},
        {0, 65537, 0},
        {1024, 65537, 6},    // six to ten primes are not generated
        {1024, 65537, 10},
        {1024, 65537, 11},
        {1024, 2, 2},        // e even or below 3
        {1024, 65536, 2},
        {1024, 1, 2},
        {1024, 0, 2},
    };
    for (const auto& r : rows) {
        errno = 0;
        rsa_key* key = rsa_generate(r.bits, r.e, r.request, nullptr, 0, PKEY_FULL_ROOM);
        EXPECT_EQ(key, nullptr) << r.bits << " bits, e " << r.e << ", request " << r.request;
        EXPECT_EQ(errno, EINVAL) << r.bits << " bits, e " << r.e << ", request " << r.request;
        rsa_key_free(key, PKEY_FULL_ROOM, true);
    }
}

TEST(RsaGenerate, SmallestSizePerPrimeCount)
{
    const uint32_t expected[] = {512, 512, 512, 2048, 4096, 8192, 0, 0, 0, 0, 0, 0};
    for (uint32_t count = 0; count < 12; count++)
        EXPECT_EQ(rsa_keygen_row(count), expected[count]) << count;
}

// The key as PKCS #1 PEM through the DER encoder.
std::string pkcs1_pem(const rsa_key* key)
{
    rsa_private_components* c = rsa_private_export_new(key);
    EXPECT_NE(c, nullptr);
    if (!c)
        return {};
    auto field = [](const uint8_t* p, uint32_t n) { return der_field{p, n, 0x02}; };
    asn1_rsa_private_key rec{};
    rec.n = field(c->n, c->n_length);
    rec.e = field(c->e, c->e_length);
    rec.d = field(c->d, c->d_length);
    rec.p = field(c->prime[0], c->prime_length[0]);
    rec.q = field(c->prime[1], c->prime_length[1]);
    rec.dp = field(c->exponent[0], c->exponent_length[0]);
    rec.dq = field(c->exponent[1], c->exponent_length[1]);
    rec.qinv = field(c->coefficient[1], c->coefficient_length[1]);
    for (uint32_t i = 2; i < c->prime_count; i++)
        rec.other[i - 2] = {field(c->prime[i], c->prime_length[i]),
                            field(c->exponent[i], c->exponent_length[i]),
                            field(c->coefficient[i], c->coefficient_length[i])};
    rec.other_count = uint8_t(c->prime_count - 2);
    rec.version = c->prime_count > 2 ? 1 : 0;
    size_t length = 0;
    char* pem = asn1_rsa_private_key_to_pem(&rec, &length);
    std::string out = pem ? std::string(pem, length) : std::string();
    free(pem);
    mem_wipe(c, sizeof *c);
    free(c);
    return out;
}

struct generated_case {
    uint32_t bits, e, request, primes;
    std::vector<uint32_t> prime_bits;
};

void check_generated(const generated_case& g)
{
    SCOPED_TRACE(std::to_string(g.bits) + " bits, request " + std::to_string(g.request));
    const uint8_t extra[] = "additional input";
    const byte_span parts[1] = {{extra, sizeof extra}};
    rsa_owner k(rsa_generate(g.bits, g.e, g.request, parts, 1, PKEY_FULL_ROOM));
    ASSERT_NE(k.key, nullptr) << "errno " << errno;
    const rsa_key* key = k.key;
    EXPECT_EQ(key->n.bits, g.bits);
    ASSERT_EQ(key->prime_count, g.primes);
    for (uint32_t i = 0; i < g.primes; i++)
        EXPECT_EQ(key->primes[i].ctx.bits, g.prime_bits[i]) << "prime " << i;
    EXPECT_EQ(key->e_bits, 32u - uint32_t(__builtin_clz(g.e)));
    EXPECT_EQ(key->e[0], g.e);
    EXPECT_TRUE(rsa_private_check(key));
    EXPECT_TRUE(rsa_public_check(key));
    // d is above 2^(bits/2).
    EXPECT_GT(mp_bit_length(key->d, key->n.words), g.bits / 2);

    // A private operation and the public one undo each other.
    const uint32_t kb = rsa_bytes(key);
    std::vector<uint8_t> in(kb, 0x3C), sig(kb), back(kb);
    in[0] = 0;
    ASSERT_TRUE(rsa_private_op_unblinded(sig.data(), in.data(), key));
    ASSERT_TRUE(rsa_public_op(back.data(), sig.data(), key));
    EXPECT_EQ(back, in);

    // OpenSSL: the key passes its check, and a signature made here verifies.
    std::string name = "gen" + std::to_string(g.bits) + "_" + std::to_string(g.request);
    std::string pem_path = write_file(name + ".pem", pkcs1_pem(key));
    const evp_oracle::evp_key theirs = evp_oracle::read_key(pem_path);
    EXPECT_EQ(evp_oracle::check(theirs.get()), "");

    const std::string message = "a message signed with a generated key";
    ASSERT_TRUE(rsa_pkcs1_v15_sign(sig.data(), hash_of("SHA-256"), message.data(),
                                   uint32_t(message.size()), key));
    // Only n and e of the key file take part in OpenSSL's verification.
    EXPECT_TRUE(evp_oracle::verifies(theirs.get(), "sha256", message,
                                     std::string(reinterpret_cast<const char*>(sig.data()), kb)));

    // Our loader takes the written key back with its checks.
    private_key loaded(pkey_private_from_memory(reinterpret_cast<const uint8_t*>(
                                                    read_file(pem_path).data()),
                                                uint32_t(read_file(pem_path).size()), true));
    EXPECT_TRUE(loaded);
}

TEST(RsaGenerate, TwoPrimes512WithSmallExponent)
{
    check_generated({512, 3, 2, 2, {256, 256}});
}

TEST(RsaGenerate, TwoPrimes1024)
{
    check_generated({1024, 65537, 0, 2, {512, 512}});
}

TEST(RsaGenerate, OddSizeTwoPrimes)
{
    // 1025 bits: the first prime takes the extra bit.
    check_generated({1025, 65537, 2, 2, {513, 512}});
}

TEST(RsaGenerate, ThreePrimes2048ChosenBySize)
{
    check_generated({2048, 65537, 1, 3, {683, 683, 682}});
}

TEST(RsaGenerate, TwoPrimes2047ChosenBySize)
{
    check_generated({2047, 65537, 1, 2, {1024, 1023}});
}

TEST(RsaGenerate, FourPrimes4096ChosenBySize)
{
    check_generated({4096, 65537, 1, 4, {1024, 1024, 1024, 1024}});
}

TEST(RsaGenerate, ThreePrimes3000WithLargeExponent)
{
    check_generated({3000, 4294967291u, 3, 3, {1000, 1000, 1000}});  // the largest 32-bit prime
}

}  // namespace
