#include "tool/driver.h"

#include <gtest/gtest.h>

#include "tarn/secure.h"
#include "tests/support/vectors.h"
#include "tests/tool/tool_util.h"

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <dirent.h>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

using tool_test::outcome;
using tool_test::run;
using tool_test::temp_file;

std::string base64url_decode(const std::string& s)
{
    bool ok = false;
    tarn_test::bytes b = tarn_test::base64url_decode(s, &ok);
    if (!ok)
        throw std::invalid_argument("not base64url");
    return std::string(b.begin(), b.end());
}

struct token_parts {
    std::string header, claims, signature;
};

token_parts split_token(std::string token)
{
    if (!token.empty() && token.back() == '\n')
        token.pop_back();
    size_t a = token.find('.'), b = token.find('.', a + 1);
    EXPECT_NE(a, std::string::npos);
    EXPECT_NE(b, std::string::npos);
    EXPECT_EQ(token.find('.', b + 1), std::string::npos);
    return {base64url_decode(token.substr(0, a)), base64url_decode(token.substr(a + 1, b - a - 1)),
            base64url_decode(token.substr(b + 1))};
}

// The claims JSON of an HS256 token made with the given extra options.
std::string claims_of(std::vector<std::string> args)
{
    args.insert(args.begin(), {"--key-hmac", "k"});
    outcome r = run(args);
    EXPECT_EQ(r.code, 0) << r.err;
    return split_token(r.out).claims;
}

// A top-level integer member of the claims text.
long long int_member(const std::string& json, const std::string& name)
{
    size_t p = json.find("\"" + name + "\":");
    EXPECT_NE(p, std::string::npos) << name << " in " << json;
    return std::stoll(json.substr(p + name.size() + 3));
}

// The claims text without its "exp" and "iat" members.
std::string without_times(std::string json)
{
    for (const char* name : {"\"exp\":", "\"iat\":"}) {
        size_t p = json.find(name);
        if (p == std::string::npos)
            continue;
        size_t end = json.find_first_not_of("0123456789", p + 6);
        if (json[end] == ',')
            end++;
        else if (json[p - 1] == ',')
            p--;
        json.erase(p, end - p);
    }
    return json;
}

const char* const usage_text =
    "Usage: tarn-jwt [options]\n"
    "\n"
    "Generates a signed JWT.\n"
    "\n"
    "Key selection (exactly one required):\n"
    "  --credentials <path>      Path to a credentials file, described below\n"
    "  --key-hmac <secret>       HMAC secret used to sign with HS256/384/512\n"
    "  --key-file <path>         Path to a private key file (RSA, EC, Ed25519, or Ed448)\n"
    "                            Legacy, PKCS#8, DER, and PEM formats are auto-detected\n"
    "\n"
    "Signing options:\n"
    "  --hash <sha256|sha384|sha512>   Hash algorithm (required for HMAC and RSA keys)\n"
    "  --rsa-mode <pkcs1|pss>          RSA padding mode (required for RSA keys)\n"
    "\n"
    "Claims:\n"
    "  --iss <issuer>            Issuer claim\n"
    "  --aud <audience>          Audience claim\n"
    "  --sub <subject>           Subject claim\n"
    "  --exp <seconds>           Seconds from now until expiry (default 120)\n"
    "  --nbf                     Include a not-before claim set to the current time\n"
    "  --jti                     Include a generated JWT ID claim\n"
    "  --claim <name>=<value>    Custom claim, may be given multiple times\n"
    "                            The value is used exactly as given\n"
    "  --query <name>=<value>    Parameter for the \"query\" claim, may be given multiple times\n"
    "                            Names and values are percent encoded, and joined with &\n"
    "                            A name given twice keeps its last value\n"
    "                            Replaces any --claim query=...\n"
    "\n"
    "Output:\n"
    "  --out <path>              Write the JWT to a file instead of stdout\n"
    "  --help                    Show this help\n"
    "\n"
    "Credentials file:\n"
    "  A JSON object with three strings:\n"
    "    {\n"
    "      \"domain\": \"example.com\",\n"
    "      \"user\": \"Agent\",\n"
    "      \"key\": \"-----BEGIN PRIVATE KEY-----\\r\\n...\\r\\n-----END PRIVATE KEY-----\\r\\n\"\n"
    "    }\n"
    "  domain is the site's domain, and becomes the audience claim, unless --aud is given.\n"
    "  user is the API user's name, and becomes the subject claim, unless --sub is given.\n"
    "  key is that user's private key, as PEM, with its line breaks escaped as JSON requires.\n"
    "\n"
    "Example:\n"
    "  tarn-jwt --credentials credentials.json --claim action=header_new --query \"name=Main Header\"\n"
    "\n";

}  // namespace

