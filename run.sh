#!/usr/bin/env bash
# Installs what is missing, builds, and starts the program talking to the simulated sensor.
# The demo runs from a copy of the program folder (build/demo) whose settings point at the
# simulator, so build/bin stays as it is for a real sensor.
set -euo pipefail
cd "$(dirname "$0")"
scripts/install-deps.sh
scripts/build.sh KestraDuzuv kestra-sim

demo=build/demo
mkdir -p "$demo"
cp -f build/bin/KestraDuzuv build/bin/KestraV10.ui build/bin/logoNV.bmp "$demo"/

sim_out=$(mktemp)
build/bin/kestra-sim --tcp 0 --eeprom "$demo/sensor-eeprom.bin" >"$sim_out" &
sim_pid=$!
trap 'kill "$sim_pid" 2>/dev/null || true; rm -f "$sim_out"' EXIT
for _ in $(seq 100); do
    [ -s "$sim_out" ] && break
    sleep 0.05
done
address=$(head -n 1 "$sim_out")
port=${address##*:}
printf '1\r\n1\r\n1\r\n127.0.0.1\r\n%s\r\n' "$port" >"$demo/ComSettings.cfg"
echo "Simulated sensor on 127.0.0.1:$port"

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    echo "No display found: starting under Xvfb (nothing will be visible)."
    xvfb-run -a "$demo/KestraDuzuv"
else
    "$demo/KestraDuzuv"
fi
