#!/usr/bin/env bash
# The program on an X display of its own (Xvfb) whose X server ends under it, as at a logout or a dropped remote
# display. At the title: the game ends as at the end of a session, writes its settings and system record again (they
# are removed at the title first), and ends with status 1 and one line on standard error that names the display.
# A termination signal with the X server ending at the same moment ends it without a crash, the records written;
# so does the X server ending as the game starts (status 1 and one line).
# Skipped (status 77) where Xvfb is not installed. Each wait is for a file or a process, bounded.
set -euo pipefail
program="$1"
if ! command -v Xvfb >/dev/null; then
  echo "skipped: Xvfb is not installed (Debian package xvfb)"
  exit 77
fi
tmp="${QORM_TEST_TMP:-${TMPDIR:-/tmp}}"
mkdir -p "$tmp"
work=$(mktemp -d "$tmp/qormxXXXXXX")
pid= xpid=
cleanup() {
  if [ -n "$pid" ]; then kill -9 "$pid" 2>/dev/null || true; fi
  if [ -n "$xpid" ]; then kill -9 "$xpid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT
mkdir -p "$work/run"
export SDL_VIDEODRIVER=x11 SDL_AUDIODRIVER=dummy HOME="$work/home" XDG_DATA_HOME="$work/data" \
  XDG_RUNTIME_DIR="$work/run" QORM_DATA="$(dirname "$program")"
unset WAYLAND_DISPLAY
# On a dead display the program leaves SDL video to the ending process instead of shutting it down over the broken
# connection: SDL's connections and threads are still there at the end. A sanitised build's leak check at exit
# reports them, and its tracer, stopping those threads, sometimes crashes on them (status 134 after the game had
# ended as it should). What this test checks is the ending itself; the leak check runs in every other test.
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"
saves="$work/data/BELVAR/QORM"

fail() {
  echo "$*" >&2
  cat "$work"/*.log >&2 2>/dev/null || true
  exit 1
}

# Waits (bounded) until `test` holds; fails with `what` when the process `watched` ends first or time runs out.
wait_until() {
  local what="$1" watched="$2"
  shift 2
  for _ in $(seq 2400); do
    "$@" && return
    kill -0 "$watched" 2>/dev/null || fail "$what: the process ended first"
    sleep 0.05
  done
  fail "$what: timed out"
}

# Starts an X server on a free display of its own; DISPLAY names it.
start_x() {
  rm -f "$work/displayno"
  Xvfb -displayfd 3 -screen 0 800x600x24 -nolisten tcp 3>"$work/displayno" >"$work/xvfb.out" 2>&1 &
  xpid=$!
  wait_until "the X server's start" "$xpid" test -s "$work/displayno"
  export DISPLAY=":$(head -n1 "$work/displayno")"
}

# Ends the X server and waits for it to have gone.
kill_x() {
  kill -TERM "$xpid"
  wait "$xpid" 2>/dev/null || true
  xpid=
}

# Starts the game on the display, its output in $work/<name>.log; returns once its title waits, with the records
# it keeps removed.
start_game_at_title() {
  rm -f "$work/title"
  QORM_TITLE_FILE="$work/title" "$program" -WINDOW >"$work/$1.log" 2>&1 &
  pid=$!
  wait_until "the game's title ($1)" "$pid" test -s "$work/title"
  rm -f "$saves/QORM.ini" "$saves/QMSys.sav"
}

# Waits (bounded) for the game to end; its status in `status`.
await_game() {
  for _ in $(seq 2400); do kill -0 "$pid" 2>/dev/null || break; sleep 0.05; done
  kill -0 "$pid" 2>/dev/null && fail "the $1 did not end"
  status=0
  wait "$pid" || status=$?
  pid=
}

records_written() {
  grep -q '^WindowMode=ON' "$saves/QORM.ini" 2>/dev/null || fail "the $1 did not write its settings"
  [ -s "$saves/QMSys.sav" ] || fail "the $1 did not write its system record"
}

# The X server ends at the title.
start_x
start_game_at_title title
kill_x
await_game "game at the title"
[ "$status" = 1 ] || fail "the game whose display went away ended with $status"
records_written "game whose display went away"
log="$work/title.log"
[ "$(grep -c "^qorm: the display $DISPLAY went away" "$log")" = 1 ] || fail "the lost display was not told once"
! grep -q 'X connection\|XIO' "$log" || fail "Xlib spoke for the game"

# The X server ends as the game starts (its window just made): status 1 and one line, whichever of its start-up
# calls found the broken connection.
start_x
QORM_START_FILE="$work/start" "$program" -WINDOW >"$work/start.log" 2>&1 &
pid=$!
wait_until "the game's window" "$pid" grep -q '^window ' "$work/start"
kill_x
await_game "game whose display went away at its start"
[ "$status" = 1 ] || fail "the game whose display went away at its start ended with $status"
[ "$(grep -c "^qorm: the display $DISPLAY went away" "$work/start.log")" = 1 ] ||
  fail "the display lost at the start was not told once"

# A termination signal and the X server's end at once: no crash, the records written.
start_x
start_game_at_title both
kill -TERM "$pid"
kill_x
await_game "game ended twice"
[ "$status" = 0 ] || [ "$status" = 1 ] || fail "the game ended by a signal and its display's end ended with $status"
records_written "game ended by a signal and its display's end"
echo "ok"
