"""phonemize --language ja as a user runs it: the sentence table over Debian's IPA dictionary (features
rewritten), single sentences, and the two ways a folder fails to open."""
import os
import shutil
import subprocess
import sys
import tempfile

phonemize, examples, ipadic, tiny = sys.argv[1:5]
failures = []


def run(*args):
    return subprocess.run([phonemize, "--language", "ja", *args], capture_output=True, text=True)


def expect(condition, what):
    if not condition:
        failures.append(what)


table = run("--dictionary", ipadic, "--check", os.path.join(examples, "sentences", "ja.tsv"))
expect(table.returncode == 0 and table.stdout.rstrip().endswith("as expected")
       and "all " in table.stdout.splitlines()[-1], "table: " + table.stdout[-2000:] + table.stderr)

one = run("--dictionary", ipadic, "学校へ行きます。")
expect(one.returncode == 0 and one.stdout == "学校へ行きます。\n\tɡaʔkoː e ikʲi masɨ.\n", "one: " + one.stdout + one.stderr)

half = run("--dictionary", ipadic, "ｶﾞｷﾞ")
expect(half.stdout.endswith("\tɡaɡʲi\n"), "half-width: " + half.stdout + half.stderr)

numbers = run("--dictionary", ipadic, "３〜５個")
phonemes = numbers.stdout.split("\t")[-1]
expect(all(part in phonemes for part in ("saɴ", "kaɾa", "ɡo")), "range: " + numbers.stdout + numbers.stderr)

with tempfile.TemporaryDirectory() as scratch:
    folder = os.path.join(scratch, "dictionary")
    shutil.copytree(tiny, folder)
    shutil.copyfile(os.path.join(tiny, "damaged", "matrix.bin"), os.path.join(folder, "matrix.bin"))
    damaged = run("--dictionary", folder, "学校")
    expect(damaged.returncode == 1 and damaged.stderr ==
           "KokoroAne model 'MeCab matrix.bin is 15 bytes for 2×3 contexts' not loaded. Call initialize() first.\n",
           "damaged: " + damaged.stderr)
    shutil.copyfile(os.path.join(tiny, "matrix.bin"), os.path.join(folder, "matrix.bin"))
    os.remove(os.path.join(folder, "ja_words.txt"))
    missing = run("--dictionary", folder, "学校")
    expect(missing.returncode == 1 and "ja_words.txt" in missing.stderr and "No such file" in missing.stderr,
           "missing word list: " + missing.stderr)

if failures:
    print("\n".join(failures))
    sys.exit(1)
print("phonemize --language ja: all as expected")
