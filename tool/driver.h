// The tarn-jwt option driver, usable in process: arguments in, two streams
// and an exit code out.
#pragma once

#include "tarn/json.h"
#include "tarn/string.h"

#include <iosfwd>

// run_tool: scans the options, builds and signs the token and writes it to
// `out` (or to the --out file). Returns 0, or 1 for a run without options
// (usage shown); every error leaves as an exception.
int run_tool(int argc, const char* const* argv, std::ostream& out);

// tool_main: run_tool with the program's error reporting: "Error: " lines on
// `err` and exit codes 0, 1 or 2.
int tool_main(int argc, const char* const* argv, std::ostream& out, std::ostream& err) noexcept;

// print_usage: the usage text, with the program name as given.
void print_usage(std::ostream& out, const char* program);

// credentials_string: the string member `name` of the credentials object
// (no copy: it may be the private key); throws std::runtime_error naming the
// file when it is missing or no string.
const tarn::string& credentials_string(const tarn::json_value& credentials, const tarn::string& name,
                                       const tarn::string& path);
