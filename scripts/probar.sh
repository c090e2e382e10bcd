#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: the native tests (CTest, which starts
# its own private audio server and virtual display where a test needs them) and the page's tests.
set -euo pipefail
raiz="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$raiz"
bash scripts/setup.sh
# Warnings are errors here (CI), not in a developer's own build.
cmake -S . -B build -G Ninja -DCORVALO_WERROR=ON
cmake --build build
ctest --test-dir build --output-on-failure -j "$(nproc)" --timeout 600
# The page: unit tests, then the built page in Chromium against build/corvalo2-comandos.
npm --prefix ui test
