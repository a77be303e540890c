# Shared by run.sh and test.sh: build folder, job count, the compiler cache, and the build.
build_dir="${VELVIK_BUILD_DIR:-build}"
jobs="${VELVIK_JOBS:-$(nproc)}"

# The cache lives outside the work tree so fresh clones on this machine reuse it. Setting the
# launchers in the environment also reaches JUCE's helper tool, which is configured separately.
export CCACHE_DIR="${CCACHE_DIR:-${VELVIK_CACHE:-$HOME/.cache/velvik}/ccache}"
export CCACHE_MAXSIZE="${CCACHE_MAXSIZE:-5G}"
export CCACHE_BASEDIR="$PWD"
export CCACHE_NOHASHDIR=1
export CMAKE_C_COMPILER_LAUNCHER=ccache
export CMAKE_CXX_COMPILER_LAUNCHER=ccache

# Installs what is missing, configures and builds everything.
build_project() {
    bash scripts/setup.sh
    cmake -S . -B "$build_dir" -G Ninja
    cmake --build "$build_dir" --parallel "$jobs"
}
