#!/usr/bin/env bash
# Installs every Debian package the project needs to build, test and run.
# Safe to run again: packages already present are left alone.
set -euo pipefail

PACKAGES=(
  # toolchain
  build-essential cmake ninja-build pkg-config clang libclang-rt-14-dev
  llvm  # llvm-symbolizer: readable sanitizer reports
  googletest libgtest-dev libgmock-dev libbenchmark-dev hyperfine libxml2-utils
  libvips-tools  # vipsthumbnail: the add-in's resize benchmark compares with it
  # Qt 6 (widgets, charts, print support) and what their CMake files need
  qt6-base-dev qt6-charts-dev qt6-multimedia-dev libqt6opengl6-dev libxkbcommon-dev libx11-dev libxcb1-dev
  libgl-dev libegl-dev libopengl-dev libvulkan-dev qt6-qpa-plugins
  # libraries the code links
  libvips-dev libfreetype-dev libfontconfig-dev libcurl4-openssl-dev libxml2-dev libpcre2-dev libzip-dev
  # test peers and fixture makers
  mariadb-server mariadb-client libmariadb-dev php-cli php-mysql
  php-xml  # SimpleXML: the test store reads the monitor's query documents with an XML parser
  python3 python3-pyftpdlib python3-openpyxl python3-xlwt python3-xlrd openssl
  # running windows without a display
  qt6-translations-l10n
  xvfb xauth fonts-dejavu-core
  fonts-liberation  # "Arial", the watermark's default font, resolves to its metric twin
  imagemagick  # the picture step's benchmark compares with it
  # driving and photographing windows in checks by hand
  xdotool x11-apps
  curl  # the FTP benchmark compares with the curl command
  ghostscript  # reading back the text of a printed page in the monitor's print test
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  echo "install-deps: all packages present"
  exit 0
fi

SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO="sudo"
echo "install-deps: installing ${missing[*]}"
# No questions: CI runs this without a terminal (sudo would drop a plain
# DEBIAN_FRONTEND, hence env).
$SUDO env DEBIAN_FRONTEND=noninteractive apt-get -o Acquire::Retries=3 update -qq
$SUDO env DEBIAN_FRONTEND=noninteractive apt-get -o Acquire::Retries=3 install -y -qq \
  --no-install-recommends "${missing[@]}" </dev/null
