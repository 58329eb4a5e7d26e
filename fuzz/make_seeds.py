#!/usr/bin/env python3
"""Writes the fuzz targets' seed inputs: OUT/<target>/<name>, one small file per seed.

Seeds are generated, never stored: well-formed examples of each input, the inputs that once broke a
parser (kept as regression seeds, named regression-*), and a few edge shapes. Usage: make_seeds.py OUT
"""

import base64
import io
import json
import math
import os
import struct
import sys
import wave

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def fixture(*path):
    with open(os.path.join(ROOT, *path), "rb") as f:
        return f.read()


def wav_bytes(rate=16000, channels=1, frames=1600, width=2):
    out = io.BytesIO()
    with wave.open(out, "wb") as w:
        w.setnchannels(channels)
        w.setsampwidth(width)
        w.setframerate(rate)
        samples = []
        for i in range(frames):
            v = int(12000 * math.sin(2 * math.pi * 440 * i / rate))
            for _ in range(channels):
                samples.append(struct.pack("<h", v) if width == 2 else bytes([(v >> 8) + 128]))
        w.writeframes(b"".join(samples))
    return out.getvalue()


def float_wav(rate=48000, channels=2, frames=480):
    data = b"".join(struct.pack("<f", 0.25 * math.sin(i / 7)) for i in range(frames * channels))
    fmt = struct.pack("<HHIIHH", 3, channels, rate, rate * channels * 4, channels * 4, 32)
    body = b"WAVE" + b"fmt " + struct.pack("<I", len(fmt)) + fmt + b"data" + struct.pack("<I", len(data)) + data
    return b"RIFF" + struct.pack("<I", len(body)) + body


def au(rate, claimed, data):
    """A Sun audio file of 8-bit linear samples whose header claims `claimed` bytes of them."""
    return struct.pack(">4sIIIII", b".snd", 24, claimed, 2, rate, 1) + data


def audio():
    growing = bytearray(wav_bytes(frames=800))
    growing[4:8] = b"\0\0\0\0"  # a track still being written: size fields 0
    growing[40:44] = b"\0\0\0\0"
    return {
        # The first byte picks the reader: 0 the package's converter, 1 the track reader, 2 the growing track.
        "converter-wav16": b"\0" + wav_bytes(),
        "converter-float-stereo": b"\0" + float_wav(),
        "converter-wav8-8k": b"\0" + wav_bytes(rate=8000, frames=400, width=1),
        "converter-au": b"\0" + au(8000, 400, bytes(range(0, 256, 2)) * 3),
        "reader-wav16": b"\1" + wav_bytes(rate=44100, channels=2, frames=4410),
        "reader-au": b"\1" + au(16000, 0xFFFFFFFF, b"\x40" * 300),
        "growing-wav16": b"\2" + bytes(growing),
        # A 25-byte file claiming 2 billion frames: refused, or asked for gigabytes before reading.
        "regression-au-claims-hours": b"\0" + au(1000, 0x7FFFFFFF, b"\x40"),
        "regression-au-claims-hours-reader": b"\1" + au(8000, 0x7FFFFFFF, b"\x40"),
    }


def settings():
    document = {
        "launchAtLogin": {"bool": True}, "historyLimit": {"int": 500}, "speed": {"real": 1.5},
        "obsidianFolder": {"string": "/home/u/Notes"}, "token": {"data": base64.b64encode(b"\0\1\2").decode()},
        "lastRun": {"date": 1760000000.25}, "recent": {"array": [{"string": "a"}, {"int": 2}]},
        "window": {"dict": {"x": {"real": 10}, "y": {"real": 20}}},
    }
    deep = '{"k": ' + '{"array": [' * 70 + '{"int": 0}' + "]}" * 70 + "}"
    return {
        "document": json.dumps(document).encode(),
        "deep": deep.encode(),
        "not-utf8": b'{"folder": {"string": "Notes\xff\xc3"}}',
        # A date beyond the years the clock holds broke every launch.
        "regression-date-beyond-the-clock": b'{"k":{"date":1e10}}',
        "regression-date-far-past": b'{"k":{"date":-1e300}}',
    }


UUID = "0F8FAD5B-D9CB-469F-A165-70867728950E"


