# Helpers for end-to-end tests of the real build/zelkwall under Xvfb.
# Source this file from a test; call zk_under_xvfb "$@" first.

ZK_ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/../../.." && pwd)"
ZK_BIN="$ZK_ROOT/build/zelkwall"
ZK_LIB="$ZK_ROOT/tests/e2e/lib"

# Re-runs the calling test inside a private X server large enough for the window.
zk_under_xvfb() {
  if [ -z "${ZK_IN_XVFB:-}" ]; then
    ZK_IN_XVFB=1 exec xvfb-run -a -s "-screen 0 1600x1000x24" bash "$0" "$@"
  fi
}

zk_fail() {
  echo "FAIL: $*" >&2
  [ -n "${ZK_TMP:-}" ] && [ -f "$ZK_TMP/stderr.txt" ] && sed 's/^/  stderr: /' "$ZK_TMP/stderr.txt" | tail -20 >&2
  [ -n "${ZK_LOG:-}" ] && [ -f "$ZK_LOG" ] && sed 's/^/  log: /' "$ZK_LOG" >&2
  exit 1
}

zk_pass() { echo "ok - $*"; }

# A private home: HOME, XDG_* and TMPDIR in a temporary folder removed at exit. The hook
# ports 7790-7799 are shared by everything on this machine, so runs of these tests (from any
# checkout) take turns.
zk_private_home() {
  exec 9>"/tmp/zelkwall-e2e-hook-ports.lock"
  flock -w 600 9 || zk_fail "waited too long for the hook ports"
  ZK_TMP="$(mktemp -d)"
  mkdir -p "$ZK_TMP/home/.config" "$ZK_TMP/run" "$ZK_TMP/tmp" "$ZK_TMP/data" "$ZK_TMP/cache"
  chmod 700 "$ZK_TMP/run"
  export HOME="$ZK_TMP/home" XDG_CONFIG_HOME="$ZK_TMP/home/.config" XDG_RUNTIME_DIR="$ZK_TMP/run" \
    TMPDIR="$ZK_TMP/tmp" XDG_DATA_HOME="$ZK_TMP/data" XDG_CACHE_HOME="$ZK_TMP/cache"
  ZK_DATA="$XDG_CONFIG_HOME/zelkwall"
  ZK_LOG="$ZK_DATA/log.txt"
  trap zk_cleanup EXIT
}

zk_cleanup() {
  [ -n "${ZK_PID:-}" ] && kill -9 "$ZK_PID" 2>/dev/null
  [ -n "${ZK_EXTRA_PIDS:-}" ] && kill $ZK_EXTRA_PIDS 2>/dev/null
  rm -rf "$ZK_TMP"
}

# Starts the program in the background (ZK_PID).
zk_start() {
  "$ZK_BIN" >"$ZK_TMP/stdout.txt" 2>"$ZK_TMP/stderr.txt" &
  ZK_PID=$!
}

# Waits up to $2 seconds (default 30) until command $1 succeeds.
zk_wait_for() {
  local deadline=$((SECONDS + ${2:-30}))
  until eval "$1" >/dev/null 2>&1; do
    [ $SECONDS -ge $deadline ] && return 1
    sleep 0.2
  done
}

# The program's visible window (ZK_WINDOW).
zk_wait_window() {
  zk_wait_for 'xdotool search --onlyvisible --name "^Zelkwall"' "${1:-30}" || zk_fail "no window appeared"
  ZK_WINDOW="$(xdotool search --onlyvisible --name '^Zelkwall' | head -1)"
}

zk_visible_windows() { xdotool search --onlyvisible --name '^Zelkwall' 2>/dev/null | wc -l; }

# The ports of the log's start lines, one a line.
zk_start_ports() { sed -n 's/^.* --- run start, hook port \([0-9]*\)$/\1/p' "$ZK_LOG" 2>/dev/null; }

# Closes a window as a window manager would (WM_DELETE_WINDOW).
zk_close_window() { python3 "$ZK_LIB/wm_close.py" "$1"; }

# Waits up to $2 seconds for the background process $1 to end; its status in ZK_STATUS
# ("timeout" when it did not end).
zk_wait_exit() {
  local pid=$1 deadline=$((SECONDS + ${2:-30}))
  while kill -0 "$pid" 2>/dev/null && [ "$(ps -o stat= -p "$pid" 2>/dev/null | cut -c1)" != "Z" ]; do
    if [ $SECONDS -ge $deadline ]; then ZK_STATUS=timeout; return 1; fi
    sleep 0.2
  done
  wait "$pid"
  ZK_STATUS=$?
}

# The real agent as $ZK_TMP/bin/claude for the run: installed from npm into the private home, or
# taken from ZK_CLAUDE_BIN. When it cannot be had the calling test skips and says why.
zk_install_agent() {
  local agent="${ZK_CLAUDE_BIN:-}"
  if [ -z "$agent" ]; then
    npm install --prefix "$ZK_TMP/cli" --ignore-scripts --no-audit --no-fund --fetch-retries=0 \
      --fetch-timeout=30000 @anthropic-ai/claude-code >"$ZK_TMP/npm.txt" 2>&1
    agent="$ZK_TMP/cli/node_modules/@anthropic-ai/claude-code-linux-x64/claude"
  fi
  if [ ! -x "$agent" ]; then
    echo "skip - the agent could not be installed: $(tail -2 "$ZK_TMP/npm.txt" 2>/dev/null | tr '\n' ' ')"
    exit 0
  fi
  mkdir -p "$ZK_TMP/bin"
  ln -s "$agent" "$ZK_TMP/bin/claude"
}
