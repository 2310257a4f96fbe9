#include "tarn/fstream.h"

#include "crypto/runtime/fileio.h"
#include "crypto/runtime/unicode.h"

#include <cstring>
#include <sys/stat.h>

namespace tarn::tarn_private {

namespace {

// Linux takes UTF-8 names as they are; what must still fail is a name that
// is not UTF-8 at all, and a NUL byte, which would silently cut the name
// short and open another file.
bool usable_file_name(const std::string& path)
{
    if (std::memchr(path.data(), 0, path.size()))
        return false;
    return !ascii_has_nonascii(path.data(), path.size()) || utf_valid_utf8(path.data(), path.size());
}

// Linux opens a directory for reading, and the first read then fails; the
// streams refuse it at open instead, as an open of a directory fails on the
// platforms that refuse it outright.
bool names_directory(const std::string& path)
{
    struct stat st;
    return fd_stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

template <class Stream, class CharT, class Traits>
void filestream_base<Stream, CharT, Traits>::open(const tarn::string& path, std::ios_base::openmode mode)
{
    if (!usable_file_name(path) || (buffer_ && buffer_->is_open()) || names_directory(path)) {
        this->setstate(std::ios_base::failbit);
        return;
    }
    if (!buffer_ || replace_buffer_) {
        auto* fresh = new std::basic_filebuf<CharT, Traits>;
        delete buffer_;
        buffer_ = fresh;
        this->rdbuf(buffer_);
        replace_buffer_ = false;
    }
    if (unbuffered_)
        buffer_->pubsetbuf(nullptr, 0);
    if (buffer_->open(path.c_str(), mode | default_mode))
        this->clear();
    else
        this->setstate(std::ios_base::failbit);
}

template <class Stream, class CharT, class Traits>
void filestream_base<Stream, CharT, Traits>::close()
{
    if (!buffer_ || !buffer_->close())
        this->setstate(std::ios_base::failbit);
}

template class filestream_base<std::basic_istream<char>, char, std::char_traits<char>>;
template class filestream_base<std::basic_ostream<char>, char, std::char_traits<char>>;

}  // namespace tarn::tarn_private
