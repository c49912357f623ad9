# What the real-window tests share, sourced by the scripts beside it.
#   start_xvfb          an X server of the test's own on a free display
#                       (1280 x 1024, 24 bits): sets DISPLAY and xvfb_pid;
#                       exits 77 when Xvfb is missing
#   stop_xvfb           ends it
#   wait_until COMMAND...  runs COMMAND until it succeeds; fails when it has
#                       not within a minute (a loaded machine is slow, a
#                       broken program never gets there)
#   find_window NAME    prints the id of the visible window named NAME once
#                       it has stayed; fails as wait_until does
# The server picks its own display number and tells it once it is ready, so
# tests running side by side never race for one.

start_xvfb() {
  if ! command -v Xvfb >/dev/null; then
    echo "Xvfb is missing (scripts/install-deps installs it)"
    exit 77
  fi
  local ready number=
  ready=$(mktemp -u)
  mkfifo "$ready"
  Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$ready" 2>/dev/null &
  xvfb_pid=$!
  read -r -t 60 number <"$ready" || true
  rm -f "$ready"
  if [ -z "$number" ]; then
    echo "FAIL: Xvfb did not start"
    exit 1
  fi
  export DISPLAY=:$number
}

stop_xvfb() {
  kill "$xvfb_pid" 2>/dev/null || true
  { wait "$xvfb_pid"; } 2>/dev/null || true
}

wait_until() {
  local deadline=$((SECONDS + 60))
  until "$@"; do
    [ "$SECONDS" -lt "$deadline" ] || return 1
    sleep 0.1
  done
}

# The windows are the root's children (no window manager reparents them);
# xwininfo reads names of any encoding. The first window found may be one the
# window system replaces at once (a slow start, as under the sanitizers,
# shows it): search until one stays.
viewable_window() {
  found_window=$(xwininfo -root -children 2>/dev/null | sed -n "s/^ *\(0x[0-9a-f]*\) \"$1\":.*/\1/p" | head -n 1)
  [ -n "$found_window" ] || return 1
  sleep 0.2
  xwininfo -id "$found_window" 2>/dev/null | grep -q 'Map State: IsViewable'
}
find_window() {
  local found_window
  wait_until viewable_window "$1" || return 1
  echo "$found_window"
}