TEST(Driver, UsageAndHelp)
{
    outcome none = run({});
    EXPECT_EQ(none.code, 1);
    EXPECT_EQ(none.out, usage_text);
    EXPECT_EQ(none.err, "");

    for (const char* flag : {"--help", "-h"}) {
        outcome help = run({flag});
        EXPECT_EQ(help.code, 0);
        EXPECT_EQ(help.out, usage_text);
        EXPECT_EQ(help.err, "");
    }

    // Usage first, then the error; scan errors after --help still count.
    outcome bogus = run({"--help", "--bogus"});
    EXPECT_EQ(bogus.code, 1);
    EXPECT_EQ(bogus.out, usage_text);
    EXPECT_EQ(bogus.err, "Error: Unrecognized argument: '--bogus'\n");

    outcome missing = run({"--help", "--exp"});
    EXPECT_EQ(missing.code, 1);
    EXPECT_EQ(missing.out, "");
    EXPECT_EQ(missing.err, "Error: --exp requires a value\n");

    // --help after a complete scan reads no key and no file.
    outcome quiet = run({"--credentials", "/nonexistent/creds.json", "--help"});
    EXPECT_EQ(quiet.code, 0);
    EXPECT_EQ(quiet.out, usage_text);
}

TEST(Driver, OptionErrors)
{
    struct row {
        std::vector<std::string> args;
        std::string message;
    } rows[] = {
        {{"--credentials"}, "--credentials requires a value"},
        {{"--key-hmac"}, "--key-hmac requires a value"},
        {{"--key-file"}, "--key-file requires a value"},
        {{"--hash"}, "--hash requires a value"},
        {{"--rsa-mode"}, "--rsa-mode requires a value"},
        {{"--iss"}, "--iss requires a value"},
        {{"--aud"}, "--aud requires a value"},
        {{"--sub"}, "--sub requires a value"},
        {{"--exp"}, "--exp requires a value"},
        {{"--claim"}, "--claim requires a value"},
        {{"--query"}, "--query requires a value"},
        {{"--out"}, "--out requires a value"},
        {{"--key-file", "k", "--key-hmac", "s"},
         "Cannot specify --key-hmac with --credentials, --key-file, or --rsa-mode"},
        {{"--key-hmac", "s", "--key-file", "k"},
         "Cannot specify --key-file with --credentials or --key-hmac"},
        {{"--credentials", "c", "--key-hmac", "s"},
         "Cannot specify --key-hmac with --credentials, --key-file, or --rsa-mode"},
        {{"--key-hmac", "s", "--credentials", "c"},
         "Cannot specify --credentials with --key-hmac or --key-file"},
        {{"--key-file", "k", "--credentials", "c"},
         "Cannot specify --credentials with --key-hmac or --key-file"},
        {{"--credentials", "c", "--key-file", "k"},
         "Cannot specify --key-file with --credentials or --key-hmac"},
        {{"--rsa-mode", "pss", "--key-hmac", "s"},
         "Cannot specify --key-hmac with --credentials, --key-file, or --rsa-mode"},
        {{"--key-hmac", "s", "--rsa-mode", "pss"}, "Cannot specify --rsa-mode with --key-hmac"},
        {{"--rsa-mode", "oaep"}, "--rsa-mode must be 'pkcs1' or 'pss'"},
        {{"--hash", "sha1"}, "Unknown hash algorithm: 'sha1'"},
        {{"--hash", "SHA256"}, "Unknown hash algorithm: 'SHA256'"},
        {{"--claim", "novalue"}, "--claim value must be in the form name=value"},
        {{"--query", "novalue"}, "--query value must be in the form name=value"},
        {{"--sub", "x"}, "A key is required: use --credentials, --key-file, or --key-hmac"},
        {{"--rsa-mode", "pss"}, "Cannot specify --rsa-mode without --key-file or --credentials"},
        {{"--iss", "--aud"}, "A key is required: use --credentials, --key-file, or --key-hmac"},
        {{"--key-hmac", "s", "-x"}, "Unrecognized argument: '-x'"},
        // An empty secret would sign tokens anyone can forge.
        {{"--key-hmac", ""}, "--key-hmac secret must not be empty"},
        {{"--hash", "sha256", "--key-hmac", "", "--sub", "s"}, "--key-hmac secret must not be empty"},
        {{"--key-hmac", "s", "--key-hmac", ""}, "--key-hmac secret must not be empty"},
    };
    for (const row& r : rows) {
        outcome o = run(r.args);
        EXPECT_EQ(o.code, 1) << r.message;
        EXPECT_EQ(o.err, "Error: " + r.message + "\n");
    }
}

TEST(Driver, HmacTokenShape)
{
    outcome o = run({"--key-hmac", "secret", "--hash", "sha256", "--sub", "alice"});
    ASSERT_EQ(o.code, 0) << o.err;
    ASSERT_EQ(o.out.back(), '\n');
    token_parts t = split_token(o.out);
    EXPECT_EQ(t.header, "{\"alg\":\"HS256\",\"typ\":\"JWT\"}");
    EXPECT_EQ(t.signature.size(), 32u);
    long long iat = int_member(t.claims, "iat");
    EXPECT_EQ(t.claims, "{\"exp\":" + std::to_string(iat + 120) + ",\"iat\":" + std::to_string(iat) +
                            ",\"sub\":\"alice\"}");

    // The default hash is SHA-512; the header names each choice.
    struct row {
        std::vector<std::string> hash;
        const char* alg;
        size_t size;
    } rows[] = {{{}, "HS512", 64}, {{"--hash", "sha384"}, "HS384", 48}, {{"--hash", "sha512"}, "HS512", 64}};
    for (const row& r : rows) {
        std::vector<std::string> args = {"--key-hmac", "k"};
        args.insert(args.end(), r.hash.begin(), r.hash.end());
        outcome h = run(args);
        ASSERT_EQ(h.code, 0) << h.err;
        token_parts p = split_token(h.out);
        EXPECT_EQ(p.header, std::string("{\"alg\":\"") + r.alg + "\",\"typ\":\"JWT\"}");
        EXPECT_EQ(p.signature.size(), r.size);
    }
}

