#!/usr/bin/env bash
# Seeds the key-loader fuzz corpora with openssl keys of every form:
# PKCS #1 and PKCS #8, PEM and DER, multi-prime, RSA-PSS, and their public keys.
set -euo pipefail
priv=$1/fuzz_pkey_private
pub=$1/fuzz_pkey_public
mkdir -p "$priv" "$pub"
command -v openssl >/dev/null || exit 0
[[ -n $(ls -A "$priv") ]] && exit 0
t=$(mktemp -d)
openssl genrsa -traditional -out "$t/rsa.pem" 1024 2>/dev/null
openssl genrsa -traditional -primes 3 -out "$t/rsa3.pem" 1024 2>/dev/null
openssl genpkey -algorithm RSA-PSS -pkeyopt rsa_keygen_bits:1024 -out "$t/pss.pem" 2>/dev/null
openssl genpkey -algorithm RSA-PSS -pkeyopt rsa_keygen_bits:1024 -pkeyopt rsa_pss_keygen_md:sha256 \
    -pkeyopt rsa_pss_keygen_mgf1_md:sha256 -pkeyopt rsa_pss_keygen_saltlen:32 -out "$t/pssr.pem" 2>/dev/null
openssl genpkey -algorithm ED25519 -out "$t/ed.pem" 2>/dev/null
openssl ecparam -name prime256v1 -genkey -noout -out "$t/ec.pem" 2>/dev/null
for k in rsa rsa3 pss pssr ed ec; do
    cp "$t/$k.pem" "$priv/$k-trad.pem"
    openssl pkey -in "$t/$k.pem" -out "$priv/$k-p8.pem"
    openssl pkcs8 -topk8 -nocrypt -in "$t/$k.pem" -outform DER -out "$priv/$k-p8.der"
    openssl pkey -in "$t/$k.pem" -pubout -out "$pub/$k.pem"
    openssl pkey -in "$t/$k.pem" -pubout -outform DER -out "$pub/$k.der"
done
openssl rsa -in "$t/rsa.pem" -outform DER -out "$priv/rsa-trad.der" 2>/dev/null
openssl rsa -in "$t/rsa.pem" -RSAPublicKey_out -out "$pub/rsa-pkcs1.pem" 2>/dev/null
openssl rsa -in "$t/rsa.pem" -RSAPublicKey_out -outform DER -out "$pub/rsa-pkcs1.der" 2>/dev/null
rm -rf "$t"
