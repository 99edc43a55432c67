#!/usr/bin/env bash
# The Debian package, end to end: cpack makes it from the build folder, lintian finds no error in
# it, and unpacked into a scratch root its programs run from the installed paths, its desktop
# entry is valid and its icon renders.
#
#   deb_test.sh BUILD_DIR WORK_DIR DEB_VERSION
#
# WORK_DIR is emptied and receives the package, cpack's staging folder and the scratch root.
# With QUIZRUN_TEST_DPKG_INSTALL=1, as root (a throwaway CI machine), the package is also
# installed with dpkg, run from /usr/bin and purged again. Never by default.
set -euo pipefail

build=$(cd "$1" && pwd)
work=$2
debVersion=$3
arch=$(dpkg --print-architecture)
deb_name="quizrun_${debVersion}_${arch}.deb"

failures=0
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}
stop() {
    echo "FAIL: $*" >&2
    exit 1
}

rm -rf "$work"
mkdir -p "$work"
work=$(cd "$work" && pwd)

echo "== cpack"
if ! cpack --config "$build/CPackConfig.cmake" -G DEB -B "$work/out" >"$work/cpack.log" 2>&1; then
    cat "$work/cpack.log" >&2
    stop "cpack failed"
fi
deb="$work/out/$deb_name"
[ -f "$deb" ] || stop "no $deb_name; cpack made: $(cd "$work/out" && ls -- *.deb 2>/dev/null | tr '\n' ' ')"

echo "== control"
control=$(dpkg-deb -f "$deb")
echo "$control"
field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = quizrun ] || fail "Package is '$(field Package)'"
[ "$(field Version)" = "$debVersion" ] || fail "Version is '$(field Version)'"
[ "$(field Architecture)" = "$arch" ] || fail "Architecture is '$(field Architecture)'"
depends=$(field Depends)
# Libraries come from dpkg-shlibdeps (versioned), what is loaded at run time from the list.
for need in 'libqt6widgets6 (>=' 'libqt6multimedia6 (>=' 'libgstreamer1.0-0 (>=' 'libc6 (>=' 'qt6-qpa-plugins'; do
    case "$depends" in
        *"$need"*) ;;
        *) fail "Depends lacks '$need': $depends" ;;
    esac
done

# WMA and WMV made on Windows need the ASF demuxer.
case "$(field Recommends)" in
    *gstreamer1.0-plugins-ugly*) ;;
    *) fail "Recommends lacks gstreamer1.0-plugins-ugly: $(field Recommends)" ;;
esac

echo "== contents"
dpkg-deb -c "$deb" >"$work/contents.txt"
# Every entry belongs to root, and lies under /usr.
awk '$2 != "root/root" { print "not owned by root: " $0 }' "$work/contents.txt" >"$work/owners.txt"
[ ! -s "$work/owners.txt" ] || fail "$(cat "$work/owners.txt")"
awk '{ p = $6; if (p != "./" && p !~ /^\.\/usr\//) print "outside /usr: " $0 }' "$work/contents.txt" >"$work/outside.txt"
[ ! -s "$work/outside.txt" ] || fail "$(cat "$work/outside.txt")"

root="$work/root"
dpkg-deb -x "$deb" "$root"
for path in \
    usr/bin/quizrun \
    usr/bin/quizpack \
    usr/bin/quizedit \
    usr/share/man/man1/quizedit.1.gz \
    usr/share/man/ru/man1/quizedit.1.gz \
    usr/share/applications/quizedit.desktop \
    usr/share/icons/hicolor/scalable/apps/quizedit.svg \
    usr/libexec/quizpack/quizpack-import \
    usr/share/man/man1/quizrun.1.gz \
    usr/share/man/man1/quizpack.1.gz \
    usr/share/man/ru/man1/quizpack.1.gz \
    usr/share/locale/ru/LC_MESSAGES/quizpack.mo \
    usr/share/applications/quizrun.desktop \
    usr/share/icons/hicolor/scalable/apps/quizrun.svg \
    usr/share/doc/quizrun/copyright \
    usr/share/doc/quizrun/changelog.Debian.gz \
    usr/share/quizrun/demo-test; do
    [ -f "$root/$path" ] || fail "missing /$path"
done
# Manual pages are gzipped whoever installed them, without a name or a time stamp in the header.
while IFS= read -r -d '' page; do
    case "$page" in
        *.gz)
            gzip -t "$page" || fail "broken gzip: $page"
            [ "$(od -An -tx1 -j3 -N5 "$page" | tr -d ' \n')" = 0000000000 ] ||
                fail "gzip header with a name or a time: $page"
            ;;
        *) [ -L "$page" ] || fail "manual page not gzipped: ${page#"$root"}" ;;
    esac
