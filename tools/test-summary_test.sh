#!/bin/sh
# Usage: test-summary_test.sh
# The summary of a ctest log with every kind of result: the tests that
# failed, each with its own output in full (a blank line inside it kept,
# those after it dropped), and the counts, time and log name; a log with
# no test in it whole.
summary=$(dirname "$0")/test-summary
scratch=$(mktemp -d) || exit 1
trap 'rm -rf "$scratch"' EXIT
status=0
expect() {  # LOG-TEXT EXPECTED
  printf '%s\n' "$1" >"$scratch/log"
  got=$("$summary" "$scratch/log")
  if [ "$got" != "$2" ]; then
    printf 'for the log\n%s\nexpected\n%s\ngot\n%s\n' "$1" "$2" "$got" >&2
    status=1
  fi
}
expect "Internal ctest changing into directory: /b
Test project /b
    Start 1: good
    Start 2: Bad.One/zsh  # GetParam() = \"zsh\"
    Start 3: skipped
  1/4 Test #1: good .............................   Passed    0.01 sec
  2/4 Test #2: Bad.One/zsh  # GetParam() = \"zsh\" ...***Failed    1.50 sec
[ RUN      ] Bad.One/zsh
a line of its own that is wider than eighty columns, as a failure's output may be, kept whole

file.cpp:9: Failure

    Start 4: crash
  3/4 Test #3: skipped ..........................***Skipped   0.00 sec
  4/4 Test #4: crash ............................***Exception: SegFault  0.00 sec


50% tests passed, 2 tests failed out of 4

Total Test time (real) =  12.34 sec

The following tests did not run:
	  3 - skipped (Skipped)

The following tests FAILED:
	  2 - Bad.One/zsh (Failed)
	  4 - crash (SEGFAULT)
Errors while running CTest" "FAILED Bad.One/zsh: Failed 1.50 sec
[ RUN      ] Bad.One/zsh
a line of its own that is wider than eighty columns, as a failure's output may be, kept whole

file.cpp:9: Failure
FAILED crash: Exception: SegFault 0.00 sec

4 tests: 1 passed, 2 failed, 1 skipped, in 12.34 sec
Full log: $scratch/log"
expect "Test project /b
  1/2 Test #1: a ...   Passed    0.01 sec
  2/2 Test #2: b ...   Passed    2.00 sec

100% tests passed, 0 tests failed out of 2

Total Test time (real) =   2.01 sec" "2 tests: 2 passed, 0 failed, 0 skipped, in 2.01 sec
Full log: $scratch/log"
expect "CMake Error: No such preset in /b: \"test\"" "CMake Error: No such preset in /b: \"test\"
Full log: $scratch/log"
exit $status
