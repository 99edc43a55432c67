#!/usr/bin/env bash
# Installs every Debian package the project needs to build, test and fuzz. Idempotent: when
# everything is there already it changes nothing (and does not touch the package lists).
set -euo pipefail

packages=(
    cmake ninja-build g++ pkg-config
    zlib1g-dev
    libgtest-dev libgmock-dev libbenchmark-dev
    clang libclang-rt-14-dev
    zip unzip
    nlohmann-json3-dev
    # Qt 6: widgets, SVG, multimedia on its GStreamer backend; the offscreen platform for tests
    qt6-base-dev libxcb1-dev qt6-svg-dev libqt6svg6 qt6-multimedia-dev qt6-qpa-plugins
    gstreamer1.0-plugins-base gstreamer1.0-plugins-good gstreamer1.0-plugins-bad gstreamer1.0-libav
    # the player's own pipelines (appsrc, appsink), WMA (the ASF demuxer is in -ugly), and
    # gst-launch-1.0, which the tone tests use to make videos and WMA files and the bench as its peer
    libgstreamer1.0-dev libgstreamer-plugins-base1.0-dev gstreamer1.0-plugins-ugly gstreamer1.0-tools
    gstreamer1.0-pulseaudio
    # embedded documents (compound files) and MIDI (a General MIDI soundfont)
    libgsf-1-dev libfluidsynth-dev timgm6mb-soundfont
    # a silent sound device for tests that play, recorded with parec; strace for the test that
    # playlists reach nothing outside the test
    pulseaudio pulseaudio-utils strace
    fonts-liberation
    # Qt's own dialogs and buttons in Russian
    qt6-translations-l10n
    # screenshots and end-to-end runs under a virtual X server (xmodmap gives the Russian letters
    # key codes of their own, so that xdotool types them without losing any)
    xvfb xauth xdotool x11-xserver-utils imagemagick matchbox-window-manager python3
    # the exam mode: grabs, the screen saver and DPMS (Xlib's clients of MIT-SCREEN-SAVER and
    # DPMS), the teacher's password hash (libcrypt); its end-to-end case runs a real window manager,
    # a terminal, and the exam session under xinit
    libx11-dev libxss-dev libxext-dev libcrypt-dev openbox xterm xinit
    # the teacher's report rendered in a real browser and printed to PDF, its pages counted
    # (tests/quizpack/report_screenshot.sh)
    chromium poppler-utils
    # the Debian package: cpack's dependency computation, lintian, the desktop entry and the icon
    # checked (tests/deb/deb_test.sh)
    dpkg-dev file lintian desktop-file-utils librsvg2-bin
    # quizpack in the user's language: msgfmt/xgettext, the Russian locale its tests run under,
    # and the man pages checked with groff and man
    gettext locales groff-base man-db
    # what a screen reader is told: the accessibility bus and its Python client (e2e_screen_reader)
    at-spi2-core python3-pyatspi dbus-daemon
)

missing=()
for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
        missing+=("$p")
    fi
done
sudo=()
if [ "$(id -u)" -ne 0 ]; then
    sudo=(sudo)
fi
if [ ${#missing[@]} -eq 0 ]; then
    echo "setup: all packages are installed"
else
    echo "setup: installing ${missing[*]}"
    "${sudo[@]}" apt-get update -q
    "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

# The Russian locale (quizpack's tests run it in Russian and in English): generated once.
if locale -a 2>/dev/null | grep -qix 'ru_RU\.utf-\?8'; then
    echo "setup: the locale ru_RU.UTF-8 is there"
else
    echo "setup: generating the locale ru_RU.UTF-8"
    "${sudo[@]}" sed -i -E 's/^# *(ru_RU\.UTF-8 UTF-8)/\1/' /etc/locale.gen
    grep -qx 'ru_RU.UTF-8 UTF-8' /etc/locale.gen || echo 'ru_RU.UTF-8 UTF-8' | "${sudo[@]}" tee -a /etc/locale.gen >/dev/null
    "${sudo[@]}" locale-gen
fi
