#!/usr/bin/env bash
# Installs everything the build, the tool and the tests need on Debian 12.
# Idempotent: packages already present are skipped, so a second run is quick.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config git
  qt6-base-dev qt6-base-dev-tools libqt6svg6 qt6-qpa-plugins
  libsqlcipher-dev sqlcipher
  libcurl4-openssl-dev libzip-dev zipcmp zipmerge ziptool libpugixml-dev zlib1g-dev nettle-dev libisal-dev
  libfreexl-dev libcpp-httplib-dev libssl-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  xvfb xauth fonts-wqy-microhei imagemagick desktop-file-utils
)

# LibreOffice is optional for the tool; the test command installs it.
if [ "${WITH_OFFICE:-0}" = 1 ]; then
  packages+=(libreoffice-calc-nogui libreoffice-dev libreoffice-dev-common)
fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ "${#missing[@]}" -gt 0 ]; then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $sudo apt-get update -qq
  $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
