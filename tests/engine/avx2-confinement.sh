#!/usr/bin/env bash
# The AVX2 build of the sample loop stays inside Engine::renderSamplesAvx2: in each linked binary
# given, that function holds AVX instructions (VEX-encoded, which is all an AVX mnemonic is), the
# baseline loop holds none, and neither does any other function. An inline function of a header
# that the AVX2 file left out of line would show here: the linker may keep its AVX2 copy for the
# baseline callers too, and a static initializer of that file runs on every processor.
#
#   avx2-confinement.sh BINARY...
set -euo pipefail

status=0
for binary in "$@"; do
    if [ ! -f "$binary" ]; then
        echo "FAIL: no binary $binary"
        status=1
        continue
    fi
    # Each function's name with the number of its AVX instructions (mnemonics starting with v,
    # less the few virtualisation instructions that do too).
    report="$(objdump -d --no-show-raw-insn "$binary" | awk '
        /^[0-9a-f]+ <.*>:$/ { name = $2; gsub(/[<>:]/, "", name); seen[name] += 0; next }
        /^ +[0-9a-f]+:\t/ {
            split($0, parts, "\t"); split(parts[2], words, " "); m = words[1]
            if (m ~ /^v/ && m !~ /^v(err|erw|m(call|launch|resume|xoff|xon|read|write|ptrld|ptrst|clear|func|run|load|save|mcall))$/)
                vex[name]++
        }
        END { for (n in seen) print n, (n in vex ? vex[n] : 0) }')"

    avx2="$(awk '$1 ~ /renderSamplesAvx2/ && $2 > 0' <<<"$report")"
    baseline="$(awk '$1 ~ /renderSamplesBaseline/' <<<"$report")"
    strays="$(awk '$2 > 0 && $1 !~ /renderSamplesAvx2/' <<<"$report")"

    if [ -z "$avx2" ]; then
        echo "FAIL: $binary: no renderSamplesAvx2 with AVX instructions"
        status=1
    fi
    if [ -z "$baseline" ]; then
        echo "FAIL: $binary: no renderSamplesBaseline"
        status=1
    fi
    if [ -n "$strays" ]; then
        echo "FAIL: $binary: AVX instructions outside the AVX2 sample loop (function, count):"
        c++filt <<<"$strays" | head -n 40
        status=1
    fi
    if [ -n "$avx2" ] && [ -n "$baseline" ] && [ -z "$strays" ]; then
        echo "ok: $binary: AVX instructions only in renderSamplesAvx2 ($(awk '{ n += $2 } END { print n }' <<<"$avx2") of them)"
    fi
done
exit "$status"
