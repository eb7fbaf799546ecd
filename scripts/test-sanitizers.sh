#!/usr/bin/env bash
# Builds the unit tests with sanitizers, each set in a build folder of its own, and runs them:
#   build-asan: AddressSanitizer and UndefinedBehaviorSanitizer, every unit test;
#   build-tsan: ThreadSanitizer, the tests of the threaded code (tests/controller, tests/guess, tests/processor,
#               tests/ui, whose session tests drive the worker threads through the view), leaving out the paint
#               caches' comparisons (PaintCachesTest): they run on the message thread alone and take minutes under it.
# The folders sit beside build/ (or QUILLOTONE_BUILD_DIR). Arguments choose the sets: asan, tsan (default both).
# Suppressions, each with its reason, are in scripts/sanitizers/; they cover framework code only.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
base="${QUILLOTONE_BUILD_DIR:-$root/build}"
jobs="$(nproc 2>/dev/null || echo 8)"
supp="$root/scripts/sanitizers"

export ASAN_OPTIONS="detect_leaks=1:strict_string_checks=1:detect_stack_use_after_return=1:check_initialization_order=1:abort_on_error=0"
export LSAN_OPTIONS="suppressions=$supp/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:suppressions=$supp/ubsan.supp"
export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$supp/tsan.supp"

# sanitize NAME SANITIZERS LEFT_OUT [FOLDER...]: configures the folder's build, builds the unit tests of
# the named test folders (every folder of unit tests when none is named; a folder joins once it holds
# tests) and runs them, but for the tests whose names match the regular expression LEFT_OUT (empty: none).
sanitize() {
    local name="$1" sanitizers="$2" leftOut="$3"; shift 3
    local dir="$base-$name" targets=() labels=() folder start
    start=$SECONDS
    QUILLOTONE_BUILD_DIR="$dir" QUILLOTONE_BUILD_TYPE=RelWithDebInfo "$root/scripts/configure.sh" \
        -DQUILLOTONE_SANITIZER="$sanitizers" -DQUILLOTONE_BUILD_BENCH=OFF \
        -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O1 -g1 -DNDEBUG" -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1 -DNDEBUG" >/dev/null
    # The build defines one target per folder of unit tests: quillotone_tests_<folder>.
    local available
    available="$(ninja -C "$dir" -t targets all | sed -n 's/^quillotone_tests_\([A-Za-z0-9_]*\):.*/\1/p' | sort -u)"
    [ $# -gt 0 ] || set -- $available
    for folder in "$@"; do
        if grep -qx "$folder" <<<"$available"; then
            targets+=(--target "quillotone_tests_$folder")
            labels+=("$folder")
        fi
    done
    [ ${#targets[@]} -gt 0 ] || return 0
    cmake --build "$dir" --parallel "$jobs" "${targets[@]}"
    echo "sanitizers $name: configured and built in $((SECONDS - start)) s"
    start=$SECONDS
    local pattern
    pattern="^($(IFS='|'; echo "${labels[*]}"))\$"
    ctest --test-dir "$dir" --label-regex "$pattern" ${leftOut:+--exclude-regex "$leftOut"} --output-on-failure \
        --parallel "$jobs" --timeout 900
    echo "sanitizers $name: tests ran in $((SECONDS - start)) s"
}

sets=("$@")
[ ${#sets[@]} -gt 0 ] || sets=(asan tsan)
for set in "${sets[@]}"; do
    case "$set" in
        asan) sanitize asan address,undefined "" ;;
        tsan) sanitize tsan thread '^PaintCaching\.' controller guess processor ui ;;
        *) echo "unknown sanitizer set: $set (asan or tsan)" >&2; exit 2 ;;
    esac
done
