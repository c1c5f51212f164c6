# Sourced by the Windows tests that start a simulated unit. sim_port: with
# --tcp 127.0.0.1:0: prints the port its log's "listening on" line names,
# waiting up to 10 s for it (the Windows build's log ends lines in CR LF).
#   sim_port LOG
sim_port() {
  local log="$1" port=""
  for _ in $(seq 100); do
    port="$(tr -d '\r' <"$log" | sed -n 's/^listening on 127\.0\.0\.1:\([0-9]*\)$/\1/p')"
    if [ -n "$port" ]; then
      echo "$port"
      return 0
    fi
    sleep 0.1
  done
  echo "the simulated unit did not start within 10 s:" >&2
  cat "$log" >&2
  return 1
}

# Prints the pseudo-terminal of a unit started with --pty (its log's first
# line), waiting up to 10 s for it.
#   sim_pty LOG
sim_pty() {
  local log="$1"
  for _ in $(seq 100); do
    if [ -s "$log" ] && head -1 "$log" | grep -q .; then
      head -1 "$log" | tr -d '\r'
      return 0
    fi
    sleep 0.1
  done
  echo "the simulated unit did not start within 10 s:" >&2
  cat "$log" >&2
  return 1
}
