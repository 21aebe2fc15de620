#!/usr/bin/env bash
# Installs every Debian package that building, running and testing KOBUNE needs.
# Idempotent and quiet when everything is already there; uses sudo when not root.
set -euo pipefail

packages=(
  # build
  cmake g++ pkg-config ninja-build
  qt6-base-dev qt6-base-dev-tools qt6-translations-l10n libqt6network6 qt6-wayland
  libglib2.0-dev liblhasa-dev
  # tests and benchmarks
  libgtest-dev libgmock-dev libbenchmark-dev zlib1g-dev
  # fuzzing (built only when asked for)
  clang libclang-rt-14-dev
  # Japanese fonts for the UI and the About dialog
  fonts-ipafont-gothic fonts-ipafont-mincho fontconfig
  # test oracles
  lhasa 7zip libarchive-tools jlha-utils default-jre-headless
  # window tests and screenshots
  xvfb xdotool x11-utils imagemagick desktop-file-utils shared-mime-info
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
echo "Installing: ${missing[*]}" >&2
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq >/dev/null
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
