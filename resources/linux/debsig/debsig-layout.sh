#!/bin/sh
# debsig-verify's policy and keyring for the key that signs the application's
# update packages:
#   debsig-layout.sh KEYFILE OUTDIR
# writes OUTDIR/policies/<KEYID>/velmora.pol and
# OUTDIR/keyrings/<KEYID>/velmora.gpg (the folders debsig-verify reads under
# /etc/debsig and /usr/share/debsig), and prints the key id. KEYFILE holds
# exactly one OpenPGP public key, armoured or binary.
set -eu
key=$1
out=$2
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
gpg --homedir "$home" --batch --quiet --import "$key" 2>/dev/null
fprs=$(gpg --homedir "$home" --batch --with-colons --fingerprint | awk -F: '/^pub:/ { getline; print $10 }')
if [ "$(printf '%s\n' "$fprs" | grep -c .)" != 1 ]; then
	echo "debsig-layout.sh: $key must hold exactly one public key" >&2
	exit 1
fi
if gpg --homedir "$home" --batch --list-secret-keys 2>/dev/null | grep -q .; then
	echo "debsig-layout.sh: $key holds a secret key; give the public key only" >&2
	exit 1
fi
# debsig-verify names the folders by the long key id: the fingerprint's last 16 digits.
id=$(printf '%s' "$fprs" | tail -c 16)
mkdir -p "$out/policies/$id" "$out/keyrings/$id"
gpg --homedir "$home" --batch --export "$fprs" >"$out/keyrings/$id/velmora.gpg"
cat >"$out/policies/$id/velmora.pol" <<POLICY
<?xml version="1.0"?>
<!DOCTYPE Policy SYSTEM "https://www.debian.org/debsig/1.0/policy.dtd">
<Policy xmlns="https://www.debian.org/debsig/1.0/">
  <Origin Name="VEXO" id="$id" Description="VEXO Velmora updates"/>
  <Selection>
    <Required Type="origin" File="velmora.gpg" id="$id"/>
  </Selection>
  <Verification MinOptional="0">
    <Required Type="origin" File="velmora.gpg" id="$id"/>
  </Verification>
</Policy>
POLICY
echo "$id"
