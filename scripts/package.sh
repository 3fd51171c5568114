#!/usr/bin/env bash
# Builds the Debian package of Brevio: sets up, builds a release in build/package (a tree of its
# own, so that development trees stay as they are) and writes build/package/brevio_*.deb.
# Install it with: sudo apt install ./build/package/brevio_*.deb
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh
cmake -S . -B build/package -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DBREVIO_BUILD_TESTS=OFF -DBREVIO_BUILD_BENCH=OFF >/dev/null
cmake --build build/package
rm -f build/package/brevio_*.deb
cpack --config build/package/CPackConfig.cmake -B build/package
ls build/package/brevio_*.deb
