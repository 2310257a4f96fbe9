#!/bin/sh
# Makes the OpenSSL certificates and requests the X.509 tests and fuzz seeds
# read, into the directory $1: for RSA, P-256 and Ed25519 keys a CA
# certificate, a leaf it issued and a request, in PEM and DER, with the
# fields OpenSSL shows for each (<name>.txt).
set -e
cd "$1"
o() { openssl "$@" 2>/dev/null; }

cat > certs.cnf <<'CNF'
[req]
distinguished_name = dn
prompt = no
[dn]
C = GB
O = Tarn Test
CN = Tarn Test CA
[leaf_dn]
C = GB
O = Tarn Test
OU = Leaves
CN = www.example.com
[ca_ext]
basicConstraints = critical, CA:true, pathlen:1
keyUsage = critical, keyCertSign, cRLSign
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid
certificatePolicies = 1.3.6.1.4.1.55555.1.1, 2.23.140.1.2.1
nameConstraints = critical, permitted;DNS:example.com, permitted;IP:10.0.0.0/255.0.0.0, excluded;email:bad.example.com
[leaf_ext]
basicConstraints = CA:false
keyUsage = critical, digitalSignature, keyEncipherment
extendedKeyUsage = serverAuth, clientAuth
subjectAltName = DNS:www.example.com, DNS:api.example.com, IP:10.1.2.3, email:admin@example.com, URI:https://example.com/x
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid
[req_ext]
subjectAltName = DNS:req.example.com, IP:192.168.0.1
keyUsage = digitalSignature
extendedKeyUsage = clientAuth
[empty_ext]
subjectAltName = critical, DNS:empty.example.com
CNF

show_cert() {
  o x509 -in $1.pem -noout -serial -subject -issuer -nameopt RFC2253 \
    -ext subjectAltName,keyUsage,extendedKeyUsage,basicConstraints,certificatePolicies,nameConstraints \
    > $1.txt
  o x509 -in $1.pem -outform DER -out $1.der
}

for a in rsa p256 ed25519; do
  case $a in
    rsa) alg="-algorithm RSA -pkeyopt rsa_keygen_bits:2048" ;;
    p256) alg="-algorithm EC -pkeyopt ec_paramgen_curve:P-256" ;;
    ed25519) alg="-algorithm ed25519" ;;
  esac
  o genpkey $alg -out ${a}_ca.key
  o genpkey $alg -out ${a}_leaf.key
  o req -new -x509 -config certs.cnf -extensions ca_ext -key ${a}_ca.key -days 30 -out ${a}_ca.pem
  o req -new -config certs.cnf -section req -key ${a}_leaf.key -subj "/C=GB/O=Tarn Test/OU=Leaves/CN=www.example.com" \
    -reqexts req_ext -out ${a}_req.pem
  o x509 -req -in ${a}_req.pem -CA ${a}_ca.pem -CAkey ${a}_ca.key -CAcreateserial -days 30 \
    -extfile certs.cnf -extensions leaf_ext -out ${a}_leaf.pem
  show_cert ${a}_ca
  show_cert ${a}_leaf
  o req -in ${a}_req.pem -outform DER -out ${a}_req.der
  # Through a file: a pipeline's status is its last command's, and sh has no pipefail.
  o req -in ${a}_req.pem -noout -text > ${a}_req.text
  { o req -in ${a}_req.pem -noout -subject -nameopt RFC2253
    sed -n '/Requested Extensions:/,/Signature Algorithm:/p' ${a}_req.text | sed '1d;$d'
  } > ${a}_req.txt
done

# An RSA-PSS signature (with parameters) and a certificate whose empty
# subject stands behind a critical subjectAltName.
o x509 -req -in rsa_req.pem -CA rsa_ca.pem -CAkey rsa_ca.key -CAcreateserial -days 30 \
  -sigopt rsa_padding_mode:pss -sigopt rsa_pss_saltlen:32 -extfile certs.cnf -extensions leaf_ext \
  -out pss_leaf.pem
show_cert pss_leaf
o req -new -key p256_leaf.key -subj / -config certs.cnf -out empty_req.pem
o req -in empty_req.pem -outform DER -out empty_req.der
o x509 -req -in empty_req.pem -CA p256_ca.pem -CAkey p256_ca.key -CAcreateserial -days 30 \
  -extfile certs.cnf -extensions empty_ext -out empty_subject.pem
show_cert empty_subject
