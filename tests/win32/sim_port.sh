# Sourced by the Windows tests that start a simulated unit with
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
