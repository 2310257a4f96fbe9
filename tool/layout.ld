/* The code, constants and zeroed data a token run touches, placed together
   in the static tool. A short process costs little beyond its page faults,
   and a fault maps the pages of one 64 KiB window of the file: kept apart,
   these parts would fault in a window each among the large curve tables
   and all the code a run never reaches. The commands are added to the
   linker's own layout; a name no longer found only moves code back, and
   the tool_layout test names it (docs/layout.md says how to update this).

   The lists are what runs of each algorithm touch (the C and C++ run-time
   included), found by stepping through a run and by valgrind, in clusters
   ordered so that each algorithm's parts lie close together: every run,
   key files, RSA, the random generator, ECDSA and its curves, SHA-512, the
   Edwards curves. Where a file holds much a run never reaches (kernel
   variants, other sizes), only the functions a run calls are named: those
   of the kernels the resolvers pick on x86-64 with AVX-512, SHA-NI and
   MULX/ADX. The large fixed-base tables stay out: a run reads only part of
   most of them, and they would push the rest apart. */

SECTIONS
{
  .text.tarn_hot :
  {
    /* every run: the C and C++ run-time start-up and exit */
    *crt1.o(.text .text.*) *crtbegin*.o(.text .text.*)
    *tarn-jwt.dir/main.cpp.o(.text .text.*)
    *libc.a:_exit.o(.text .text.*) *libc.a:brk.o(.text .text.*) *libc.a:bsd-_setjmp.o(.text .text.*)
    *libc.a:btowc.o(.text .text.*) *libc.a:cleanup_compat.o(.text .text.*)
    *libc.a:ctype-info.o(.text .text.*) *libc.a:cxa_atexit.o(.text .text.*)
    *libc.a:dl-debug.o(.text .text.*) *libc.a:dl-early_allocate.o(.text .text.*)
    *libc.a:dl-find_object.o(.text .text.*) *libc.a:dl-load.o(.text .text.*)
    *libc.a:dl-lookup.o(.text .text.*) *libc.a:dl-object.o(.text .text.*)
    *libc.a:dl-origin.o(.text .text.*) *libc.a:dl-profstub.o(.text .text.*)
    *libc.a:dl-reloc.o(.text .text.*) *libc.a:dl-setup_hash.o(.text .text.*)
    *libc.a:dl-support.o(.text .text.*) *libc.a:dl-tls.o(.text .text.*)
    *libc.a:dl-tls_init_tp.o(.text .text.*) *libc.a:dl-tunables.o(.text .text.*)
    *libc.a:elision-conf.o(.text .text.*) *libc.a:exit.o(.text .text.*)
    *libc.a:filedoalloc.o(.text .text.*) *libc.a:fileops.o(.text .text.*)
    *libc.a:fstat64.o(.text .text.*) *libc.a:fstatat64.o(.text .text.*)
    *libc.a:gconv_simple.o(.text .text.*) *libc.a:genops.o(.text .text.*)
    *libc.a:getenv.o(.text .text.*) *libc.a:getrandom.o(.text .text.*)
    *libc.a:getrlimit64.o(.text .text.*) *libc.a:init-first.o(.text .text.*)
    *libc.a:init-misc.o(.text .text.*) *libc.a:iofflush.o(.text .text.*)
    *libc.a:iofwrite.o(.text .text.*) *libc.a:isatty.o(.text .text.*)
    *libc.a:libc-cleanup.o(.text .text.*) *libc.a:libc-start.o(.text .text.*)
    *libc.a:libc-tls.o(.text .text.*) *libc.a:libc_early_init.o(.text .text.*)
    *libc.a:malloc.o(.text .text.*) *libc.a:memchr.o(.text .text.*)
    *libc.a:memcmp-evex-movbe.o(.text .text.*) *libc.a:memcmp.o(.text .text.*)
    *libc.a:memcpy.o(.text .text.*) *libc.a:memmove-avx512-unaligned-erms.o(.text .text.*)
    *libc.a:memmove.o(.text .text.*) *libc.a:mempcpy.o(.text .text.*)
    *libc.a:memset-avx512-unaligned-erms.o(.text .text.*) *libc.a:memset.o(.text .text.*)
    *libc.a:mprotect.o(.text .text.*) *libc.a:newlocale.o(.text .text.*)
    *libc.a:prctl.o(.text .text.*) *libc.a:pthread_mutex_conf.o(.text .text.*)
    *libc.a:pthread_mutex_lock.o(.text .text.*) *libc.a:pthread_mutex_unlock.o(.text .text.*)
    *libc.a:pthread_once.o(.text .text.*) *libc.a:putc.o(.text .text.*)
    *libc.a:rawmemchr.o(.text .text.*) *libc.a:reg-modifier.o(.text .text.*)
    *libc.a:sbrk.o(.text .text.*) *libc.a:setjmp.o(.text .text.*) *libc.a:sigjmp.o(.text .text.*)
    *libc.a:stpcpy.o(.text .text.*) *libc.a:stpncpy.o(.text .text.*)
    *libc.a:strcasecmp_l.o(.text .text.*) *libc.a:strchr.o(.text .text.*)
    *libc.a:strchrnul.o(.text .text.*) *libc.a:strcmp-evex.o(.text .text.*)
    *libc.a:strcmp.o(.text .text.*) *libc.a:strcpy.o(.text .text.*) *libc.a:strcspn.o(.text .text.*)
    *libc.a:strlen-evex.o(.text .text.*) *libc.a:strlen.o(.text .text.*)
    *libc.a:strncase_l.o(.text .text.*) *libc.a:strncmp.o(.text .text.*)
    *libc.a:strnlen.o(.text .text.*) *libc.a:strrchr-evex.o(.text .text.*)
    *libc.a:strrchr.o(.text .text.*) *libc.a:strspn.o(.text .text.*) *libc.a:strstr.o(.text .text.*)
    *libc.a:tcgetattr.o(.text .text.*) *libc.a:time.o(.text .text.*)
    *libc.a:uselocale.o(.text .text.*) *libc.a:wcschr.o(.text .text.*)
    *libc.a:wcscmp.o(.text .text.*) *libc.a:wcslen.o(.text .text.*) *libc.a:wcsnlen.o(.text .text.*)
    *libc.a:wctob.o(.text .text.*) *libc.a:wctype_l.o(.text .text.*)
    *libc.a:wmemchr.o(.text .text.*) *libc.a:wmemset.o(.text .text.*) *libc.a:write.o(.text .text.*)
    *libgcc_eh.a:unwind-dw2-fde-dip.o(.text .text.*) *libstdc++.a:c++locale.o(.text .text.*)
    *libstdc++.a:codecvt.o(.text .text.*) *libstdc++.a:cow-locale_init.o(.text .text.*)
    *libstdc++.a:ctype.o(.text .text.*) *libstdc++.a:ctype_configure_char.o(.text .text.*)
    *libstdc++.a:ctype_members.o(.text .text.*) *libstdc++.a:cxx11-ios_failure.o(.text .text.*)
    *libstdc++.a:cxx11-locale-inst.o(.text._ZNSt7__cxx118messagesIcEC2Em
        .text.startup._GLOBAL__sub_I_cxx11_locale_inst.cc)
    *libstdc++.a:cxx11-wlocale-inst.o(.text._ZNSt7__cxx118messagesIwEC2Em
        .text.startup._GLOBAL__sub_I_cxx11_wlocale_inst.cc)
    *libstdc++.a:del_op.o(.text .text.*) *libstdc++.a:del_ops.o(.text .text.*)
    *libstdc++.a:dyncast.o(.text .text.*) *libstdc++.a:eh_alloc.o(.text .text.*)
    *libstdc++.a:eh_catch.o(.text .text.*) *libstdc++.a:eh_globals.o(.text .text.*)
    *libstdc++.a:ext11-inst.o(.text .text.*) *libstdc++.a:guard.o(.text .text.*)
    *libstdc++.a:ios-inst.o(.text .text.*) *libstdc++.a:ios.o(.text .text.*)
    *libstdc++.a:ios_init.o(.text .text.*) *libstdc++.a:ios_locale.o(.text .text.*)
    *libstdc++.a:locale-inst.o(.text._ZNSt11__timepunctIcEC2EPSt17__timepunct_cacheIcEm
        .text._ZNSt8messagesIcEC2Em .text._ZSt9has_facetISt5ctypeIcEEbRKSt6locale
        .text._ZSt9has_facetISt7num_getIcSt19istreambuf_iteratorIcSt11char_traitsIcEEEEbRKSt6locale
        .text._ZSt9has_facetISt7num_putIcSt19ostreambuf_iteratorIcSt11char_traitsIcEEEEbRKSt6locale
        .text._ZSt9use_facetISt5ctypeIcEERKT_RKSt6locale
        .text._ZSt9use_facetISt7num_getIcSt19istreambuf_iteratorIcSt11char_traitsIcEEEERKT_RKSt6locale
        .text._ZSt9use_facetISt7num_putIcSt19ostreambuf_iteratorIcSt11char_traitsIcEEEERKT_RKSt6locale
        .text.startup._GLOBAL__sub_I_locale_inst.cc)
    *libstdc++.a:locale.o(.text .text.*) *libstdc++.a:locale_init.o(.text .text.*)
    *libstdc++.a:monetary_members.o(.text .text.*)
    *libstdc++.a:monetary_members_cow.o(.text .text.*) *libstdc++.a:new_op.o(.text .text.*)
    *libstdc++.a:numeric_members.o(.text .text.*) *libstdc++.a:numeric_members_cow.o(.text .text.*)
    *libstdc++.a:ostream-inst.o(.text .text.*) *libstdc++.a:si_class_type_info.o(.text .text.*)
    *libstdc++.a:system_error.o(.text .text.*) *libstdc++.a:time_members.o(.text .text.*)
    *libstdc++.a:tree.o(.text .text.*) *libstdc++.a:vmi_class_type_info.o(.text .text.*)
    *libstdc++.a:wlocale-inst.o(.text._ZNSt11__timepunctIwEC2EPSt17__timepunct_cacheIwEm
        .text._ZNSt8messagesIwEC2Em .text._ZSt9has_facetISt5ctypeIwEEbRKSt6locale
        .text._ZSt9has_facetISt7num_getIwSt19istreambuf_iteratorIwSt11char_traitsIwEEEEbRKSt6locale
        .text._ZSt9has_facetISt7num_putIwSt19ostreambuf_iteratorIwSt11char_traitsIwEEEEbRKSt6locale
        .text._ZSt9use_facetISt5ctypeIwEERKT_RKSt6locale
        .text._ZSt9use_facetISt7num_getIwSt19istreambuf_iteratorIwSt11char_traitsIwEEEERKT_RKSt6locale
        .text._ZSt9use_facetISt7num_putIwSt19ostreambuf_iteratorIwSt11char_traitsIwEEEERKT_RKSt6locale
        .text.startup._GLOBAL__sub_I_wlocale_inst.cc)
    /* every run: the tool, JSON, base64, HMAC */
    *libtarn_*.a:codec_base64.cpp.o(.text .text.*) *libtarn_*.a:cpu.cpp.o(.text .text.*)
    *libtarn_*.a:driver.cpp.o(.text .text.*) *libtarn_*.a:json_value.cpp.o(.text .text.*)
    *libtarn_*.a:json_writer.cpp.o(.text .text.*) *libtarn_*.a:jwt.cpp.o(.text .text.*)
    *libtarn_*.a:registry.cpp.o(.text .text.*) *libtarn_*.a:rng_global.cpp.o(.text .text.*)
    *libtarn_*.a:secure_string.cpp.o(.text .text.*)
    *libtarn_*.a:sha256.cpp.o(.text._Z16sha256_hmac_initP19sha256_hmac_contextPKvj
        .text._Z17sha256_hmac_finalPhP19sha256_hmac_context
        .text._Z18sha256_hmac_updateP19sha256_hmac_contextPKvj
        .text._ZN14hash_construct10hmac_finalI7md_descIN12_GLOBAL__N_19sha256_mdE19sha256_hmac_contextXadL_ZNS2_L9sha256_ivEEELi8EEEEvPhPNT_12hmac_contextE
        .text._ZN14hash_construct9hmac_initI7md_descIN12_GLOBAL__N_19sha256_mdE19sha256_hmac_contextXadL_ZNS2_L9sha256_ivEEELi8EEEEvPNT_12hmac_contextEPKvj)
    *libtarn_*.a:sha256.cpp.o(.text._Z22sha256_compress_chooseRK8cpu_info
        .text._Z23sha256_compress_resolvePjPKhj)
    *libtarn_*.a:sha256_shani.cpp.o(.text .text.*)
    *libtarn_*.a:sha512.cpp.o(.text._Z16sha384_hmac_initP19sha512_hmac_contextPKvj
        .text._Z17sha384_hmac_finalPhP19sha512_hmac_context
        .text._Z18sha384_hmac_updateP19sha512_hmac_contextPKvj
        .text._ZN14hash_construct10hmac_finalI7md_descIN12_GLOBAL__N_19sha512_mdE19sha512_hmac_contextXadL_ZNS2_L9sha384_ivEEELi6EEEEvPhPNT_12hmac_contextE
        .text._ZN14hash_construct9hmac_initI7md_descIN12_GLOBAL__N_19sha512_mdE19sha512_hmac_contextXadL_ZNS2_L9sha384_ivEEELi6EEEEvPNT_12hmac_contextEPKvj)
    *libtarn_*.a:sha512.cpp.o(.text._Z22sha512_compress_chooseRK8cpu_info
        .text._Z23sha512_compress_resolvePmPKhj)
    *libtarn_*.a:sha512_avx512.cpp.o(.text .text.*) *libtarn_*.a:string.cpp.o(.text .text.*)
    *libtarn_*.a:unicode.cpp.o(.text .text.*)
    /* HMAC with each SHA-2 size (HS512 shares HS384's kernels). */
    *libtarn_*.a:*(.text._Z*sha256_hmac_* .text._Z*sha512_hmac_*)
    /* key files: reading, PEM, DER, PKCS #8, the key object */
    *libc.a:close.o(.text .text.*) *libc.a:errno-loc.o(.text .text.*)
    *libc.a:memchr-evex.o(.text .text.*) *libc.a:open64.o(.text .text.*)
    *libc.a:read.o(.text .text.*) *libtarn_*.a:ascii.cpp.o(.text .text.*)
    *libtarn_*.a:ascii_avx512.cpp.o(.text .text.*) *libtarn_*.a:buffer.cpp.o(.text .text.*)
    *libtarn_*.a:codec_base64_ct.cpp.o(.text .text.*) *libtarn_*.a:contents.cpp.o(.text .text.*)
    *libtarn_*.a:crc.cpp.o(.text .text.*) *libtarn_*.a:crc32_pclmul.cpp.o(.text .text.*)
    *libtarn_*.a:crc32_vpclmul.cpp.o(.text .text.*) *libtarn_*.a:der_reader.cpp.o(.text .text.*)
    *libtarn_*.a:div.cpp.o(.text .text.*) *libtarn_*.a:divstep.cpp.o(.text .text.*)
    *libtarn_*.a:fileio.cpp.o(.text .text.*) *libtarn_*.a:handle.cpp.o(.text .text.*)
    *libtarn_*.a:key.cpp.o(.text .text.*) *libtarn_*.a:key_detect.cpp.o(.text .text.*)
    *libtarn_*.a:limbs.cpp.o(.text .text.*) *libtarn_*.a:load.cpp.o(.text .text.*)
    *libtarn_*.a:oid.cpp.o(.text .text.*) *libtarn_*.a:pem.cpp.o(.text .text.*)
    *libtarn_*.a:pkcs8.cpp.o(.text .text.*) *libtarn_*.a:public_key.cpp.o(.text .text.*)
    *libtarn_*.a:key_algorithms.cpp.o(.text .text.*)
    *libtarn_*.a:sign.cpp.o(.text .text.*) *libtarn_*.a:methods.cpp.o(.text .text.*)
    *libtarn_*.a:rsa_handle.cpp.o(.text .text.*) *libtarn_*.a:dss.cpp.o(.text .text.*)
    *libtarn_*.a:raw.cpp.o(.text .text.*)
    *libtarn_*.a:vector_state.cpp.o(.text .text.*) *libtarn_*.a:vector_state_avx.cpp.o(.text .text.*)
    /* arithmetic shared by RSA and ECDSA */
    *libtarn_*.a:modarith.cpp.o(.text .text.*) *libtarn_*.a:mont.cpp.o(.text .text.*)
    *libtarn_*.a:mont64.cpp.o(.text .text.*)
    *libtarn_*.a:sha256.cpp.o(.text._Z13sha256_digestPhPKvj)
    /* RSA */
    *libtarn_*.a:ct.cpp.o(.text .text.*) *libtarn_*.a:exp.cpp.o(.text .text.*)
    *libtarn_*.a:exp28.cpp.o(.text .text.*) *libtarn_*.a:exp_front.cpp.o(.text .text.*)
    *libtarn_*.a:exp_ifma.cpp.o(.text._Z21mp_mont_exp_pair_ifmaPjPKjS1_PK11mp_mont_ctxS_S1_S1_S4_j
        .text._Z24mp_mont_exp_vartime_ifmaPjPKjS1_jPK11mp_mont_ctxS_
        .text._ZN12_GLOBAL__N_1*scrub_stack*
        .text._ZN12_GLOBAL__N_13ammILj3EEEvPmPKmS3_PKNS_5dom52E
        .text._ZN12_GLOBAL__N_13ammILj5EEEvPmPKmS3_PKNS_5dom52E
        .text._ZN12_GLOBAL__N_14amm2ILj3EEEvPKNS_7amm_jobE .text._ZN12_GLOBAL__N_14scanILj3EEEvPmPKmjj
        .text._ZN12_GLOBAL__N_15amm_kILj3ELj1EEEvPKNS_7amm_jobE
        .text._ZN12_GLOBAL__N_15amm_kILj3ELj2EEEvPKNS_7amm_jobE
        .text._ZN12_GLOBAL__N_15amm_kILj5ELj1EEEvPKNS_7amm_jobE
        .text._ZN12_GLOBAL__N_15setupEPNS_5dom52EPmS2_PK11mp_mont_ctxPDoFvS2_PKmS7_PKS0_E
        .text._ZN12_GLOBAL__N_16finishEPjPmPKmPKNS_5dom52EPK11mp_mont_ctxPDoFvS1_S3_S3_S6_E)
    *libtarn_*.a:mul.cpp.o(.text .text.*) *libtarn_*.a:r2.cpp.o(.text .text.*)
    *libtarn_*.a:rsa.cpp.o(.text .text.*) *libtarn_*.a:rsa_key.cpp.o(.text .text.*)
    *libtarn_*.a:rsa_private.cpp.o(.text .text.*) *libtarn_*.a:rsa_pkcs1.cpp.o(.text .text.*)
    /* the random generator (ECDSA nonces, PSS salts); its seeding reads
       the first bytes of puts */
    *libc.a:ioputs.o(.text .text.*)
    *libc.a:bind.o(.text .text.*) *libc.a:clock_gettime.o(.text .text.*)
    *libc.a:getpid.o(.text .text.*) *libc.a:getrusage.o(.text .text.*)
    *libc.a:getsockname.o(.text .text.*) *libc.a:ifaddrs.o(.text .text.*)
    *libc.a:netlink_assert_response.o(.text .text.*) *libc.a:pthread_atfork.o(.text .text.*)
    *libc.a:recvmsg.o(.text .text.*) *libc.a:register-atfork.o(.text .text.*)
    *libc.a:sendto.o(.text .text.*) *libc.a:socket.o(.text .text.*)
    *libc.a:strchr-evex.o(.text .text.*) *libc.a:strtoul.o(.text .text.*)
    *libc.a:strtoul_l.o(.text .text.*)
    *libtarn_*.a:aes_aesni.cpp.o(.text._Z28aes128_set_encrypt_key_aesniP16aes_key_schedulePKh
        .text._Z29aes_ctr_xor_blocks_aesni_corePK16aes_key_scheduleP17aes_counter_blockPKhPhj
        .text._Z35aes_ctr_keystream_blocks_aesni_corePK16aes_key_scheduleP17aes_counter_blockPhj
        .text._ZN12_GLOBAL__N_16expandEP16aes_key_schedulePKhj*
        .text._ZN12_GLOBAL__N_17ctr_anyEPK16aes_key_scheduleP17aes_counter_blockPKhPhj)
    *libtarn_*.a:aes_avx512.cpp.o(.text._Z25aes_ctr_xor_blocks_avx512PK16aes_key_scheduleP17aes_counter_blockPKhPhj
        .text._Z29aes_ctr_ctx_xor_blocks_avx512P15aes_ctr_contextPKhPhj
        .text._Z35aes_ctr_ctx_keystream_blocks_avx512P15aes_ctr_contextPhj
        .text._Z36aes_ctr_keystream_blocks_avx512_corePK16aes_key_scheduleP17aes_counter_blockPhj
        .text._ZN12_GLOBAL__N_110ctr_groupsILi10EEEjPK16aes_key_scheduleP17aes_counter_blockPKhPhj
        .text._ZN12_GLOBAL__N_17ctr_anyILb0EEEjPK16aes_key_scheduleP17aes_counter_blockPKhPhj)
    *libtarn_*.a:aes_ctr.cpp.o(.text .text.*) *libtarn_*.a:aes_select.cpp.o(.text .text.*)
    *libtarn_*.a:blake2b.cpp.o(.text .text.*)
    *libtarn_*.a:blake2b_sizes.cpp.o(.text._Z15blake2b512_initP15blake2b_context
        .text._Z16blake2b224_finalPhP15blake2b_context
        .text._Z16blake2b512_finalPhP15blake2b_context
        .text._Z19blake2b224_mac_initP15blake2b_contextPKvj)
    *libtarn_*.a:entropy.cpp.o(.text .text.*) *libtarn_*.a:process.cpp.o(.text .text.*)
    *libtarn_*.a:rng_cipher.cpp.o(.text .text.*) *libtarn_*.a:rng_ctx.cpp.o(.text .text.*)
    /* RSA-PSS */
    *libtarn_*.a:mem_xor.cpp.o(.text .text.*) *libtarn_*.a:mem_xor_avx512.cpp.o(.text .text.*)
    *libtarn_*.a:rsa_pss.cpp.o(.text .text.*)
    *libtarn_*.a:sha256.cpp.o(.text._Z11sha256_initP14sha256_context .text._Z11sha256_mgf1PhjPKvj
        .text._Z12sha256_finalPhP14sha256_context .text._Z13sha256_updateP14sha256_contextPKvj
        .text._Z16sha256_mgf1_implPhjPKvj)
    /* inversion and helpers shared by the curves */
    *libtarn_*.a:inverse.cpp.o(.text .text.*) *libtarn_*.a:safegcd.cpp.o(.text .text.*)
    /* ECDSA */
    *libtarn_*.a:curve.cpp.o(.text._Z13ecp_curve_rhsPjPKjPK13ecp_field_ctxS_
        .text._Z18ecp_point_on_curvePKjPK22prime_curve_descriptor)
    *libtarn_*.a:dsa_ec_private.cpp.o(.text .text.*) *libtarn_*.a:ec_context.cpp.o(.text .text.*)
    *libtarn_*.a:ec_curve.cpp.o(.text .text.*) *libtarn_*.a:ec_handle.cpp.o(.text .text.*)
    *libtarn_*.a:ec_key.cpp.o(.text .text.*) *libtarn_*.a:ec_point.cpp.o(.text .text.*)
    *libtarn_*.a:ecdsa.cpp.o(.text .text.*)
    *libtarn_*.a:field.cpp.o(.text._Z18ecp_field_ctx_initP13ecp_field_ctxPK22prime_curve_descriptorPj
        .text._Z22fp_get_size_table_sse2v .text._Z24fp_get_size_table_chooseRK8cpu_info
        .text._Z25fp_get_size_table_resolvev .text._Z6fp_addPjPKjS1_S1_jS_)
    *libtarn_*.a:field_x64.cpp.o(.text .text.*) *libtarn_*.a:rand.cpp.o(.text .text.*)
    *libtarn_*.a:rfc6979.cpp.o(.text .text.*)
    *libtarn_*.a:curve.cpp.o(.text._Z19ecp_point_to_affinePjPKjPK22prime_curve_descriptorS_)
    *libtarn_*.a:field.cpp.o(.text._Z15fp_mask_barrierj)
    /* P-256 */
    *libtarn_*.a:registry_row.cpp.o(.text._ZN17ec_prime_adaptersIN12_GLOBAL__N_18p256_opsEE13scratch_wordsEPK10ec_context
        .text._ZN17ec_prime_adaptersIN12_GLOBAL__N_18p256_opsEE5mul_gEPjPKjPK10ec_contextS3_)
    *libtarn_*.a:p256.cpp.o(.text._Z14p256_mul_fixedPjPKjS_ .text._Z15p256_ops_chooseRK8cpu_info
        .text._Z18p256_mul_fixed_adxPjPKjS1_PK13ecp_field_ctxS_ .text._Z18p256_scratch_wordsv
        .text._Z20p256_point_to_affinePjPKjS_ .text._ZN12_GLOBAL__N_1*fx_p256_*_mulx*
        .text._ZN12_GLOBAL__N_19fx_pointsI11p256_constsNS_13p256_pair_adxEE9add_mixedE*
        .text._Z18p256_select_chooseRK8cpu_info .text._ZN12_GLOBAL__N_119p256_select_resolve*)
    *libtarn_*.a:p256_select_avx2.cpp.o(.text .text.*)
    /* P-384 */
    *libtarn_*.a:registry_row.cpp.o(.text._ZN17ec_prime_adaptersIN12_GLOBAL__N_18p384_opsEE13scratch_wordsEPK10ec_context
        .text._ZN17ec_prime_adaptersIN12_GLOBAL__N_18p384_opsEE5mul_gEPjPKjPK10ec_contextS3_)
    *libtarn_*.a:p384.cpp.o(.text._Z14p384_mul_fixedPjPKjS_ .text._Z15p384_ops_chooseRK8cpu_info
        .text._Z18p384_mul_fixed_adxPjPKjS1_PK13ecp_field_ctxS_ .text._Z18p384_scratch_wordsv
        .text._Z20p384_point_to_affinePjPKjS_ .text._ZN12_GLOBAL__N_116fx_p384_mul_mulxEPjPKjS2_
        .text._ZN12_GLOBAL__N_116fx_p384_sqr_mulxEPjPKj
        .text._ZN12_GLOBAL__N_19fx_pointsI11p384_constsNS_13p384_pair_adxEE9add_mixedEPjPKjS6_S6_PK13ecp_field_ctxS4_b.isra.0)
    *libtarn_*.a:sha512.cpp.o(.text._Z13sha384_digestPhPKvj)
    /* SHA-384 and SHA-512 */
    *libtarn_*.a:sha512.cpp.o(.text._Z13sha512_digestPhPKvj)
    /* P-521 */
    *libtarn_*.a:registry_row.cpp.o(.text._ZN17ec_prime_adaptersIN12_GLOBAL__N_18p521_opsEE13scratch_wordsEPK10ec_context
        .text._ZN17ec_prime_adaptersIN12_GLOBAL__N_18p521_opsEE5mul_gEPjPKjPK10ec_contextS3_)
    *libtarn_*.a:field.cpp.o(.text._Z14fp_mul_genericPjPKjS1_PK13ecp_field_ctx
        .text._Z14fp_sqr_genericPjPKjPK13ecp_field_ctx .text._Z18p521_field_is_zeroPKj
        .text._Z19p521_field_to_wordsPjPKj .text._Z20p521_point_normalizePjS_
        .text._Z21p521_field_from_wordsPjPKj)
    *libtarn_*.a:p521.cpp.o(.text .text.*)
    *libtarn_*.a:point_sse2.cpp.o(.text._Z21p521_mul_fixed_limb58PjPKjS1_PK13ecp_field_ctxS_
        .text._ZN11p521_detail10window_addIN12_GLOBAL__N_112field_limb58E*
        .text._ZN11p521_detail12point_doubleIN12_GLOBAL__N_112field_limb58E*
        .text._ZN11p521_detail15point_add_mixedIN12_GLOBAL__N_112field_limb58E*
        .text._ZN8p521_f58*
        .text._ZN12_GLOBAL__N_112field_limb58*)
    /* Ed25519: first a signature's own section, with the bounds it reads
       (crypto/runtime/sign_text.h) */
    __start_tarn_sign_text = .;
    *libtarn_*.a:*(tarn_sign_text)
    __stop_tarn_sign_text = .;
    *libtarn_*.a:ed25519_group.cpp.o(.text .text.*) *libtarn_*.a:ed25519.cpp.o(.text .text.*)
    *libtarn_*.a:ed25519_mulx.cpp.o(.text._ZL23fe25519_mul_mulx_inlineP7fe25519PKS_S2_)
    *libtarn_*.a:fe25519.cpp.o(.text .text.*)
    *libtarn_*.a:sha512.cpp.o(.text._Z11sha512_initP14sha512_context
        .text._Z12sha512_finalPhP14sha512_context .text._Z13sha512_updateP14sha512_contextPKvj)
    /* Ed448 */
    *libtarn_*.a:ed448.cpp.o(.text .text.*) *libtarn_*.a:ed448_group.cpp.o(.text .text.*)
    *libtarn_*.a:ed448_mulx.cpp.o(.text._Z19ed448_base_mul_mulxP10ed448_workPKjPiPj
        .text._Z19fe448_mul_work_mulxP5fe448PKS_S2_P10ed448_work
        .text._ZL21fe448_mul_mulx_inlineP5fe448PKS_S2_
        .text._ZN10ed448_impl4maddIN12_GLOBAL__N_110field_mulxEEEvP10ed448_work
        .text._ZN10ed448_impl8base_mulIN12_GLOBAL__N_110field_mulxEEEvP10ed448_workPKjPiPj)
    *libtarn_*.a:fe448.cpp.o(.text .text.*) *libtarn_*.a:keccak.cpp.o(.text .text.*)
    *libtarn_*.a:sha3.cpp.o(.text._Z14shake256_finalPhjP14keccak_context
        .text._Z15shake256_updateP14keccak_contextPKvj)
  }
}
INSERT BEFORE .text;

