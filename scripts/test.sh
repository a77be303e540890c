#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test: native (CTest) and page (Node).
#   VELVIK_BUILD_DIR  build folder (default: build)
#   VELVIK_JOBS       parallel jobs (default: number of cores)
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
source scripts/env.sh

build_project
phase "Running the tests"

export VELVIK_ARTIFACTS="${VELVIK_ARTIFACTS:-$PWD/$build_dir/page-artifacts}"
mkdir -p "$VELVIK_ARTIFACTS"

ctest --test-dir "$build_dir" --output-on-failure --no-tests=error --parallel "$jobs"
npm --prefix page test
