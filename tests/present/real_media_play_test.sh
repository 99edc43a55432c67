#!/usr/bin/env bash
# Plays each sound and video of tests/present/data/real through the player (media_play_probe)
# and expects it to finish: MP3, WMA, MIDI, AVI, MPEG-1 and a WMV named .avi, and the WAV kinds
# the program decodes itself. Run it under with_null_sink.sh.
#   real_media_play_test.sh PROBE
set -uo pipefail
probe=${1:?usage: $0 PROBE}
dir=$(cd "$(dirname "$0")" && pwd)/data/real
failed=0
# sounds as a sound attachment plays them, videos in a panel
for f in lame.mp3 ffmpeg_wmav2.wma abc2midi_scale.mid sox_pcm16.wav sox_pcm8_odd.wav sox_mulaw_odd.wav \
         sox_alaw_odd.wav sox_ima_adpcm.wav sox_ms_adpcm.wav sox_float32.wav sox_pcm24_stereo.wav \
         ffmpeg_mpeg4_pcm.avi ffmpeg_mpeg1.mpg ffmpeg_wmv_named.avi; do
    case $f in *.avi|*.mpg) as=video ;; *) as=sound ;; esac
    said=$("$probe" "$dir/$f" 20000 "$as" 2>/dev/null | tail -n 1)
    if [ "$said" = finished ]; then
        echo "ok   $f"
    else
        echo "FAIL $f: ${said:-no answer}"
        failed=1
    fi
done
exit $failed