def records():
    record = {"id": UUID, "date": "2026-01-02T03:04:05Z", "text": "one two", "targetApp": "Mail",
              "latencyMs": 812.5, "timings": "stt=0.4", "language": "en"}
    stats = {"entries": [{"day": "2026-01-02T00:00:00Z", "app": "Mail", "dictations": 3, "words": 12,
                          "characters": 60, "seconds": 2.5}], "countedIDs": [UUID]}
    llm = {"id": "qwen", "name": "Qwen", "repo": "acct/repo", "fileName": "m.gguf", "sizeBytes": 4700000000,
           "note": "n", "strengths": ["a"], "weaknesses": ["b"], "memoryGB": 8}
    model = {"fileName": "ggml-base.bin", "displayName": "Base", "approximateBytes": 148000000,
             "isMultilingual": True, "note": "n", "strengths": [], "weaknesses": [], "isCustom": False,
             "verbatim": "none"}
    kinds = ["record", "stats", "transcript", "vocabulary", "recording", "configuration", "filing", "folders",
             "endpoint", "llm", "model", "review", "ledger"]

    def seed(kind, value):
        text = value if isinstance(value, bytes) else json.dumps(value).encode()
        return bytes([kinds.index(kind)]) + text

    seeds = {f"{kind}-empty": seed(kind, {}) for kind in kinds}
    seeds.update({
        "record": seed("record", record),
        "stats": seed("stats", stats),
        "transcript": seed("transcript", fixture("LorvanCore", "tests", "fixtures", "two-voice-meeting.json")),
        "vocabulary": seed("vocabulary", {"terms": [{"id": UUID, "heard": "miravo", "written": "Miravo"}]}),
        "llm": seed("llm", llm),
        "model": seed("model", model),
        "review": seed("review", {"week": "2024-W40", "written": "2024-10-07T09:00:00Z", "fingerprint": "f",
                                  "meetingIDs": ["m1"], "markdown": "## Week\n- a"}),
        "ledger": seed("ledger", {"meetings": {"m1": {
            "lastError": "The server answered 500.", "removedLocally": ["local.wav"], "later": [{"etag": 1}],
            "objects": {"transcript.json": {"etag": "e", "size": 120, "source": "wav:44:250",
                                            "uploadedAt": "2025-03-04T10:00:00.750+02:00"}}}},
            "target": "http://127.0.0.1:9000|notes|team/"}),
        # Dates outside 1678-2261 wrapped into another century.
        "regression-record-year-2300": seed("record", dict(record, date="2300-01-01T00:00:00Z")),
        "regression-stats-year-1600": seed("stats", {"entries": [dict(stats["entries"][0], day="1600-01-01T00:00:00Z")],
                                                     "countedIDs": []}),
        # Counts near the 64-bit limit overflowed when summed.
        "regression-stats-counts-at-the-limit": seed("stats", {"entries": [
            dict(stats["entries"][0], words=9223372036854775807, dictations=9223372036854775807),
            dict(stats["entries"][0], day="2026-01-03T00:00:00Z", words=5, dictations=9223372036854775807)],
            "countedIDs": []}),
        # Sizes that are no whole number were cast unchecked.
        "regression-llm-size-1e300": seed("llm", dict(llm, sizeBytes=1e300)),
        "regression-model-size-fraction": seed("model", dict(model, approximateBytes=2.5)),
    })
    return seeds


def hub():
    link = b'<https://huggingface.co/api/models/acct/repo/tree/main?cursor=abc>; rel="next"'
    page = json.dumps([{"type": "file", "path": "config.json", "size": 12},
                       {"type": "directory", "path": "Encoder.mlmodelc"},
                       {"type": "file", "path": "weights.bin", "size": 99,
                        "lfs": {"oid": "a" * 64, "size": 99}}]).encode()
    folder = json.dumps([{"type": "file", "path": "Encoder.mlmodelc/model.onnx", "size": 5}]).encode()
    return {
        "listing": b"\0".join([link, b"120", page, folder]),
        "unsafe-paths": b"\0".join([b"", b"", json.dumps([{"type": "file", "path": "../x"},
                                                         {"type": "directory", "path": "/etc"}]).encode()]),
        "html": b"\0\0<!doctype html><html>rate limited</html>",
        # Retry-After dates outside the clock's years overflowed.
        "regression-retry-after-1600": b"\0Sat, 01 Jan 1600 00:00:00 GMT\0[]",
        "regression-retry-after-2300": b"\0Mon, 01 Jan 2300 00:00:00 GMT\0[]",
    }


def vocabularies():
    return {
        "array": json.dumps(["<unk>", "\u2581the", "\u2581a", "s", "<blank>"]).encode(),
        "object": json.dumps({"0": "<unk>", "1": "\u2581hi", "+2": "x", "-3": "y", "99999999999": "z"}).encode(),
        "not-strings": b'{"0": 1}',
    }


def replies():
    return {
        "cleaned-turns": b"[t1] Thanks, see you.\n[t2] We ship on Friday.\n[t9] unknown\0Thanks see you",
        "state": b'```json\n{"items": [{"kind": "actionItem", "text": "Send the plan", "owner": "Ana", '
                 b'"sources": ["t1"]}, {"kind": "topic", "text": "Budget", "sources": ["t2", "zz"]}]}\n```',
        "names": b'{"SPEAKER_01": {"name": "Ana", "evidence": "hello there"}}\0hello there, Ana',
        "letter": b"Subject: Plan\n\n\"Dear Tom,\nthanks for the notes.\n\nBest regards\nMax\"\0Best regards",
        "title": b"Title: \"Budget review Q3\"",
        "summary": b"## Summary\n- None.\n\n## Decisions\n- Ship on **Friday** [12:34]",
    }


