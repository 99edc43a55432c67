# Sourced by the benches that need an X server: start_own_xvfb starts one of the bench's own
# (BENCH_DISPLAY=:N, else the first free display from :90 on) with -noreset, under the lock that
# keeps X servers on this machine starting one at a time, and exports DISPLAY and XVFB_PID;
# stop_own_xvfb ends it.
start_own_xvfb() {
    local display=${BENCH_DISPLAY:-}
    if [ -z "$display" ]; then
        for n in $(seq 90 140); do [ -e "/tmp/.X11-unix/X$n" ] || { display=:$n; break; }; done
    fi
    exec 9>/tmp/quizrun-xvfb.lock
    flock 9
    Xvfb "$display" -screen 0 1024x768x24 -noreset -nolisten tcp >/dev/null 2>&1 9>&- &
    XVFB_PID=$!
    for _ in $(seq 200); do [ -e "/tmp/.X11-unix/X${display#:}" ] && break; sleep 0.05; done
    flock -u 9
    exec 9>&-
    export DISPLAY=$display XVFB_PID
}
stop_own_xvfb() {
    [ -n "${XVFB_PID:-}" ] && kill "$XVFB_PID" 2>/dev/null && wait "$XVFB_PID" 2>/dev/null
    XVFB_PID=
}