done < <(find "$root/usr/share/man" -type f -print0)
for exe in "$root"/usr/bin/* "$root"/usr/libexec/quizpack/*; do
    if readelf -d "$exe" | grep -qE '\((RPATH|RUNPATH)\)'; then
        fail "$(basename "$exe") keeps a library path: $(readelf -d "$exe" | grep -E 'RPATH|RUNPATH')"
    fi
    if ldd "$exe" | grep -qF "$build"; then
        fail "$(basename "$exe") loads libraries from the build folder"
    fi
done

echo "== lintian"
# Errors fail the test; warnings are shown for whoever reads the log.
lintian --tag-display-limit 0 "$deb" >"$work/lintian.txt" 2>&1 || true
cat "$work/lintian.txt"
if grep -q '^E: ' "$work/lintian.txt"; then
    fail "lintian reports errors"
fi

echo "== desktop entry and icon"
desktop="$root/usr/share/applications/quizrun.desktop"
desktop-file-validate "$desktop" || fail "desktop-file-validate"
exec_line=$(sed -n 's/^Exec=//p' "$desktop")
[ "$exec_line" = "quizrun --choose %f" ] || fail "Exec is '$exec_line'"
icon=$(sed -n 's/^Icon=//p' "$desktop")
[ -f "$root/usr/share/icons/hicolor/scalable/apps/$icon.svg" ] || fail "no icon named '$icon'"
rsvg-convert -w 48 -h 48 "$root/usr/share/icons/hicolor/scalable/apps/quizrun.svg" -o "$work/icon.png" ||
    fail "the icon does not render"
# The editor's own entry: in Education, starting quizedit, with an icon of its own that renders.
desktop="$root/usr/share/applications/quizedit.desktop"
desktop-file-validate "$desktop" || fail "desktop-file-validate quizedit.desktop"
exec_line=$(sed -n 's/^Exec=//p' "$desktop")
[ "$exec_line" = "quizedit %f" ] || fail "quizedit's Exec is '$exec_line'"
grep -qx 'Categories=Education;' "$desktop" || fail "quizedit's entry is not in Education"
icon=$(sed -n 's/^Icon=//p' "$desktop")
[ "$icon" = quizedit ] && [ -f "$root/usr/share/icons/hicolor/scalable/apps/$icon.svg" ] ||
    fail "no icon of its own for quizedit ('$icon')"
rsvg-convert -w 48 -h 48 "$root/usr/share/icons/hicolor/scalable/apps/quizedit.svg" -o "$work/editor-icon.png" ||
    fail "quizedit's icon does not render"
out=$(env -u DISPLAY QT_QPA_PLATFORM=offscreen "$root/usr/bin/quizedit" --help 2>&1) || fail "quizedit --help failed: $out"
case "$out" in
    *quizedit*) ;;
    *) fail "quizedit --help: $out" ;;
esac

echo "== programs from the installed paths"
# Started from the scratch root, away from the build folder; --check needs no display.
run_installed() {
    local bin=$1 demo=$2
    local out
    if ! out=$(cd "$work" && env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM=offscreen "$bin/quizrun" --check "$demo" 2>&1); then
        echo "$out" >&2
        fail "$bin/quizrun --check $demo failed"
    else
        echo "$out" | head -3
        case "$out" in
            *"Тест \""*) ;;
            *) fail "quizrun --check printed no test: $out" ;;
        esac
    fi
    if ! out=$("$bin/quizpack" --version 2>&1); then
        fail "$bin/quizpack --version failed: $out"
    else
        echo "$out"
        case "$out" in
            *"${debVersion%-*}"*) ;;
            *) fail "quizpack --version does not name ${debVersion%-*}: $out" ;;
        esac
    fi
    # quizpack import runs the import program of the same prefix.
    printf 'Q {=a ~b}\n' >"$work/import.gift"
    rm -rf "$work/imported"
    if ! out=$("$bin/quizpack" import "$work/import.gift" -o "$work/imported" 2>&1) || [ ! -f "$work/imported/test.json" ]; then
        fail "$bin/quizpack import failed: $out"
    fi
}
run_installed "$root/usr/bin" "$root/usr/share/quizrun/demo-test"
# The installed quizpack finds its Russian catalogue beside it.
if locale -a 2>/dev/null | grep -qix 'ru_RU.utf8'; then
    out=$(env -u LANGUAGE -u LC_ALL -u LC_MESSAGES LANG=ru_RU.UTF-8 "$root/usr/bin/quizpack" --help 2>&1 || true)
    case "$out" in
        *"Использование"*|*"Команды"*) ;;
        *) fail "the installed quizpack does not speak Russian under LANG=ru_RU.UTF-8: $(echo "$out" | head -2)" ;;
    esac
else
    fail "the ru_RU.UTF-8 locale is not generated (scripts/setup.sh generates it)"
fi

if [ "${QUIZRUN_TEST_DPKG_INSTALL:-0}" = 1 ]; then
    echo "== dpkg -i"
    [ "$(id -u)" -eq 0 ] || stop "QUIZRUN_TEST_DPKG_INSTALL=1 needs root"
    if dpkg -i "$deb"; then
        run_installed /usr/bin /usr/share/quizrun/demo-test
        [ -f /usr/share/applications/quizrun.desktop ] || fail "dpkg -i left no desktop entry"
        dpkg --purge quizrun || fail "dpkg --purge"
        [ ! -e /usr/bin/quizrun ] || fail "/usr/bin/quizrun is still there after the purge"
    else
        fail "dpkg -i"
        dpkg --purge quizrun || true
    fi
fi

if [ "$failures" -ne 0 ]; then
    echo "$failures check(s) failed" >&2
    exit 1
fi
echo "the package $deb_name is good"
