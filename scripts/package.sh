#!/usr/bin/env bash
# Builds the application in release mode and makes its Debian package with
# CPack. Prints the package's path. VELMORA_PACKAGE_BUILD picks the build
# folder (default build-package).
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
umask 022
dir="${VELMORA_PACKAGE_BUILD:-build-package}"
cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr \
  -DVELMORA_SANITIZE=OFF -DVELMORA_BUILD_TESTS=OFF >&2
cmake --build "$dir" -j"${VELMORA_JOBS:-$(nproc)}" >&2
(cd "$dir" && cpack -G DEB >&2)
ls -1 "$PWD/$dir"/velmora_*.deb