TEST(Driver, Expiry)
{
    struct row {
        const char* value;
        long long delta;
    } rows[] = {
        {"abc", 0}, {"-5", 0}, {"10s", 10}, {"99999999999", 4294967295LL},
        {"4294967295", 4294967295LL}, {" +7", 7}, {"0", 0},
    };
    for (const row& r : rows) {
        std::string claims = claims_of({"--exp", r.value});
        EXPECT_EQ(int_member(claims, "exp") - int_member(claims, "iat"), r.delta) << r.value;
    }
}

TEST(Driver, Claims)
{
    struct row {
        std::vector<std::string> args;
        std::string expected;  // the claims with "exp" and "iat" taken out
    } rows[] = {
        {{}, "{}"},  // only the two claims the driver always sets
        {{"--claim", "a=b=c"}, "{\"a\":\"b=c\"}"},
        {{"--claim", "=x"}, "{\"\":\"x\"}"},
        {{"--claim", "n=1"}, "{\"n\":\"1\"}"},
        {{"--claim", "e="}, "{\"e\":\"\"}"},
        {{"--claim", "a=1", "--claim", "a=2"}, "{\"a\":\"2\"}"},
        {{"--claim", "z=\"q\\\n"}, "{\"z\":\"\\\"q\\\\\\n\"}"},
        {{"--query", "b=2", "--query", "a=1", "--query", "b=3"}, "{\"query\":\"a=1&b=3\"}"},
        {{"--query", "name=Main Header"}, "{\"query\":\"name=Main%20Header\"}"},
        {{"--query", "e="}, "{\"query\":\"e\"}"},
        {{"--claim", "query=x", "--query", "y=1"}, "{\"query\":\"y=1\"}"},
        {{"--query", "y=1", "--claim", "query=x"}, "{\"query\":\"y=1\"}"},
    };
    for (const row& r : rows) {
        std::string claims = claims_of(r.args);
        EXPECT_EQ(without_times(claims), r.expected) << claims;
    }

    // Registered claims win over custom ones, and are written once.
    std::string claims = claims_of({"--claim", "iss=custom", "--iss", "issuer", "--claim", "sub=c",
                                    "--sub", "s", "--claim", "exp=1"});
    EXPECT_EQ(claims.find("custom"), std::string::npos);
    EXPECT_NE(claims.find("\"iss\":\"issuer\""), std::string::npos);
    EXPECT_NE(claims.find("\"sub\":\"s\""), std::string::npos);
    EXPECT_EQ(claims.find("\"exp\":\""), std::string::npos);

    // --nbf is now; --iss takes the next argument whatever it is.
    claims = claims_of({"--nbf", "--iss", "--aud"});
    EXPECT_EQ(int_member(claims, "nbf"), int_member(claims, "iat"));
    EXPECT_NE(claims.find("\"iss\":\"--aud\""), std::string::npos);
    EXPECT_EQ(claims.find("\"aud\""), std::string::npos);
}

// Claims written in pieces straight into the token: values of every length
// mod 3 and long ones with escapes around the writer's buffer edges decode
// to the text they were made from.
TEST(Driver, LongClaimsDecodeWhole)
{
    for (size_t n : {0u, 1u, 2u, 3u, 4u, 4090u, 4091u, 4092u, 4093u, 4094u, 4095u, 4096u, 12289u, 300000u}) {
        std::string value(n, 'x');
        std::string escaped = value;
        if (n > 2) {
            value[n - 2] = '\\';
            escaped = value.substr(0, n - 2) + "\\\\" + value.substr(n - 1);
        }
        std::string claims = claims_of({"--claim", "v=" + value, "--claim", "w=" + value});
        ASSERT_EQ(without_times(claims), "{\"v\":\"" + escaped + "\",\"w\":\"" + escaped + "\"}") << n;
    }
}

