#!/usr/bin/env bash
# Installs the Debian packages the build needs, only those that are missing.
# Usage: scripts/install-deps.sh [build|test|run]
set -euo pipefail

pkgs=(cmake ninja-build g++ pkg-config libboost-dev libgtest-dev libgmock-dev
      libbenchmark-dev locales ccache)
# The window layers (Qt 6 Widgets, Print Support, SVG) and an X server and fonts for the
# offscreen tests and screenshots.
pkgs+=(qt6-base-dev qt6-svg-dev xvfb xauth fonts-dejavu-core fonts-liberation)
# Chromatograms as ANDI/AIA files (netCDF classic); the tests read them back with an
# independent reader (scipy's netcdf_file).
pkgs+=(libnetcdf-dev python3 python3-scipy python3-numpy)
# The Debian package and its check: dependencies from the shared libraries, the desktop entry,
# the AppStream data and the man page validated.
pkgs+=(dpkg-dev file desktop-file-utils appstream groff-base gzip)
# Qt's own buttons and dialogs in Russian; pdfinfo checks the printed pages; import takes the
# screenshots.
pkgs+=(qt6-translations-l10n poppler-utils imagemagick)
# The registration computers announced on the network (Avahi's client library), and a daemon
# with its message bus for the test that browses them.
pkgs+=(libavahi-client-dev avahi-daemon dbus)
# The printing test runs its own CUPS scheduler with one queue (cupsd, lpadmin, lpstat).
pkgs+=(cups-daemon cups-client cups-bsd)
# The libFuzzer targets (scripts/fuzz.sh): clang and its sanitizer and fuzzer runtimes.
pkgs+=(clang libclang-rt-dev)
# The spreadsheet export drives LibreOffice Calc over UNO: the C++ UNO SDK (cppumaker, the
# URE libraries, the type libraries) and the office itself, which the tests start headless.
pkgs+=(libreoffice-dev libreoffice-calc-nogui)

missing=()
for p in "${pkgs[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if [ ${#missing[@]} -gt 0 ]; then
  echo "installing: ${missing[*]}"
  SUDO=""
  [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# Number texts are tested with a comma decimal separator as well.
if ! locale -a 2>/dev/null | grep -qi '^ru_RU\.utf8$'; then
  SUDO=""
  [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  if [ -f /etc/locale.gen ]; then
    $SUDO sed -i 's/^# *ru_RU.UTF-8 UTF-8/ru_RU.UTF-8 UTF-8/' /etc/locale.gen
    grep -q '^ru_RU.UTF-8 UTF-8' /etc/locale.gen || echo 'ru_RU.UTF-8 UTF-8' | $SUDO tee -a /etc/locale.gen >/dev/null
    $SUDO locale-gen >/dev/null || true
  fi
fi