def notes():
    text = ("## Decisions\nShip it on **Friday** with [Planning](miravo://note?id=m1) and [Old](lorvan://note?id=o).\n\n"
            "- a\n\t- b\n- d [docs](https://example.org/?a=1&b=2)\n\n### Details\n"
            "Use `x_y` and 2 * 3 * 4, *em* and _it_ and __bold__ at [12:34] and [1:02:03].\n")
    return {
        "notes": text.encode(),
        "time-link": b"[7:05](miravo://time?t=425) [5:7]",
        # Invalid UTF-8 before a bracketed time threw out_of_range.
        "regression-invalid-utf8-before-a-time": b"\xe8[2:34]",
        # Nested quantifiers took seconds on a few kilobytes of these.
        "regression-emphasis-starts": b"*a " * 1400,
        "regression-strong-starts": b"**a " * 1000,
        "regression-link-starts": b"[[a](http://x]" * 300,
    }


def diarizer():
    psi = base64.b64encode(struct.pack("<4f", 1.0, 2.5, -0.5, 1e-3)).decode()
    config = struct.pack("<dddd", 0.6, 0.07, 0.8, 10.0) + struct.pack("<qd", 16000, 0.2)
    config += struct.pack("<ff", 0.5, 0.5) + struct.pack("<dd", 0, 0) + struct.pack("<q", 32)
    config += struct.pack("<d", 1.0) + struct.pack("<q", 20) + struct.pack("<dd", 1e-4, 0.1) + struct.pack("<i", 2)
    return {
        "plda": b"\0" + json.dumps({"tensors": {"psi": {"data_base64": psi}}}).encode(),
        "plda-short": b"\0" + json.dumps({"tensors": {"psi": {"data_base64": "AAA="}}}).encode(),
        "config": b"\1" + config,
        "config-beyond-the-range": b"\1" + struct.pack("<dddd", 1e300, -1e300, math.inf, 1e300)
                                   + struct.pack("<qd", -1, 1e300),
    }


def database():
    lines = [line.rstrip(b";").replace(b"'golden'", b"'m'")
             for line in fixture("LorvanCore", "tests", "fixtures", "two-voice-meeting.sql").splitlines()
             if line.startswith(b"INSERT")]
    damaged = (b"INSERT INTO transcript_turns VALUES ('x', 'm', 'systemAudio', 'SPEAKER_02', "
               b"-9223372036854775808, 9223372036854775807, 'damaged', 'final', 'voiceSeparation', NULL)")
    overlapping = (b"INSERT INTO transcript_turns VALUES ('y', 'm', 'systemAudio', 'SPEAKER_01', "
                   b"-9223372036854775808, 9223372036854775807, 'damaged', 'final', 'voiceSeparation', NULL)\n"
                   b"INSERT INTO transcript_turns VALUES ('z', 'm', 'systemAudio', 'SPEAKER_02', "
                   b"-8440734647709551616, 9223372036854775807, 'damaged', 'final', 'voiceSeparation', NULL)")
    return {
        "two-voice-meeting": b"\n".join(lines),
        # Overlapping turns with such times overflowed the live overlap check.
        "regression-overlap-at-the-limits": overlapping,
        # Times near the 64-bit limits overflowed the timeline reader.
        "regression-times-at-the-limits": b"\n".join(lines + [damaged]),
    }


def command_line():
    return {
        "help": b"--help",
        "unknown": b"--bogus",
        "transcribe": b"--transcribe\0file\0en\0\0" + wav_bytes(frames=800),
        "transcribe-au": b"--transcribe\0file\0\0" + au(1000, 0x7FFFFFFF, b"\x40"),
        "later-job": b"--meetings",
    }


TARGETS = {
    "audio_file": audio, "settings_document": settings, "json_records": records, "hub_answers": hub,
    "vocabularies": vocabularies, "model_replies": replies, "notes": notes, "diarizer_config": diarizer,
    "meeting_database": database, "command_line": command_line,
}


def main():
    out = sys.argv[1]
    for target, make in TARGETS.items():
        folder = os.path.join(out, target)
        os.makedirs(folder, exist_ok=True)
        for name in os.listdir(folder):
            os.remove(os.path.join(folder, name))
        for name, data in make().items():
            with open(os.path.join(folder, name), "wb") as f:
                f.write(data)
    with open(os.path.join(out, ".written"), "w") as f:
        f.write("\n".join(TARGETS) + "\n")


if __name__ == "__main__":
    main()
