#!/bin/sh
# Generates the OpenSSL keys and parameters the key-structure tests read,
# in PEM and DER, into the directory $1.
set -e
cd "$1"
o() { openssl "$@" 2>/dev/null; }

o genrsa -traditional -out rsa_pkcs1.pem 2048
o genrsa -out rsa_pkcs8.pem 2048
o genrsa -traditional -primes 3 -out rsa3_pkcs1.pem 2048
o genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -out ec_p256_pkcs8.pem
o ecparam -name secp384r1 -genkey -noout -out ec_p384_sec1.pem
o genpkey -algorithm ed25519 -out ed25519_pkcs8.pem
o genpkey -algorithm ed448 -out ed448_pkcs8.pem
o genpkey -algorithm x25519 -out x25519_pkcs8.pem
o genpkey -algorithm x448 -out x448_pkcs8.pem
o dsaparam -genkey -out dsa_params_and_key.pem 1024
o dsaparam -genkey -noout -out dsa_key.pem 1024
o pkey -in dsa_key.pem -traditional -out dsa_trad.pem
o pkcs8 -topk8 -nocrypt -in dsa_key.pem -out dsa_pkcs8.pem
o dsaparam -out dsa_params.pem 1024
o dhparam -dsaparam -out dh_dsaparam.pem 1024
o genpkey -genparam -algorithm DH -pkeyopt dh_param:ffdhe2048 -out dh_ffdhe.pem
o genpkey -genparam -algorithm DHX -pkeyopt dh_rfc5114:2 -out dh_x942.pem
o genpkey -paramfile dh_ffdhe.pem -out dh_pkcs8.pem
o genpkey -paramfile dh_x942.pem -out dhx_pkcs8.pem
o ecparam -name prime256v1 -out ec_params.pem
o genpkey -algorithm RSA-PSS -pkeyopt rsa_keygen_bits:1024 -out pss_pkcs8.pem
o genpkey -algorithm RSA-PSS -pkeyopt rsa_keygen_bits:1024 -pkeyopt rsa_pss_keygen_md:sha256 \
  -pkeyopt rsa_pss_keygen_mgf1_md:sha256 -pkeyopt rsa_pss_keygen_saltlen:32 -out pssr_pkcs8.pem

# DER twins of the private keys, in the form of their PEM files.
for f in rsa_pkcs1 rsa3_pkcs1 ec_p384_sec1 dsa_trad; do
  o pkey -in $f.pem -traditional -outform DER -out $f.der
done
for f in rsa_pkcs8 ec_p256_pkcs8 ed25519_pkcs8 ed448_pkcs8 x25519_pkcs8 x448_pkcs8 dsa_pkcs8 \
         dh_pkcs8 dhx_pkcs8 pss_pkcs8 pssr_pkcs8; do
  o pkcs8 -topk8 -nocrypt -in $f.pem -outform DER -out $f.der
done
for f in dsa_params dh_dsaparam dh_ffdhe dh_x942 ec_params; do
  o asn1parse -in $f.pem -out $f.der -noout
done

# Public keys: SubjectPublicKeyInfo of every private key, and RSAPublicKey.
for f in rsa_pkcs8 ec_p256_pkcs8 ec_p384_sec1 ed25519_pkcs8 ed448_pkcs8 x25519_pkcs8 x448_pkcs8 \
         dsa_pkcs8 dh_pkcs8 dhx_pkcs8 pss_pkcs8 pssr_pkcs8; do
  o pkey -in $f.pem -pubout -out ${f%_*}_spki.pem
  o pkey -in $f.pem -pubout -outform DER -out ${f%_*}_spki.der
done
o rsa -in rsa_pkcs1.pem -RSAPublicKey_out -out rsa_pub_pkcs1.pem
o rsa -in rsa_pkcs1.pem -RSAPublicKey_out -outform DER -out rsa_pub_pkcs1.der
