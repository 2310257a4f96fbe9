// The functions of an executable from its own symbol table (.symtab), static
// and internal-linkage ones included, which the dynamic symbols that dladdr
// reads leave out. The tracer names a differing instruction's function with
// it, and the coverage check reads each kernel's bytes through it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace tarn_test {

struct elf_function {
    uint64_t address = 0;  // link-time address (add the load bias at run time)
    uint64_t size = 0;
    std::string symbol;    // as in the table (mangled)
    std::string file;      // the source file of a local symbol; empty for a global
    bool local = false;
};

// A data object of the symbol table.
struct elf_object {
    uint64_t address = 0;  // link-time address
    uint64_t size = 0;
    std::string symbol;
};

class elf_functions {
public:
    // Reads path's symbol table and its loadable bytes; ok() is false when
    // the file is not a 64-bit ELF executable with a .symtab.
    explicit elf_functions(const std::string& path);
    bool ok() const { return ok_; }
    // Every function with a size, by address.
    const std::vector<elf_function>& functions() const { return functions_; }
    // Every defined data object with a size, in table order.
    const std::vector<elf_object>& objects() const { return objects_; }
    // The function holding link-time address a, or null.
    const elf_function* at(uint64_t a) const;
    // The function starting exactly at a, or null.
    const elf_function* starting_at(uint64_t a) const;
    // The file bytes at link-time address a, n of them, or null when they are
    // not all in one loaded segment.
    const uint8_t* bytes(uint64_t a, size_t n) const;

private:
    bool ok_ = false;
    std::vector<uint8_t> image_;
    struct segment {
        uint64_t address, size, offset;
    };
    std::vector<segment> segments_;
    std::vector<elf_function> functions_;
    std::vector<elf_object> objects_;
};

// The readable name of a function: demangled, without its parameter list,
// return type or "(anonymous namespace)::", with a compiler clone's suffix
// (".constprop.0", ".cold"), and a local symbol's file after '@':
// "encrypt_long<3u>@gcm_aesni.cpp".
std::string function_name(const elf_function& f);

// This process's executable (/proc/self/exe), read once, and its load bias
// (run-time address minus link-time address).
const elf_functions& self_functions();
uint64_t self_load_bias();

}  // namespace tarn_test
