#!/usr/bin/env bash
# Installs what is missing, checks formatting, then builds and runs every test: a plain build,
# an AddressSanitizer+UBSan build and a ThreadSanitizer build, each in its own folder. The ASan
# stage ends with the fuzz build: clang, libFuzzer and ASan+UBSan, only the fuzz targets and the
# libraries they link, each target fuzzing for a fixed time, side by side (tests/fuzz).
#   test.sh               all three builds and the fuzz build
#   test.sh plain|asan|tsan   just that one (asan with the fuzz build), after the format check
#   test.sh fuzz          just the fuzz build
# The plain build's tests include one run of every benchmark at its smallest size (CTest label
# bench_smoke, BV_BENCH_SMOKE=1), so that a benchmark that crashes, hangs or reports an error on
# a row fails there.
# Only failures, skipped tests and CTest's closing lines are shown; each build's whole test
# output is kept in build/<name>/ctest.log. The plain build also runs every test binary whole,
# as one process, in its own order and in the shuffled orders of the seeds below (CTest gives
# each test its own process, which hides what one test leaves for the next); their output is
# kept in build/plain/whole/. The run ends with one line per build and a total.
# After the installation every stage runs in a network namespace of its own (unshare --net as
# root, else in a user namespace where the kernel allows one) holding loopback and one adapter
# whose traffic cannot leave it (a veth pair with both ends inside, 192.0.2.2/24), so that
# nothing a test starts reaches past the machine; the first line says which.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
jobs=$(nproc)

builds=(plain asan fuzz tsan)
shuffle_seeds=(1 2)
if [[ $# -gt 0 ]]; then
    case "$1" in
    plain | tsan | fuzz) builds=("$1") ;;
    asan) builds=(asan fuzz) ;;
    *)
        echo "usage: $0 [plain|asan|tsan|fuzz]" >&2
        exit 2
        ;;
    esac
fi

