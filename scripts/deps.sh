#!/usr/bin/env bash
# Installs the Debian packages Tarnwick needs that are not yet installed.
set -euo pipefail
pkgs=(cmake g++ make pkg-config qt6-base-dev libsqlcipher-dev sqlcipher tnftp whois
      pure-ftpd python3-pyftpdlib libbenchmark-dev apache2
      # A real X screen and window manager for the tests that need one.
      xvfb xauth openbox x11-utils xdotool "$@")
missing=()
for p in "${pkgs[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  SUDO=""
  [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  # Tests start their own private servers (apache2, pure-ftpd): the packages
  # must start no service. A policy that refuses every start is in force for
  # the install only, unless the machine has one of its own.
  policy=/usr/sbin/policy-rc.d
  if [ ! -e "$policy" ]; then
    printf '#!/bin/sh\nexit 101\n' | $SUDO tee "$policy" >/dev/null
    $SUDO chmod 755 "$policy"
    trap '$SUDO rm -f "$policy"' EXIT
  fi
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
