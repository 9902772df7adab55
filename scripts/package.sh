#!/usr/bin/env bash
# Builds the application in release mode and makes its Debian package with
# CPack. Prints the package's path. VELMORA_PACKAGE_BUILD picks the build
# folder (default build-package). The build takes Debian's hardening flags
# (dpkg-buildflags: fortified functions, stack protector, relro and bindnow).
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
umask 022
dir="${VELMORA_PACKAGE_BUILD:-build-package}"
eval "$(DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --export=sh)"
cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr \
  -DVELMORA_SANITIZE=OFF -DVELMORA_BUILD_TESTS=OFF \
  "-DCMAKE_C_FLAGS=$CPPFLAGS $CFLAGS" "-DCMAKE_CXX_FLAGS=$CPPFLAGS $CXXFLAGS" \
  "-DCMAKE_EXE_LINKER_FLAGS=$LDFLAGS" "-DCMAKE_SHARED_LINKER_FLAGS=$LDFLAGS" \
  "-DCMAKE_MODULE_LINKER_FLAGS=$LDFLAGS" >&2
cmake --build "$dir" -j"${VELMORA_JOBS:-$(nproc)}" >&2
(cd "$dir" && cpack -G DEB >&2)
ls -1 "$PWD/$dir"/velmora_*.deb
