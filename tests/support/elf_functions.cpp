/*
 * Parses a whole 64-bit ELF image, held in memory, into loadable segments, functions and data
 * objects, then answers address lookups from those tables. The constructor does all the parsing
 * and ends by sorting the functions and dropping repeated addresses, which the binary search in
 * at() depends on. Lookups take link-time addresses, so a running process subtracts
 * self_load_bias() from its pointers first. function_name() needs just one table entry and no
 * image.
 */
#include "tests/support/elf_functions.h"

#include <cxxabi.h>
#include <elf.h>
#include <link.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

namespace tarn_test {

namespace {

template <class T>
bool read_at(const std::vector<uint8_t>& image, uint64_t offset, T& out)
{
    // Compares by subtraction, once offset is known to fit, so a huge offset from the file cannot
    // wrap a sum. For a 100-byte image and a 64-byte T, offset 36 passes and 37 fails.
    if (offset > image.size() || image.size() - offset < sizeof(T))
        return false;
    // Copied rather than cast, as a file offset need not be aligned for T.
    std::memcpy(&out, image.data() + offset, sizeof(T));
    return true;
}

}  // namespace

elf_functions::elf_functions(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    image_.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    Elf64_Ehdr eh;
    // A file that could not be opened leaves image_ empty, so this first read fails and ok_ stays
    // false.
    if (!read_at(image_, 0, eh) || std::memcmp(eh.e_ident, ELFMAG, SELFMAG) != 0 || eh.e_ident[EI_CLASS] != ELFCLASS64)
        return;
    for (unsigned i = 0; i < eh.e_phnum; i++) {
        Elf64_Phdr ph;
        if (!read_at(image_, eh.e_phoff + uint64_t(i) * eh.e_phentsize, ph))
            return;
        if (ph.p_type == PT_LOAD)
            segments_.push_back({ph.p_vaddr, ph.p_filesz, ph.p_offset});
    }
    // All headers are loaded before any is used, because sh_link may name a later section.
    std::vector<Elf64_Shdr> sections(eh.e_shnum);
    for (unsigned i = 0; i < eh.e_shnum; i++)
        if (!read_at(image_, eh.e_shoff + uint64_t(i) * eh.e_shentsize, sections[i]))
            return;
    for (const Elf64_Shdr& sh : sections) {
        // For a symbol table, sh_link is the index of its string table. The entry size must match
        // because the loop below strides by sizeof(Elf64_Sym).
        if (sh.sh_type != SHT_SYMTAB || sh.sh_link >= sections.size() || sh.sh_entsize != sizeof(Elf64_Sym))
            continue;
        const Elf64_Shdr& strings = sections[sh.sh_link];
        auto name_at = [&](uint32_t off) -> std::string {
            if (off >= strings.sh_size || strings.sh_offset + strings.sh_size > image_.size())
                return "";
            const char* p = reinterpret_cast<const char*>(image_.data() + strings.sh_offset + off);
            // The length limit stops a name that has no terminator at the end of the string table.
            return std::string(p, strnlen(p, strings.sh_size - off));
        };
        // Local symbols follow the FILE symbol of their translation unit.
        std::string file;
        for (uint64_t k = 0; k < sh.sh_size / sizeof(Elf64_Sym); k++) {
            Elf64_Sym sym;
            if (!read_at(image_, sh.sh_offset + k * sizeof(Elf64_Sym), sym))
                return;
            const unsigned type = ELF64_ST_TYPE(sym.st_info), bind = ELF64_ST_BIND(sym.st_info);
            // Must precede the size test below: FILE symbols normally have size 0 and would be
            // skipped by it.
            if (type == STT_FILE)
                file = name_at(sym.st_name);
            if (sym.st_size == 0 || sym.st_shndx == SHN_UNDEF)
                continue;
            if (type == STT_OBJECT)
                objects_.push_back({sym.st_value, sym.st_size, name_at(sym.st_name)});
            if (type != STT_FUNC)
                continue;
            elf_function f;
            f.address = sym.st_value;
            f.size = sym.st_size;
            f.symbol = name_at(sym.st_name);
            f.local = bind == STB_LOCAL;
            // Without a slash, npos + 1 wraps to 0 and the whole name is kept; "src/a.cpp" gives
            // "a.cpp".
            if (f.local)
                f.file = file.substr(file.find_last_of('/') + 1);
            functions_.push_back(std::move(f));
        }
    }
    std::sort(functions_.begin(), functions_.end(),
              [](const elf_function& a, const elf_function& b) { return a.address < b.address; });
    // One entry per address (aliases keep the first name).
    functions_.erase(std::unique(functions_.begin(), functions_.end(),
                                 [](const elf_function& a, const elf_function& b) { return a.address == b.address; }),
                     functions_.end());
    // The early returns above bypass this, so a truncated table leaves ok_ false even if some
    // functions were collected.
    ok_ = !functions_.empty();
}

const elf_function* elf_functions::at(uint64_t a) const
{
    // Finds the first function that starts after a; the one before it is the only candidate. With
    // a function at 0x100 of size 0x20, 0x11f is inside it and 0x120 gives null unless another
    // function starts there.
    auto it = std::upper_bound(functions_.begin(), functions_.end(), a,
                               [](uint64_t x, const elf_function& f) { return x < f.address; });
    if (it == functions_.begin())
        return nullptr;
    --it;
    return a - it->address < it->size ? &*it : nullptr;
}

const elf_function* elf_functions::starting_at(uint64_t a) const
{
    const elf_function* f = at(a);
    return f && f->address == a ? f : nullptr;
}

const uint8_t* elf_functions::bytes(uint64_t a, size_t n) const
{
    // The size is the segment's size in the file, so zero-filled memory beyond it gives null. For
    // address 0x1000, size 0x200 and offset 0x400, a = 0x1010 maps to image offset 0x410 with at
    // most 0x1f0 bytes available.
    for (const segment& s : segments_)
        if (a >= s.address && a - s.address <= s.size && s.size - (a - s.address) >= n &&
            s.offset + s.size <= image_.size())
            return image_.data() + s.offset + (a - s.address);
    return nullptr;
}

std::string function_name(const elf_function& f)
{
    std::string clones;
    std::string text = f.symbol;
    int status = 0;
    // Null for a name that is not mangled, such as a C function's; the symbol then stays as it is.
    // The result is malloc'd, hence free().
    if (char* d = abi::__cxa_demangle(f.symbol.c_str(), nullptr, nullptr, &status)) {
        text = d;
        std::free(d);
        // " [clone .constprop.0]" suffixes, kept as ".constprop.0".
        for (size_t at; (at = text.rfind(" [clone ")) != std::string::npos && text.back() == ']';) {
            // Suffixes come off last first, so each is put in front of those already taken:
            // ".cold", then ".constprop.0.cold". The 8 skips " [clone " and the 9 also drops the
            // closing bracket.
            clones = text.substr(at + 8, text.size() - at - 9) + clones;
            text.erase(at);
        }
        // The parameter list: the parenthesised group that closes last.
        size_t end = text.rfind(')');
        if (end != std::string::npos) {
            int depth = 0;
            // Walks back to the matching parenthesis, so nested ones stay inside the group:
            // "f(void (*)(int))" becomes "f". Erasing to the end also drops a trailing " const".
            for (size_t i = end + 1; i-- > 0;) {
                depth += text[i] == ')' ? 1 : text[i] == '(' ? -1 : 0;
                if (depth == 0) {
                    text.erase(i);
                    break;
                }
            }
        }
        // A template's return type: what precedes the last top-level space.
        int nest = 0;
        // Spaces inside brackets have nest above 0 and are passed over, including the one in
        // "(anonymous namespace)". "unsigned int f<3u>" becomes "f<3u>".
        for (size_t i = text.size(); i-- > 0;) {
            const char c = text[i];
            nest += (c == '>' || c == ')' || c == '}') ? 1 : (c == '<' || c == '(' || c == '{') ? -1 : 0;
            if (nest == 0 && c == ' ') {
                text.erase(0, i + 1);
                break;
            }
        }
        // Has to run before the next loop, which would take "(anonymous namespace)" for a
        // parameter list and leave a stray "::".
        for (size_t at; (at = text.find("(anonymous namespace)::")) != std::string::npos;)
            text.erase(at, 23);
        // An enclosing function's parameters (a lambda's scope): "f<1>(int)::{lambda()#1}".
        for (size_t at; (at = text.find(")::")) != std::string::npos;) {
            int depth = 0;
            for (size_t i = at + 1; i-- > 0;) {
                depth += text[i] == ')' ? 1 : text[i] == '(' ? -1 : 0;
                if (depth == 0) {
                    text.erase(i, at + 1 - i);
                    break;
                }
            }
            // With no matching parenthesis nothing was erased, and the same ")::" would be found
            // forever.
            if (depth != 0)
                break;
        }
    }
    text += clones;
    if (f.local && !f.file.empty())
        text += "@" + f.file;
    return text;
}

const elf_functions& self_functions()
{
    static const elf_functions self("/proc/self/exe");
    return self;
}

uint64_t self_load_bias()
{
    static const uint64_t bias = [] {
        uint64_t b = 0;
        // The first object dl_iterate_phdr reports is the executable.
        dl_iterate_phdr([](dl_phdr_info* info, size_t, void* out) {
            *static_cast<uint64_t*>(out) = info->dlpi_addr;
            // A nonzero return ends the iteration, so later shared objects do not overwrite the
            // value.
            return 1;
        }, &b);
        return b;
    }();
    return bias;
}

}  // namespace tarn_test
