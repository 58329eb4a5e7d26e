"""What the speak tests read of a run: the WAV as ffprobe sees it and the "label: value" lines printed."""
import subprocess


def probe(path):
    """[codec, channels, sample rate, samples] of the file's first audio stream."""
    out = subprocess.run(["ffprobe", "-v", "error", "-select_streams", "a:0", "-show_entries",
                          "stream=codec_name,channels,sample_rate,duration_ts", "-of", "csv=p=0", path],
                         capture_output=True, text=True, check=True).stdout.strip()
    return out.split(",")


def printed(stdout):
    return dict(line.split(": ", 1) for line in stdout.splitlines() if ": " in line)
