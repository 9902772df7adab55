#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need. Idempotent:
# apt-get update runs only when a package is missing.
set -euo pipefail
PKGS=(
  build-essential cmake ninja-build pkg-config git python3 ccache
  qt6-base-dev qt6-base-dev-tools qt6-declarative-dev qt6-declarative-dev-tools
  qt6-tools-dev qt6-tools-dev-tools qt6-l10n-tools qt6-svg-dev qt6-5compat-dev
  libqt6sql6-sqlite libqt6opengl6-dev libgl-dev
  qml6-module-qtquick qml6-module-qtquick-controls qml6-module-qtquick-layouts
  qml6-module-qtquick-window qml6-module-qtqml-workerscript qml6-module-qtquick-templates
  qml6-module-qttest qml6-module-qtquick-dialogs qml6-module-qt5compat-graphicaleffects
  qml6-module-qtqml-models qml6-module-qtquick-shapes
  libhidapi-dev libsamplerate0-dev
  xvfb xauth libgtest-dev libbenchmark-dev
  clang libclang-rt-14-dev
  qt6-translations-l10n
  debsig-verify
  libx11-dev libxtst-dev dbus-daemon libglib2.0-bin
  dpkg-dev lintian desktop-file-utils appstream init-system-helpers
  debsigs gnupg
  fonts-wqy-microhei
  libpipewire-0.3-dev libspa-0.2-dev pipewire pipewire-bin libspa-0.2-modules wireplumber
  libgstreamer1.0-dev gstreamer1.0-pipewire gstreamer1.0-plugins-base gstreamer1.0-plugins-good
  gstreamer1.0-tools x11-xkb-utils
  strace x11-utils lld
  weston qt6-wayland
)
missing=()
for p in "${PKGS[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO="sudo"
$SUDO apt-get update -qq
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
