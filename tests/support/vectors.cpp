/*
 * Turns text vector files into records of bytes, and converts between bytes and hex or base64url.
 * The three readers work alike: they open the file through open_vector_file, trim each line, split
 * it at its separator and gather the fields in cur until the record is complete. A line without a
 * separator, an unknown field or bad hex throws instead of being skipped, so a damaged file fails
 * the test. A file without records gives an empty vector and no error.
 */
#include "tests/support/vectors.h"

#include <fstream>
#include <sstream>
#include <stdexcept>
#include <sys/stat.h>

namespace tarn_test {

namespace {

// Gives -1 for a character that is no hex digit; unhex tests for it before joining two digits.
int hex_digit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

std::string trim(std::string s)
{
    // std::getline leaves the '\r' of a CRLF file on the line, so it is removed here, at the end
    // only.
    while (!s.empty() && (s.back() == '\r' || s.back() == ' ' || s.back() == '\t'))
        s.pop_back();
    size_t i = 0;
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t'))
        i++;
    return s.substr(i);
}

}  // namespace

bytes base64url_decode(std::string_view text, bool* ok)
{
    // The position in this string is the 6-bit value. '=' is not in it, so padded text is refused.
    static const std::string_view alphabet =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
    bytes out;
    uint32_t acc = 0;
    int bits = 0;
    *ok = true;
    for (char c : text) {
        size_t v = alphabet.find(c);
        if (v == std::string_view::npos) {
            *ok = false;
            return {};
        }
        // acc is never cleared: older bits move up and fall off the top, and only the low `bits`
        // bits still count. For "TQ", T is 19 and Q is 16, so acc is 1232 with 12 bits; 1232 >> 4
        // gives the byte 77, and the 4 bits left over are dropped.
        acc = acc << 6 | uint32_t(v);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out.push_back(uint8_t(acc >> bits));
        }
    }
    return out;
}

bytes unhex(std::string_view text)
{
    // Checked first so that text[2 * i + 1] below stays in range. Empty text gives no bytes.
    if (text.size() % 2)
        throw std::invalid_argument("odd hex length");
    bytes out(text.size() / 2);
    for (size_t i = 0; i < out.size(); i++) {
        int hi = hex_digit(text[2 * i]), lo = hex_digit(text[2 * i + 1]);
        if (hi < 0 || lo < 0)
            throw std::invalid_argument("bad hex digit");
        // "a5" gives 10 << 4 | 5, which is 165.
        out[i] = static_cast<uint8_t>(hi << 4 | lo);
    }
    return out;
}

std::string hex(const void* data, size_t len)
{
    static const char digits[] = "0123456789abcdef";
    const uint8_t* p = static_cast<const uint8_t*>(data);
    std::string s(2 * len, '0');
    for (size_t i = 0; i < len; i++) {
        s[2 * i] = digits[p[i] >> 4];
        s[2 * i + 1] = digits[p[i] & 15];
    }
    return s;
}

std::string vectors_path(std::string_view sub)
{
    std::string path = TARN_VECTORS_DIR "/" + std::string(sub);
    // Used only to learn whether the path exists; the contents of st are not read.
    struct stat st;
    if (stat(path.c_str(), &st) != 0)
        throw std::runtime_error("vector folder " + path + " not found");
    return path;
}

std::ifstream open_vector_file(const std::string& path)
{
    std::ifstream in(path);
    if (!in)
        throw std::runtime_error("cannot open " + path);
    return in;
}

