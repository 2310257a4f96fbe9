// The code of a lone signature's path (Ed25519's, and the SHA-512 short-input
// row it hashes with) in one section, tarn_sign_text, whose bounds the linker
// gives: a cold signature asks for all of it at once, where fetched as it runs
// each line is a wait of its own. GNU ld, gold and lld define the bounds of a
// section named like a C identifier; a linker script that gathers the section
// into another one defines them there (tool/layout.ld).
#pragma once

// Hot as well: the attribute also guides the optimiser, whose choices stay
// those of the code's .text.hot days.
#define TARN_SIGN_TEXT __attribute__((hot, section("tarn_sign_text")))

extern "C" const char sign_text_start[] __asm__("__start_tarn_sign_text")
    __attribute__((visibility("hidden")));
extern "C" const char sign_text_end[] __asm__("__stop_tarn_sign_text")
    __attribute__((visibility("hidden")));
