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

phase() { printf '\n==> %s\n' "$*"; }

# Installs what is missing, configures and builds the given targets (everything by default).
build_project() {
    phase "Setting up: Debian packages, JUCE and the page's npm packages, where missing"
    bash scripts/setup.sh
    if [ ! -f "$build_dir/build.ninja" ]; then
        phase "Configuring the build in $build_dir/ (a first build compiles JUCE too: on two cores of a current machine about 4 minutes for the application alone, 10 for everything)"
    fi
    cmake -S . -B "$build_dir" -G Ninja
    if [ "$#" -gt 0 ]; then
        phase "Building $* with $jobs jobs"
        cmake --build "$build_dir" --parallel "$jobs" --target "$@"
    else
        phase "Building everything (plug-ins, application, tests, benchmarks) with $jobs jobs"
        cmake --build "$build_dir" --parallel "$jobs"
    fi
}
