#!/usr/bin/env bash
# Installs what is missing, builds everything and starts the standalone application.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$here"

bash scripts/setup.sh
source scripts/env.sh

cmake -S . -B "$build_dir" -G Ninja
cmake --build "$build_dir" --parallel "$jobs" --target VelvikDelay_Standalone VelvikDelay_VST3

exec "$build_dir/VelvikDelay_artefacts/Release/Standalone/Velvik Delay" "$@"
