#include "tarn/crypto/key.h"

#include "crypto/runtime/fileio.h"

#include <cerrno>
#include <new>
#include <stdexcept>
#include <system_error>

namespace tarn::crypto {

namespace {

// The key layer's "empty key file" code. Linux reads 122 as EDQUOT, so it is
// turned into its own message and never reaches strerror.
constexpr int KEY_ERROR_EMPTY = 122;

const char* const key_type_names[10] = {
    "Unknown", "RSA", "DSA", "Diffie-Hellman", "Elliptic-Curve",
    "Ed25519", "RSA-PSS", "Ed448", "X25519", "X448",
};

// The public-key layer is not part of this build yet: every load ends as
// the key layer's failure would, with the file's own error first.
pkey* load_private_file(const tarn::string& path)
{
    int fd = fd_open_narrow(path.c_str(), FD_RDONLY | FD_NOINHERIT, 0);
    if (fd < 0)
        return nullptr;
    char probe;
    ssize_t n = fd_read_all(fd, &probe, 1);
    int saved = errno;
    fd_close(fd);
    if (n < 0) {
        errno = saved;
        return nullptr;
    }
    errno = n == 0 ? KEY_ERROR_EMPTY : ENOSYS;
    return nullptr;
}

pkey* load_private_memory(const tarn::string& data)
{
    errno = data.empty() ? KEY_ERROR_EMPTY : ENOSYS;
    return nullptr;
}

}  // namespace

key_public::key_public(pkey* handle, bool is_private)
    : handle_(handle), type_(KEY_TYPE_UNKNOWN), bits_(0), is_private_(is_private)
{
}

key_public::key_public(pkey* handle) : key_public(handle, false) {}

key_public::key_public(const key_public& other) = default;

key_public& key_public::operator=(const key_public& other) = default;

key_public::~key_public() = default;

const char* key_public::type_name() const
{
    return key_type_names[type_ >= 0 && type_ <= 9 ? type_ : 0];
}

int key_public::curve() const
{
    return 0;
}

key_private::key_private(pkey* handle) : key_public(handle, true) {}

key_private key_private::from_file(const tarn::string& path, bool)
{
    pkey* handle = load_private_file(path);
    if (!handle) {
        if (errno == KEY_ERROR_EMPTY)
            throw std::runtime_error("tarn::crypto::key_private() key type was not recognized");
        if (errno == ENOMEM)
            throw std::bad_alloc();
        throw std::system_error(errno, std::generic_category(),
                                "tarn::crypto::key_private::from_file() could not open specified file");
    }
    return key_private(handle);
}

key_private key_private::from_memory(const tarn::string& data, bool)
{
    pkey* handle = load_private_memory(data);
    if (!handle) {
        if (errno == KEY_ERROR_EMPTY)
            throw std::runtime_error("tarn::crypto::key_private() key type was not recognized");
        throw std::bad_alloc();
    }
    return key_private(handle);
}

tarn::string key_private::sign(int, const tarn::string&, int) const
{
    throw std::runtime_error("tarn::crypto::key_private::sign() failed");
}

}  // namespace tarn::crypto
