#!/usr/bin/env bash
# The test command (README and .ci/run call it): installs what is missing, builds the
# three trees (build/, build-asan/, build-tsan/), starts the loopback test environment
# once, runs every tree's tests with ctest and exits non-zero when any test failed.
set -euo pipefail
ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$ROOT"

# Plain output for logs: no colours, no cursor tricks, every failure's output shown.
export TERM=dumb CLICOLOR=0 GTEST_COLOR=no NINJA_STATUS="[%f/%t] "
export CTEST_OUTPUT_ON_FAILURE=1
export QT_QPA_PLATFORM=offscreen
ulimit -c 0
# Every request of the tests goes to loopback: never through a proxy set for the machine.
unset http_proxy https_proxy HTTP_PROXY HTTPS_PROXY all_proxy ALL_PROXY
export no_proxy='*' NO_PROXY='*'

jobs=$(nproc)
trees=(normal:build asan:build-asan tsan:build-tsan)

echo "== setup"
bash scripts/setup.sh

for entry in "${trees[@]}"; do
    echo "== build ${entry#*:}/"
    bash scripts/build.sh "${entry%%:*}"
done

env_dir=
cleanup() {
    if [ -n "$env_dir" ]; then
        bash "$ROOT/scripts/test-env/stop.sh" "$env_dir" || true
        rm -rf "$env_dir"
    fi
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

echo "== test environment"
# A second try covers a loopback port that another program took between the choice and
# the bind; start.sh has stopped whatever it had started when it fails.
for attempt in 1 2; do
    env_dir=$(mktemp -d "${TMPDIR:-/tmp}/lorvane-test-env.XXXXXX")
    if bash scripts/test-env/start.sh "$env_dir"; then
        break
    fi
    rm -rf "$env_dir"
    env_dir=
    if [ $attempt -eq 2 ]; then
        echo "test.sh: the test environment did not start" >&2
        exit 1
    fi
    echo "test.sh: the test environment did not start; trying once more" >&2
done
# shellcheck source=/dev/null
. "$env_dir/env.sh"

# Sanitizers stop a test at the first report. The slow unwinder gives leak reports whole
# stacks through the outside libraries, which have no frame pointers (see tests/lsan.supp).
export ASAN_OPTIONS=halt_on_error=1:detect_leaks=1:detect_stack_use_after_return=1:check_initialization_order=1:strict_init_order=1:fast_unwind_on_malloc=0
export LSAN_OPTIONS="suppressions=$ROOT/tests/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$ROOT/tests/tsan.supp:print_suppressions=0"

status=0
summaries=()
second_runs=()
passed=0 failed=0 skipped=0
for entry in "${trees[@]}"; do
    dir=${entry#*:}
    echo "== ctest $dir/"
    log="$dir/ctest-output.log"
    rerun_log="$dir/ctest-second-run.log"
    rm -f "$rerun_log"
    ctest --test-dir "$dir" -j "$jobs" --output-on-failure --no-tests=error 2>&1 | tee "$log" || true
    # A service of the environment that died mid-run explains a row of failures.
    while read -r pid _ name; do
        kill -0 "$pid" 2>/dev/null || echo "test.sh: the test environment's $name has exited" >&2
    done <"$env_dir/pids"
    summary=$(grep -E '^[0-9]+% tests passed' "$log" | tail -n 1 || true)
    if [[ ! $summary =~ ([0-9]+)\ tests\ failed\ out\ of\ ([0-9]+) ]]; then
        summaries+=("$dir/: no test summary (ctest did not run)")
        status=1
        continue
    fi
    tree_failed=${BASH_REMATCH[1]}
    tree_total=${BASH_REMATCH[2]}
    tree_skipped=$(grep -c '(Skipped)$' "$log" || true)
    # The cases labelled realtime play in real time into capture sinks; on a loaded machine
    # (the sanitizer trees run many at once) one may miss its timing. Such a case, and no
    # other, gets a second run when its first one failed; a real fault fails both.
    # (ctest's own --rerun-failed ignores a label, so the names of the failed cases from its
    # record of the run go to the second run as an exact pattern, the label as a filter.)
    failed_names=$(cut -d: -f2- "$dir/Testing/Temporary/LastTestsFailed.log" 2>/dev/null |
        sed 's/[][\.*^$+?(){}|]/\\&/g' | paste -sd'|' - || true)
    if [ "$tree_failed" -gt 0 ] && [ -n "$failed_names" ]; then
        echo "== ctest $dir/: a second run of the failed realtime cases"
        ctest --test-dir "$dir" -j "$jobs" --output-on-failure -L '^realtime$' \
            -R "^($failed_names)\$" 2>&1 | tee "$rerun_log" || true
        while read -r name outcome; do
            if [ "$outcome" = Passed ]; then
                tree_failed=$((tree_failed - 1))
                second_runs+=("$dir/: $name (passed on its second run)")
            else
                second_runs+=("$dir/: $name (failed on its second run too)")
            fi
        done < <(sed -nE 's/^ *[0-9]+\/[0-9]+ Test +#[0-9]+: ([^ ]+) .*[ .](Passed|\*\*\*[A-Za-z]+).*$/\1 \2/p' \
            "$rerun_log")
    fi
    summaries+=("$dir/: $summary")
    failed=$((failed + tree_failed))
    skipped=$((skipped + tree_skipped))
    passed=$((passed + tree_total - tree_failed - tree_skipped))
    if [ "$tree_failed" -gt 0 ]; then
        status=1
    fi
done

echo "== summary"
printf '%s\n' "${summaries[@]}"
if [ ${#second_runs[@]} -gt 0 ]; then
    echo "realtime cases that needed a second run:"
    printf '  %s\n' "${second_runs[@]}"
else
    echo "realtime cases that needed a second run: none"
fi
echo "tests: $passed passed, $failed failed, $skipped skipped"
exit $status