TEST(Driver, Credentials)
{
    struct row {
        std::string content;
        std::vector<std::string> extra;
        std::string message;  // after "Error: "
    } rows[] = {
        {"[1,2]", {}, "Credentials file '%' must contain a JSON object"},
        {"", {}, "Credentials file '%' must contain a JSON object"},
        {"  \n", {}, "Credentials file '%' must contain a JSON object"},
        {"42", {}, "Credentials file '%' must contain a JSON object"},
        {"{\"key\":1,\"domain\":\"d\",\"user\":\"u\"}", {}, "Credentials file '%' needs a string named \"key\""},
        {"{\"domain\":\"d\",\"user\":\"u\"}", {}, "Credentials file '%' needs a string named \"key\""},
        {"{\"key\":\"k\",\"user\":\"u\"}", {}, "Credentials file '%' needs a string named \"domain\""},
        {"{\"key\":\"k\",\"domain\":\"d\"}", {}, "Credentials file '%' needs a string named \"user\""},
        {"{\"key\":\"k\",\"Domain\":\"d\",\"user\":\"u\"}", {}, "Credentials file '%' needs a string named \"domain\""},
        {"{\"key\":\"k\",", {}, "Invalid JSON in credentials file: "},
        // With --aud and --sub the file needs only "key"; the key itself then fails to load.
        {"{\"key\":\"\"}", {"--aud", "a", "--sub", "s"}, "tarn::crypto::key_private::from_memory() could not load key: Invalid argument"},
    };
    for (const row& r : rows) {
        std::string path = temp_file(r.content);
        std::vector<std::string> args = {"--credentials", path};
        args.insert(args.end(), r.extra.begin(), r.extra.end());
        outcome o = run(args);
        std::string expected = r.message;
        if (size_t p = expected.find('%'); p != std::string::npos)
            expected.replace(p, 1, path);
        EXPECT_EQ(o.code, 1) << r.content;
        EXPECT_EQ(o.err.substr(0, 7 + expected.size()), "Error: " + expected) << r.content;
        EXPECT_EQ(o.out, "");
        std::remove(path.c_str());
    }

    outcome missing = run({"--credentials", "/nonexistent/creds.json"});
    EXPECT_EQ(missing.err, "Error: Could not open: '/nonexistent/creds.json'\n");

    // A folder is refused at open, not reported as a read error.
    for (const char* folder : {"/tmp", "/tmp/", "."}) {
        outcome o = run({"--credentials", folder});
        EXPECT_EQ(o.code, 1);
        EXPECT_EQ(o.err, std::string("Error: Could not open: '") + folder + "'\n");
    }
}

TEST(Driver, KeyFileErrors)
{
    std::string empty = temp_file("");
    outcome o = run({"--key-file", empty});
    EXPECT_EQ(o.code, 1);
    EXPECT_EQ(o.err, "Error: tarn::crypto::key_private() key type was not recognized\n");
    std::remove(empty.c_str());

    outcome absent = run({"--key-file", "/nonexistent/key.pem"});
    EXPECT_EQ(absent.code, 1);
    EXPECT_EQ(absent.err,
              "Error: tarn::crypto::key_private::from_file() could not open specified file: "
              "No such file or directory\n");
    EXPECT_EQ(absent.out, "");

    // An EC key on rsaEncryption (an OID that names no curve), and a
    // OneAsymmetricKey of RFC 8032 TEST 1's seed with TEST 2's public key,
    // read as any file of an unknown form does.
    std::string non_curve = temp_file(
        "-----BEGIN EC PRIVATE KEY-----\n"
        "MDICAQEEIBERERERERERERERERERERERERERERERERERERERERERoAsGCSqGSIb3DQEBAQ==\n"
        "-----END EC PRIVATE KEY-----\n");
    const tarn_test::bytes der = tarn_test::unhex(
        "3051020101300506032b657004220420"
        "9d61b19deffd5a60ba844af492ec2cc44449c5697b326919703bac031cae7f60"
        "812100"
        "3d4017c3e843895a92b70aa74d1b7ebc9c982ccf2ec4968cc0cd55f12af4660c");
    std::string mixed = temp_file(std::string(der.begin(), der.end()));
    std::string text = temp_file("not a key\n");
    for (const std::string& path : {non_curve, mixed, text}) {
        outcome unknown = run({"--key-file", path});
        EXPECT_EQ(unknown.code, 1);
        EXPECT_EQ(unknown.out, "");
        EXPECT_EQ(unknown.err,
                  "Error: tarn::crypto::key_private::from_file() could not open specified file: "
                  "Invalid argument\n");
    }
    std::remove(non_curve.c_str());
    std::remove(mixed.c_str());
    std::remove(text.c_str());
}

// RS and PS tokens from a key file made by openssl, checked by openssl.
TEST(Driver, RsaTokens)
{
    ASSERT_TRUE(tarn_test::have_command("openssl")) << "openssl (test oracle) is needed";
    std::string key = temp_file("");
    std::string pub = key + ".pub";
    tarn_test::run_oracle("openssl genrsa -out " + key + " 2048 2>/dev/null && openssl pkey -in " + key +
                          " -pubout -out " + pub);
    const struct {
        const char* mode;
        const char* hash;
        const char* alg;
        const char* verify_options;
    } rows[] = {
        {"pkcs1", "sha256", "RS256", ""},
        {"pkcs1", "sha512", "RS512", ""},
        {"pss", "sha384", "PS384", "-sigopt rsa_padding_mode:pss -sigopt rsa_pss_saltlen:digest"},
    };
    for (const auto& r : rows) {
        outcome o = run({"--key-file", key, "--rsa-mode", r.mode, "--hash", r.hash});
        ASSERT_EQ(o.code, 0) << o.err;
        token_parts t = split_token(o.out);
        EXPECT_EQ(t.header, std::string("{\"alg\":\"") + r.alg + "\",\"typ\":\"JWT\"}");
        EXPECT_EQ(t.signature.size(), 256u);
        std::string token = o.out.substr(0, o.out.size() - 1);
        std::string input = temp_file(token.substr(0, token.rfind('.')));
        std::string sig = temp_file(t.signature);
        std::string cmd = std::string("openssl dgst -") + r.hash + " -verify " + pub + " " +
                          r.verify_options + " -signature " + sig + " " + input + " >/dev/null";
        EXPECT_EQ(tarn_test::run_command_status(cmd).status, 0) << r.alg;
        std::remove(input.c_str());
        std::remove(sig.c_str());
    }
    outcome missing_mode = run({"--key-file", key});
    EXPECT_EQ(missing_mode.err, "Error: --rsa-mode is required when using RSA keys\n");
    std::remove(key.c_str());
    std::remove(pub.c_str());
}

