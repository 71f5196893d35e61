#!/usr/bin/env bash
# Runs harness_probe through the test command's own runner in each way its second
# test can end, whole and as the second of two shards, and checks what the runner
# says: a pass only when all three tests ran, a failure for every early end.
#
#   tests/harness/check-harness.sh <path of harness_probe.exe>
set -uo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
runner="$here/../../scripts/wine-gtest"
probe="$1"
failures=0

# expect <pass|fail> <ending> <shard index> <shard count> <text the runner must print> [arguments...]
expect() {
  local want="$1" ending="$2" index="$3" count="$4" text="$5" output status
  shift 5
  # A shard other than 0 gets a prefix and wineserver of its own, which the real
  # e2e shards also use: the probe's shards get a prefix name of their own, so that
  # neither run stops the other's wineserver.
  local base="${KV_WINEPREFIX:-${HOME:-/root}/.cache/korvessa/wine}"
  [ "$index" = 0 ] || base="$base-harness"
  output="$(KV_WINEPREFIX="$base" KV_HARNESS_END="$ending" "$runner" "$index" "$count" "$probe" --gtest_brief=1 "$@" 2>&1)"
  status=$?
  local got=pass
  [ "$status" = 0 ] || got=fail
  if [ "$got" != "$want" ] || ! grep -qF -- "$text" <<<"$output"; then
    echo "harness: ending '${ending:-none}' in shard $index of $count: expected $want with '$text', got $got (exit $status)"
    echo "$output" | tail -15
    failures=$((failures + 1))
  else
    echo "harness: ending '${ending:-none}' in shard $index of $count: $got as expected"
  fi
}

expect pass "" 0 1 "listed 3, ran 3"
expect fail exit0 0 1 "no complete XML report"
expect fail crash 0 1 "exited with"
expect fail abort 0 1 "exited with"
expect fail fail 0 1 "exited with 1"
expect fail narrow 0 1 "not run: Harness.RunsAfterTheEnd"
# Round robin over two shards: shard 1 owns the second test only.
expect pass "" 1 2 "listed 1, ran 1"
expect fail exit0 1 2 "no complete XML report"
expect pass "" 0 2 "listed 2, ran 2"
# A program that fails after it started is never run again, even when it printed what
# Wine prints for a failed start (it would pass the second time).
mark="$(mktemp -u)"
KV_HARNESS_MARK="Z:${mark//\//\\}" expect fail flaky 0 1 "exited with 1"
rm -f "$mark"
# A run that owes no test fails: nothing was tested.
expect fail "" 0 1 "listed 0" "--gtest_filter=NoSuchSuite.*"
# A filter narrows what is owed, not what is checked.
expect pass exit0 0 1 "listed 2, ran 2" "--gtest_filter=-*EndsTheProcess*"
# So does one in the environment.
GTEST_FILTER='-*EndsTheProcess*' expect pass exit0 0 1 "listed 2, ran 2"

# Wine sometimes cannot start a program at all (its own start-up dies on a loaded
# machine): a stand-in `wine` fails the starts whose arguments hold a given text,
# as often as asked, the way Wine does, and hands every other start to Wine. A start
# that failed so is tried again; one that keeps failing fails the run.
shim="$(mktemp -d)"
trap 'rm -rf "$shim"' EXIT
real_wine="$(command -v wine)"
cat >"$shim/wine" <<EOF
#!/usr/bin/env bash
for argument in "\$@"; do
  if [[ "\$argument" == *"\$KV_SHIM_FAIL_ON"* ]]; then
    failed=\$(cat "$shim/failed" 2>/dev/null || echo 0)
    if [ "\$failed" -lt "\$KV_SHIM_FAILURES" ]; then
      echo \$((failed + 1)) >"$shim/failed"
      echo "Application could not be started, or no application associated with the specified file."
      echo "ShellExecuteEx failed: Internal error."
      exit 1
    fi
  fi
done
exec "$real_wine" "\$@"
EOF
chmod +x "$shim/wine"
# expect_with_failed_starts <times> <argument text> <pass|fail> <text the runner must print>
expect_with_failed_starts() {
  rm -f "$shim/failed"
  PATH="$shim:$PATH" KV_SHIM_FAILURES="$1" KV_SHIM_FAIL_ON="$2" expect "$3" "" 0 1 "$4"
}
expect_with_failed_starts 1 --gtest_list_tests pass "listed 3, ran 3"
expect_with_failed_starts 2 --gtest_output pass "listed 3, ran 3"
expect_with_failed_starts 3 --gtest_output fail "could not start harness_probe.exe in 3 attempts"

[ "$failures" = 0 ] || { echo "harness: $failures of the runner's verdicts were wrong"; exit 1; }
echo "harness: every verdict right"
