#!/usr/bin/env bash
# Installs the Debian packages KOBUNE needs, by group:
#   scripts/install-deps.sh [run] [test] [fuzz] [corpus]   (no group: run, test, fuzz)
# run:    building, running, installing and packaging the programs
# test:   the tests and benchmarks, with the peers' archivers as oracles
# fuzz:   the fuzz targets (clang's libFuzzer)
# corpus: the packages whose files bench/make-corpus.sh makes the benchmark
#         corpus from (bench/corpus-packages.txt; a server and a debugger
#         among them, so only when asked for)
# Idempotent and quiet when everything is already there; uses sudo when not root.
set -euo pipefail

run_packages=(
  cmake g++ pkg-config ninja-build
  qt6-base-dev qt6-base-dev-tools qt6-translations-l10n libqt6network6 qt6-wayland
  libglib2.0-dev liblhasa-dev
  # Japanese fonts for the UI and the About dialog
  fonts-ipafont-gothic fonts-ipafont-mincho fontconfig
  # the .deb: dpkg-shlibdeps gives versioned Depends, and CPack looks at
  # each file with file(1) to find the programs among them
  dpkg-dev file
)
test_packages=(
  libgtest-dev libgmock-dev libbenchmark-dev zlib1g-dev
  # test oracles
  lhasa 7zip libarchive-tools jlha-utils default-jre-headless
  # window tests, screenshots and the installed desktop files
  xvfb xdotool x11-utils imagemagick desktop-file-utils shared-mime-info
  # the file manager whose archive plugin runs KOBUNE's script for real
  thunar thunar-archive-plugin
  # the package checked as Debian checks one
  lintian
  # the yardstick of bench/decode_speed.sh: the fastest deflate decoder
  libdeflate-tools
  # the benchmark scripts: their timer and peak memory, and their helpers
  time python3
  # the desktop's archive managers on our archives, read through the
  # accessibility bus
  dbus file-roller xarchiver python3-pyatspi at-spi2-core
)
fuzz_packages=(
  clang libclang-rt-14-dev
)
here=$(cd "$(dirname "$0")/.." && pwd)
mapfile -t corpus_packages < <(awk '!/^#/ && NF { print $1 }' "$here/bench/corpus-packages.txt")

groups=("$@")
[ ${#groups[@]} -eq 0 ] && groups=(run test fuzz)
packages=()
for g in "${groups[@]}"; do
  case $g in
    run) packages+=("${run_packages[@]}") ;;
    test) packages+=("${test_packages[@]}") ;;
    fuzz) packages+=("${fuzz_packages[@]}") ;;
    corpus) packages+=("${corpus_packages[@]}") ;;
    *) sed -n '2,10p' "$0" >&2; exit 2 ;;
  esac
done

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
