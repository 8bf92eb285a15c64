#!/usr/bin/env bash
# The real program with the real agent on PATH: a Claude tile opened in an onboarded home
# folder starts with the wall's flags, its folder-trust question is answered for the home
# folder, and the agent's SessionStart hook, posted by the hook command through curl,
# reaches the tile. The agent is installed from npm for the run (or taken from
# ZK_CLAUDE_BIN); when that cannot be done the test skips and says why.
set -uo pipefail
source "$(dirname "$0")/lib/app.sh"
zk_under_xvfb "$@"
zk_private_home

zk_install_agent
export PATH="$ZK_TMP/bin:$PATH" DISABLE_AUTOUPDATER=1

# Onboarded, so the agent asks about the folder instead of showing its welcome; the wall
# answers that question itself in the home folder.
printf '{"hasCompletedOnboarding": true}' >"$HOME/.claude.json"
mkdir -p "$ZK_DATA"
printf '{"autoTrustHome": true, "openAtLogin": false}' >"$ZK_DATA/state.json"
export ZELKWALL_OPEN="$HOME"

zk_start
zk_wait_window 60
zk_wait_for 'grep -q " spawn " "$ZK_LOG"' 60 || zk_fail "no tile was spawned"
spawn="$(grep -m1 " spawn " "$ZK_LOG")"
case "$spawn" in *" $ZK_TMP/bin/claude ["*) ;; *) zk_fail "the tile did not start the agent: $spawn" ;; esac
for want in '"-n", "home"' '"--settings", "{' '"--permission-mode", "default"' '"--append-system-prompt", "ZELKWALL.'; do
  case "$spawn" in *"$want"*) ;; *) zk_fail "the spawn line lacks $want" ;; esac
done
case "$spawn" in *" in $HOME") ;; *) zk_fail "the tile does not run in the home folder: ${spawn##* in }" ;; esac
tile="$(sed -n 's/.* spawn \([0-9a-f-]\{36\}\) .*/\1/p' <<<"$spawn")"
zk_pass "the Claude tile $tile starts the agent with -n, --settings, --permission-mode and --append-system-prompt"

# The agent reaches its session only after the trust question was answered; its
# SessionStart hook then gives the tile its session id, which the wall saves at once.
session_of() {
  python3 - "$ZK_DATA/state.json" "$tile" <<'PY'
import json, sys
try:
    d = json.load(open(sys.argv[1]))
except Exception:
    sys.exit(1)
for t in d.get("openTiles") or []:
    if t.get("tileId") == sys.argv[2] and isinstance(t.get("sessionId"), str) and t["sessionId"]:
        print(t["sessionId"])
        sys.exit(0)
sys.exit(1)
PY
}
shot() {
  import -window root "$ZK_TMP/shot.png" 2>/dev/null
  if [ -n "${ZK_SHOT:-}" ]; then cp "$ZK_TMP/shot.png" "$ZK_SHOT"; fi
}
zk_wait_for 'session_of' 90 || { shot; zk_fail "no SessionStart reached the tile (state: $(cat "$ZK_DATA/state.json"))"; }
session="$(session_of)"
zk_pass "the trust question was answered and SessionStart reached the tile (session $session)"

# Answered and started, the tile no longer waits for the user: the window title, which
# counts the waiting tiles, is the plain name again.
zk_wait_for '[ "$(xdotool getwindowname "$ZK_WINDOW")" = "Zelkwall" ]' 30 ||
  { shot; zk_fail "the tile still waits: $(xdotool getwindowname "$ZK_WINDOW")"; }
zk_pass "the tile's status follows: the window title is \"$(xdotool getwindowname "$ZK_WINDOW")\""
sleep 1
shot
grep -q "tile exit" "$ZK_LOG" && zk_fail "the tile ended: $(grep "tile exit" "$ZK_LOG")"
zk_pass "the tile is still running after its session started"
