#include "tool/driver.h"

#include "tarn/concat.h"
#include "tarn/crypto/jwt.h"
#include "tarn/crypto/key.h"
#include "tarn/fstream.h"
#include "tarn/query_parameters.h"
#include "tool/token_file.h"

#include "crypto/runtime/unicode.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <exception>
#include <iostream>
#include <iterator>
#include <stdexcept>
#include <string_view>

namespace {

enum key_mode { KEY_NONE, KEY_HMAC, KEY_FILE, KEY_RSA_PKCS1, KEY_RSA_PSS };

[[noreturn]] void fail(const tarn::string& message)
{
    throw std::runtime_error(message);
}

// Splits "name=value" at its first '='; false without one.
bool split_pair(std::string_view text, tarn::string& name, tarn::string& value)
{
    size_t eq = text.find('=');
    if (eq == std::string_view::npos)
        return false;
    name.assign(text.data(), eq);
    value.assign(text.data() + eq + 1, text.size() - eq - 1);
    return true;
}

// text, refused unless it is UTF-8: otherwise the claims are not JSON text,
// and verifiers disagree about what was signed.
const char* claim_text(const char* option, const char* text)
{
    if (!utf_valid_utf8(text, std::strlen(text)))
        fail(tarn::concat(option, " value is not valid UTF-8"));
    return text;
}

// The credentials stream without a buffer of its own, so the file's text
// (which holds a private key) is read straight into secure storage.
class secret_ifstream : public tarn::basic_ifstream<char> {
public:
    explicit secret_ifstream(const tarn::string& path)
    {
        unbuffered_ = true;
        open(path);
    }
};

tarn::secure_string read_credentials_text(const tarn::string& path)
{
    secret_ifstream in(path);
    if (in.fail() || in.bad())
        fail(tarn::concat("Could not open: '", path, '\''));
    constexpr size_t chunk = 16384;
    tarn::secure_string text;
    size_t used = 0;
    do {
        text.resize(used + chunk);  // the secure allocator wipes what it leaves
        in.read(text.data() + used, chunk);
        used += static_cast<size_t>(in.gcount());
    } while (in);
    text.resize(used);
    return text;
}

// A credentials string that becomes a claim.
const tarn::string& credentials_claim(const tarn::json_value& credentials, const tarn::string& name,
                                      const tarn::string& path)
{
    const tarn::string& text = credentials_string(credentials, name, path);
    if (!utf_valid_utf8(text.data(), text.size()))
        fail(tarn::concat("Credentials file '", path, "' string \"", name, "\" is not valid UTF-8"));
    return text;
}

// An unrecognized argument as the error shows it: up to its first "=" only,
// since what follows may be a secret (--key-hmac=...).
tarn::string shown_argument(std::string_view arg)
{
    const size_t eq = arg.find('=');
    if (eq == std::string_view::npos)
        return tarn::string(arg.data(), arg.size());
    tarn::string shown(arg.data(), eq + 1);
    shown += "\xE2\x80\xA6";  // U+2026 HORIZONTAL ELLIPSIS
    return shown;
}

}  // namespace

const tarn::string& credentials_string(const tarn::json_value& credentials, const tarn::string& name,
                                       const tarn::string& path)
{
    const tarn::json_value* member = credentials.find(name);
    if (!member || !member->is_string())
        fail(tarn::concat("Credentials file '", path, "' needs a string named \"", name, '"'));
    return member->as_string();
}

