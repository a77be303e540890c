#!/usr/bin/env bash
# The LV2 plug-in's UI in a real LV2 host: Debian's jalv.gtk3 (which embeds JUCE's X11 UI through
# suil) on a JACK server with the dummy driver, on a private Xvfb display, with a private home.
# Passes when the page has started in the host's window: the page's first height report makes
# the editor refit its height, which resizes the web view's window away from the opening
# 497 x 538 (the design's 750 x 811 at the default scale). The page sends `ready` as the last
# step of the same start-up. (The host may nudge the window by a pixel or two on its own: the
# height must move by more than that.) Neither the refit nor the host's own sizes are a scale
# the user chose, so the per-user settings file, if written at all, still holds the default.
# The sizes the UI's window reports to the host must agree all the while (jalv's log says when not).
#
#   jalv-ui.sh BUNDLE URI
# Everything it starts runs in sessions of its own, which are ended, and checked to be gone,
# whatever the outcome.
set -euo pipefail
export LC_ALL=C

bundle="$1"
uri="$2"
timeout_s="${VELVIK_UI_TIMEOUT:-90}"

for tool in jalv.gtk3 jackd jack_lsp Xvfb xwininfo setsid; do
    command -v "$tool" >/dev/null || { echo "missing $tool: run scripts/setup.sh"; exit 1; }
done

root="$(mktemp -d "${TMPDIR:-/tmp}/velvik-jalv-XXXXXX")"
sessions=()
stop_sessions() {
    local sid
    for sid in "${sessions[@]}"; do kill -TERM -- "-$sid" 2>/dev/null || true; done
    for _ in $(seq 50); do
        local alive=0
        for sid in "${sessions[@]}"; do pgrep -s "$sid" >/dev/null && alive=1; done
        [ "$alive" -eq 0 ] && break
        sleep 0.1
    done
    for sid in "${sessions[@]}"; do kill -KILL -- "-$sid" 2>/dev/null || true; done
}
finish() {
    local status=$?
    stop_sessions
    local sid left=""
    for sid in "${sessions[@]}"; do left+="$(pgrep -s "$sid" -a || true)"; done
    if [ -n "$left" ]; then
        echo "FAIL: still running after the test:"; echo "$left"; status=1
    fi
    rm -rf "$root"
    exit "$status"
}
trap finish EXIT
trap 'exit 1' INT TERM

export HOME="$root/home"
export XDG_CONFIG_HOME="$HOME/.config" XDG_DATA_HOME="$HOME/.local/share" XDG_CACHE_HOME="$HOME/.cache"
export XDG_RUNTIME_DIR="$root/run"
# jalv is ended by a signal, so the web view's helper program JUCE put in the temporary folder
# stays there: a folder of the test's own, removed with it.
export TMPDIR="$root/tmp"
mkdir -p "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$XDG_CACHE_HOME" "$HOME/Documents" "$XDG_RUNTIME_DIR" "$TMPDIR"
chmod 700 "$XDG_RUNTIME_DIR"
unset WAYLAND_DISPLAY DBUS_SESSION_BUS_ADDRESS

# A private display; Xvfb writes its number once it takes connections.
setsid Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset 3>"$root/display" >/dev/null 2>&1 &
sessions+=("$!")
for _ in $(seq 200); do [ -s "$root/display" ] && break; sleep 0.05; done
[ -s "$root/display" ] || { echo "FAIL: Xvfb did not start"; exit 1; }
export DISPLAY=":$(head -n1 "$root/display")"

# A private JACK server; jalv must not start one of its own.
export JACK_DEFAULT_SERVER="velvik-ui-$$" JACK_NO_START_SERVER=1
setsid jackd --no-realtime -n "$JACK_DEFAULT_SERVER" -d dummy -r 48000 -p 512 >"$root/jackd.log" 2>&1 &
sessions+=("$!")
for _ in $(seq 100); do jack_lsp >/dev/null 2>&1 && break; sleep 0.1; done
jack_lsp >/dev/null 2>&1 || { echo "FAIL: jackd did not start"; cat "$root/jackd.log"; exit 1; }

LV2_PATH="$(dirname "$bundle")" setsid jalv.gtk3 "$uri" </dev/null >"$root/jalv.log" 2>&1 &
jalv=$!
sessions+=("$jalv")

settings="$XDG_CONFIG_HOME/Velvik Delay/settings.xml"
# The web view's window: the plug of JUCE's helper process (whose window class is the plug-in's
# name), as large as the editor.
# awk stops at the first match, which can end xwininfo with SIGPIPE, and a window that goes
# while the tree is walked makes it fail: neither may end the script (set -e with pipefail).
web_view_size() {
    { xwininfo -root -tree 2>/dev/null || true; } |
        awk '/\("Velvik Delay" "Velvik Delay"\)/ && $0 !~ / 10x10\+/ { for (i = 1; i <= NF; ++i) if ($i ~ /^[0-9]+x[0-9]+\+/) { split ($i, a, "+"); print a[1]; exit } }'
}

refitted() { [ -n "$1" ] && [ "${1%x*}" -eq 497 ] && [ $(( ${1#*x} > 538 ? ${1#*x} - 538 : 538 - ${1#*x} )) -gt 10 ]; }

size="" opened=""
for _ in $(seq $((timeout_s * 10))); do
    kill -0 "$jalv" 2>/dev/null || { echo "FAIL: jalv.gtk3 ended"; cat "$root/jalv.log"; exit 1; }
    size="$(web_view_size || true)"
    [ -n "$size" ] && [ -z "$opened" ] && opened="$size"
    refitted "$size" && break
    sleep 0.1
done

failures=0
[ -n "$opened" ] || { echo "FAIL: no web view window appeared in jalv's window"; failures=1; }
if [ -n "$size" ]; then
    [ "${size%x*}" -eq 497 ] || { echo "FAIL: the UI is $size, not 497 wide (the default scale)"; failures=1; }
    refitted "$size" || { echo "FAIL: the UI kept its opening height ($size): the page never reported its height"; failures=1; }
fi
# Long enough for a save the refit might have caused (half a second after it).
sleep 1.5
if [ -f "$settings" ] && ! grep -q 'windowScale2="0.662666' "$settings"; then
    echo "FAIL: a scale nobody chose was saved: $(cat "$settings")"; failures=1
fi

# GTK checks what suil reports for the UI's window: a natural size below the minimum (the
# size the UI asked for) is an error it prints at every open.
if grep -q "natural size must be >= min size" "$root/jalv.log"; then
    echo "FAIL: the UI's window reports sizes that disagree:"; grep "natural size" "$root/jalv.log"; failures=1
fi

if [ "$failures" -ne 0 ]; then
    echo "--- jalv.gtk3"; cat "$root/jalv.log"
    xwininfo -root -tree 2>/dev/null | grep -v "has no name" | head -40
    exit 1
fi
echo "the UI opened in jalv.gtk3 at $opened, the page fitted it to $size, and no scale nobody chose was saved"