/* After the C library's constants, which every run reads, and before the
   frame tables, whose start it reads too. */
SECTIONS
{
  .rodata.tarn_hot :
  {
    /* every run: the C and C++ run-time start-up and exit */
    *libc.a:dl-tunables.o(.rodata .rodata.*) *libstdc++.a:*(.rodata.cst*)
    *libc.a:C-ctype.o(.rodata .rodata.*) *libc.a:dl-load.o(.rodata .rodata.*)
    *libc.a:dl-support.o(.rodata .rodata.*) *libc.a:dl-tls.o(.rodata .rodata.*)
    *libc.a:dlmopen.o(.rodata .rodata.*) *libc.a:libc-start.o(.rodata .rodata.*)
    *libc.a:printf_fphex.o(.rodata .rodata.*) *libc.a:varshift.o(.rodata .rodata.*)
    *libgcc_eh.a:unwind-dw2-fde-dip.o(.rodata .rodata.*) *libstdc++.a:ctype.o(.rodata .rodata.*)
    *libstdc++.a:ctype_members.o(.rodata .rodata.*) *libstdc++.a:locale.o(.rodata .rodata.*)
    *libstdc++.a:locale_facets.o(.rodata .rodata.*) *libstdc++.a:monetary_members.o(.rodata .rodata.*)
    /* every run: the tool, JSON, base64, HMAC */
    *libtarn_*.a:blake2b_sizes.cpp.o(.rodata.cst16)
    *libtarn_*.a:codec_base64.cpp.o(.rodata._Z24codec_base64_encode_corePKcPKvmPc.str1.8
        .rodata._ZN12_GLOBAL__N_1L10url_tablesE)
    *libtarn_*.a:cpu.cpp.o(.rodata .rodata.*)
    *libtarn_*.a:driver.cpp.o(.rodata._Z8run_tooliPKPKcRSo.str1.1)
    *libtarn_*.a:json_writer.cpp.o(.rodata .rodata.*)
    *libtarn_*.a:jwt.cpp.o(.rodata .rodata.*) *libtarn_*.a:registry.cpp.o(.rodata .rodata.*)
    *libtarn_*.a:sha256.cpp.o(.rodata .rodata.*) *libtarn_*.a:sha512_avx512.cpp.o(.rodata .rodata.*)
    /* key files: reading, PEM, DER, PKCS #8, the key object */
    *libtarn_*.a:oid_table.cpp.o(.rodata .rodata.*)
    *libtarn_*.a:contents.cpp.o(.rodata._Z18der_check_contentshPKhjP10der_reader)
    *libtarn_*.a:crc.cpp.o(.rodata._ZN12_GLOBAL__N_16tablesIjLj3988292384EEE)
    *libtarn_*.a:key.cpp.o(.rodata .rodata.*)
    *libtarn_*.a:public_key.cpp.o(.rodata .rodata.*)
    *libtarn_*.a:key_algorithms.cpp.o(.rodata .rodata.*)
    /* RSA and ECDSA keys: DER details, the curves' fixed contexts */
    *libtarn_*.a:der_reader.cpp.o(.rodata .rodata.*)
    *libtarn_*.a:ec_static_values.cpp.o(.rodata .rodata.*)
    /* RSA */
    *libtarn_*.a:driver.cpp.o(.rodata._Z8run_tooliPKPKcRSo.str1.8)
    *libtarn_*.a:driver.cpp.o(.rodata._ZTSN4tarn16json_parse_errorE)
    *libtarn_*.a:rsa_pkcs1.cpp.o(.rodata .rodata.*) *libtarn_*.a:exp_ifma.cpp.o(.rodata .rodata.*)
    /* the random generator (ECDSA nonces, PSS salts) */
    *libc.a:register-atfork.o(.rodata .rodata.*) *libc.a:strtol_l.o(.rodata .rodata.*)
    *libtarn_*.a:aes_aesni.cpp.o(.rodata .rodata.*) *libtarn_*.a:aes_avx512.cpp.o(.rodata .rodata.*)
    *libtarn_*.a:blake2b_avx2.cpp.o(.rodata .rodata.*)
    *libtarn_*.a:chacha20_ssse3.cpp.o(.rodata .rodata.*) *libtarn_*.a:md5.cpp.o(.rodata .rodata.*)
    /* RSA-PSS */
    *libtarn_*.a:rsa_pss.cpp.o(.rodata .rodata.*)
    /* ECDSA and EdDSA keys */
    *libtarn_*.a:driver.cpp.o(.rodata._Z8run_tooliPKPKcRSo) *libtarn_*.a:scalar.cpp.o(.rodata.cst16)
    /* ECDSA */
    *libtarn_*.a:dsa_handle.cpp.o(.rodata .rodata.*) *libtarn_*.a:ec_handle.cpp.o(.rodata .rodata.*)
    *libtarn_*.a:curve.cpp.o(.rodata.ecp_plain_one)
    /* P-256 */
    *libtarn_*.a:ec_curve_table.cpp.o(.rodata._ZN12_GLOBAL__N_1L17params_prime256v1E)
    *libtarn_*.a:p256.cpp.o(.rodata .rodata.*)
    /* SHA-384 and SHA-512 */
    *libtarn_*.a:sha512.cpp.o(.rodata .rodata.*) *libtarn_*.a:sha512_avx2.cpp.o(.rodata .rodata.*)
    /* P-384 */
    *libtarn_*.a:ec_curve_table.cpp.o(.rodata._ZN12_GLOBAL__N_1L16params_secp384r1E)
    *libtarn_*.a:p384.cpp.o(.rodata .rodata.*)
    /* P-521 */
    *libtarn_*.a:ec_curve_table.cpp.o(.rodata._ZN12_GLOBAL__N_1L16params_secp521r1E)
    *libtarn_*.a:field.cpp.o(.rodata .rodata.*)
    *libtarn_*.a:p521.cpp.o(.rodata .rodata.*) *libtarn_*.a:point_generic.cpp.o(.rodata .rodata.*)
    /* Ed25519 */
    *libtarn_*.a:blake2b_sse2.cpp.o(.rodata .rodata.*) *libtarn_*.a:ed25519.cpp.o(.rodata .rodata.*)
    *libtarn_*.a:fe25519.cpp.o(.rodata .rodata.*)
    /* Ed448 */
    *libtarn_*.a:ed448.cpp.o(.rodata .rodata.*) *libtarn_*.a:ed448_group.cpp.o(.rodata .rodata.*)
    *libtarn_*.a:fe448.cpp.o(.rodata .rodata.*) *libtarn_*.a:keccak.cpp.o(.rodata .rodata.*)
    *libtarn_*.a:*(.rodata.cst*)
  }
}
INSERT AFTER .rodata;