void print_usage(std::ostream& out, const char* program)
{
    const char* pad = "                            ";  // 28 spaces
    out << "Usage: " << program << " [options]\n\n"
        << "Generates a signed JWT.\n\n"
        << "Key selection (exactly one required):\n"
        << "  --credentials <path>      Path to a credentials file, described below\n"
        << "  --key-hmac <secret>       HMAC secret used to sign with HS256/384/512\n"
        << "  --key-file <path>         Path to a private key file (RSA, EC, Ed25519, or Ed448)\n"
        << pad << "Legacy, PKCS#8, DER, and PEM formats are auto-detected\n\n"
        << "Signing options:\n"
        << "  --hash <sha256|sha384|sha512>   Hash algorithm (required for HMAC and RSA keys)\n"
        << "  --rsa-mode <pkcs1|pss>          RSA padding mode (required for RSA keys)\n\n"
        << "Claims:\n"
        << "  --iss <issuer>            Issuer claim\n"
        << "  --aud <audience>          Audience claim\n"
        << "  --sub <subject>           Subject claim\n"
        << "  --exp <seconds>           Seconds from now until expiry (default 120)\n"
        << "  --nbf                     Include a not-before claim set to the current time\n"
        << "  --jti                     Include a generated JWT ID claim\n"
        << "  --claim <name>=<value>    Custom claim, may be given multiple times\n"
        << pad << "The value is used exactly as given\n"
        << "  --query <name>=<value>    Parameter for the \"query\" claim, may be given multiple times\n"
        << pad << "Names and values are percent encoded, and joined with &\n"
        << pad << "A name given twice keeps its last value\n"
        << pad << "Replaces any --claim query=...\n\n"
        << "Output:\n"
        << "  --out <path>              Write the JWT to a file instead of stdout\n"
        << "  --help                    Show this help\n\n"
        << "Credentials file:\n"
        << "  A JSON object with three strings:\n"
        << "    {\n"
        << "      \"domain\": \"example.com\",\n"
        << "      \"user\": \"Agent\",\n"
        << "      \"key\": \"-----BEGIN PRIVATE KEY-----\\r\\n...\\r\\n-----END PRIVATE KEY-----\\r\\n\"\n"
        << "    }\n"
        << "  domain is the site's domain, and becomes the audience claim, unless --aud is given.\n"
        << "  user is the API user's name, and becomes the subject claim, unless --sub is given.\n"
        << "  key is that user's private key, as PEM, with its line breaks escaped as JSON requires.\n\n"
        << "Example:\n"
        << "  " << program
        << " --credentials credentials.json --claim action=header_new --query \"name=Main Header\"\n"
        << std::endl;
}

