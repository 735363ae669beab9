#!/usr/bin/env bash
# Installs what the builds and the Windows tests need, when it is missing.
set -euo pipefail

need=()
for pkg in g++-mingw-w64-x86-64 wine64 wine xvfb locales fonts-ipafont-gothic fonts-ipafont-mincho \
           imagemagick iproute2 nftables cmake g++ libgtest-dev libbenchmark-dev python3 \
           clang libfuzzer-14-dev libssl-dev; do
  dpkg -s "$pkg" >/dev/null 2>&1 || need+=("$pkg")
done
if [ ${#need[@]} -gt 0 ]; then
  echo "setup: installing ${need[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq "${need[@]}" >/dev/null
fi

# Wine shows the programs' code page 932 texts only in a Japanese locale.
if ! locale -a 2>/dev/null | grep -qi '^ja_JP\.utf8$'; then
  sed -i 's/^# *\(ja_JP.UTF-8 UTF-8\)/\1/' /etc/locale.gen
  grep -q '^ja_JP.UTF-8 UTF-8' /etc/locale.gen || echo 'ja_JP.UTF-8 UTF-8' >> /etc/locale.gen
  locale-gen >/dev/null
fi
