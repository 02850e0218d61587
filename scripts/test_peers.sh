#!/usr/bin/env bash
# Unpacks vsftpd for the tests into build/peers/vsftpd, never installing it:
# Debian's FTP server packages remove one another, and the tests need
# pure-ftpd installed beside it.
set -euo pipefail
cd "$(dirname "$0")/.."
# The libraries it links, which the system must have.
scripts/deps.sh libcap2 libpam0g libssl3 libwrap0
peer=build/peers/vsftpd
[ -x "$peer/usr/sbin/vsftpd" ] && exit 0
SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO="sudo"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
# apt's download user must be able to write there.
chmod 777 "$tmp"
if ! (cd "$tmp" && apt-get download -qq vsftpd) >/dev/null 2>&1; then
  $SUDO apt-get update -qq
  (cd "$tmp" && apt-get download -qq vsftpd)
fi
mkdir -p "$peer"
dpkg-deb -x "$tmp"/vsftpd_*.deb "$peer"
echo "Unpacked $(dpkg-deb -f "$tmp"/vsftpd_*.deb Package Version | tr '\n' ' ')into $peer"
