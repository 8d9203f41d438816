#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The one list of Debian packages Kivo needs to build, run and test.
# Installs whatever is missing; run as root or with sudo available.
set -euo pipefail

PACKAGES=(
  cmake ninja-build g++ pkg-config
  qt6-base-dev qt6-svg-dev libqt6printsupport6 libpulse-dev libxcb1-dev
  libqcustomplot-dev libqcustomplot2.1-qt6
  libsndfile1-dev libbenchmark-dev
  pulseaudio pulseaudio-utils sox
  libmosquitto-dev libssl-dev mosquitto mosquitto-clients openssl
  xvfb xauth imagemagick xdotool dbus-daemon
  dpkg-dev desktop-file-utils clang-format clang-tidy qt6-multimedia-dev
  fonts-dejavu-core fonts-liberation2 python3-minimal python3-voluptuous python3-jinja2
  libsystemd-dev systemd libxlsxwriter-dev python3-openpyxl libreoffice-calc-nogui
  lintian appstream python3-numpy python3-scipy
  qt6-httpserver-dev qt6-websockets-dev libjs-dygraphs prometheus influxdb chromium
)

# --list: only print the list (the arm64 build takes its libraries from it).
if [ "${1:-}" = --list ]; then
  printf '%s\n' "${PACKAGES[@]}"
  exit 0
fi

# KIVO_EXTRA_PACKAGES: more, for a test of this script.
# shellcheck disable=SC2206
PACKAGES+=(${KIVO_EXTRA_PACKAGES:-})

# Installed, or installed with its triggers still to run (another install
# left them pending): both are there to use.
missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -Eq 'install ok (installed|triggers-pending|triggers-awaited)'; then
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
# Automatic updates may hold the package lock: wait for it, up to
# KIVO_LOCK_WAIT seconds (10 minutes), and say so, rather than fail at once.
wait_s=${KIVO_LOCK_WAIT:-600}
lock=${KIVO_DPKG_LOCK:-/var/lib/dpkg/lock-frontend}
if command -v fuser >/dev/null && $SUDO fuser "$lock" >/dev/null 2>&1; then
  echo "Another program is installing packages; waiting up to $wait_s s for it to finish."
  waited=0
  while $SUDO fuser "$lock" >/dev/null 2>&1; do
    if [ "$waited" -ge "$wait_s" ]; then
      echo "The package lock is still held after $wait_s s; try again when the other installation is done." >&2
      exit 1
    fi
    sleep 1
    waited=$((waited + 1))
  done
fi
$SUDO apt-get -o DPkg::Lock::Timeout="$wait_s" update -q
$SUDO apt-get -o DPkg::Lock::Timeout="$wait_s" install -y -q --no-install-recommends "${missing[@]}"
