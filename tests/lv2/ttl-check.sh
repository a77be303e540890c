#!/usr/bin/env bash
# The LV2 bundle's TTL files as Debian's LV2 tools read them: lv2_validate (lv2-dev, with
# sord_validate from sordi) finds no error beyond the known list below, lv2info (lilv-utils)
# lists the plug-in with its UI and ports, and the description carries the twenty parameters,
# the switches and choices as enumerations, and time:Position on the control input. The helper
# that writes them (JUCE's, wrapped), run again on a copy of the library, writes the same files
# and makes no editor, so starts no web view (which said "cannot open display" in every build).
#
#   ttl-check.sh BUNDLE URI HELPER
set -euo pipefail
export LC_ALL=C

bundle="$1"
uri="$2"
helper="$3"
failures=0
fail() { printf 'FAIL: %s\n' "$*"; failures=$((failures + 1)); }

[ -x "$helper" ] || { echo "FAIL: no TTL helper at $helper"; exit 1; }
for tool in lv2_validate sord_validate sordi lv2info; do
    command -v "$tool" >/dev/null || { echo "missing $tool: run scripts/setup.sh"; exit 1; }
done
for f in manifest.ttl dsp.ttl ui.ttl; do
    [ -s "$bundle/$f" ] || { echo "FAIL: no $f in $bundle"; exit 1; }
done

