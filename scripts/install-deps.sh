#!/usr/bin/env bash
# Installs the Debian 12 packages Zembrix builds and runs with. Does nothing when all are present.
set -euo pipefail

packages=(
  cmake ninja-build g++ pkg-config libgtest-dev libgmock-dev libbenchmark-dev
  qt6-base-dev qt6-multimedia-dev qt6-image-formats-plugins libqt6svg6 qt6-l10n-tools qt6-tools-dev-tools
  libavformat-dev libavcodec-dev libavutil-dev libswscale-dev libswresample-dev libavfilter-dev libavdevice-dev
  libsqlite3-dev libminizip-dev zlib1g-dev libplist-dev libsodium-dev
  ffmpeg yt-dlp xvfb xauth openbox libxcb1-dev qt6-wayland zip unzip fonts-dejavu-core fonts-liberation2 dbus xdg-utils
  libebook1.2-dev libebook-contacts1.2-dev evolution-data-server gnome-contacts
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "Installing: ${missing[*]}"
sudo=""
if [ "$(id -u)" -ne 0 ]; then
  sudo="sudo"
fi
$sudo apt-get update
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y --no-install-recommends "${missing[@]}"
