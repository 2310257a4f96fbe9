#!/bin/sh
# Regenerates the seed inputs of the certificate and request fuzz targets
# from the OpenSSL files of make_certs.sh (DER; generated, not taken from
# anywhere), and adds a certificate and a request to the key loader's seeds.
set -e
G=$(cd "$(dirname "$0")" && pwd)
S=$G/../../fuzz/seeds
T=$(mktemp -d)
sh "$G/make_certs.sh" "$T"
mkdir -p "$S/fuzz_x509_cert" "$S/fuzz_csr"
for f in rsa_leaf p256_ca p256_leaf ed25519_ca ed25519_leaf pss_leaf empty_subject; do
  cp "$T/$f.der" "$S/fuzz_x509_cert/$f.der"
done
for f in rsa_req p256_req ed25519_req empty_req; do
  cp "$T/$f.der" "$S/fuzz_csr/$f.der"
done
cp "$T/p256_leaf.der" "$S/fuzz_pkey_public/p256_cert.der"
cp "$T/p256_req.der" "$S/fuzz_pkey_public/p256_req.der"
rm -rf "$T"
