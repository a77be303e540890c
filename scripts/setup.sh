#!/usr/bin/env bash
# Installs everything the build and the tests need on a Debian bookworm machine.
# Safe to run again: every step checks first and does nothing when its result is already there.
#
#   VELVIK_CACHE   cache folder outside the work tree (default: ~/.cache/velvik)
#   VELVIK_JUCE_DIR  where the pristine JUCE source tree lives (default: $VELVIK_CACHE/juce-8.0.6);
#                    the build uses a patched copy beside it, $VELVIK_JUCE_DIR-<patch hash>
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cache="${VELVIK_CACHE:-$HOME/.cache/velvik}"
juce_version="8.0.6"
juce_debian_version="8.0.6+ds-2"
juce_dir="${VELVIK_JUCE_DIR:-$cache/juce-$juce_version}"

log() { printf '[setup] %s\n' "$*"; }

as_root() {
    if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

# apt-get, waiting while another package manager holds its lock (a desktop's automatic
# updates, an install in another terminal) instead of failing: up to VELVIK_APT_LOCK_WAIT
# seconds (default 300), saying so once.
apt_get() {
    local limit="${VELVIK_APT_LOCK_WAIT:-300}" waited=0 errors
    errors="$(mktemp)"
    until as_root env DEBIAN_FRONTEND=noninteractive apt-get "$@" 2>"$errors"; do
        if ! grep -qiE 'could not get lock|unable to acquire the dpkg frontend lock|unable to lock' "$errors" ||
           [ "$waited" -ge "$limit" ]; then
            cat "$errors" >&2
            rm -f "$errors"
            return 1
        fi
        [ "$waited" -gt 0 ] || log "another package manager holds its lock: waiting for it (up to $limit s)"
        sleep 5
        waited=$((waited + 5))
    done
    cat "$errors" >&2
    rm -f "$errors"
}

#==============================================================================
# Debian packages
packages=(
    cmake ninja-build g++ pkg-config ccache dpkg-dev patch
    libwebkit2gtk-4.1-dev libgtk-3-dev libasound2-dev libjack-jackd2-dev
    libcurl4-openssl-dev libfreetype-dev libfontconfig1-dev
    libx11-dev libxcomposite-dev libxcursor-dev libxext-dev libxinerama-dev
    libxrandr-dev libxrender-dev libxtst-dev libglu1-mesa-dev mesa-common-dev
    libflac-dev libvorbis-dev libogg-dev libpng-dev libjpeg-dev zlib1g-dev
    googletest libgtest-dev libgmock-dev libbenchmark-dev
    calf-plugins zam-plugins lsp-plugins-lv2 # the benchmark's peers, LV2 delays hosted through JUCE's own LV2 support
    xvfb xauth chromium webp librsvg2-bin python3
    lv2-dev sordi lilv-utils # the LV2 bundle's checks: lv2_validate (with sord_validate), lv2info
    jalv jackd2              # the LV2 UI test's host and the JACK server it runs on
    x11-utils                # xwininfo and xprop: the UI and install tests read windows with them
    at-spi2-core python3-pyatspi dbus # the screen-reader tests: the accessibility bus, its client, a session bus
    openbox                  # the window-size tests' window manager (hosted editor, standalone)
)

missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
# Node.js may come from elsewhere (its own npm built in); only a machine without it gets Debian's.
command -v node >/dev/null 2>&1 || missing+=(nodejs)
command -v npm >/dev/null 2>&1 || missing+=(npm)
if [ "${#missing[@]}" -gt 0 ]; then
    log "installing: ${missing[*]}"
    apt_get update -qq
    apt_get install -y -qq --no-install-recommends "${missing[@]}"
fi

#==============================================================================
# JUCE 8 from Debian's source package of the next release (bookworm only carries JUCE 7).
# A private apt configuration keeps the system's own lists and sources untouched; the
# archive address is taken from the system's configured bookworm source.
juce_ok() {
    [ -f "$juce_dir/CMakeLists.txt" ] && [ -f "$juce_dir/modules/juce_core/juce_core.h" ] &&
        grep -q "JUCE_MAJOR_VERSION *8" "$juce_dir/modules/juce_core/system/juce_StandardHeader.h" 2>/dev/null &&
        [ -f "$juce_dir/.velvik-fetched" ]
}

if juce_ok; then
    log "JUCE $juce_version present in $juce_dir"
else
    log "fetching JUCE $juce_debian_version source"
    archive_uri=""
    for f in /etc/apt/sources.list.d/*.sources; do
        [ -f "$f" ] || continue
        uri=$(awk '/^URIs:/{u=$2} /^Suites:/{ if ($0 ~ /bookworm( |$)/ && u != "" && u !~ /security/) print u }' "$f" | head -n1)
        [ -n "$uri" ] && { archive_uri="$uri"; break; }
    done
    if [ -z "$archive_uri" ] && [ -f /etc/apt/sources.list ]; then
        archive_uri=$(awk '$1=="deb" && $3=="bookworm" {print $2; exit}' /etc/apt/sources.list)
    fi
    [ -n "$archive_uri" ] || { echo "setup: no Debian archive found in the apt configuration" >&2; exit 1; }

    work="$cache/apt-trixie"
    mkdir -p "$work/lists/partial" "$work/src"
    printf 'deb-src %s trixie main\n' "$archive_uri" > "$work/sources.list"
    aptopts=(-o "Dir::Etc::sourcelist=$work/sources.list" -o "Dir::Etc::sourceparts=-" -o "APT::Sandbox::User=root"
             -o "Dir::State::Lists=$work/lists" -o "APT::Get::List-Cleanup=0")
    as_root apt-get "${aptopts[@]}" update -qq
    rm -rf "$work/src"/*
    (cd "$work/src" && apt-get "${aptopts[@]}" source --download-only -qq "juce=$juce_debian_version")
    dsc=$(ls "$work/src"/juce_*.dsc | head -n1)
    # apt checks the downloaded files against the signed archive index; dpkg-source checks
    # them against the .dsc again on extraction.
    rm -rf "$juce_dir.tmp"
    dpkg-source -x "$dsc" "$juce_dir.tmp" >/dev/null 2>&1
    rm -rf "$juce_dir"
    mv "$juce_dir.tmp" "$juce_dir"
    touch "$juce_dir/.velvik-fetched"
    juce_ok || { echo "setup: the fetched JUCE tree is not JUCE 8" >&2; exit 1; }
    log "JUCE ready in $juce_dir"
fi

#==============================================================================
# The build uses a copy of the pristine tree with every scripts/patches/juce-<version>-*.patch
# applied in name order (fixes to JUCE's Linux web view, event loop and plug-in wrappers). The
# copy's folder name carries a hash of the patches taken together, so a patched and an
# unpatched tree never mix; cmake/Juce.cmake derives the same name. The marker is written last.
juce_patches=()
while IFS= read -r p; do juce_patches+=("$p"); done < <(LC_ALL=C ls -1 "$here/scripts/patches"/juce-"$juce_version"-*.patch | LC_ALL=C sort)
[ "${#juce_patches[@]}" -gt 0 ] || { echo "setup: no JUCE patches in $here/scripts/patches" >&2; exit 1; }
# The patches' own hashes, a line each, hashed again.
juce_patch_hash=$(for p in "${juce_patches[@]}"; do sha256sum < "$p" | cut -c1-64; done | sha256sum | cut -c1-8)
juce_patched_dir="$juce_dir-$juce_patch_hash"
if [ "$(cat "$juce_patched_dir/.velvik-patched" 2>/dev/null)" = "$juce_patch_hash" ]; then
    log "patched JUCE present in $juce_patched_dir"
else
    rm -rf "$juce_patched_dir" "$juce_patched_dir.tmp"
    cp -a "$juce_dir" "$juce_patched_dir.tmp"
    for juce_patch in "${juce_patches[@]}"; do
        log "applying $(basename "$juce_patch") to a copy of $juce_dir"
        patch -d "$juce_patched_dir.tmp" -p1 --forward --dry-run -s < "$juce_patch" >/dev/null ||
            { echo "setup: $juce_patch does not apply to the JUCE tree in $juce_dir" >&2; exit 1; }
        patch -d "$juce_patched_dir.tmp" -p1 --forward --no-backup-if-mismatch -s < "$juce_patch"
    done
    echo "$juce_patch_hash" > "$juce_patched_dir.tmp/.velvik-patched"
    mv "$juce_patched_dir.tmp" "$juce_patched_dir"
    log "patched JUCE ready in $juce_patched_dir"
fi

#==============================================================================
# npm packages of the page build and its browser tests (fonts, playwright-core, axe-core)
if [ -f "$here/page/package.json" ]; then
    stamp="$here/page/node_modules/.velvik-installed"
    if [ ! -f "$stamp" ] || [ "$here/page/package-lock.json" -nt "$stamp" ]; then
        log "installing page npm packages"
        (cd "$here/page" && npm ci --no-audit --no-fund --loglevel=error)
        touch "$stamp"
    fi
fi

log "done"