/* At the start of the zeroed data, beginning on the page the initialised
   data ends in. */
SECTIONS
{
  .bss.tarn_hot (NOLOAD) :
  {
    *crtbegin*.o(.bss .bss.*) *libc.a:environ.o(.bss .bss.*)
    /* every run: the C and C++ run-time start-up and exit */
    *libc.a:brk.o(.bss .bss.*) *libc.a:cxa_atexit.o(.bss .bss.*)
    *libc.a:dl-debug-symbols.o(.bss .bss.*) *libc.a:dl-load.o(.bss .bss.*)
    *libc.a:dl-support.o(.bss .bss.*) *libc.a:dl-tls.o(.bss .bss.*) *libc.a:exit.o(.bss .bss.*)
    *libc.a:genops.o(.bss .bss.*) *libc.a:init-first.o(.bss .bss.*)
    *libc.a:libc-start.o(.bss .bss.*) *libc.a:libc-tls.o(.bss .bss.*)
    *libc.a:lowlevellock.o(.bss .bss.*)
    *libc.a:malloc.o(.bss .bss.*) *libc.a:pthread_once.o(.bss .bss.*)
    *libc.a:register-atfork.o(.bss .bss.*) *libc.a:stdfiles.o(.bss .bss.*)
    *libc.a:vars.o(.bss .bss.*) *libgcc_eh.a:unwind-dw2-fde-dip.o(.bss .bss.*)
    *libstdc++.a:c++locale.o(.bss .bss.*) *libstdc++.a:codecvt.o(.bss .bss.*)
    *libstdc++.a:cow-locale_init.o(.bss .bss.*) *libstdc++.a:ctype.o(.bss .bss.*)
    *libstdc++.a:cxx11-locale-inst.o(.bss .bss.*) *libstdc++.a:cxx11-wlocale-inst.o(.bss .bss.*)
    *libstdc++.a:eh_alloc.o(.bss .bss.*)
    *libstdc++.a:globals_io.o(.bss .bss.*) *libstdc++.a:ios.o(.bss .bss.*)
    *libstdc++.a:locale-inst.o(.bss .bss.*) *libstdc++.a:locale.o(.bss .bss.*)
    *libstdc++.a:locale_init.o(.bss .bss.*) *libstdc++.a:lt1-codecvt.o(.bss .bss.*)
    *libstdc++.a:wlocale-inst.o(.bss .bss.*)
    /* every run: the tool, JSON, base64, HMAC */
    *libtarn_*.a:cpu.cpp.o(.bss .bss.*) *libtarn_*.a:rng_global.cpp.o(.bss .bss.*)
    /* key files: reading, PEM, DER, PKCS #8, the key object */
    *libtarn_*.a:ct.cpp.o(.bss .bss.*)
    *libtarn_*.a:secure_string.cpp.o(.bss .bss.*)
    /* the random generator (ECDSA nonces, PSS salts) */
    *libtarn_*.a:ecdsa.cpp.o(.bss .bss.*) *libtarn_*.a:rng_cipher.cpp.o(.bss .bss.*)
    /* ECDSA */
    *libtarn_*.a:ec_context.cpp.o(.bss .bss.*)
    /* P-256 */
    *libtarn_*.a:p224.cpp.o(.bss .bss.*)
    /* P-384 */
    *libtarn_*.a:p384.cpp.o(.bss .bss.*)
    /* P-521 */
    *libtarn_*.a:p521.cpp.o(.bss .bss.*)
    /* Ed25519 */
    *libtarn_*.a:ed448_group.cpp.o(.bss .bss.*)
  }
}
INSERT BEFORE .bss;
