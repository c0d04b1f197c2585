#!/usr/bin/env bash
# Configure and build both modules into build/root/app/services/uploader/.
set -euo pipefail
cd "$(dirname "$0")/.."
PY="${PYTHON:-python3}"
gen=()
command -v ninja >/dev/null 2>&1 && gen=(-G Ninja)
if [ ! -f build/CMakeCache.txt ]; then
  cmake -S . -B build "${gen[@]}" -DPython_EXECUTABLE="$(command -v "$PY")" ${CMAKE_ARGS:-} >/dev/null
fi
cmake --build build --parallel
