#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test: native (CTest) and page (Node).
#   VELVIK_BUILD_DIR  build folder (default: build)
#   VELVIK_JOBS       parallel jobs (default: number of cores)
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$here"

bash scripts/setup.sh
source scripts/env.sh

cmake -S . -B "$build_dir" -G Ninja
cmake --build "$build_dir" --parallel "$jobs"

export VELVIK_ARTIFACTS="${VELVIK_ARTIFACTS:-$here/$build_dir/artifacts}"
mkdir -p "$VELVIK_ARTIFACTS"

ctest --test-dir "$build_dir" --output-on-failure --no-tests=error --parallel "$jobs"

if [ -f page/package.json ]; then
    npm --prefix page test
fi
