#!/usr/bin/env bash
# scripts/install.sh into a throw-away home and prefix: the installed VST3 and LV2 load through
# JUCE's hosting from their places, a second install replaces the first (nothing stale left in
# the bundles, no staging leftovers), the user's own files beside them are never touched, and
# --uninstall leaves the home and the prefix exactly as they were.
#
#   install-test.sh SOURCE_DIR BUILD_DIR LV2_TEST_BINARY
set -euo pipefail
export LC_ALL=C

source_dir="$1"
build_dir="$(cd "$2" && pwd)"
host_tests="$3"

root="$(mktemp -d "${TMPDIR:-/tmp}/velvik-install-XXXXXX")"
trap 'rm -rf "$root"' EXIT
failures=0
fail() { printf 'FAIL: %s\n' "$*"; failures=$((failures + 1)); }

home="$root/home"
# The user's own things, where the install puts its own.
mkdir -p "$home/.lv2/Other.lv2" "$home/.local/bin" "$home/.local/share/applications" "$home/.config"
echo "@prefix lv2: <http://lv2plug.in/ns/lv2core#> ." > "$home/.lv2/Other.lv2/manifest.ttl"
printf '#!/bin/sh\n' > "$home/.local/bin/other-tool"
echo "[Desktop Entry]" > "$home/.local/share/applications/other.desktop"
listing() { (cd "$1" && find . -mindepth 1 -printf '%p %y %m\n' | sort); }
before="$(listing "$home")"

install() { (cd "$source_dir" && env -u XDG_DATA_HOME HOME="$home" VELVIK_BUILD_DIR="$build_dir" bash scripts/install.sh "$@") >"$root/install.log" 2>&1 ||
              { cat "$root/install.log"; fail "install.sh $* failed"; }; }

#==============================================================================
install
for path in ".vst3/Velvik Delay.vst3/Contents/x86_64-linux/Velvik Delay.so" ".lv2/Velvik Delay.lv2/manifest.ttl" \
            ".lv2/Velvik Delay.lv2/libVelvik Delay.so" ".local/bin/velvik-delay" \
            ".local/share/applications/velvik-delay.desktop" ".local/share/icons/hicolor/scalable/apps/velvik-delay.svg"; do
    [ -e "$home/$path" ] || fail "not installed: ~/$path"
done
[ -x "$home/.local/bin/velvik-delay" ] || fail "the standalone is not executable"
grep -qx "Exec=\"$home/.local/bin/velvik-delay\"" "$home/.local/share/applications/velvik-delay.desktop" ||
    fail "the desktop entry does not start the installed standalone"
grep -qx "Icon=velvik-delay" "$home/.local/share/applications/velvik-delay.desktop" || fail "the desktop entry has no icon"

# The installed application's window, on a private display: its class is the one the desktop
# entry names (so a dock matches the two) and it carries the application's icon.
wm_class="$(sed -n 's/^StartupWMClass=//p' "$home/.local/share/applications/velvik-delay.desktop")"
[ -n "$wm_class" ] || fail "the desktop entry names no StartupWMClass"
app_window_check() {
    local display_file="$root/display" sid app window="" props
    setsid Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$display_file" >/dev/null 2>&1 &
    sid=$!
    disown "$sid"
    for _ in $(seq 200); do [ -s "$display_file" ] && break; sleep 0.05; done
    [ -s "$display_file" ] || { fail "Xvfb did not start"; kill -KILL -- "-$sid" 2>/dev/null; return; }
    mkdir -p "$root/app-home/.config" "$root/app-home/Documents" "$root/app-tmp" "$root/app-run"
    chmod 700 "$root/app-run"
    DISPLAY=":$(head -n1 "$display_file")" HOME="$root/app-home" XDG_CONFIG_HOME="$root/app-home/.config" \
        XDG_DATA_HOME="$root/app-home/.local/share" XDG_CACHE_HOME="$root/app-home/.cache" \
        XDG_RUNTIME_DIR="$root/app-run" TMPDIR="$root/app-tmp" \
        setsid "$home/.local/bin/velvik-delay" </dev/null >"$root/app.log" 2>&1 &
    app=$!
    disown "$app"
    export DISPLAY=":$(head -n1 "$display_file")"
    for _ in $(seq 300); do
        # The application's top-level window (a child of the root that is not JUCE's 10 x 10 one).
        window="$( { xwininfo -root -tree 2>/dev/null || true; } |
                   awk '/^     0x[0-9a-f]+ "Velvik Delay": \(/ && !/ 10x10\+/ { print $1; exit }')"
        [ -n "$window" ] && props="$(xprop -id "$window" -f _NET_WM_ICON 32c ' = $0+\n' WM_CLASS _NET_WM_ICON 2>/dev/null || true)" &&
            grep -q '_NET_WM_ICON(CARDINAL) = ' <<<"$props" && break
        sleep 0.1
    done
    if [ -z "$window" ]; then
        fail "the installed application showed no window"; cat "$root/app.log"
    else
        # (grep reads here-strings: a pipe that grep -q leaves early fails under pipefail.)
        grep -qF "WM_CLASS(STRING) = \"Velvik Delay\", \"$wm_class\"" <<<"$props" ||
            fail "the window's class is not the desktop entry's StartupWMClass ($wm_class): $(grep WM_CLASS <<<"$props")"
        # 128 x 128, and the icon's own dark background (#17151c, opaque) among its pixels.
        grep -qE '_NET_WM_ICON\(CARDINAL\) = 128, 128, ' <<<"$props" ||
            fail "the window has no 128 x 128 icon"
        tr ',' '\n' <<<"$props" | grep -cx ' 4279702812' >/dev/null ||
            fail "the window's icon is not the application's"
    fi
    unset DISPLAY
    kill -TERM -- "-$app" 2>/dev/null || true
    for _ in $(seq 50); do pgrep -s "$app" >/dev/null || break; sleep 0.1; done
    kill -KILL -- "-$app" "-$sid" 2>/dev/null || true
    for _ in $(seq 50); do pgrep -s "$sid" >/dev/null || break; sleep 0.1; done
}
app_window_check

