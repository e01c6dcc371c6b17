#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and ./demo need, when
# any is missing. Used by ./check and ./demo.
set -euo pipefail

# Optional, only for tools/fuzz.sh: clang and its libFuzzer runtime (clang 14
# here carries it; where it is packaged apart: apt-get install libclang-rt-14-dev).
# The packages: dpkg-dev (dpkg-shlibdeps) and file for cpack's .deb, lintian to check it,
# tmux for the end-to-end tests that follow the cursor; libssl-dev for the
# relay's TLS, ngircd and inspircd (IRC servers: inspircd replays a channel's
# history to joiners) and openssl for the relay's tests;
# clang-format for the source format check (tools/format.sh); bindfs for the test
# of `tarnwick checkshare` on two mounts of one directory (run as root).
packages=(cmake g++ make pkg-config libgtest-dev libtelnet-dev python3 python3-pexpect python3-pyte telnet
          dpkg-dev file lintian tmux libssl-dev ngircd inspircd openssl clang-format bindfs)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  SUDO=""
  if [ "$(id -u)" -ne 0 ]; then
    if ! command -v sudo >/dev/null 2>&1; then
      echo "$0: these Debian packages are missing: ${missing[*]}" >&2
      echo "Installing them needs root, and this system has no sudo. As root, run" >&2
      echo "    apt-get install ${missing[*]}" >&2
      echo "(or su -c '$0'), then try again." >&2
      exit 1
    fi
    SUDO="sudo"
  fi
  echo "Installing: ${missing[*]}"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq "${missing[@]}"
fi
