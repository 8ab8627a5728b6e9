# Sourced by the program tests: waits for the process $1 to end, half a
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
