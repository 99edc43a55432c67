#!/usr/bin/env bash
# Runs a command with a private PulseAudio server whose only sink is a null sink, so that
# sound plays through a real audio device without a sound card:
#   tests/present/with_null_sink.sh CMD [ARG...]
# The server lives in a private 0700 runtime folder and is stopped, and the folder removed,
# when the command ends. Exits with the command's status.
set -euo pipefail
[ $# -ge 1 ] || { echo "usage: $0 CMD [ARG...]" >&2; exit 2; }
command -v pulseaudio >/dev/null || { echo "pulseaudio is not installed" >&2; exit 1; }

runtime=$(mktemp -d "${TMPDIR:-/tmp}/quizrun-pulse.XXXXXX")
chmod 0700 "$runtime"
server=
cleanup() {
    if [ -n "$server" ]; then
        kill "$server" 2>/dev/null || true
        wait "$server" 2>/dev/null || true
    fi
    rm -rf "$runtime"
}
trap cleanup EXIT
trap 'exit 130' INT TERM HUP

export XDG_RUNTIME_DIR=$runtime XDG_CONFIG_HOME=$runtime/config PULSE_RUNTIME_PATH=$runtime/pulse
unset PULSE_SERVER PULSE_SINK
# The server warns when it runs as root; its messages go to a log beside it.
pulseaudio -n --daemonize=no --exit-idle-time=-1 --disallow-exit --use-pid-file=no \
    -L module-null-sink -L module-native-protocol-unix --log-target=stderr >"$runtime/pulse.log" 2>&1 &
server=$!
for _ in $(seq 1 100); do
    if pactl info >/dev/null 2>&1; then
        break
    fi
    if ! kill -0 "$server" 2>/dev/null; then
        echo "PulseAudio did not start:" >&2
        cat "$runtime/pulse.log" >&2
        exit 1
    fi
    sleep 0.1
done
pactl info >/dev/null 2>&1 || { echo "PulseAudio did not answer within 10 s" >&2; exit 1; }
set +e
"$@"
status=$?
set -e
exit "$status"
