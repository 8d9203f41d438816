#!/usr/bin/env bash
# The one list of Debian packages Kivo needs to build, run and test.
# Installs whatever is missing; run as root or with sudo available.
set -euo pipefail

PACKAGES=(
  cmake ninja-build g++ pkg-config
  qt6-base-dev qt6-svg-dev libqt6printsupport6 libpulse-dev libxcb1-dev
  libqcustomplot-dev libqcustomplot2.1-qt6
  libsndfile1-dev libbenchmark-dev
  pulseaudio pulseaudio-utils sox
  libmosquitto-dev mosquitto mosquitto-clients openssl
  xvfb xauth imagemagick xdotool dbus-daemon
  dpkg-dev desktop-file-utils clang-format clang-tidy qt6-multimedia-dev
  fonts-dejavu-core fonts-liberation2 python3-minimal python3-voluptuous python3-jinja2
  libsystemd-dev systemd
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "Installing: ${missing[*]}"
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -q
$SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
