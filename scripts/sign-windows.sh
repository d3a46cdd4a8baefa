#!/usr/bin/env bash
# Authenticode signatures (SHA-256) for the Windows programs and the installer,
# made with osslsigncode. Signs each FILE in place.
#
#   scripts/sign-windows.sh --cert CERT --key KEY [--pass-file FILE] [--name TEXT]
#                           [--url URL] [--timestamp URL] FILE...
#
# CERT is the PEM certificate chain of the project's code-signing
# certificate (or a PKCS#12 file given as --pkcs12 FILE instead of --cert and
# --key), KEY its PEM private key, FILE of --pass-file the key's passphrase.
# --name and --url are shown by Windows in the signature's details.
# --timestamp names an RFC 3161 time-stamping server: a timestamped signature
# stays valid after the certificate expires. Options may also come from the
# environment: LAUNCHER_SIGN_CERT, LAUNCHER_SIGN_KEY, LAUNCHER_SIGN_PKCS12,
# LAUNCHER_SIGN_PASS_FILE, LAUNCHER_SIGN_NAME, LAUNCHER_SIGN_URL,
# LAUNCHER_SIGN_TIMESTAMP.
set -euo pipefail

cert=${LAUNCHER_SIGN_CERT:-} key=${LAUNCHER_SIGN_KEY:-} pkcs12=${LAUNCHER_SIGN_PKCS12:-}
pass_file=${LAUNCHER_SIGN_PASS_FILE:-} name=${LAUNCHER_SIGN_NAME:-} url=${LAUNCHER_SIGN_URL:-}
timestamp=${LAUNCHER_SIGN_TIMESTAMP:-}
files=()
die() { echo "sign-windows: $*" >&2; exit 2; }
while (($#)); do
  case $1 in
    --cert) cert=${2:?}; shift 2 ;;
    --key) key=${2:?}; shift 2 ;;
    --pkcs12) pkcs12=${2:?}; shift 2 ;;
    --pass-file) pass_file=${2:?}; shift 2 ;;
    --name) name=${2:?}; shift 2 ;;
    --url) url=${2:?}; shift 2 ;;
    --timestamp) timestamp=${2:?}; shift 2 ;;
    --*) die "unknown option $1" ;;
    *) files+=("$1"); shift ;;
  esac
done
((${#files[@]})) || die "no file to sign"
command -v osslsigncode >/dev/null || die "osslsigncode is not installed (apt-get install osslsigncode)"
args=(sign -h sha256)
if [[ -n $pkcs12 ]]; then
  [[ -f $pkcs12 ]] || die "no PKCS#12 file $pkcs12"
  args+=(-pkcs12 "$pkcs12")
else
  [[ -n $cert && -n $key ]] || die "--cert and --key (or --pkcs12) are needed"
  [[ -f $cert ]] || die "no certificate $cert"
  [[ -f $key ]] || die "no key $key"
  args+=(-certs "$cert" -key "$key")
fi
[[ -z $pass_file ]] || args+=(-readpass "$pass_file")
[[ -z $name ]] || args+=(-n "$name")
[[ -z $url ]] || args+=(-i "$url")
[[ -z $timestamp ]] || args+=(-ts "$timestamp")

for f in "${files[@]}"; do
  [[ -f $f ]] || die "no file $f"
  out="$f.signing"
  rm -f "$out"
  # A signature already on the file is replaced, not nested.
  if osslsigncode extract-signature -in "$f" -out /dev/null >/dev/null 2>&1; then
    osslsigncode remove-signature -in "$f" -out "$f.unsigned" >/dev/null
    mv "$f.unsigned" "$f"
  fi
  if ! osslsigncode "${args[@]}" -in "$f" -out "$out" >"$out.log" 2>&1; then
    cat "$out.log" >&2
    rm -f "$out" "$out.log"
    echo "sign-windows: signing $f failed" >&2
    exit 1
  fi
  rm -f "$out.log"
  mv "$out" "$f"
  echo "signed $f"
done
