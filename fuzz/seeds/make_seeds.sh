#!/usr/bin/env bash
# Regenerates the seed inputs of the ASN.1, key loader, verifier and key
# agreement fuzz targets: small OpenSSL keys and parameters (generated, not
# taken from anywhere), DER and PEM. It writes into the seed folders beside it
# and one temporary folder (in $TMPDIR), removed however the script ends, and
# stops at the first command that fails, with that command's message.
set -Eeuo pipefail
shopt -s inherit_errexit
S=$(cd "$(dirname "$0")" && pwd)
T=$(mktemp -d "${TMPDIR:-/tmp}/make_seeds.XXXXXX")
trap 'rm -rf -- "$T"' EXIT
# Said once, by the script's own shell, for the command or pipeline that failed.
trap 'failed=$?; [ "$BASHPID" = $$ ] && echo "$0: line $LINENO: exit status $failed" >&2' ERR
# openssl keeps its progress and notes to itself unless it fails.
o() {
  local e=$T/openssl.$BASHPID.err s=0
  openssl "$@" 2>"$e" || s=$?
  [ $s -eq 0 ] || cat "$e" >&2
  rm -f "$e"
  return $s
}
b() { local c; printf -v c %03o "$1"; printf "\\$c"; }
# Each part works in a folder of its own inside $T.
part() { mkdir "$T/$1"; cd "$T/$1"; }
P=$S
mkdir -p "$P"/fuzz_{asn1_params,asn1_private_key,asn1_public_key,pem,pkey_private,pkey_public,ec_point} \
  "$P"/fuzz_{pkey_params,ecdsa_verify,ecdh_peer,ec_point_families,rsa_verify,x25519_x448_peer}
part keys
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
for k in rsa rsa3 sec1 dsa; do o pkey -in $k.pem -traditional -outform DER -out "$P"/fuzz_asn1_private_key/$k.der; done
for k in rsa ec ed x448 x25519 dsak dhx pss; do
  o pkcs8 -topk8 -nocrypt -in $k.pem -outform DER -out "$P"/fuzz_asn1_private_key/${k}_pkcs8.der
  o pkey -in $k.pem -pubout -outform DER -out "$P"/fuzz_asn1_public_key/${k}_spki.der
