#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (everything they link instrumented for coverage,
# AddressSanitizer and UndefinedBehaviorSanitizer) in build/fuzz, then runs each target found for
# a bounded time and prints what it found.
#
#   scripts/fuzz.sh [seconds-per-target] [target ...]
#
# Seeds come from fuzz/corpus/<name> (stream_fuzz -> fuzz/corpus/stream); inputs found on the
# way go to build/fuzz/corpus/<name>, crashes and other findings to build/fuzz/artifacts/<name>/.
#
# The peak RSS printed is mostly AddressSanitizer's quarantine of freed memory (256 MB by
# default) and the allocator's caches behind it, and it rises over a long run; with
# ASAN_OPTIONS=quarantine_size_mb=0 it shows what a target itself keeps.
set -euo pipefail

ROOT=$(cd "$(dirname "$0")/.." && pwd)
SECONDS_EACH=${1:-60}
shift || true
BUILD=${BREVIO_FUZZ_BUILD:-$ROOT/build/fuzz}
FLAGS="-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined -g -O1"

CC=clang CXX=clang++ cmake -S "$ROOT" -B "$BUILD" -G Ninja \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBREVIO_FUZZ=ON -DBREVIO_WERROR=OFF \
    -DBREVIO_BUILD_BENCH=OFF \
    -DCMAKE_C_FLAGS="$FLAGS" -DCMAKE_CXX_FLAGS="$FLAGS" ${BREVIO_FUZZ_CMAKE_ARGS:-} >/dev/null

# CMake lists the libFuzzer targets it configured, with their executables.
declare -A BINARIES=()
if [ -f "$BUILD/fuzz-targets.txt" ]; then
    while IFS=$'\t' read -r target binary; do
        if [ -n "$target" ]; then BINARIES[$target]=$binary; fi
    done <"$BUILD/fuzz-targets.txt"
fi
if [ $# -gt 0 ]; then
    TARGETS=("$@")
    for target in "${TARGETS[@]}"; do
        if [ -z "${BINARIES[$target]:-}" ]; then
            echo "Not a configured libFuzzer target: $target" >&2
            exit 1
        fi
    done
else
    mapfile -t TARGETS < <(printf '%s\n' "${!BINARIES[@]}" | sort)
fi
if [ ${#TARGETS[@]} -eq 0 ] || [ -z "${TARGETS[0]}" ]; then
    echo "No libFuzzer targets configured (is clang installed and BREVIO_FUZZ honoured?)" >&2
    exit 1
fi
cmake --build "$BUILD" --target "${TARGETS[@]}"

status=0
for target in "${TARGETS[@]}"; do
    name=${target%_fuzz}
    binary=${BINARIES[$target]}
    seeds="$ROOT/fuzz/corpus/$name"
    work="$BUILD/corpus/$name"
    artifacts="$BUILD/artifacts/$name/"
    mkdir -p "$work" "$artifacts"
    log="$BUILD/$target.log"
    echo "== $target: ${SECONDS_EACH}s, seeds $seeds"
    set +e
    ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1} \
        "$binary" -max_total_time="$SECONDS_EACH" -print_final_stats=1 \
        -artifact_prefix="$artifacts" "$work" "$seeds" >"$log" 2>&1
    rc=$?
    set -e
    grep -E '^#[0-9]+[[:space:]]+(DONE|INITED)' "$log" | tail -n 2 || true
    grep -E '^stat::(number_of_executed_units|average_exec_per_sec|peak_rss_mb)' "$log" || true
    findings=$(find "$artifacts" -type f | wc -l)
    echo "   exit $rc, corpus $(find "$work" -type f | wc -l) inputs, findings $findings"
    find "$artifacts" -type f -printf '   finding: %p\n'
    if [ "$rc" -ne 0 ] || [ "$findings" -gt 0 ]; then
        grep -E 'ERROR: |SUMMARY: |runtime error' "$log" | head -n 5 || true
        status=1
    fi
done
exit $status