if [[ ${BV_TEST_NAMESPACE:-} != inside ]]; then
    namespace=()
    for candidate in "unshare --net" "unshare --user --map-root-user --net"; do
        [[ ${#namespace[@]} -eq 0 ]] && $candidate true 2>/dev/null && read -ra namespace <<<"$candidate"
    done
    if [[ ${#namespace[@]} -gt 0 ]]; then
        echo "== network: a namespace of its own (${namespace[*]}): loopback and a closed adapter"
    else
        echo "== network: no namespace can be made here; the tests use the machine's own network"
    fi
    "$root/scripts/setup.sh" test
    [[ ${#namespace[@]} -eq 0 ]] || exec "${namespace[@]}" env BV_TEST_NAMESPACE=inside bash "$0" "$@"
else
    ip link set lo up
    { ip link add bv0 type veth peer name bv1 && ip link set bv1 up &&
        ip addr add 192.0.2.2/24 dev bv0 && ip link set bv0 up; } ||
        echo "== network: no adapter could be added to the namespace: loopback alone"
fi

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$root/tests/tsan.supp"

opt_flags="-O2 -g1 -DNDEBUG"

# A clean run takes about 3.5 GB of disk at its peak. A disk that fills mid-run fails tests in
# ways that do not name the cause, so a disk with less room says so at once.
needed_mb=4096
free_mb=$(df -Pm "$root" | awk 'NR == 2 {print $4}')
if [[ $free_mb -lt $needed_mb ]]; then
    echo "warning: $free_mb MB free on the disk of $root; a clean run needs about $needed_mb MB" >&2
fi

summary=()
total_passed=0
total_failed=0
total_skipped=0

echo "== format check"
if git -C "$root" ls-files '*.cpp' '*.h' | (cd "$root" && xargs -r clang-format --dry-run --Werror); then
    summary+=("format: clean")
else
    summary+=("format: FAILED")
    total_failed=$((total_failed + 1))
fi

# The number in attribute $2 of the JUnit report $1's test suite.
junit_count() {
    head -c 4096 "$1" | tr '\n\t' '  ' | grep -o -m1 "<testsuite [^>]*" |
        grep -o " $2=\"[0-9]*\"" | grep -o '[0-9]*' || echo 0
}

run_build() {
    local name=$1 sanitize bench
    built_ok=no
    case "$name" in
    plain) sanitize=none bench=ON ;;
    asan | fuzz) sanitize=address bench=OFF ;;
    tsan) sanitize=thread bench=OFF ;;
    esac
    local dir="$root/build/$name" started=$SECONDS
    # Line tables (-g1) are all the sanitizers' and debuggers' backtraces need, and they keep
    # the builds to a third of their size with full debug information.
    local configure=(cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
        -DCMAKE_C_FLAGS_RELWITHDEBINFO="$opt_flags" -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="$opt_flags"
        -DBV_SANITIZE="$sanitize" -DBV_WERROR=ON -DBV_BUILD_BENCH=$bench)
    local build=(cmake --build "$dir" -j "$jobs")
    if [[ $name == fuzz ]]; then
        # Only the fuzz targets and what they link; ccache keeps a rebuild short.
        configure=(env CC=clang CXX=clang++ "${configure[@]}" -DBV_FUZZ=ON)
        if command -v ccache >/dev/null; then
            configure+=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
        fi
        build+=(--target bv_fuzz_targets)
    fi
    echo "== $name build"
    if ! "${configure[@]}" >/dev/null || ! "${build[@]}" -- --quiet; then
        summary+=("$name: build FAILED after $((SECONDS - started)) s")
        total_failed=$((total_failed + 1))
        return
    fi
    local built=$SECONDS
    built_ok=yes
    echo "== $name tests"
    local ctest=(ctest -j "$jobs" --output-on-failure --timeout 600 --output-junit junit.xml)
    if [[ $name == fuzz ]]; then
        ctest+=(-L '^fuzz$')
    elif [[ $sanitize == none ]]; then
        # The drawing tests open real windows: give the whole run a virtual display.
        ctest=("$root/scripts/with-display.sh" "${ctest[@]}")
    else
        # Under the sanitizers the GL drivers only add noise; drawing is checked in the plain run.
        ctest+=(-LE display)
    fi
    rm -f "$dir/junit.xml"
    fresh_temporary_folder "$dir/tmp"
    # Passing tests are left out of the screen (they are in ctest.log).
    set +e
    (cd "$dir" && TMPDIR="$dir/tmp" "${ctest[@]}") 2>&1 | tee "$dir/ctest.log" |
        grep --line-buffered -v -E '^ +Start +[0-9]+: |^ *[0-9]+/[0-9]+ Test +#[0-9]+: .* Passed +[0-9.]+ sec$'
    local status=${PIPESTATUS[0]}
    set -e
    if [[ ! -s "$dir/junit.xml" ]]; then
        summary+=("$name: tests did not run (ctest status $status)")
        total_failed=$((total_failed + 1))
        return
    fi
    local tests failed skipped passed
    tests=$(junit_count "$dir/junit.xml" tests)
    failed=$(junit_count "$dir/junit.xml" failures)
    skipped=$(($(junit_count "$dir/junit.xml" skipped) + $(junit_count "$dir/junit.xml" disabled)))
    passed=$((tests - failed - skipped))
    if [[ $status -ne 0 && $failed -eq 0 ]]; then
        failed=1  # ctest failed without naming a test
    fi
    summary+=("$name: $passed passed, $failed failed, $skipped skipped in $((SECONDS - started)) s (build $((built - started)) s, tests $((SECONDS - built)) s)$(temporary_left "$dir/tmp")")
    if [[ $name == fuzz ]]; then
        # How many inputs each target ran.
        local counts=() run
        for run in "$dir"/tests/fuzz/runs/*/; do
            counts+=("$(basename "$run") $(cat "$run/executions" 2>/dev/null || echo 0)")
        done
        summary+=("fuzz inputs run: $(IFS=,; echo "${counts[*]}" | sed 's/,/, /g')")
    fi
    total_passed=$((total_passed + passed))
    total_failed=$((total_failed + failed))
    total_skipped=$((total_skipped + skipped))
}

# Tests make their temporary files in a folder of their stage's own, emptied before the stage
# and after it, so that nothing piles up on the disk run after run.
fresh_temporary_folder() {
    rm -rf "$1"
    mkdir -p "$1"
}

# Empties the stage's temporary folder; where the tests left anything there, says how much.
temporary_left() {
    local left
    left=$(find "$1" -mindepth 1 -maxdepth 1 | wc -l)
    if [[ $left -gt 0 ]]; then
        printf '; %s entries left in the temporary folder: %s' "$left" \
            "$(find "$1" -mindepth 1 -maxdepth 2 | head -5 | tr '\n' ' ')"
    fi
    rm -rf "$1"
}

# Runs every test binary of the build whole, in order and once per shuffle seed, side by side,
# each under a virtual display of its own; one summary line, counting a binary's run as one
# test. Seed "-" is the binary's own order.
run_whole_binaries() {
    local dir=$1 started=$SECONDS
    local out="$dir/whole"
    rm -rf "$out"
    mkdir -p "$out"
    local binaries=()
    mapfile -t binaries < <(find "$dir/tests" -maxdepth 1 -type f -executable -name '*_tests' | sort)
    if [[ ${#binaries[@]} -eq 0 ]]; then
        summary+=("plain whole binaries: none found")
        total_failed=$((total_failed + 1))
        return
    fi
    echo "== plain whole binaries, in order and shuffled with seeds ${shuffle_seeds[*]}"
    local runs=()
    for binary in "${binaries[@]}"; do
        for seed in - "${shuffle_seeds[@]}"; do
            runs+=("$binary $seed")
        done
    done
    # Each line gives the binary and the seed; the folder comes first, as $0, then the wrapper
    # that gives each run a display of its own.
    fresh_temporary_folder "$out/tmp"
    printf '%s\n' "${runs[@]}" | TMPDIR="$out/tmp" xargs -P "$jobs" -L 1 bash -c '
        out=$0 display=$1 binary=$2 seed=$3 name=$(basename "$2") order=()
        [[ $seed == - ]] || order=(--gtest_shuffle --gtest_random_seed="$seed")
        if "$display" "$binary" "${order[@]}" \
            >"$out/$name-$seed.log" 2>&1; then
            echo passed >"$out/$name-$seed.status"
        else
            echo failed >"$out/$name-$seed.status"
        fi' "$out" "$root/scripts/with-display.sh" || true
    local passed=0 failed=0 run binary seed name
    for run in "${runs[@]}"; do
        read -r binary seed <<<"$run"
        name=$(basename "$binary")
        if [[ $(cat "$out/$name-$seed.status" 2>/dev/null) == passed ]]; then
            passed=$((passed + 1))
        else
            failed=$((failed + 1))
            echo "FAILED whole: $name with seed $seed (log $out/$name-$seed.log):"
            if grep -q -E '^\[  FAILED  \]' "$out/$name-$seed.log"; then
                grep -E '^\[  FAILED  \]' "$out/$name-$seed.log" | head -20
            else
                tail -20 "$out/$name-$seed.log"
            fi
        fi
    done
    summary+=("plain whole binaries: $passed passed, $failed failed, 0 skipped in $((SECONDS - started)) s$(temporary_left "$out/tmp")")
    total_passed=$((total_passed + passed))
    total_failed=$((total_failed + failed))
}

for name in "${builds[@]}"; do
    run_build "$name"
    if [[ $name == plain && $built_ok == yes ]]; then
        run_whole_binaries "$root/build/plain"
    fi
done

echo "== summary"
printf '%s\n' "${summary[@]}"
echo "$total_passed passed, $total_failed failed, $total_skipped skipped"
[[ $total_failed -eq 0 ]]