# lv2_validate splits its arguments at spaces and skips what it cannot open, and the bundle's
# name has a space: it checks copies in a folder without one.
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cp "$bundle"/*.ttl "$work/"

#==============================================================================
# lv2_validate. What is left is of one kind, which JUCE's TTL writer produces and hosts rely
# on: lv2:portProperty on parameters, the only way the writer marks switches and choices (JUCE's
# own LV2 hosting reads lv2:toggled and lv2:enumeration there), though the property is defined
# for ports. Anything else is a fault of this build.
expected_errors="$(sed "s|PLUG|$uri|g" <<'LIST' | LC_ALL=C sort
Subject not in domain <http://lv2plug.in/ns/lv2core#Port>|PLUG:agc|http://lv2plug.in/ns/lv2core#portProperty|http://lv2plug.in/ns/lv2core#enumeration
Subject not in domain <http://lv2plug.in/ns/lv2core#Port>|PLUG:agc|http://lv2plug.in/ns/lv2core#portProperty|http://lv2plug.in/ns/lv2core#toggled
Subject not in domain <http://lv2plug.in/ns/lv2core#Port>|PLUG:bypass|http://lv2plug.in/ns/lv2core#portProperty|http://lv2plug.in/ns/lv2core#enumeration
Subject not in domain <http://lv2plug.in/ns/lv2core#Port>|PLUG:bypass|http://lv2plug.in/ns/lv2core#portProperty|http://lv2plug.in/ns/lv2core#toggled
Subject not in domain <http://lv2plug.in/ns/lv2core#Port>|PLUG:div|http://lv2plug.in/ns/lv2core#portProperty|http://lv2plug.in/ns/lv2core#enumeration
Subject not in domain <http://lv2plug.in/ns/lv2core#Port>|PLUG:dryKill|http://lv2plug.in/ns/lv2core#portProperty|http://lv2plug.in/ns/lv2core#enumeration
Subject not in domain <http://lv2plug.in/ns/lv2core#Port>|PLUG:dryKill|http://lv2plug.in/ns/lv2core#portProperty|http://lv2plug.in/ns/lv2core#toggled
Subject not in domain <http://lv2plug.in/ns/lv2core#Port>|PLUG:pingpong|http://lv2plug.in/ns/lv2core#portProperty|http://lv2plug.in/ns/lv2core#enumeration
Subject not in domain <http://lv2plug.in/ns/lv2core#Port>|PLUG:pingpong|http://lv2plug.in/ns/lv2core#portProperty|http://lv2plug.in/ns/lv2core#toggled
Subject not in domain <http://lv2plug.in/ns/lv2core#Port>|PLUG:sat|http://lv2plug.in/ns/lv2core#portProperty|http://lv2plug.in/ns/lv2core#enumeration
Subject not in domain <http://lv2plug.in/ns/lv2core#Port>|PLUG:sat|http://lv2plug.in/ns/lv2core#portProperty|http://lv2plug.in/ns/lv2core#toggled
Subject not in domain <http://lv2plug.in/ns/lv2core#Port>|PLUG:satType|http://lv2plug.in/ns/lv2core#portProperty|http://lv2plug.in/ns/lv2core#enumeration
Subject not in domain <http://lv2plug.in/ns/lv2core#Port>|PLUG:sync|http://lv2plug.in/ns/lv2core#portProperty|http://lv2plug.in/ns/lv2core#enumeration
Subject not in domain <http://lv2plug.in/ns/lv2core#Port>|PLUG:sync|http://lv2plug.in/ns/lv2core#portProperty|http://lv2plug.in/ns/lv2core#toggled
LIST
)"

report="$(lv2_validate "$work"/*.ttl 2>&1 || true)"
grep -q "^Skipping file $work" <<<"$report" && fail "lv2_validate skipped a file of the bundle"
grep -Eq '^Found [0-9]+ errors? among [0-9]+ files' <<<"$report" || fail "lv2_validate did not finish: $report"

# Each error is its message and then subject, predicate and object on lines of their own;
# blank nodes are numbered per run and become "_".
found_errors="$(awk '
    function flush() { if (record != "") print record; record = "" }
    /^error: / { flush(); record = substr($0, 8); next }
    /^[[:space:]]+[^[:space:]]/ && record != "" { value = $1; if (value ~ /^b[0-9]+$/) value = "_"; record = record "|" value; next }
    NF > 0 { flush() }
    END { flush() }' <<<"$report" | LC_ALL=C sort)"

unexpected="$(LC_ALL=C comm -13 <(printf '%s\n' "$expected_errors") <(printf '%s\n' "$found_errors"))"
gone="$(LC_ALL=C comm -23 <(printf '%s\n' "$expected_errors") <(printf '%s\n' "$found_errors"))"
[ -z "$unexpected" ] || fail "lv2_validate errors beyond JUCE's known ones:"$'\n'"$unexpected"
# A known error that no longer shows means JUCE's writer changed: the list is then out of date.
[ -z "$gone" ] || fail "known errors no longer reported (update the list):"$'\n'"$gone"

#==============================================================================
# lv2info, with only this bundle and LV2's core bundle (which names the plug-in classes) on the
# LV2 path.
mkdir -p "$work/core"
for d in /usr/lib/lv2 /usr/lib/x86_64-linux-gnu/lv2 /usr/local/lib/lv2; do
    [ -d "$d/core.lv2" ] && { ln -s "$d/core.lv2" "$work/core/core.lv2"; break; }
done
[ -e "$work/core/core.lv2" ] || fail "no LV2 core bundle (core.lv2) on this machine: run scripts/setup.sh"
info="$(LV2_PATH="$(dirname "$bundle"):$work/core" lv2info "$uri" 2>&1)" || fail "lv2info does not know $uri"
expect_info() { grep -Eq "$1" <<<"$info" || fail "lv2info shows no line matching '$1'"; }
expect_info '^[[:space:]]+Name:[[:space:]]+Velvik Delay$'
# Hosts sort their browsers by the class: a delay, not a bare plug-in.
expect_info '^[[:space:]]+Class:[[:space:]]+Delay Plugin$'
expect_info '^[[:space:]]+Author:[[:space:]]+Kestrova$'
# The maintainer's addresses are real ones or none: an empty one resolves to the TTL file itself.
grep -Eq '^[[:space:]]+Author (Homepage|Email):[[:space:]]+file:' <<<"$info" &&
    fail "a maintainer address resolves to a file: $(grep -E 'Author (Homepage|Email)' <<<"$info")"
expect_info '^[[:space:]]+Has latency:[[:space:]]+yes, reported by port 6$'
expect_info "^[[:space:]]+$uri:UI\$"
expect_info 'Class:[[:space:]]+http://lv2plug.in/ns/extensions/ui#X11UI$'
expect_info 'Extension Data:[[:space:]]+http://lv2plug.in/ns/ext/state#interface$'
# The UI says it is resizable, and names no feature as extension data or the reverse.
ui_triples="$(sordi "file://$work/ui.ttl" 2>/dev/null)"
grep -qF "<$uri:UI> <http://lv2plug.in/ns/lv2core#optionalFeature> <http://lv2plug.in/ns/extensions/ui#resize>" <<<"$ui_triples" ||
    fail "the UI does not offer ui:resize"
grep -qF "ui#noUserResize" <<<"$ui_triples" && fail "the UI names ui:noUserResize"

# Port index, symbol, direction and kind.
ports="$(awk '
    /^\tPort [0-9]+:/ { if (p != "") print p; p = $2; next }
    /^\t\tSymbol:/ { p = p " " $2 }
    /^\t\tType:/ || /^\t\t             http/ { t = $NF; sub(/.*#/, "", t); if (t ~ /Input|Output/) dir[p] = t; else kind[p] = t }
    END { if (p != "") print p }' <<<"$info" | tr -d ':')"
expected_ports="0 audio_in_1
1 audio_in_2
2 audio_out_1
3 audio_out_2
4 in
5 out
6 latency
7 freeWheeling
8 enabled"
[ "$ports" = "$expected_ports" ] || fail "ports:"$'\n'"$ports"$'\n'"expected:"$'\n'"$expected_ports"
for port in 0:InputPort:AudioPort 1:InputPort:AudioPort 2:OutputPort:AudioPort 3:OutputPort:AudioPort \
            4:InputPort:AtomPort 5:OutputPort:AtomPort 6:OutputPort:ControlPort; do
    IFS=: read -r index direction kind <<<"$port"
    block="$(awk -v n="$index" '/^\tPort [0-9]+:/ { on = ($2 == n ":") } on' <<<"$info")"
    grep -q "#$direction\$" <<<"$block" && grep -q "#$kind\$" <<<"$block" ||
        fail "port $index is not an $direction $kind"
done

#==============================================================================
# The description's own triples.
triples="$(sordi "file://$work/dsp.ttl" 2>/dev/null)"
count() { grep -c -F -- "$1" <<<"$triples" || true; }
[ "$(count "<$uri> <http://lv2plug.in/ns/ext/patch#writable>")" -eq 20 ] || fail "not twenty writable parameters"
[ "$(count "<http://lv2plug.in/ns/lv2core#portProperty> <http://lv2plug.in/ns/lv2core#enumeration>")" -eq 8 ] ||
    fail "not eight enumerations (six switches, two choices)"
[ "$(count "<http://lv2plug.in/ns/lv2core#portProperty> <http://lv2plug.in/ns/lv2core#toggled>")" -eq 8 ] ||
    fail "not eight toggles (six switches, and the host's free-wheeling and enabled ports)"
[ "$(count "<http://lv2plug.in/ns/ext/atom#supports> <http://lv2plug.in/ns/ext/time#Position>")" -eq 1 ] ||
    fail "the control input does not take time:Position"
for switch in pingpong sat agc dryKill bypass sync; do
    grep -qF "<$uri:$switch> <http://lv2plug.in/ns/lv2core#portProperty> <http://lv2plug.in/ns/lv2core#toggled>" <<<"$triples" ||
        fail "$switch is not a toggle"
done

#==============================================================================
# The helper again, on a copy of the library in a folder of its own (it writes the files beside
# the library): the same files, written quietly.
mkdir -p "$work/again"
cp "$bundle"/*.so "$work/again/"
helper_log="$("$helper" "$(ls "$work/again"/*.so)" 2>&1)" || fail "the TTL helper failed: $helper_log"
grep -q "cannot open display" <<<"$helper_log" && fail "the TTL helper started a display connection: $helper_log"
for f in manifest.ttl dsp.ttl ui.ttl; do
    cmp -s "$bundle/$f" "$work/again/$f" || fail "the TTL helper wrote another $f"
done

if [ "$failures" -gt 0 ]; then
    echo "$failures checks failed"
    exit 1
fi
echo "the bundle's TTL files: valid, listed by lv2info with UI and ports, twenty parameters"
