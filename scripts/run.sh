#!/usr/bin/env bash
# Sets up, builds and starts Brevio. The program is installed into a folder of the user's own
# (default ~/.local/share/Brevio), which becomes its program folder: settings, received files
# and the chat log live there. Arguments are passed on to Brevio (for example -min).
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DBREVIO_BUILD_TESTS=OFF -DBREVIO_BUILD_BENCH=OFF >/dev/null
cmake --build build/release
home="${BREVIO_INSTALL_DIR:-${XDG_DATA_HOME:-$HOME/.local/share}/Brevio}"
cmake --install build/release --prefix "$home" >/dev/null
exec "$home/Brevio" "$@"
