#!/usr/bin/env bash
# The real program with the real agent running whole turns offline against the model
# stand-in (tests/fixtures/model-standin.mjs), two Claude tiles side by side. The status is
# read from outside the page: the window title counts waiting tiles, and each tile's header
# dot and border are read off the screen (tests/e2e/lib/tile_look.py).
#  - a plain turn in the left tile while the focus is on the right one: working during,
#    "done" after, and it stays so; looking at the tile clears "done";
#  - a turn whose reply reads like a question: done, not waiting, also after focus changes;
#  - a turn that ends after a switch to another tab and back: done until the tile is clicked;
#  - a turn with a permission question: waiting (also while the focus is elsewhere), working
#    after Enter, the tool's file created, then idle;
#  - a turn that fails (not signed in: a new start without the key): it leaves working.
# The agent is installed from npm for the run (or taken from ZK_CLAUDE_BIN); when that cannot
# be done the test skips and says why.
set -uo pipefail
source "$(dirname "$0")/lib/app.sh"
zk_under_xvfb "$@"
zk_private_home

zk_install_agent
unset http_proxy https_proxy HTTP_PROXY HTTPS_PROXY all_proxy ALL_PROXY ANTHROPIC_AUTH_TOKEN
export PATH="$ZK_TMP/bin:$PATH" DISABLE_AUTOUPDATER=1 NO_PROXY=127.0.0.1,localhost

# The model stand-in; each reply of a turn takes 15 s, so the turn can be watched.
node "$ZK_ROOT/tests/fixtures/model-standin.mjs" --delay-ms 15000 --log "$ZK_TMP/model.txt" >"$ZK_TMP/model.port" &
ZK_EXTRA_PIDS="$!"
zk_wait_for 'grep -q "^port " "$ZK_TMP/model.port"' 10 || zk_fail "the model stand-in did not start"
key="sk-ant-api03-$(head -c 24 /dev/urandom | od -An -tx1 | tr -d ' \n')"

left="$HOME/left" right="$HOME/right"
mkdir -p "$left" "$right" "$ZK_DATA"
# Onboarded, the key approved and both folders trusted: the agent goes straight to its prompt.
python3 - "$HOME/.claude.json" "${key: -20}" "$left" "$right" <<'PY'
import json, sys
path, key, *folders = sys.argv[1:]
json.dump({"hasCompletedOnboarding": True, "theme": "dark",
           "customApiKeyResponses": {"approved": [key], "rejected": []},
           "projects": {f: {"hasTrustDialogAccepted": True} for f in folders}}, open(path, "w"))
PY
printf '{"openAtLogin": false, "aiTitles": false, "themeMode": "dark"}' >"$ZK_DATA/state.json"

shot() {
  import -window root "$ZK_TMP/$1.png" 2>/dev/null
  if [ -n "${ZK_SHOT:-}" ]; then cp "$ZK_TMP/$1.png" "$ZK_SHOT-$1.png"; fi
}
fail() { shot failed; zk_fail "$* (model: $(tail -5 "$ZK_TMP/model.txt" 2>/dev/null | tr '\n' '|'))"; }
look() { python3 "$ZK_LIB/tile_look.py" "$ZK_WINDOW" 2; }
title() { xdotool getwindowname "$ZK_WINDOW"; }
# Waits up to $2 seconds until both tiles read as $1 ("left right").
wait_look() {
  want="$1"
  zk_wait_for '[ "$(look)" = "$want" ]' "$2"
}
click_tile() {
  read -r x y < <(python3 "$ZK_LIB/tile_look.py" "$ZK_WINDOW" 2 --at "$1")
  xdotool mousemove "$x" "$y" click 1
  sleep 0.3
}
type_prompt() {
  xdotool type --delay 40 "$1"
  sleep 0.3
  xdotool key Return
}
# The saved session id of the tile in folder $1 (fails until there is one).
session_in() {
  python3 - "$ZK_DATA/state.json" "$1" <<'PY'
import json, sys
try:
    d = json.load(open(sys.argv[1]))
except Exception:
    sys.exit(1)
ok = [t for t in d.get("openTiles") or [] if t.get("cwd") == sys.argv[2] and t.get("sessionId")]
sys.exit(0 if ok else 1)
PY
}

# Whether the tile in folder $1 has saved $2 as its last prompt.
prompt_in() {
  python3 - "$ZK_DATA/state.json" "$1" "$2" <<'PY'
import json, sys
try:
    d = json.load(open(sys.argv[1]))
except Exception:
    sys.exit(1)
ok = [t for t in d.get("openTiles") or [] if t.get("cwd") == sys.argv[2] and t.get("lastPrompt") == sys.argv[3]]
sys.exit(0 if ok else 1)
PY
}

ANTHROPIC_BASE_URL="http://127.0.0.1:$(sed -n 's/^port //p' "$ZK_TMP/model.port")" ANTHROPIC_API_KEY="$key" \
  ZELKWALL_OPEN="$left,$right" zk_start
zk_wait_window 60
zk_wait_for 'session_in "$left" && session_in "$right"' 90 || fail "the agents' SessionStart did not reach both tiles"
wait_look "idle idle" 20 || fail "two started tiles read: $(look)"
zk_pass "two Claude tiles start on the real agent and read idle"

