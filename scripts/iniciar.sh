#!/usr/bin/env bash
# Installs what is missing, builds, and starts Corvalo 2.
set -euo pipefail
raiz="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$raiz"
bash scripts/setup.sh
cmake -S . -B build -G Ninja
cmake --build build --target corvalo2
exec ./build/corvalo2 "$@"