// The RSA keys of the model in tests/gen/rsa_keys.py: name -> form -> DER.
std::map<std::string, std::map<std::string, std::string>> model_rsa_keys()
{
    std::map<std::string, std::map<std::string, std::string>> keys;
    std::istringstream lines(
        tarn_test::run_oracle("/usr/bin/python3 " TARN_SOURCE_DIR "/tests/gen/rsa_keys.py bad"));
    std::string name, form, hex;
    while (lines >> name >> form >> hex) {
        std::string der;
        for (size_t i = 0; i + 1 < hex.size(); i += 2)
            der.push_back(char(std::stoi(hex.substr(i, 2), nullptr, 16)));
        keys[name][form] = der;
    }
    return keys;
}

// Keys whose own public key would reject their signatures: exit 1 and no
// token, whether the load or the signature refuses them; the good key of
// the same model signs tokens openssl verifies.
TEST(Driver, BadRsaKeysGiveNoToken)
{
    ASSERT_TRUE(tarn_test::have_command("openssl")) << "openssl (test oracle) is needed";
    auto keys = model_rsa_keys();
    ASSERT_EQ(keys.size(), 10u) << "the Python model did not run";
    const std::string load =
        "Error: tarn::crypto::key_private::from_file() could not open specified file: "
        "Invalid argument\n";
    const std::string sign = "Error: tarn::crypto::key_private::sign() failed\n";
    const struct {
        const char* name;
        const std::string& err;
    } rows[] = {
        {"n_is_p_squared", load},        {"repeated_prime_of_three", load},
        {"e_is_1", load},                {"e_is_2", load},
        {"crt_exponents_swapped", sign}, {"primes_swapped", load},
        {"qinv_corrupted", load},        {"dp_corrupted", sign},
        {"third_coefficient_corrupted", load},
    };
    for (const auto& r : rows) {
        ASSERT_EQ(keys.count(r.name), 1u) << r.name;
        for (const char* form : {"pkcs1", "pkcs8"}) {
            std::string key = temp_file(keys[r.name][form]);
            for (const char* mode : {"pkcs1", "pss"}) {
                outcome o = run({"--key-file", key, "--rsa-mode", mode, "--hash", "sha256"});
                EXPECT_EQ(o.code, 1) << r.name << " " << form << " " << mode;
                EXPECT_EQ(o.out, "") << r.name << " " << form << " " << mode;
                EXPECT_EQ(o.err, r.err) << r.name << " " << form << " " << mode;
            }
            std::remove(key.c_str());
        }
    }

    std::string key = temp_file(keys["good"]["pkcs1"]);
    std::string pub = temp_file(keys["good"]["spki"]);
    outcome o = run({"--key-file", key, "--rsa-mode", "pkcs1", "--hash", "sha256"});
    ASSERT_EQ(o.code, 0) << o.err;
    std::string token = o.out.substr(0, o.out.size() - 1);
    std::string input = temp_file(token.substr(0, token.rfind('.')));
    std::string sig = temp_file(split_token(o.out).signature);
    const std::string verify =
        "openssl dgst -sha256 -verify " + pub + " -keyform DER -signature " + sig + " " + input + " >/dev/null";
    EXPECT_EQ(tarn_test::run_command_status(verify).status, 0);
    for (const std::string& f : {key, pub, input, sig})
        std::remove(f.c_str());
}

// EdDSA tokens from Ed25519 and Ed448 keys; agreement keys (X25519, X448) are refused.
TEST(Driver, RawKeyFiles)
{
    ASSERT_TRUE(tarn_test::have_command("openssl")) << "openssl (test oracle) is needed";
    std::string ed = temp_file(""), x = temp_file(""), x448 = temp_file("");
    tarn_test::run_oracle("openssl genpkey -algorithm ed25519 -out " + ed + " && openssl genpkey "
                          "-algorithm x25519 -outform DER -out " + x + " && openssl genpkey "
                          "-algorithm x448 -out " + x448);
    outcome o = run({"--key-file", ed, "--hash", "sha256", "--rsa-mode", "pss"});
    ASSERT_EQ(o.code, 0) << o.err;
    token_parts t = split_token(o.out);
    EXPECT_EQ(t.header, "{\"alg\":\"EdDSA\",\"typ\":\"JWT\"}");
    EXPECT_EQ(t.signature.size(), 64u);
    // Ed448: the same header, 114-byte signatures.
    std::string ed448 = temp_file("");
    tarn_test::run_oracle("openssl genpkey -algorithm ed448 -outform DER -out " + ed448);
    outcome o448 = run({"--key-file", ed448, "--sub", "alice"});
    ASSERT_EQ(o448.code, 0) << o448.err;
    token_parts t448 = split_token(o448.out);
    EXPECT_EQ(t448.header, "{\"alg\":\"EdDSA\",\"typ\":\"JWT\"}");
    EXPECT_EQ(t448.signature.size(), 114u);
    std::remove(ed448.c_str());
    outcome refused = run({"--key-file", x});
    EXPECT_EQ(refused.code, 1);
    EXPECT_EQ(refused.out, "");
    EXPECT_EQ(refused.err, "Error: Unsupported key type: 'X25519'\n");
    outcome refused448 = run({"--key-file", x448});
    EXPECT_EQ(refused448.code, 1);
    EXPECT_EQ(refused448.err, "Error: Unsupported key type: 'X448'\n");
    std::remove(ed.c_str());
    std::remove(x.c_str());
    std::remove(x448.c_str());
}

