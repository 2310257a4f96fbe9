// The --out file: private, and never left half-written.
#pragma once

#include "tarn/string.h"

#include <string_view>

// write_token_file: writes token (no newline) to path. A name that is free or
// holds a regular file gets a new file of mode 0600 (less the umask), written
// in the same folder under a temporary name and renamed over path only once
// the write and the close succeeded; on any failure the temporary file is
// removed and what path held stays as it was. A device or FIFO, also through
// a symbolic link (/dev/stdout), is written in place. A directory, a link to
// anything else and a name that is not UTF-8 are refused. Throws std::runtime_error "Could not open: '<path>'" when nothing
// could be created or opened, "Could not write: '<path>'" when writing,
// closing or renaming failed.
void write_token_file(const tarn::string& path, std::string_view token);
