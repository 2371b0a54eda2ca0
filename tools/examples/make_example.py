#!/usr/bin/env python3
"""Makes the material of examples/birthday.toml: four cards, a centrepiece,
an intro tune and a song, all drawn and composed here.

Needs ImageMagick (convert), sox, ffmpeg (with libmp3lame) and the DejaVu
fonts. Run it from anywhere; it writes into examples/ of this repository:

    python3 tools/examples/make_example.py

The output is deterministic apart from the encoders' own headers, so running
it again only changes the files when this script changes.
"""

import math
import os
import struct
import subprocess
import sys
import tempfile
import wave

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
OUT = os.path.join(ROOT, "examples", "birthday")
FONT = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf"
RATE = 22050


def run(*argv):
    subprocess.run(argv, check=True)


# ---------------------------------------------------------------- pictures
# The show keys out pure white, so the backgrounds stay just off white.

CARDS = [
    # file, background, ink, word, shapes drawn under the word
    ("card-1.png", "#FFD9E0", "#C2185B", "HAPPY",
     ["fill #FF8FAB circle 110,110 110,40", "fill #FFB3C6 circle 300,300 300,230",
      "stroke #C2185B stroke-width 4 line 110,180 130,390"]),
    ("card-2.png", "#FFF3C4", "#E65100", "BIRTH\nDAY",
     ["fill #FFD54F polygon 200,20 245,150 385,150 272,232 315,370 200,285 85,370 128,232 15,150 155,150"]),
    ("card-3.png", "#D7F5E3", "#1B5E20", "TO",
     ["fill #81C784 circle 200,200 200,40",
      "fill #A5D6A7 circle 200,200 200,90"]),
    ("card-4.png", "#DCE6FF", "#283593", "YOU!",
     ["fill #9FA8DA rectangle 110,230 290,370", "fill #FFCA28 rectangle 185,230 215,370",
      "fill #FFCA28 ellipse 165,212 40,20 0,360", "fill #FFCA28 ellipse 235,212 40,20 0,360"]),
]


def make_card(name, background, ink, word, shapes):
    argv = ["convert", "-size", "400x400", "xc:" + background]
    for shape in shapes:
        argv += ["-draw", shape]
    # A rounded frame, then the word in big friendly letters.
    argv += ["-fill", "none", "-stroke", ink, "-strokewidth", "10",
             "-draw", "roundrectangle 12,12 387,387 30,30",
             "-stroke", "none", "-font", FONT, "-fill", ink,
             "-pointsize", "84",
             "-gravity", "center", "-annotate", "+0+0" if name != "card-4.png" else "+0-80", word,
             "-strip", "-colors", "64", "PNG8:" + os.path.join(OUT, name)]
    run(*argv)


def make_centrepiece(path):
    # A soft, photo-like picture of a cake with candles in front of a window
    # at dusk: drawn sharp, then blurred a little and given some grain.
    argv = ["convert", "-size", "400x400", "gradient:#2E3A6B-#F2A97F",
            "-fill", "#F6E7C8", "-draw", "rectangle 0,300 400,400",
            "-fill", "#FFE9A8", "-draw", "circle 320,80 320,50",
            "-fill", "#8D5524", "-draw", "ellipse 200,300 130,35 0,360",
            "-fill", "#8D5524", "-draw", "rectangle 70,220 330,300",
            "-fill", "#F8BBD0", "-draw", "ellipse 200,220 130,35 0,360",
            "-fill", "#F48FB1", "-draw", "rectangle 70,252 330,262"]
    for i, x in enumerate(range(120, 300, 40)):
        argv += ["-fill", ["#64B5F6", "#FFF176", "#81C784", "#E57373", "#BA68C8"][i],
                 "-draw", f"rectangle {x - 5},150 {x + 5},215",
                 "-fill", "#FFB300", "-draw", f"ellipse {x},138 7,13 0,360",
                 "-fill", "#FFF59D", "-draw", f"ellipse {x},140 3,6 0,360"]
    argv += ["-blur", "0x1.2", "-seed", "15", "-attenuate", "0.35", "+noise", "Gaussian",
             "-background", "#3A2A4A", "-vignette", "0x40", "-strip", "-quality", "82",
             "-sampling-factor", "4:2:0", path]
    run(*argv)