// DSA and Diffie-Hellman keys load and are named in the refusal.
TEST(Driver, DsaAndDhKeyFilesRefusedByName)
{
    ASSERT_TRUE(tarn_test::have_command("openssl")) << "openssl (test oracle) is needed";
    std::string dsa = temp_file(""), dh = temp_file("");
    tarn_test::run_oracle("openssl genpkey -genparam -algorithm DSA -pkeyopt dsa_paramgen_bits:2048 "
                          "-pkeyopt dsa_paramgen_q_bits:256 2>/dev/null | openssl genpkey -paramfile "
                          "/dev/stdin -out " + dsa + " && openssl genpkey -algorithm DH -pkeyopt "
                          "group:ffdhe2048 -outform DER -out " + dh);
    outcome d = run({"--key-file", dsa});
    EXPECT_EQ(d.code, 1);
    EXPECT_EQ(d.out, "");
    EXPECT_EQ(d.err, "Error: Unsupported key type: 'DSA'\n");
    outcome h = run({"--key-file", dh});
    EXPECT_EQ(h.code, 1);
    EXPECT_EQ(h.err, "Error: Unsupported key type: 'Diffie-Hellman'\n");
    std::remove(dsa.c_str());
    std::remove(dh.c_str());
}

TEST(Driver, OutputFile)
{
    std::string path = temp_file("old content that is longer than a token? no");
    outcome o = run({"--key-hmac", "k", "--out", path});
    ASSERT_EQ(o.code, 0) << o.err;
    EXPECT_EQ(o.out, "");
    std::ifstream in(path, std::ios::binary);
    std::string token((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(token.find('\n'), std::string::npos);
    EXPECT_EQ(split_token(token).header, "{\"alg\":\"HS512\",\"typ\":\"JWT\"}");
    std::remove(path.c_str());

    // An empty --out value means standard output.
    outcome empty = run({"--key-hmac", "k", "--out", ""});
    EXPECT_EQ(empty.code, 0);
    EXPECT_EQ(empty.out.back(), '\n');

    outcome bad = run({"--key-hmac", "k", "--out", "/nonexistent/dir/token"});
    EXPECT_EQ(bad.code, 1);
    EXPECT_EQ(bad.err, "Error: Could not open: '/nonexistent/dir/token'\n");
}

TEST(Driver, FailedWritesAreReported)
{
    // A full device: the token cannot be written, and no partial file stays.
    if (access("/dev/full", W_OK) == 0) {
        outcome o = run({"--key-hmac", "k", "--out", "/dev/full"});
        EXPECT_EQ(o.code, 1);
        EXPECT_EQ(o.err, "Error: Could not write: '/dev/full'\n");
    }
    std::vector<const char*> argv = {"tarn-jwt", "--key-hmac", "k"};
    std::ostringstream out, err;
    out.setstate(std::ios::badbit);
    EXPECT_EQ(tool_main(3, argv.data(), out, err), 1);
    EXPECT_EQ(err.str(), "Error: Could not write to standard output\n");
}

namespace {

// Byte strings that are not UTF-8, one per way of going wrong.
const char* const not_utf8[] = {
    "\xC0\xAF", "\xE0\x80\xAF", "\xF0\x80\x80\xAF",  // overlong "/"
    "\xED\xA0\x80", "\xED\xBF\xBF",                  // UTF-16 surrogates encoded in UTF-8
    "\xC3", "\xE2\x82", "\xF0\x9F\x98",              // truncated sequences
    "\xFF", "\xFE", "\x80", "\xF4\x90\x80\x80",      // never UTF-8, a lone continuation, above U+10FFFF
};

// Every option that puts text into the claims, with where the text goes.
struct claim_option {
    const char* name;
    std::string before, after;
};
const claim_option claim_options[] = {
    {"--iss", "", ""},      {"--aud", "", ""},     {"--sub", "admin", ""}, {"--claim", "", "=x"},
    {"--claim", "role=", ""}, {"--query", "", "=1"}, {"--query", "q=", ""},
};

}  // namespace

TEST(Driver, ClaimTextsMustBeUtf8)
{
    for (const claim_option& o : claim_options)
        for (const char* bad : not_utf8) {
            outcome r = run({"--key-hmac", "k", o.name, o.before + bad + o.after});
            EXPECT_EQ(r.code, 1) << o.name;
            EXPECT_EQ(r.out, "") << "nothing is signed";
            EXPECT_EQ(r.err, std::string("Error: ") + o.name + " value is not valid UTF-8\n");
        }

    // Well-formed text at the edges of the ranges passes unchanged.
    for (const char* good : {"\x7F", "\xC3\xA9", "\xED\x9F\xBF", "\xEE\x80\x80", "\xEF\xBF\xBF", "\xF4\x8F\xBF\xBF"})
        for (const claim_option& o : claim_options) {
            outcome r = run({"--key-hmac", "k", o.name, o.before + good + o.after});
            EXPECT_EQ(r.code, 0) << o.name << ' ' << r.err;
        }
    EXPECT_EQ(without_times(claims_of({"--sub", "\xC3\xA9\xF4\x8F\xBF\xBF"})), "{\"sub\":\"\xC3\xA9\xF4\x8F\xBF\xBF\"}");
}

TEST(Driver, CredentialsClaimsMustBeUtf8)
{
    for (const char* member : {"domain", "user"})
        for (const char* bad : not_utf8) {
            std::string domain = member == std::string("domain") ? bad : "d";
            std::string user = member == std::string("user") ? bad : "u";
            std::string path = temp_file("{\"key\":\"k\",\"domain\":\"" + domain + "\",\"user\":\"" + user + "\"}");
            outcome r = run({"--credentials", path});
            EXPECT_EQ(r.code, 1);
            EXPECT_EQ(r.err, "Error: Credentials file '" + path + "' string \"" + member + "\" is not valid UTF-8\n");
            // A member the options replace is not used, so not checked: the
            // run goes on to the key.
            outcome replaced = run({"--credentials", path, "--aud", "a", "--sub", "s"});
            EXPECT_EQ(replaced.err, "Error: tarn::crypto::key_private::from_memory() could not load key: Invalid argument\n");
            std::remove(path.c_str());
        }
    // Escapes that decode to UTF-8 are fine.
    std::string path = temp_file("{\"key\":\"k\",\"domain\":\"\\u00e9\",\"user\":\"\xC3\xA9\"}");
    EXPECT_EQ(run({"--credentials", path}).err, "Error: tarn::crypto::key_private::from_memory() could not load key: Invalid argument\n");
    std::remove(path.c_str());
}

TEST(Driver, UnrecognizedArgumentsHideWhatFollowsEquals)
{
    struct row {
        std::vector<std::string> args;
        std::string shown;
        bool hidden;  // "S3cret" must appear in neither stream
    } rows[] = {
        {{"--key-hmac=S3cret"}, "--key-hmac=\xE2\x80\xA6", true},
        {{"--key-hmac", "k", "--sub=S3cret=x"}, "--sub=\xE2\x80\xA6", true},
        {{"=S3cret"}, "=\xE2\x80\xA6", true},
        {{"--bogus"}, "--bogus", false},
        // --sub takes --key-hmac as its value; the secret is then an argument
        // without "=", shown as it is.
        {{"--sub", "--key-hmac", "S3cret"}, "S3cret", false},
    };
    for (const row& r : rows) {
        outcome o = run(r.args);
        EXPECT_EQ(o.code, 1);
        EXPECT_EQ(o.out, usage_text);
        EXPECT_EQ(o.err, "Error: Unrecognized argument: '" + r.shown + "'\n");
        if (r.hidden) {
            EXPECT_EQ((o.out + o.err).find("S3cret"), std::string::npos) << o.err;
        }
    }
}

namespace {

// A stream buffer that can write nothing, like a full or closed output.
struct failing_buffer : std::streambuf {
    int_type overflow(int_type) override { return traits_type::eof(); }
};

}  // namespace

TEST(Driver, UsageReportsAnUnwritableOutput)
{
    // The usage text of --help, -h and of no arguments at all.
    const std::vector<std::vector<const char*>> cases = {
        {"tarn-jwt", "--help"}, {"tarn-jwt", "-h"}, {"tarn-jwt"}};
    for (const auto& argv : cases) {
        failing_buffer buffer;
        std::ostream out(&buffer);
        std::ostringstream err;
        EXPECT_EQ(tool_main(static_cast<int>(argv.size()), argv.data(), out, err), 1) << argv.back();
        EXPECT_EQ(err.str(), "Error: Could not write to standard output\n") << argv.back();
    }
}

namespace {

std::vector<size_t> released_sizes;

void record_release(const void* p, size_t n) noexcept
{
    // Called after the wipe: the whole block must read zero.
    const unsigned char* b = static_cast<const unsigned char*>(p);
    for (size_t i = 0; i < n; i++)
        if (b[i] != 0)
            return;
    released_sizes.push_back(n);
}

size_t largest_wiped_release(const std::vector<std::string>& args)
{
    released_sizes.clear();
    tarn::tarn_private::secure_release_observer = record_release;
    outcome o = run(args);
    tarn::tarn_private::secure_release_observer = nullptr;
    size_t largest = 0;
    for (size_t n : released_sizes)
        largest = std::max(largest, n);
    return largest;
}

}  // namespace

TEST(Driver, KeyMaterialLivesInSecureStorage)
{
    // Secrets too long for the in-object buffer reach the heap, and go back
    // to it wiped, through the secure allocator.
    const std::string secret(100, 's');
    EXPECT_GT(largest_wiped_release({"--key-hmac", secret}), secret.size());

    const std::string key(3000, 'K');
    const std::string text = "{\"domain\":\"d\",\"user\":\"u\",\"key\":\"" + key + "\"}";
    std::string path = temp_file(text);
    EXPECT_GT(largest_wiped_release({"--credentials", path}), text.size()) << "the file's text";
    std::remove(path.c_str());
}

// The --out file in a fresh folder per test.
class OutFile : public ::testing::Test {
protected:
    void SetUp() override
    {
        folder_ = std::make_unique<tarn_test::temp_dir>("tarn_out");
        dir_ = folder_->path() + "/";
        path_ = dir_ + "token.jwt";
    }
    void TearDown() override { folder_.reset(); }
    std::vector<std::string> names() const
    {
        std::vector<std::string> found;
        if (DIR* d = opendir(dir_.c_str())) {
            while (dirent* e = readdir(d))
                if (std::string(e->d_name) != "." && std::string(e->d_name) != "..")
                    found.push_back(e->d_name);
            closedir(d);
        }
        std::sort(found.begin(), found.end());
        return found;
    }
    static std::string content(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }
    static unsigned mode(const std::string& path)
    {
        struct stat st;
        EXPECT_EQ(lstat(path.c_str(), &st), 0) << path;
        return st.st_mode & 07777;
    }
    void write_old(const char* text, mode_t m)
    {
        std::ofstream(path_) << text;
        ASSERT_EQ(chmod(path_.c_str(), m), 0);
    }

    std::unique_ptr<tarn_test::temp_dir> folder_;
    std::string dir_, path_;
};

TEST_F(OutFile, IsPrivateAndReplacedWhole)
{
    const mode_t old_mask = umask(022);
    outcome fresh = run({"--key-hmac", "k", "--out", path_});
    EXPECT_EQ(fresh.code, 0) << fresh.err;
    EXPECT_EQ(mode(path_), 0600u) << "mode 0600 even under umask 022";

    write_old("old", 0644);
    outcome over = run({"--key-hmac", "k", "--out", path_});
    umask(old_mask);
    EXPECT_EQ(over.code, 0) << over.err;
    EXPECT_EQ(mode(path_), 0600u) << "a replaced file is private too";
    EXPECT_EQ(split_token(content(path_)).header, "{\"alg\":\"HS512\",\"typ\":\"JWT\"}");
    EXPECT_EQ(names(), std::vector<std::string>{"token.jwt"}) << "no temporary file stays";
}

TEST_F(OutFile, FailedWriteKeepsTheOldFile)
{
    write_old("old token", 0640);
    // A file size limit of 0 with SIGXFSZ ignored: every write fails (EFBIG).
    struct rlimit saved;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    struct rlimit none = {0, saved.rlim_max};
    auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &none), 0);
    outcome o = run({"--key-hmac", "k", "--out", path_});
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, old_handler);

    EXPECT_EQ(o.code, 1);
    EXPECT_EQ(o.err, "Error: Could not write: '" + path_ + "'\n");
    EXPECT_EQ(content(path_), "old token");
    EXPECT_EQ(mode(path_), 0640u);
    EXPECT_EQ(names(), std::vector<std::string>{"token.jwt"}) << "the temporary file is removed";

    // Without the limit the same run succeeds.
    EXPECT_EQ(run({"--key-hmac", "k", "--out", path_}).code, 0);
}