std::vector<rsp_hash_record> read_rsp_hash(const std::string& path)
{
    std::ifstream in = open_vector_file(path);
    std::vector<rsp_hash_record> out;
    std::string line;
    size_t lineno = 0, len_bits = 0;
    rsp_hash_record cur{};
    // These flags enforce the order Len, Msg, MD: a field that comes too early falls through to
    // the throw at the end of the chain.
    bool have_len = false, have_msg = false;
    while (std::getline(in, line)) {
        lineno++;
        line = trim(line);
        // Bracketed headers must go before the split, since one that contains '=' would be taken
        // for a field.
        if (line.empty() || line[0] == '#' || line[0] == '[')
            continue;
        size_t eq = line.find('=');
        if (eq == std::string::npos)
            throw std::runtime_error(path + ": unreadable line " + std::to_string(lineno));
        std::string key = trim(line.substr(0, eq)), value = trim(line.substr(eq + 1));
        if (key == "Len") {
            len_bits = std::stoul(value);
            if (len_bits % 8)
                throw std::runtime_error(path + ": bit-length message");
            // Starts a fresh record, so nothing of the previous one remains; its line number is
            // that of the Len line.
            cur = rsp_hash_record{lineno, {}, {}};
            have_len = true;
        } else if (key == "Msg" && have_len) {
            cur.msg = unhex(value);
            // With Len = 0 and Msg = 00, unhex gives one byte and this cuts it to the empty
            // message.
            cur.msg.resize(len_bits / 8);
            have_msg = true;
        } else if (key == "MD" && have_msg) {
            cur.md = unhex(value);
            out.push_back(cur);
            // Both are cleared, so the next record has to begin with its own Len.
            have_len = have_msg = false;
        } else {
            throw std::runtime_error(path + ": unknown field '" + key + "' at line " +
                                     std::to_string(lineno));
        }
    }
    return out;
}

std::vector<rsp_cipher_record> read_rsp_cipher(const std::string& path)
{
    std::ifstream in = open_vector_file(path);
    std::vector<rsp_cipher_record> out;
    std::string line;
    size_t lineno = 0;
    bool encrypt = true, have_pt = false, have_ct = false;
    rsp_cipher_record cur{};
    while (std::getline(in, line)) {
        lineno++;
        line = trim(line);
        if (line.empty() || line[0] == '#')
            continue;
        if (line == "[ENCRYPT]" || line == "[DECRYPT]") {
            // Holds for the records that follow until the next section header; COUNT copies it
            // into each.
            encrypt = line == "[ENCRYPT]";
            continue;
        }
        size_t eq = line.find('=');
        if (eq == std::string::npos)
            throw std::runtime_error(path + ": unreadable line " + std::to_string(lineno));
        std::string key = trim(line.substr(0, eq)), value = trim(line.substr(eq + 1));
        if (key == "COUNT") {
            // Clears key and iv as well, so a record without an IV line has an empty iv, not that
            // of the record before.
            cur = rsp_cipher_record{lineno, encrypt, {}, {}, {}, {}};
            have_pt = have_ct = false;
        } else if (key == "KEY") {
            cur.key = unhex(value);
        } else if (key == "IV") {
            cur.iv = unhex(value);
        } else if (key == "PLAINTEXT") {
            cur.plaintext = unhex(value);
            have_pt = true;
        } else if (key == "CIPHERTEXT") {
            cur.ciphertext = unhex(value);
            have_ct = true;
        } else {
            throw std::runtime_error(path + ": unknown field '" + key + "' at line " +
                                     std::to_string(lineno));
        }
        // PLAINTEXT and CIPHERTEXT may come in either order, and the second one completes the
        // record. KEY and IV must therefore stand before it, because cur is copied here.
        if (have_pt && have_ct) {
            out.push_back(cur);
            // Without this, a further field before the next COUNT would add the same record again.
            have_pt = have_ct = false;
        }
    }
    return out;
}

std::vector<blake2_kat_record> read_blake2_kat(const std::string& path)
{
    std::ifstream in = open_vector_file(path);
    std::vector<blake2_kat_record> out;
    blake2_kat_record cur;
    std::string line;
    while (std::getline(in, line)) {
        line = trim(line);
        if (line.empty())
            continue;
        size_t colon = line.find(':');
        if (colon == std::string::npos)
            throw std::runtime_error(path + ": unreadable line");
        std::string key = line.substr(0, colon), value = trim(line.substr(colon + 1));
        if (key == "in") {
            // "in" starts a new record and must come first, as it clears key and hash. An empty
            // value after the colon is valid and gives an empty message.
            cur = blake2_kat_record{unhex(value), {}, {}};
        } else if (key == "key") {
            cur.key = unhex(value);
        } else if (key == "hash") {
            cur.hash = unhex(value);
            // "hash" ends the record, so a key has to stand before it.
            out.push_back(cur);
        } else {
            throw std::runtime_error(path + ": unknown field '" + key + "'");
        }
    }
    return out;
}

}  // namespace tarn_test