done
o rsa -in rsa.pem -RSAPublicKey_out -outform DER -out "$P"/fuzz_asn1_public_key/rsa_pub.der
o dsaparam -out dsap.pem 1024
o asn1parse -in dsap.pem -out "$P"/fuzz_asn1_params/dsa.der -noout
o asn1parse -in dhx.params -out "$P"/fuzz_asn1_params/x942.der -noout
o genpkey -genparam -algorithm DH -pkeyopt dh_param:ffdhe2048 -out ff.pem
o asn1parse -in ff.pem -out "$P"/fuzz_asn1_params/pkcs3.der -noout
o ecparam -name prime256v1 -outform DER -out "$P"/fuzz_asn1_params/ec.der
printf '\060\006\002\001\001\002\001\002' > "$P"/fuzz_asn1_params/sig.der
cp ec.pem "$P"/fuzz_pem/ec_pkcs8.pem
cp rsa.pem "$P"/fuzz_pem/rsa.pem
o pkey -in ed.pem -pubout -out "$P"/fuzz_pem/ed_spki.pem
# The key loaders take every form: the same keys as DER and as PEM.
cp "$P"/fuzz_asn1_private_key/*.der "$P"/fuzz_pkey_private/
cp "$P"/fuzz_asn1_public_key/*.der "$P"/fuzz_pkey_public/
for k in rsa rsa3 pss; do
  cp $k.pem "$P"/fuzz_pkey_private/$k.pem
  o pkcs8 -topk8 -nocrypt -in $k.pem -out "$P"/fuzz_pkey_private/${k}_pkcs8.pem
  o pkey -in $k.pem -pubout -out "$P"/fuzz_pkey_public/${k}_spki.pem
done
o rsa -in rsa.pem -RSAPublicKey_out -out "$P"/fuzz_pkey_public/rsa_pub.pem
# EC keys on a static curve and a generic one, SEC 1 PEM and a compressed point.
o ecparam -name secp521r1 -genkey -noout -out "$P"/fuzz_pkey_private/ec_p521_sec1.pem
o ecparam -name secp192k1 -genkey -noout -out k192.pem
o ec -in k192.pem -outform DER -out "$P"/fuzz_pkey_private/ec_k192_sec1.der
o ec -in k192.pem -pubout -conv_form compressed -outform DER -out "$P"/fuzz_pkey_public/ec_k192_compressed.der
o pkey -in ec.pem -pubout -out "$P"/fuzz_pkey_public/ec_spki.pem
# DSA keys of a size the handles take, DH keys of both algorithms, PEM and
# DER, and a DH parameter file (which the key loaders refuse).
o genpkey -genparam -algorithm DSA -pkeyopt dsa_paramgen_bits:2048 -pkeyopt dsa_paramgen_q_bits:256 -out dsa2048.params
o genpkey -paramfile dsa2048.params -out dsa2048.pem
o pkey -in dsa2048.pem -traditional -out "$P"/fuzz_pkey_private/dsa2048_trad.pem
cp dsa2048.pem "$P"/fuzz_pkey_private/dsa2048_pkcs8.pem
o pkey -in dsa2048.pem -pubout -out "$P"/fuzz_pkey_public/dsa2048_spki.pem
o asn1parse -in dsa2048.params -out "$P"/fuzz_asn1_params/dsa2048.der -noout
o genpkey -algorithm DH -pkeyopt group:ffdhe2048 -out ffdhe.pem
o pkey -in ffdhe.pem -outform DER -out "$P"/fuzz_pkey_private/ffdhe_pkcs8.der
o pkey -in ffdhe.pem -pubout -outform DER -out "$P"/fuzz_pkey_public/ffdhe_spki.der
o genpkey -algorithm DHX -pkeyopt group:dh_2048_256 -out dhx2048.pem
cp dhx2048.pem "$P"/fuzz_pkey_private/dhx2048_pkcs8.pem
o pkey -in dhx2048.pem -pubout -out "$P"/fuzz_pkey_public/dhx2048_spki.pem
o dhparam -out "$P"/fuzz_pkey_private/dhparam.pem 512
cp "$P"/fuzz_pkey_private/dhparam.pem "$P"/fuzz_pkey_public/dhparam.pem
# Bare SEC 1 points: the tail of a SubjectPublicKeyInfo.
o pkey -in ec.pem -pubout -outform DER | tail -c 65 > "$P"/fuzz_ec_point/p256_uncompressed
o ec -in ec.pem -pubout -conv_form compressed -outform DER | tail -c 33 > "$P"/fuzz_ec_point/p256_compressed
o ecparam -name secp521r1 -genkey -noout | o ec -pubout -outform DER | tail -c 133 > "$P"/fuzz_ec_point/p521_uncompressed
# Domain parameters as the parameters object reads them: DER and PEM.
cp "$P"/fuzz_asn1_params/dsa.der "$P"/fuzz_asn1_params/x942.der "$P"/fuzz_asn1_params/pkcs3.der "$P"/fuzz_asn1_params/ec.der "$P"/fuzz_pkey_params/
o ecparam -name secp384r1 -out "$P"/fuzz_pkey_params/secp384r1.pem
cp ff.pem "$P"/fuzz_pkey_params/pkcs3.pem

# Keys of the other curves and of Ed448, and EC keys with explicit domain
# parameters, for the key loaders and the DER decoders: SEC 1 or PKCS #8
# private keys, SubjectPublicKeyInfo public keys.
part curves
o genpkey -algorithm ed448 -out ed448.pem
o ecparam -name secp224r1 -genkey -noout -out p224.pem
o ecparam -name secp256k1 -genkey -noout -out k256.pem
o ecparam -name brainpoolP256r1 -genkey -noout -out bp256r1.pem
o ecparam -name brainpoolP384t1 -genkey -noout -out bp384t1.pem
o genpkey -algorithm SM2 -out sm2.pem
o ecparam -name prime256v1 -param_enc explicit -genkey -noout -out p256_explicit.pem
o ecparam -name sect233k1 -param_enc explicit -genkey -noout -out k233_explicit.pem
for k in ed448 p224 k256 bp256r1 bp384t1 sm2 p256_explicit k233_explicit; do
  o pkcs8 -topk8 -nocrypt -in $k.pem -outform DER -out "$P"/fuzz_asn1_private_key/${k}_pkcs8.der
  o pkey -in $k.pem -pubout -outform DER -out "$P"/fuzz_asn1_public_key/${k}_spki.der
  cp "$P"/fuzz_asn1_private_key/${k}_pkcs8.der "$P"/fuzz_pkey_private/
  cp "$P"/fuzz_asn1_public_key/${k}_spki.der "$P"/fuzz_pkey_public/
done
for k in p224 k256 bp256r1 p256_explicit k233_explicit; do
  o ec -in $k.pem -outform DER -out "$P"/fuzz_asn1_private_key/${k}_sec1.der
  cp "$P"/fuzz_asn1_private_key/${k}_sec1.der "$P"/fuzz_pkey_private/
  cp $k.pem "$P"/fuzz_pkey_private/${k}_sec1.pem
done
o pkey -in sm2.pem -pubout -out "$P"/fuzz_pkey_public/sm2_spki.pem
o pkey -in ed448.pem -pubout -out "$P"/fuzz_pkey_public/ed448_spki.pem
cp ed448.pem "$P"/fuzz_pkey_private/ed448_pkcs8.pem
o ecparam -name prime256v1 -param_enc explicit -outform DER -out "$P"/fuzz_asn1_params/ec_explicit.der
cp "$P"/fuzz_asn1_params/ec_explicit.der "$P"/fuzz_pkey_params/

# OneAsymmetricKey (version 1) with [1] publicKey of the kinds whose [1] the
# record does not keep (RSA, RSA-PSS, EC): PKCS #8 as version 1, with the
# subjectPublicKey of OpenSSL's SubjectPublicKeyInfo of the key as [1].
# OpenSSL does not read these, so the pieces are checked as they are cut.
part v1
der_length() {
  if [ $1 -lt 128 ]; then b $1
  elif [ $1 -lt 256 ]; then b 129; b $1
  else b 130; b $(($1 / 256)); b $(($1 % 256)); fi
}
one_asymmetric_key() {
  o pkcs8 -topk8 -nocrypt -in $1.pem -outform DER -out $1.p8
  o pkey -in $1.pem -pubout -outform DER -out $1.spki
  # The PKCS #8 body after its version (02 01 00), and the BIT STRING that
  # ends the SubjectPublicKeyInfo.
  hl=$(o asn1parse -inform DER -in $1.p8 | sed -n '1s/.*hl= *\([0-9]*\).*/\1/p')
  [ "$(od -An -tx1 -j $hl -N 3 $1.p8)" = ' 02 01 00' ]
  bits=$(o asn1parse -inform DER -in $1.spki | grep ':d=1 ' | tail -1)
  [[ $bits == *'BIT STRING'* ]]
  bits=$(echo "$bits" | sed 's/^ *\([0-9]*\):.*/\1/')
  { printf '\002\001\001'; tail -c +$((hl + 4)) $1.p8; printf '\201'; tail -c +$((bits + 2)) $1.spki; } > $1.body
  len=$(wc -c < $1.body)
  { printf '\060'; der_length $len; cat $1.body; } > $2
  # grep reads to the end: no early exit that could end asn1parse by SIGPIPE.
  o asn1parse -inform DER -in $2 | grep '^ *[0-9]*:d=1 .*cont \[ 1 \]' > /dev/null
}
o genrsa -out rsa.pem 512
o genpkey -algorithm RSA-PSS -pkeyopt rsa_keygen_bits:512 -pkeyopt rsa_pss_keygen_md:sha256 -pkeyopt rsa_pss_keygen_saltlen:32 -out pss.pem
o genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -out ec.pem
for k in rsa pss ec; do
  one_asymmetric_key $k "$P"/fuzz_asn1_private_key/${k}_v1_pkcs8.der
  cp "$P"/fuzz_asn1_private_key/${k}_v1_pkcs8.der "$P"/fuzz_pkey_private/