TEST_F(OutFile, LinksToFilesAreRefused)
{
    write_old("target", 0644);
    const std::string link = dir_ + "link", dangling = dir_ + "dangling";
    ASSERT_EQ(symlink("token.jwt", link.c_str()), 0);
    ASSERT_EQ(symlink("nowhere", dangling.c_str()), 0);
    for (const std::string& name : {link, dangling}) {
        outcome o = run({"--key-hmac", "k", "--out", name});
        EXPECT_EQ(o.code, 1);
        EXPECT_EQ(o.err, "Error: Could not open: '" + name + "'\n");
    }
    EXPECT_EQ(content(path_), "target");
    EXPECT_EQ(mode(link), 0777u) << "still a link";
    EXPECT_EQ(names(), (std::vector<std::string>{"dangling", "link", "token.jwt"}));

    // A link to a device is written through, as the device itself is.
    const std::string null_link = dir_ + "null";
    ASSERT_EQ(symlink("/dev/null", null_link.c_str()), 0);
    EXPECT_EQ(run({"--key-hmac", "k", "--out", null_link}).code, 0);
    EXPECT_EQ(run({"--key-hmac", "k", "--out", "/dev/null"}).code, 0);
}

TEST_F(OutFile, UnusableNamesAreRefused)
{
    ASSERT_EQ(mkdir((dir_ + "sub").c_str(), 0700), 0);
    for (const std::string& name : {dir_ + "sub", dir_ + "sub/", dir_ + "missing/t", dir_ + "t\xFF",
                                    dir_ + "token.jwt/x"}) {
        outcome o = run({"--key-hmac", "k", "--out", name});
        EXPECT_EQ(o.code, 1) << name;
        EXPECT_EQ(o.err, "Error: Could not open: '" + name + "'\n");
    }
    rmdir((dir_ + "sub").c_str());
    EXPECT_EQ(names(), std::vector<std::string>{});
}
