#!/usr/bin/env bash
# Installs the Debian 12 packages quiven needs to build and test, skipping those already present.
set -euo pipefail
packages=(build-essential cmake pkg-config libvigraimpex-dev libtiff-dev libjpeg-dev libpng-dev libgif-dev zlib1g-dev
          libopenexr-dev liblcms2-dev libboost-dev libboost-filesystem-dev libgtest-dev libgmock-dev
          ccache libtiff-tools)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO=sudo
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