# ---------------------------------------------------------------- sounds
# A little tune of our own: notes as (MIDI pitch or None, beats).

def midi_hz(note):
    return 440.0 * 2 ** ((note - 69) / 12)


def render(voices, bpm, seconds_tail=0.6):
    """Mixes voices (each a list of (pitch, beats) and a timbre) into floats."""
    beat = 60.0 / bpm
    length = max(sum(b for _, b in notes) for notes, _ in voices) * beat + seconds_tail
    out = [0.0] * int(length * RATE)
    for notes, (level, harmonics, decay) in voices:
        start = 0.0
        for pitch, beats in notes:
            if pitch is not None:
                hz = midi_hz(pitch)
                first = int(start * RATE)
                count = int(min(beats * beat + 0.4, length - start) * RATE)
                for i in range(count):
                    t = i / RATE
                    env = min(1.0, t / 0.01) * math.exp(-t * decay)
                    v = 0.0
                    for k, amp in enumerate(harmonics, 1):
                        v += amp * math.sin(2 * math.pi * hz * k * t)
                    out[first + i] += level * env * v
            start += beats * beat
    peak = max(abs(v) for v in out) or 1.0
    return [0.8 * v / peak for v in out]


def write_wave(path, samples):
    with wave.open(path, "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(RATE)
        w.writeframes(b"".join(struct.pack("<h", int(v * 32767)) for v in samples))


BELL = (1.0, [1.0, 0.5, 0.25, 0.12], 3.0)
SOFT = (0.7, [1.0, 0.3, 0.1], 1.6)
BASS = (0.6, [1.0, 0.4], 1.2)

INTRO = [(72, 0.5), (76, 0.5), (79, 0.5), (84, 1.5), (83, 0.5), (79, 0.5), (76, 1),
         (77, 0.5), (81, 0.5), (84, 0.5), (86, 1.5), (84, 0.5), (83, 0.5), (84, 2)]

SONG_PHRASE = [(67, 1), (72, 1), (71, 0.5), (69, 0.5), (67, 1), (64, 1), (65, 0.5), (67, 0.5),
               (69, 2), (69, 1), (74, 1), (72, 0.5), (71, 0.5), (69, 1), (67, 1), (69, 0.5),
               (71, 0.5), (72, 2)]
SONG_BASS = [(48, 4), (53, 4), (50, 4), (43, 2), (48, 2)]


def make_sounds(work):
    intro = os.path.join(work, "intro.wav")
    write_wave(intro, render([(INTRO * 4, BELL)], bpm=132))
    run("sox", intro, "-C", "3", os.path.join(OUT, "intro.ogg"))

    song = os.path.join(work, "song.wav")
    melody = SONG_PHRASE * 4
    bass = SONG_BASS * 4
    write_wave(song, render([(melody, SOFT), (bass, BASS)], bpm=120, seconds_tail=1.5))
    run("ffmpeg", "-loglevel", "error", "-y", "-i", song, "-codec:a", "libmp3lame",
        "-b:a", "48k", "-map_metadata", "-1", "-write_xing", "0",
        os.path.join(OUT, "song.mp3"))


def main():
    os.makedirs(OUT, exist_ok=True)
    for card in CARDS:
        make_card(*card)
    make_centrepiece(os.path.join(OUT, "centrepiece.jpg"))
    with tempfile.TemporaryDirectory() as work:
        make_sounds(work)
    for name in sorted(os.listdir(OUT)):
        print(f"{os.path.getsize(os.path.join(OUT, name)):8d}  examples/birthday/{name}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
