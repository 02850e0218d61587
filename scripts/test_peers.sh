#!/usr/bin/env bash
# Unpacks vsftpd and ProFTPD for the tests into build/peers/, never
# installing them: Debian's FTP server packages remove one another, and the
# tests need pure-ftpd installed beside them.
set -euo pipefail
cd "$(dirname "$0")/.."
# The libraries they link, which the system must have.
scripts/deps.sh libcap2 libpam0g libssl3 libwrap0 libacl1 libhiredis0.14 libmemcached11 libmemcachedutil2 \
  libpcre2-posix3
SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO="sudo"

# unpack DIR PACKAGE PROGRAM: the package's files below build/peers/DIR.
unpack() {
  local peer=build/peers/$1
  [ -x "$peer/$3" ] && return 0
  local tmp
  tmp=$(mktemp -d)
  # apt's download user must be able to write there.
  chmod 777 "$tmp"
  if ! (cd "$tmp" && apt-get download -qq "$2") >/dev/null 2>&1; then
    $SUDO apt-get update -qq
    (cd "$tmp" && apt-get download -qq "$2")
  fi
  mkdir -p "$peer"
  dpkg-deb -x "$tmp"/"$2"_*.deb "$peer"
  echo "Unpacked $(dpkg-deb -f "$tmp"/"$2"_*.deb Package Version | tr '\n' ' ')into $peer"
  rm -rf "$tmp"
}

unpack vsftpd vsftpd usr/sbin/vsftpd
# proftpd-basic holds only Debian's configuration; the tests write their own.
unpack proftpd proftpd-core usr/sbin/proftpd
