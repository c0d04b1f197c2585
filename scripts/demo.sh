#!/usr/bin/env bash
# Installs what is missing, builds both modules and publishes a sample product on each
# simulated back office in headless Chromium, printing the step log and the result.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup.sh
./scripts/build.sh
exec "${PYTHON:-python3}" demo/demo.py "$@"
