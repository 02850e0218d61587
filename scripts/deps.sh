#!/usr/bin/env bash
# Installs the Debian packages Tarnwick needs that are not yet installed.
set -euo pipefail
pkgs=(cmake g++ make pkg-config qt6-base-dev libsqlcipher-dev sqlcipher tnftp whois
      pure-ftpd python3-pyftpdlib libbenchmark-dev "$@")
missing=()
for p in "${pkgs[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  SUDO=""
  [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
