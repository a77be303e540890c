#!/usr/bin/env bash
# Installs the built plug-ins and the standalone application where hosts and desktops look:
#
#   bash scripts/install.sh               for this user: ~/.vst3, ~/.lv2, ~/.local/bin and the
#                                         XDG data folder (applications, icons)
#   bash scripts/install.sh --system      for every user, under /usr/local (lib/vst3, lib/lv2,
#                                         bin, share), as root or through sudo
#   bash scripts/install.sh --uninstall   removes what an earlier run installed (with --system:
#                                         the system-wide install)
#   --prefix DIR                          with --system: DIR in place of /usr/local
#
# Run after a build (VELVIK_BUILD_DIR, default build). Each item is copied beside its place
# first and then renamed over an older copy, so a host never sees half a bundle. A manifest
# lists what was installed and the folders the install had to create; --uninstall removes
# exactly those items and, when they are empty, those folders, and nothing else.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."

args=("$@")
system=0 uninstall=0 prefix=/usr/local
while [ $# -gt 0 ]; do
    case "$1" in
        --system) system=1 ;;
        --uninstall) uninstall=1 ;;
        --prefix) [ $# -ge 2 ] || { echo "install: --prefix needs a folder" >&2; exit 2; }; prefix="$2"; shift ;;
        -h|--help) sed -n '2,16p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
        *) echo "install: unknown option $1 (see --help)" >&2; exit 2 ;;
    esac
    shift
done

log() { printf '[install] %s\n' "$*"; }