int run_tool(int argc, const char* const* argv, std::ostream& out)
{
    if (argc < 2) {
        print_usage(out, argv[0]);
        if (!out)
            fail("Could not write to standard output");
        return 1;
    }
    const int64_t now = static_cast<int64_t>(std::time(nullptr));

    tarn::secure_string key_material;  // the HMAC secret, a key file's path or the credentials' key
    tarn::string credentials_path, out_path, audience, subject;
    tarn::query_parameters query;
    uint32_t expiry = 120;
    int hash_choice = 2;
    int mode = KEY_NONE;
    bool jti = false, help = false;
    tarn::crypto::jwt token;

    for (int i = 1; i < argc; i++) {
        const std::string_view arg = argv[i];
        // Options with a value take the next argument, whatever it looks like.
        // The text stays in argv until it is copied where it belongs, so a
        // secret is never copied into a plain string.
        auto value = [&]() -> const char* {
            if (i + 1 >= argc)
                fail(tarn::concat(argv[i], " requires a value"));
            return argv[++i];
        };
        if (arg == "--credentials") {
            const char* v = value();
            if (mode == KEY_HMAC || !key_material.empty())
                fail("Cannot specify --credentials with --key-hmac or --key-file");
            credentials_path = v;
            mode = std::max(mode, int(KEY_FILE));
        } else if (arg == "--key-hmac") {
            key_material = value();
            if (mode >= KEY_FILE || !credentials_path.empty())
                fail("Cannot specify --key-hmac with --credentials, --key-file, or --rsa-mode");
            if (key_material.empty())
                fail("--key-hmac secret must not be empty");  // anyone could sign
            mode = KEY_HMAC;
        } else if (arg == "--key-file") {
            const char* v = value();
            if (mode == KEY_HMAC || !credentials_path.empty())
                fail("Cannot specify --key-file with --credentials or --key-hmac");
            key_material = v;
            mode = std::max(mode, int(KEY_FILE));
        } else if (arg == "--hash") {
            const tarn::string v = value();
            if (v == "sha256")
                hash_choice = 0;
            else if (v == "sha384")
                hash_choice = 1;
            else if (v == "sha512")
                hash_choice = 2;
            else
                fail(tarn::concat("Unknown hash algorithm: '", v, '\''));
        } else if (arg == "--rsa-mode") {
            const tarn::string v = value();
            if (mode == KEY_HMAC)
                fail("Cannot specify --rsa-mode with --key-hmac");
            if (v == "pkcs1")
                mode = KEY_RSA_PKCS1;
            else if (v == "pss")
                mode = KEY_RSA_PSS;
            else
                fail("--rsa-mode must be 'pkcs1' or 'pss'");
        } else if (arg == "--iss") {
            token.registered_claims["iss"] = tarn::json_value(claim_text("--iss", value()));
        } else if (arg == "--aud") {
            audience = claim_text("--aud", value());
        } else if (arg == "--sub") {
            subject = claim_text("--sub", value());
        } else if (arg == "--exp") {
            expiry = tarn::string(value()).to_uint(nullptr, 10);
        } else if (arg == "--nbf") {
            token.registered_claims["nbf"] = tarn::json_value(now);
        } else if (arg == "--jti") {
            jti = true;
        } else if (arg == "--claim") {
            const char* v = value();
            tarn::string name, claim;
            if (!split_pair(v, name, claim))
                fail("--claim value must be in the form name=value");
            claim_text("--claim", v);
            token.custom_claims[name] = tarn::json_value(std::move(claim));
        } else if (arg == "--query") {
            const char* v = value();
            tarn::string name, param;
            if (!split_pair(v, name, param))
                fail("--query value must be in the form name=value");
            claim_text("--query", v);
            query.set(name, param);
        } else if (arg == "--out") {
            out_path = value();
        } else if (arg == "--help" || arg == "-h") {
            help = true;
        } else {
            print_usage(out, argv[0]);
            fail(tarn::concat("Unrecognized argument: '", shown_argument(arg), '\''));
        }
    }

    if (help) {
        print_usage(out, argv[0]);
        if (!out)
            fail("Could not write to standard output");
        return 0;
    }

    if (!credentials_path.empty()) {
        tarn::json_value credentials = tarn::json_value::parse_secret(read_credentials_text(credentials_path));
        if (!credentials.is_object())
            fail(tarn::concat("Credentials file '", credentials_path, "' must contain a JSON object"));
        const tarn::string& key = credentials_string(credentials, "key", credentials_path);
        key_material.assign(key.data(), key.size());
        if (audience.empty())
            audience = credentials_claim(credentials, "domain", credentials_path);
        if (subject.empty())
            subject = credentials_claim(credentials, "user", credentials_path);
    }

    if (!audience.empty())
        token.registered_claims["aud"] = tarn::json_value(audience);
    if (!subject.empty())
        token.registered_claims["sub"] = tarn::json_value(subject);
    if (!query.empty())
        token.custom_claims["query"] = tarn::json_value(query.to_query_string());
    token.registered_claims["iat"] = tarn::json_value(now);
    token.registered_claims["exp"] = tarn::json_value(now + static_cast<int64_t>(expiry));

    tarn::string result;
    if (mode == KEY_NONE)
        fail("A key is required: use --credentials, --key-file, or --key-hmac");
    if (mode == KEY_HMAC) {
        result = token.generate_hmac(key_material, hash_choice, jti);
    } else {
        if (mode >= KEY_RSA_PKCS1 && key_material.empty())
            fail("Cannot specify --rsa-mode without --key-file or --credentials");
        tarn::crypto::key_private key = credentials_path.empty()
            ? tarn::crypto::key_private::from_file(tarn::string(key_material.data(), key_material.size()), false)
            : tarn::crypto::key_private::from_memory(key_material, false);
        switch (key.type()) {
        case tarn::crypto::KEY_TYPE_RSA:
        case tarn::crypto::KEY_TYPE_RSA_PSS:
            if (mode == KEY_RSA_PKCS1)
                result = token.generate_rsa_pkcs15(key, hash_choice, jti);
            else if (mode == KEY_RSA_PSS)
                result = token.generate_rsa_pss(key, hash_choice, jti);
            else
                fail("--rsa-mode is required when using RSA keys");
            break;
        case tarn::crypto::KEY_TYPE_EC:
            result = token.generate_ecdsa(key, jti);
            break;
        case tarn::crypto::KEY_TYPE_ED25519:
        case tarn::crypto::KEY_TYPE_ED448:
            result = token.generate_eddsa(key, jti);
            break;
        default:
            fail(tarn::concat("Unsupported key type: '", key.type_name(), '\''));
        }
    }

    if (out_path.empty()) {
        out << result << '\n' << std::flush;
        if (!out)
            fail("Could not write to standard output");
    } else {
        write_token_file(out_path, result);
    }
    return 0;
}

int tool_main(int argc, const char* const* argv, std::ostream& out, std::ostream& err) noexcept
{
    try {
        try {
            return run_tool(argc, argv, out);
        } catch (const std::exception& e) {
            err << "Error: " << e.what() << std::endl;
            return 1;
        } catch (const tarn::json_parse_error& e) {
            err << "Error: Invalid JSON in credentials file: " << e.message() << std::endl;
            return 1;
        } catch (...) {
            err << "Unknown error occurred" << std::endl;
            return 2;
        }
    } catch (...) {
        // Writing the error itself failed.
        return 2;
    }
}
