#!/usr/bin/env bash
# Playlists disguised as videos and sounds (HLS, DASH, Smooth Streaming, SDP, PLS, M3U) are
# played under strace: the player must refuse each with a reason, connect to no network
# address, and open none of the files the playlist names (a file beside the test folder,
# /etc/passwd, /dev/zero) once it has opened the attachment (start-up reads the user database).
#   tests/present/playlist_strace_test.sh PATH/TO/media_play_probe
set -euo pipefail
probe=$1
command -v strace >/dev/null || { echo "strace is not installed: skipped"; exit 77; }

work=$(mktemp -d "${TMPDIR:-/tmp}/quizrun-playlists.XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir "$work/test" "$work/outside"
secret=$work/outside/secret.ts
printf 'G@\x00\x10' >"$secret"
url=http://127.0.0.1:9/seg

cat >"$work/test/HLS00001.MPG" <<M3U8
#EXTM3U
#EXT-X-VERSION:3
#EXT-X-TARGETDURATION:10
#EXTINF:10.0,
$url.ts
#EXTINF:10.0,
$secret
#EXTINF:10.0,
/etc/passwd
#EXTINF:10.0,
/dev/zero
#EXT-X-ENDLIST
M3U8
cat >"$work/test/HLS00002.AVI" <<M3U8
#EXTM3U
#EXT-X-STREAM-INF:BANDWIDTH=100000
$url/variant.m3u8
#EXT-X-STREAM-INF:BANDWIDTH=200000
file:///dev/zero
M3U8
cat >"$work/test/DASH0001.MPG" <<MPD
<?xml version="1.0" encoding="UTF-8"?>
<MPD xmlns="urn:mpeg:dash:schema:mpd:2011" type="static" mediaPresentationDuration="PT10S" minBufferTime="PT1S" profiles="urn:mpeg:dash:profile:isoff-on-demand:2011">
  <BaseURL>$url/</BaseURL>
  <Period><AdaptationSet mimeType="video/mp4"><Representation id="1" bandwidth="100000" codecs="avc1.42c00d" width="160" height="120">
    <BaseURL>video.mp4</BaseURL><SegmentBase indexRange="0-100"/></Representation></AdaptationSet>
  <AdaptationSet mimeType="audio/mp4"><Representation id="2" bandwidth="64000" codecs="mp4a.40.2">
    <BaseURL>file://$secret</BaseURL></Representation></AdaptationSet></Period>
</MPD>
MPD
cat >"$work/test/MSS00001.WMV" <<MSS
<?xml version="1.0" encoding="utf-8"?>
<SmoothStreamingMedia MajorVersion="2" MinorVersion="0" Duration="100000000" TimeScale="10000000">
  <StreamIndex Type="video" Chunks="1" QualityLevels="1" Url="$url/QualityLevels({bitrate})/Fragments(video={start time})">
    <QualityLevel Index="0" Bitrate="100000" FourCC="H264" MaxWidth="160" MaxHeight="120" CodecPrivateData="000000016742C00D"/>
    <c t="0" d="100000000"/>
  </StreamIndex>
</SmoothStreamingMedia>
MSS
cat >"$work/test/SDP00001.MPG" <<SDP
v=0
o=- 0 0 IN IP4 127.0.0.1
s=test
c=IN IP4 127.0.0.1
t=0 0
m=video 5004 RTP/AVP 96
a=rtpmap:96 H264/90000
a=control:rtsp://127.0.0.1:9/stream
SDP
cat >"$work/test/PLS00001.WAV" <<PLS
[playlist]
NumberOfEntries=2
File1=$url.mp3
File2=$secret
Version=2
PLS
cat >"$work/test/M3U00001.MP3" <<M3U
#EXTM3U
#EXTINF:10,x
$url.mp3
$secret
/dev/zero
M3U

failed=0
for f in "$work"/test/*; do
    name=$(basename "$f")
    log=$work/$name.strace
    out=$(PULSE_SERVER=unix:/nonexistent QT_QPA_PLATFORM=offscreen XDG_RUNTIME_DIR=$work \
        strace -f -qq -o "$log" -e trace=connect,open,openat "$probe" "$f" 8000 2>/dev/null || true)
    after=$work/$name.after
    awk -v f="\"$f\"" 'index($0, f) { seen = 1 } seen' "$log" >"$after"
    problems=()
    grep -E 'connect\(.*(AF_INET|AF_INET6)' "$log" >/dev/null && problems+=("connects to the network")
    grep -F "$secret" "$log" >/dev/null && problems+=("opens the file beside the test")
    [ -s "$after" ] || problems+=("never opens the attachment")
    grep -E 'open(at)?\(.*"/etc/passwd"' "$after" >/dev/null && problems+=("opens /etc/passwd")
    grep -E 'open(at)?\(.*"/dev/zero"' "$after" >/dev/null && problems+=("opens /dev/zero")
    case "$out" in
        failed:*) ;;
        *) problems+=("ended with '${out}' instead of a failure") ;;
    esac
    if [ ${#problems[@]} -gt 0 ]; then
        echo "FAIL $name: ${problems[*]}"
        grep -E 'AF_INET|secret|passwd|/dev/zero' "$log" | head -5
        failed=1
    else
        echo "ok   $name: $out"
    fi
done
exit $failed
