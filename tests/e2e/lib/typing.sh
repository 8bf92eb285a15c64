# Keys and typed commands into the window of the program under test (source after app.sh).

key() { xdotool key --window "$ZK_WINDOW" "$@"; }
shot() { import -window root "$ZK_TMP/$1.png" 2>/dev/null; [ -n "${ZK_SHOT:-}" ] && cp "$ZK_TMP/$1.png" "$ZK_SHOT-$1.png"; true; }
# Types a command and Return into whatever has the keyboard.
run() {
  xdotool type --delay 20 "$1"
  xdotool key Return
}
# Types "touch NAME" and waits for the file in folder $2.
lands() {
  run "touch $1"
  zk_wait_for "[ -f '$2/$1' ]" 15 || { shot "missed-$1"; return 1; }
}