# A plain turn in the left tile, the focus moved to the right one while it works.
click_tile 0
type_prompt "say hello"
wait_look "working idle" 10 || fail "the left tile does not read working during its turn: $(look)"
click_tile 1
sleep 1
[ "$(look)" = "working idle" ] || fail "with the focus moved, the working tile reads: $(look)"
zk_pass "a turn reads working, also once the focus has moved to the other tile"
wait_look "done idle" 30 || fail "after the turn the tiles read: $(look)"
sleep 3
[ "$(look)" = "done idle" ] || fail "after the turn ended the tiles came to read: $(look)"
[ "$(title)" = "Zelkwall" ] || fail "the window title is $(title)"
shot done
zk_pass "the finished turn, not looked at, reads done and stays so"
click_tile 0
wait_look "idle idle" 10 || fail "looked at, the finished tile reads: $(look)"
zk_pass "looking at the finished tile clears done"

# A reply that reads like a question ("approved", "Would you like to", "(y/n)", "1. Yes" in a
# list) asks nothing: the finished tile is done, not waiting, also once the agent has redrawn
# its prompt box on the focus changes.
type_prompt "question words please"
wait_look "working idle" 10 || fail "the left tile does not read working during its turn: $(look)"
click_tile 1
wait_look "done idle" 30 || fail "after the reply of question words the tiles read: $(look)"
sleep 3
[ "$(look)" = "done idle" ] && [ "$(title)" = "Zelkwall" ] ||
  fail "after the reply of question words the title is $(title) and the tiles read $(look)"
zk_pass "a reply of question words ends done, not waiting"
click_tile 0
click_tile 1
click_tile 0
sleep 3
[ "$(look)" = "idle idle" ] && [ "$(title)" = "Zelkwall" ] ||
  fail "after focus changes the title is $(title) and the tiles read $(look)"
zk_pass "after focus changes the tile that showed the question words still does not wait"

# A tab switch gives the keyboard back to the tile last focused there without marking it
# seen: a turn that ends after the switch back leaves it done.
type_prompt "say hello"
wait_look "working idle" 10 || fail "the left tile does not read working during its turn: $(look)"
xdotool key --window "$ZK_WINDOW" ctrl+shift+t
sleep 1
xdotool type B
xdotool key Return
sleep 2
xdotool key --window "$ZK_WINDOW" ctrl+shift+bracketright
wait_look "done idle" 40 || fail "after the tab switch and the turn the tiles read: $(look)"
sleep 2
[ "$(look)" = "done idle" ] || fail "after the tab switch the finished tile came to read: $(look)"
zk_pass "a tab switch back keeps the finished tile's done mark"
click_tile 0
wait_look "idle idle" 10 || fail "clicked, the finished tile reads: $(look)"
zk_pass "a click on it clears done"

# A turn whose tool asks first.
type_prompt "please make the file"
zk_wait_for '[ "$(title)" = "Zelkwall (1 waiting for you)" ]' 40 || fail "no tile waits: the title is $(title), the tiles $(look)"
[ "$(look)" = "waiting idle" ] || fail "at the question the tiles read: $(look)"
[ ! -e "$left/standin-made.txt" ] || fail "the tool ran before it was allowed"
shot waiting
zk_pass "the permission question makes the tile wait: the title says \"$(title)\""
click_tile 1
sleep 2
[ "$(title)" = "Zelkwall (1 waiting for you)" ] && [ "$(look)" = "waiting idle" ] ||
  fail "with the focus moved, the title is $(title) and the tiles read $(look)"
zk_pass "the waiting tile stays waiting while the focus is on the other tile"
click_tile 0
xdotool key Return
zk_wait_for '[ -e "$left/standin-made.txt" ]' 20 || fail "the tool did not run after Enter"
wait_look "working idle" 5 || fail "after Enter the tiles read: $(look)"
[ "$(title)" = "Zelkwall" ] || fail "after Enter the title is $(title)"
zk_pass "after Enter the tool ran, the tile works and waits no more"
wait_look "idle idle" 30 || fail "after the tool's turn the tiles read: $(look)"
sleep 3
[ "$(look)" = "idle idle" ] || fail "after the tool's turn the tiles came to read: $(look)"
zk_pass "the tool's turn ends idle on the tile being looked at"

# Without the key the agent is not signed in: a turn fails at once.
zk_close_window "$ZK_WINDOW"
zk_wait_exit "$ZK_PID" 30
ZK_PID=""
zk_start
zk_wait_window 60
zk_wait_for '[ "$(grep -c " spawn " "$ZK_LOG")" -ge 4 ]' 60 || fail "the tiles were not reopened"
sleep 4
click_tile 1
click_tile 0
type_prompt "say hello"
# The prompt reached the tile (its UserPromptSubmit saved it), and the turn ended at once.
zk_wait_for 'prompt_in "$left" "say hello"' 30 || fail "the prompt did not reach the tile"
wait_look "idle idle" 15 || fail "after the failed turn the tiles read: $(look)"
sleep 3
[ "$(look)" = "idle idle" ] || fail "after the failed turn the tiles came to read: $(look)"
shot failed-turn
zk_pass "a turn that fails (not signed in) does not leave the tile working"
