/* The code, constants and zeroed data a token run touches, placed together
   in the static tool. A short process costs little beyond its page faults,
   and a fault maps the pages of one 64 KiB window of the file: kept apart,
   these parts would fault in a window each among the large curve tables
   and all the code a run never reaches. The commands are added to the
   linker's own layout; a name no longer found only moves code back. */

/* Of the SHA-256 kernels only SHA-NI's: the portable one (10 KiB) would
   push the start-up code into one more window on the processors that have
   SHA-NI. */
SECTIONS
{
  .text.tarn_hot :
  {
    *libtarn_tool.a:driver.cpp.o(.text .text._Z*)
    *libtarn_keys.a:jwt.cpp.o(.text .text._Z*)
    *libtarn_object.a:json_value.cpp.o(.text .text._Z*)
    *libtarn_object.a:json_writer.cpp.o(.text .text._Z*)
    *libtarn_object.a:string.cpp.o(.text .text._Z*)
    *libtarn_object.a:secure_string.cpp.o(.text .text._Z*)
    *libtarn_hash.a:registry.cpp.o(.text .text._Z*)
    *libtarn_hash.a:sha256_shani.cpp.o(.text .text._Z*)
    *libtarn_hash.a:sha256.cpp.o(.text._Z*sha256_compress_choose* .text._Z*sha256_compress_resolve*)
    *libtarn_hash.a:*(.text._Z*sha256_hmac_* .text._Z*sha512_hmac_*)
    *libtarn_hash.a:*(.text._ZN14hash_construct*hmac_*sha256_iv* .text._ZN14hash_construct*hmac_*sha512_iv*)
    *libtarn_hash.a:*(.text._Z*sha512_compress_choose* .text._Z*sha512_compress_resolve*)
    *libtarn_rng.a:rng_global.cpp.o(.text .text._Z*)
    *libtarn_runtime.a:cpu.cpp.o(.text .text._Z*)
    *libtarn_runtime.a:codec_base64.cpp.o(.text .text._Z*)
    *libtarn_runtime.a:unicode.cpp.o(.text .text._Z*)
  }
}
INSERT BEFORE .text;

/* After the C library's constants, which every run reads, and before the
   frame tables, whose start it reads too. */
SECTIONS
{
  .rodata.tarn_hot :
  {
    *libtarn_tool.a:driver.cpp.o(.rodata .rodata.*)
    *libtarn_keys.a:jwt.cpp.o(.rodata .rodata.*)
    *libtarn_object.a:json_*.cpp.o(.rodata .rodata.*)
    *libtarn_hash.a:registry.cpp.o(.rodata .rodata.*)
    *libtarn_hash.a:sha256*.cpp.o(.rodata .rodata.*)
    *libtarn_hash.a:sha512*.cpp.o(.rodata .rodata.*)
    *libtarn_runtime.a:cpu.cpp.o(.rodata .rodata.*)
    *libtarn_runtime.a:codec_base64.cpp.o(.rodata.*url_tables* .rodata.str* .rodata.*.str*)
    *libtarn_*.a:*(.rodata.cst*)
  }
}
INSERT AFTER .rodata;

/* At the start of the zeroed data, beginning on the page the initialised
   data ends in: the start-up code's frame record, the generator's lock and
   flag, and the processor record. */
SECTIONS
{
  .bss.tarn_hot (NOLOAD) :
  {
    *crtbegin*.o(.bss .bss.*)
    *libtarn_rng.a:rng_global.cpp.o(.bss.rng_global_lock .bss.rng_global_initialised)
    *libtarn_runtime.a:cpu.cpp.o(.bss .bss.*)
  }
}
INSERT BEFORE .bss;
