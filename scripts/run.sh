#!/usr/bin/env bash
# Installs what is missing, builds everything and starts the standalone application.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
source scripts/env.sh

build_project
exec "$build_dir/VelvikDelay_artefacts/Release/Standalone/Velvik Delay" "$@"
