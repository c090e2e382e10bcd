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
# The signal chain's tests again under the sanitizers: its fast paths must stay bit for bit the
# reference's with no out-of-bounds access, undefined arithmetic or data race. Only the chain's
# test programs are built there, so this adds about a minute.
cmake --preset asan -DCORVALO_WERROR=ON
cmake --build build-asan --target pruebas_cadena_bit_exacta pruebas_cadena_etapas \
  pruebas_cadena_concurrencia pruebas_cadena_ajustes
ctest --preset asan -j "$(nproc)" --timeout 600 -L cadena
cmake --preset tsan -DCORVALO_WERROR=ON
cmake --build build-tsan --target pruebas_cadena_bit_exacta pruebas_cadena_concurrencia
ctest --preset tsan -j "$(nproc)" --timeout 600 -R '^(Concurrencia|Cadena/BitExacta)\.'
# The page: its lint (no import circles, its layers), unit tests, then the built page in Chromium
# against build/corvalo2-comandos.
npm --prefix ui test