VELVIK_INSTALLED_HOME="$home" "$host_tests" --gtest_filter='Installed.*' --gtest_brief=1 >"$root/host.log" 2>&1 ||
    { cat "$root/host.log"; fail "the installed plug-ins do not load"; }
grep -q "SKIPPED" "$root/host.log" && { cat "$root/host.log"; fail "the installed plug-ins were not tried"; }

# Over an older copy: what the older bundle had and the new one has not goes with it.
echo stale > "$home/.lv2/Velvik Delay.lv2/stale.ttl"
echo stale > "$home/.vst3/Velvik Delay.vst3/Contents/stale"
install
[ ! -e "$home/.lv2/Velvik Delay.lv2/stale.ttl" ] || fail "a file of the older LV2 bundle survived the reinstall"
[ ! -e "$home/.vst3/Velvik Delay.vst3/Contents/stale" ] || fail "a file of the older VST3 bundle survived the reinstall"
leftovers="$(find "$home" -name '.*.new-*' -o -name '.*.old-*')"
[ -z "$leftovers" ] || fail "staging leftovers: $leftovers"

install --uninstall
after="$(listing "$home")"
[ "$after" = "$before" ] || fail "the home after --uninstall differs from before:"$'\n'"$(diff <(echo "$before") <(echo "$after") || true)"

#==============================================================================
# The system layout, under a prefix of its own.
prefix="$root/usr-local"
mkdir -p "$prefix/lib/lv2/Other.lv2"
echo "x" > "$prefix/lib/lv2/Other.lv2/manifest.ttl"
before="$(listing "$prefix")"
install --system --prefix "$prefix"
for path in "lib/vst3/Velvik Delay.vst3/Contents/x86_64-linux/Velvik Delay.so" "lib/lv2/Velvik Delay.lv2/dsp.ttl" \
            bin/velvik-delay share/applications/velvik-delay.desktop share/icons/hicolor/scalable/apps/velvik-delay.svg; do
    [ -e "$prefix/$path" ] || fail "not installed: PREFIX/$path"
done
[ ! -e "$home/.vst3" ] && [ ! -e "$home/.local/share/velvik-delay" ] || fail "--system wrote into the home"
install --system --prefix "$prefix" --uninstall
after="$(listing "$prefix")"
[ "$after" = "$before" ] || fail "the prefix after --uninstall differs from before:"$'\n'"$(diff <(echo "$before") <(echo "$after") || true)"

# A manifest that names a path the install never makes (a user's file) does not get it removed.
install
echo "item $home/.local/bin/other-tool" >> "$home/.local/share/velvik-delay/install-manifest"
install --uninstall
[ -e "$home/.local/bin/other-tool" ] || fail "--uninstall removed a file it never installed"

if [ "$failures" -gt 0 ]; then
    echo "$failures checks failed"
    exit 1
fi
echo "install.sh: installed, loaded from the installed places, replaced, and uninstalled without a trace"
