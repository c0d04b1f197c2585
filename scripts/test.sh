#!/usr/bin/env bash
# Installs what is missing, builds both modules and runs the test suite in headless Chromium.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup.sh
./scripts/build.sh
exec "${PYTHON:-python3}" -m pytest "$@"
