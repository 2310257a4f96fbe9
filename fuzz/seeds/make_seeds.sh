#!/bin/sh
# Regenerates the seed inputs of the ASN.1 fuzz targets: small OpenSSL keys
# and parameters (generated, not taken from anywhere), DER and PEM.
set -e
S=$(cd "$(dirname "$0")" && pwd)
T=$(mktemp -d); cd $T
o() { openssl "$@" 2>/dev/null; }
o genrsa -traditional -out rsa.pem 512
o genrsa -traditional -primes 3 -out rsa3.pem 1024
o genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -out ec.pem
o ecparam -name secp384r1 -genkey -noout -out sec1.pem
o genpkey -algorithm ed25519 -out ed.pem
o genpkey -algorithm x448 -out x448.pem
o genpkey -algorithm x25519 -out x25519.pem
o dsaparam -genkey -noout -out dsak.pem 1024
o pkey -in dsak.pem -traditional -out dsa.pem
o genpkey -genparam -algorithm DHX -pkeyopt dh_rfc5114:1 -out dhx.params
o genpkey -paramfile dhx.params -out dhx.pem
o genpkey -algorithm RSA-PSS -pkeyopt rsa_keygen_bits:512 -pkeyopt rsa_pss_keygen_md:sha256 -pkeyopt rsa_pss_keygen_saltlen:32 -out pss.pem
P=$S
for k in rsa rsa3 sec1 dsa; do o pkey -in $k.pem -traditional -outform DER -out $P/fuzz_asn1_private_key/$k.der; done
for k in rsa ec ed x448 x25519 dsak dhx pss; do
  o pkcs8 -topk8 -nocrypt -in $k.pem -outform DER -out $P/fuzz_asn1_private_key/${k}_pkcs8.der
  o pkey -in $k.pem -pubout -outform DER -out $P/fuzz_asn1_public_key/${k}_spki.der
done
o rsa -in rsa.pem -RSAPublicKey_out -outform DER -out $P/fuzz_asn1_public_key/rsa_pub.der
o dsaparam -out dsap.pem 1024
o asn1parse -in dsap.pem -out $P/fuzz_asn1_params/dsa.der -noout
o asn1parse -in dhx.params -out $P/fuzz_asn1_params/x942.der -noout
o genpkey -genparam -algorithm DH -pkeyopt dh_param:ffdhe2048 -out ff.pem
o asn1parse -in ff.pem -out $P/fuzz_asn1_params/pkcs3.der -noout
o ecparam -name prime256v1 -outform DER -out $P/fuzz_asn1_params/ec.der
printf '\x30\x06\x02\x01\x01\x02\x01\x02' > $P/fuzz_asn1_params/sig.der
cp ec.pem $P/fuzz_pem/ec_pkcs8.pem
cp rsa.pem $P/fuzz_pem/rsa.pem
o pkey -in ed.pem -pubout -out $P/fuzz_pem/ed_spki.pem
# The key loaders take every form: the same keys as DER and as PEM.
mkdir -p $P/fuzz_pkey_private $P/fuzz_pkey_public
cp $P/fuzz_asn1_private_key/*.der $P/fuzz_pkey_private/
cp $P/fuzz_asn1_public_key/*.der $P/fuzz_pkey_public/
for k in rsa rsa3 pss; do
  cp $k.pem $P/fuzz_pkey_private/$k.pem
  o pkcs8 -topk8 -nocrypt -in $k.pem -out $P/fuzz_pkey_private/${k}_pkcs8.pem
  o pkey -in $k.pem -pubout -out $P/fuzz_pkey_public/${k}_spki.pem
done
o rsa -in rsa.pem -RSAPublicKey_out -out $P/fuzz_pkey_public/rsa_pub.pem
# EC keys on a static curve and a generic one, SEC 1 PEM and a compressed point.
o ecparam -name secp521r1 -genkey -noout -out $P/fuzz_pkey_private/ec_p521_sec1.pem
o ecparam -name secp192k1 -genkey -noout -out k192.pem
o ec -in k192.pem -outform DER -out $P/fuzz_pkey_private/ec_k192_sec1.der
o ec -in k192.pem -pubout -conv_form compressed -outform DER -out $P/fuzz_pkey_public/ec_k192_compressed.der
o pkey -in ec.pem -pubout -out $P/fuzz_pkey_public/ec_spki.pem
# DSA keys of a size the handles take, DH keys of both algorithms, PEM and
# DER, and a DH parameter file (which the key loaders refuse).
o genpkey -genparam -algorithm DSA -pkeyopt dsa_paramgen_bits:2048 -pkeyopt dsa_paramgen_q_bits:256 -out dsa2048.params
o genpkey -paramfile dsa2048.params -out dsa2048.pem
o pkey -in dsa2048.pem -traditional -out $P/fuzz_pkey_private/dsa2048_trad.pem
cp dsa2048.pem $P/fuzz_pkey_private/dsa2048_pkcs8.pem
o pkey -in dsa2048.pem -pubout -out $P/fuzz_pkey_public/dsa2048_spki.pem
o asn1parse -in dsa2048.params -out $P/fuzz_asn1_params/dsa2048.der -noout
o genpkey -algorithm DH -pkeyopt group:ffdhe2048 -out ffdhe.pem
o pkey -in ffdhe.pem -outform DER -out $P/fuzz_pkey_private/ffdhe_pkcs8.der
o pkey -in ffdhe.pem -pubout -outform DER -out $P/fuzz_pkey_public/ffdhe_spki.der
o genpkey -algorithm DHX -pkeyopt group:dh_2048_256 -out dhx2048.pem
cp dhx2048.pem $P/fuzz_pkey_private/dhx2048_pkcs8.pem
o pkey -in dhx2048.pem -pubout -out $P/fuzz_pkey_public/dhx2048_spki.pem
o dhparam -out $P/fuzz_pkey_private/dhparam.pem 512
cp $P/fuzz_pkey_private/dhparam.pem $P/fuzz_pkey_public/dhparam.pem
# Bare SEC 1 points: the tail of a SubjectPublicKeyInfo.
mkdir -p $P/fuzz_ec_point
o pkey -in ec.pem -pubout -outform DER | tail -c 65 > $P/fuzz_ec_point/p256_uncompressed
o ec -in ec.pem -pubout -conv_form compressed -outform DER | tail -c 33 > $P/fuzz_ec_point/p256_compressed
o ecparam -name secp521r1 -genkey -noout | o ec -pubout -outform DER | tail -c 133 > $P/fuzz_ec_point/p521_uncompressed
cd /; rm -rf $T
# Domain parameters as the parameters object reads them: DER and PEM.
mkdir -p $P/fuzz_pkey_params
cp $P/fuzz_asn1_params/dsa.der $P/fuzz_asn1_params/x942.der $P/fuzz_asn1_params/pkcs3.der $P/fuzz_asn1_params/ec.der $P/fuzz_pkey_params/
o ecparam -name secp384r1 -out $P/fuzz_pkey_params/secp384r1.pem
cp ff.pem $P/fuzz_pkey_params/pkcs3.pem