done

# The verifier and key-agreement targets. Their inputs start with the
# curve's index in fuzz/ec_fuzz_util.h; name:field-bytes, in that order.
part verify
printf 'header.claims' > msg
o dgst -sha256 -binary -out digest msg
i=0
for c in secp192k1:24 prime239v1:30 secp128r2:16 secp224r1:28 prime256v1:32 secp384r1:48 \
  secp521r1:66 SM2:32 secp256k1:32 brainpoolP256r1:32 brainpoolP256t1:32 brainpoolP384r1:48 \
  brainpoolP384t1:48 brainpoolP512r1:64 brainpoolP512t1:64 sect163r2:21 sect283k1:36 \
  c2pnb176v1:22 sect233r1:30 sect233k1:30; do
  name=${c%:*}; n=$((1 + 2 * ${c#*:}))
  o ecparam -name $name -genkey -noout -out key.pem
  o pkey -in key.pem -pubout -outform DER | tail -c $n > point
  { b $i; cat point; } > "$P"/fuzz_ec_point_families/${name}_uncompressed
  # ECDH: flags 1 (checked peer), a 15-byte scalar (below every order here).
  { b $i; b 1; b 15; head -c 15 /dev/urandom; cat point; } > "$P"/fuzz_ecdh_peer/$name
  if [ $name != SM2 ]; then
    # OpenSSL signs SM2-curve keys with SM2, not ECDSA.
    o ec -in key.pem -pubout -conv_form compressed -outform DER | tail -c $((1 + ${c#*:})) > cpoint
    { b $i; cat cpoint; } > "$P"/fuzz_ec_point_families/${name}_compressed
    o pkeyutl -sign -inkey key.pem -in digest -out sig
    # Flags 6: DER signature, checked key, SHA-256.
    { b $i; b 6; b $n; cat point digest sig; } > "$P"/fuzz_ecdsa_verify/$name
  fi
  i=$((i + 1))
done
# RSA: hash byte (id + 3), mode, salt, trailer, e, n, message, signature.
o genrsa -out rsa.pem 1024
o rsa -in rsa.pem -modulus -noout | sed 's/Modulus=//' | xxd -r -p > modulus
rsa_seed() {
  { b $(($1 + 3)); b $2; b $3; b 188; b 3; printf '\001\000\001'; b 0; b 128; cat modulus
    b 13; cat msg; cat sig; } > "$P"/fuzz_rsa_verify/$4
}
o dgst -sha256 -sign rsa.pem -out sig msg; rsa_seed 11 0 0 pkcs1_sha256
o dgst -sha1 -sigopt rsa_padding_mode:pss -sigopt rsa_pss_saltlen:20 -sigopt rsa_mgf1_md:sha1 \
  -sign rsa.pem -out sig msg; rsa_seed 9 5 20 pss_sha1
o dgst -sha256 -sigopt rsa_padding_mode:pss -sigopt rsa_pss_saltlen:32 -sigopt rsa_mgf1_md:sha256 \
  -sign rsa.pem -out sig msg; rsa_seed 11 6 32 pss_sha256
o dgst -sha384 -sigopt rsa_padding_mode:pss -sigopt rsa_pss_saltlen:0 -sigopt rsa_mgf1_md:sha384 \
  -sign rsa.pem -out sig msg; rsa_seed 12 7 0 pss_sha384_nosalt
# X25519 and X448: function bit, two private keys, a peer's public key.
o genpkey -algorithm x25519 | o pkey -pubout -outform DER | tail -c 32 > u25519
o genpkey -algorithm x448 | o pkey -pubout -outform DER | tail -c 56 > u448
{ b 0; head -c 64 /dev/urandom; cat u25519; } > "$P"/fuzz_x25519_x448_peer/x25519
{ b 1; head -c 112 /dev/urandom; cat u448; } > "$P"/fuzz_x25519_x448_peer/x448