if [ "$system" -eq 1 ]; then
    case "$prefix" in /*) ;; *) prefix="$PWD/$prefix" ;; esac
    if [ ! -w "$(dirname "$prefix")" ] && [ ! -w "$prefix" ] && [ "$(id -u)" -ne 0 ]; then
        exec sudo VELVIK_BUILD_DIR="${VELVIK_BUILD_DIR:-build}" bash "$0" "${args[@]}"
    fi
    vst3_dir="$prefix/lib/vst3"
    lv2_dir="$prefix/lib/lv2"
    bin_dir="$prefix/bin"
    data_dir="$prefix/share"
else
    [ -n "${HOME:-}" ] || { echo "install: HOME is not set" >&2; exit 1; }
    vst3_dir="$HOME/.vst3"
    lv2_dir="$HOME/.lv2"
    bin_dir="$HOME/.local/bin"
    data_dir="${XDG_DATA_HOME:-$HOME/.local/share}"
fi
manifest_dir="$data_dir/velvik-delay"
manifest="$manifest_dir/install-manifest"

# Everything an install puts in place; --uninstall removes nothing else, whatever the manifest says.
targets=(
    "$vst3_dir/Velvik Delay.vst3"
    "$lv2_dir/Velvik Delay.lv2"
    "$bin_dir/velvik-delay"
    "$data_dir/icons/hicolor/scalable/apps/velvik-delay.svg"
    "$data_dir/applications/velvik-delay.desktop"
)
is_target() {
    local t
    for t in "${targets[@]}"; do [ "$t" = "$1" ] && return 0; done
    return 1
}

#==============================================================================
# The manifest: "item PATH" for an installed file or bundle, "folder PATH" for a folder the
# install created, in the order they were made.
uninstall_from_manifest() {
    [ -f "$manifest" ] || { log "nothing installed here (no $manifest)"; return 0; }
    local kind path
    while IFS=' ' read -r kind path; do
        [ "$kind" = item ] && is_target "$path" || continue
        if [ -e "$path" ] || [ -L "$path" ]; then
            rm -rf -- "$path"
            log "removed $path"
        fi
    done < "$manifest"
    rm -f -- "$manifest"
    # Created folders, the last made first, only when nothing else has been put in them.
    local folders=()
    while IFS=' ' read -r kind path; do
        [ "$kind" = folder ] && folders+=("$path")
    done < <(printf '%s\n' "${recorded_folders[@]}")
    local i
    for ((i = ${#folders[@]} - 1; i >= 0; --i)); do
        rmdir -- "${folders[$i]}" 2>/dev/null && log "removed empty ${folders[$i]}" || true
    done
}

recorded_folders=()
if [ -f "$manifest" ]; then
    while IFS= read -r line; do
        case "$line" in folder\ *) recorded_folders+=("$line") ;; esac
    done < "$manifest"
fi

if [ "$uninstall" -eq 1 ]; then
    uninstall_from_manifest
    # What a user made is theirs: an uninstall never touches it.
    log "kept your presets (Velvik Delay/Presets in your Documents folder) and settings (~/.config/Velvik Delay): remove them by hand if you want them gone"
    exit 0
fi

#==============================================================================
build_dir="${VELVIK_BUILD_DIR:-build}"
artefacts="$build_dir/VelvikDelay_artefacts/Release"
vst3="$artefacts/VST3/Velvik Delay.vst3"
lv2="$artefacts/LV2/Velvik Delay.lv2"
standalone="$artefacts/Standalone/Velvik Delay"
for built in "$vst3" "$lv2/manifest.ttl" "$standalone"; do
    [ -e "$built" ] || { echo "install: $built is missing: build first (bash scripts/run.sh, or cmake --build $build_dir)" >&2; exit 1; }
done

# Creates a folder and its missing parents, recording each one that did not exist.
make_folder() {
    local missing=() f="$1"
    while [ ! -d "$f" ]; do missing+=("$f"); f="$(dirname "$f")"; done
    local i
    for ((i = ${#missing[@]} - 1; i >= 0; --i)); do
        mkdir -- "${missing[$i]}"
        recorded_folders+=("folder ${missing[$i]}")
    done
}

# Swaps two paths in one step where the kernel and file system can (renameat2 with
# RENAME_EXCHANGE); returns non-zero where they cannot.
exchange() {
    python3 - "$1" "$2" <<'PY' 2>/dev/null
import ctypes, os, sys
libc = ctypes.CDLL(None, use_errno=True)
AT_FDCWD, RENAME_EXCHANGE = -100, 2
a, b = (os.fsencode(p) for p in sys.argv[1:3])
sys.exit(0 if libc.renameat2(AT_FDCWD, a, AT_FDCWD, b, RENAME_EXCHANGE) == 0 else 1)
PY
}

items=()
# Rewritten after every step, so that an install that stops half-way can still be undone.
write_manifest() {
    make_folder "$manifest_dir"
    {
        printf '%s\n' "${recorded_folders[@]}"
        printf '%s\n' "${items[@]}"
    } | awk 'NF && !seen[$0]++' > "$manifest.new-$$"
    mv -f -- "$manifest.new-$$" "$manifest"
}

staged=""
trap '[ -z "$staged" ] || rm -rf -- "$staged"' EXIT

# Copies SOURCE to TARGET: into a hidden sibling first, then over the older copy.
put() {
    local source="$1" target="$2" mode="${3:-}"
    make_folder "$(dirname "$target")"
    staged="$(dirname "$target")/.$(basename "$target").new-$$"
    rm -rf -- "$staged"
    cp -R -- "$source" "$staged"
    [ -z "$mode" ] || chmod "$mode" "$staged"
    if [ -d "$target" ] && [ ! -L "$target" ]; then
        if exchange "$staged" "$target"; then
            rm -rf -- "$staged"
        else
            local old
            old="$(dirname "$target")/.$(basename "$target").old-$$"
            mv -T -- "$target" "$old"
            mv -T -- "$staged" "$target"
            rm -rf -- "$old"
        fi
    else
        mv -T -f -- "$staged" "$target"
    fi
    staged=""
    items+=("item $target")
    write_manifest
    log "installed $target"
}

# Writes TEXT to TARGET the same way.
put_text() {
    local text="$1" target="$2"
    local source
    source="$(mktemp)"
    printf '%s' "$text" > "$source"
    put "$source" "$target" 644
    rm -f -- "$source"
}

# A path as a desktop entry's Exec value: quoted, with the characters the format reserves escaped.
desktop_quote() {
    local s="$1"
    s="${s//\\/\\\\\\\\}"
    s="${s//\"/\\\\\"}"
    s="${s//\`/\\\\\`}"
    s="${s//\$/\\\\\$}"
    printf '"%s"' "$s"
}

put "$vst3" "$vst3_dir/Velvik Delay.vst3"
put "$lv2" "$lv2_dir/Velvik Delay.lv2"
put "$standalone" "$bin_dir/velvik-delay" 755
put "scripts/velvik-delay.svg" "$data_dir/icons/hicolor/scalable/apps/velvik-delay.svg" 644
put_text "[Desktop Entry]
Type=Application
Version=1.0
Name=Velvik Delay
GenericName=Stereo Delay
Comment=Tempo-syncable stereo delay effect
Exec=$(desktop_quote "$bin_dir/velvik-delay")
Icon=velvik-delay
StartupWMClass=Velvik Delay
Terminal=false
Categories=AudioVideo;Audio;
" "$data_dir/applications/velvik-delay.desktop"

again="bash scripts/install.sh --uninstall"
[ "$system" -eq 0 ] || again="bash scripts/install.sh --system --uninstall"
log "manifest: $manifest ($again removes it all)"
case ":${PATH:-}:" in
    *":$bin_dir:"*) log "start it with: velvik-delay (or from the desktop's menu)" ;;
    *) log "note: $bin_dir is not on your PATH, so a plain 'velvik-delay' will not be found; start it from the desktop's menu, as \"$bin_dir/velvik-delay\", or add $bin_dir to PATH" ;;
esac
