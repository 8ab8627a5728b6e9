# Sourced by the program tests. wait_or_kill: waits for the process $1 to end, half a
# second at a time, at most $2 seconds, and kills it after that. Returns 1
# when it had to be killed; otherwise sets ended_code to its exit code.
wait_or_kill() {
  wait_pid=$1
  wait_tries=0
  while kill -0 "$wait_pid" 2>/dev/null && [ "$wait_tries" -lt $(($2 * 2)) ]; do
    sleep 0.5
    wait_tries=$((wait_tries + 1))
  done
  if kill -0 "$wait_pid" 2>/dev/null; then
    kill -KILL "$wait_pid"
    wait "$wait_pid"
    return 1
  fi
  wait "$wait_pid"
  ended_code=$?
  return 0
}

# wait_until PID LIMIT COMMAND: runs the shell command COMMAND a tenth of a
# second apart until it succeeds; returns 1 when the process PID ended
# first or LIMIT seconds went by.
wait_until() {
  until_pid=$1
  until_tries=0
  until eval "$3"; do
    if ! kill -0 "$until_pid" 2>/dev/null || [ "$until_tries" -ge $(($2 * 10)) ]; then
      eval "$3"
      return
    fi
    sleep 0.1
    until_tries=$((until_tries + 1))
  done
}

# The states of the program PID that the tests wait for:
# menu_is_up PID: its start menu has started its sound (the sound library
# is loaded by the menu's second frame);
# flight_is_drawn OUT: a flight's ground is being drawn, as the program's
# debug output (BRAK_DEBUG_OUTPUT=1) to the file OUT says.
menu_is_up() {
  grep -q '/libopenal' "/proc/$1/maps" 2>/dev/null
}
flight_is_drawn() {
  grep -q '^MetaTri Cache size = ' "$1" 2>/dev/null
}
