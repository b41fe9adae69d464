# Sourced by the scripts that need an X display (the editor tests, the
# screenshot). Without a display of the caller's, start_virtual_display runs
# Xvfb on a free display and exports DISPLAY; stop_virtual_display ends it
# (call it from the script's exit trap).

virtual_display_pid=

start_virtual_display() {
  [[ -n "${DISPLAY:-}" ]] && return 0
  local ready
  ready=$(mktemp)
  # -displayfd: the server picks a free display and writes its number once it accepts connections.
  # -noreset: by default the server resets whenever its last client leaves and
  # refuses connections meanwhile, which fails whoever connects next.
  Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset 3>"$ready" >/dev/null 2>&1 &
  virtual_display_pid=$!
  for _ in $(seq 100); do
    [[ -s "$ready" ]] && break
    kill -0 "$virtual_display_pid" 2>/dev/null || break
    sleep 0.1
  done
  if [[ ! -s "$ready" ]]; then
    rm -f "$ready"
    echo "Xvfb did not start" >&2
    return 1
  fi
  export DISPLAY=":$(tr -d '[:space:]' < "$ready")"
  rm -f "$ready"
  echo "no DISPLAY of yours, so a virtual X server runs on $DISPLAY"
}

stop_virtual_display() {
  if [[ -n "$virtual_display_pid" ]]; then
    kill "$virtual_display_pid" 2>/dev/null || true
    wait "$virtual_display_pid" 2>/dev/null || true
    virtual_display_pid=
  fi
}
