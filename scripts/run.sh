#!/usr/bin/env bash
# Installs what is missing, builds the standalone application (and only what it needs) and starts
# it. The tests and benchmarks are built by test.sh.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
source scripts/env.sh

build_project VelvikDelay_Standalone
phase "Starting the standalone application"
exec "$build_dir/VelvikDelay_artefacts/Release/Standalone/Velvik Delay" "$@"
