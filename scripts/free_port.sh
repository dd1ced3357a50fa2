# Sourced by scripts and tests: free_port prints a loopback TCP port that nothing listens on now.
# It picks below the kernel's ephemeral range, so an outgoing connection made meanwhile (by
# another test, say) cannot take the port before the caller binds it.
free_port() {
  local low=32768 port
  read -r low _ < /proc/sys/net/ipv4/ip_local_port_range 2>/dev/null || true
  ((low > 12000)) || low=32768
  for _ in $(seq 50); do
    port=$((10000 + RANDOM % (low - 10000)))
    if ! (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then
      echo "$port"
      return 0
    fi
  done
  return 1
}
