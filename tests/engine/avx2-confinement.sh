#!/usr/bin/env bash
# The AVX2 build of the sample loop stays inside Engine::renderSamplesAvx2.
#
# In the static library, the AVX2 file's object defines no function but that one for the linker
# to share: an inline function of a header that the file left out of line would be emitted there
# in an AVX2 copy under its ordinary name, and which copy the linker keeps for all callers (the
# baseline ones too) depends on the order it meets the objects in. In each linked binary given,
# that function holds AVX instructions (VEX-encoded, which is all an AVX mnemonic is), the
# baseline loop holds none, and neither does any other function (a static initializer of the AVX2
# file, say, which runs on every processor).
#
#   avx2-confinement.sh LIBRARY.a BINARY...
set -euo pipefail

status=0
library="$1"
shift
# nm -A: "archive:member:value type name"; the AVX2 object's global or weak functions (T, W, i).
symbols="$(nm -A --defined-only "$library" | awk -F: '$2 ~ /DelayCoreAvx2\.cpp\.o$/ { print $3 }')"
shared="$(awk '$2 ~ /^[TWi]$/ && $3 !~ /renderSamplesAvx2/ { print $3 }' <<<"$symbols")"
if [ -z "$(awk '$2 == "T" && $3 ~ /renderSamplesAvx2/' <<<"$symbols")" ]; then
    echo "FAIL: $library: no DelayCoreAvx2.cpp.o defining renderSamplesAvx2"
    status=1
elif [ -n "$shared" ]; then
    echo "FAIL: $library: the AVX2 object defines functions the linker may share with baseline callers:"
    c++filt <<<"$shared" | head -n 40
    status=1
else
    echo "ok: $library: the AVX2 object defines no function but renderSamplesAvx2"
fi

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
