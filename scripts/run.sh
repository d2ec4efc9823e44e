#!/usr/bin/env bash
# Installs what is missing, builds the server and starts it on stdin/stdout.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup.sh >&2
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >&2
cmake --build build -j "$(nproc)" >&2
exec build/src/lsp/vesk-lsp
