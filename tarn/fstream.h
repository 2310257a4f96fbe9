// File streams whose names are UTF-8 text.
#pragma once

#include "tarn/string.h"

#include <fstream>
#include <istream>
#include <ostream>
#include <type_traits>

namespace tarn {

namespace tarn_private {

// A standard stream over an owned heap file buffer made on the first open.
// Built without a buffer, so the stream is not good until an open succeeds.
template <class Stream, class CharT, class Traits>
class filestream_base : public Stream {
public:
    filestream_base() : Stream(nullptr) {}
    filestream_base(const filestream_base&) = delete;
    filestream_base& operator=(const filestream_base&) = delete;
    // Deleting the buffer closes (and flushes) the file.
    ~filestream_base() { delete buffer_; }

    // open: a UTF-8 path with the mode (the stream's direction is always
    // added). Sets failbit, never throws, when the name is not valid UTF-8 or
    // holds a NUL byte, when the stream is already open, when the name is a
    // directory, or when the file cannot be opened; clears the state on
    // success.
    void open(const tarn::string& path, std::ios_base::openmode mode = default_mode);

    // close: sets failbit when there is no buffer or its close fails.
    void close();

protected:
    static constexpr std::ios_base::openmode default_mode =
        std::is_base_of_v<std::basic_istream<CharT, Traits>, Stream> ? std::ios_base::in : std::ios_base::out;

    std::basic_filebuf<CharT, Traits>* buffer_ = nullptr;
    bool replace_buffer_ = false;  // next open makes a new buffer
    bool unbuffered_ = false;      // the buffer gets no area before it opens
};

extern template class filestream_base<std::basic_istream<char>, char, std::char_traits<char>>;
extern template class filestream_base<std::basic_ostream<char>, char, std::char_traits<char>>;

}  // namespace tarn_private

template <class CharT, class Traits = std::char_traits<CharT>>
class basic_ifstream : public tarn_private::filestream_base<std::basic_istream<CharT, Traits>, CharT, Traits> {
public:
    basic_ifstream() = default;
    explicit basic_ifstream(const tarn::string& path, std::ios_base::openmode mode = std::ios_base::in)
    {
        this->open(path, mode);
    }
};

template <class CharT, class Traits = std::char_traits<CharT>>
class basic_ofstream : public tarn_private::filestream_base<std::basic_ostream<CharT, Traits>, CharT, Traits> {
public:
    basic_ofstream() = default;
    explicit basic_ofstream(const tarn::string& path, std::ios_base::openmode mode = std::ios_base::out)
    {
        this->open(path, mode);
    }
};

}  // namespace tarn
