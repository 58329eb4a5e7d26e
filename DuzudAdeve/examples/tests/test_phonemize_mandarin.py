"""phonemize --language zh as a user runs it: the sentence table with the go-pinyin and jieba tables and the
generated polyphone model, again dict-only with the jieba tables removed, a custom lexicon, and a lexicon
file the program refuses."""
import os
import shutil
import subprocess
import sys
import tempfile

phonemize, examples, tables, g2pw = sys.argv[1:5]
table_file = os.path.join(examples, "sentences", "zh.tsv")
failures = []


def run(*args):
    return subprocess.run([phonemize, "--language", "zh", *args], capture_output=True, text=True)


def expect(condition, what):
    if not condition:
        failures.append(what)


def all_as_expected(result):
    lines = result.stdout.splitlines()
    return result.returncode == 0 and lines and lines[-1].startswith("all ") and lines[-1].endswith(" as expected")


full = run("--resources", tables, "--g2pw", g2pw, "--check", table_file)
expect(all_as_expected(full) and "HMM on, g2pW on" in full.stderr, "with the model: " + full.stdout[-2000:] + full.stderr)

walk = run("--resources", tables, "--g2pw", g2pw, "他们在街上行走。")
expect(walk.stdout == "他们在街上行走。\n\tㄊㄚ1ㄇㄣ5ㄗㄞ4ㄐㄝ1ㄕㄤ4ㄒ应2ㄗㄡ3.\n", "行 by the model: " + walk.stdout + walk.stderr)

with tempfile.TemporaryDirectory() as scratch:
    folder = os.path.join(scratch, "tables")
    os.makedirs(folder)
    for name in ("pinyin_single.bin", "pinyin_phrases.bin"):
        shutil.copyfile(os.path.join(tables, name), os.path.join(folder, name))
    plain = run("--resources", folder, "--check", table_file)
    expect(all_as_expected(plain) and "HMM off, g2pW off (dict-only)" in plain.stderr,
           "dict-only: " + plain.stdout[-2000:] + plain.stderr)
    walk = run("--resources", folder, "他们在街上行走。")
    expect(walk.stdout.endswith("\tㄊㄚ1ㄇㄣ5ㄗㄞ4ㄐㄝ1ㄕㄤ4ㄒ应2ㄗㄡ3.\n"), "行 dict-only: " + walk.stdout + walk.stderr)

    lexicon = os.path.join(scratch, "my.txt")
    with open(lexicon, "w", encoding="utf-8") as f:
        f.write("行长 hang2 zhang3\n")
    mine = run("--resources", tables, "--lexicon", lexicon, "行长")
    expect(mine.stdout == "行长\n\tㄏㄤ2ㄓㄤ3\n" and "custom lexicon 1 words" in mine.stderr, "lexicon: " + mine.stdout + mine.stderr)
    with open(lexicon, "w", encoding="utf-8") as f:
        f.write("# mine\n\n行长\n")
    bad = run("--resources", tables, "--lexicon", lexicon, "行长")
    expect(bad.returncode == 1 and "MandarinCustomLexicon: line 3 has no tokens: '行长'" in bad.stderr,
           "bad lexicon: " + bad.stderr)

    os.remove(os.path.join(folder, "pinyin_phrases.bin"))
    missing = run("--resources", folder, "你好")
    expect(missing.returncode == 1 and "pinyin_phrases.bin" in missing.stderr, "missing phrases: " + missing.stderr)

latin = run("--resources", tables, "Hello, world!")
expect(latin.stdout == "Hello, world!\n\tHello, world!\n", "passes through: " + latin.stdout + latin.stderr)

if failures:
    print("\n".join(failures))
    sys.exit(1)
print("phonemize --language zh: all as expected")
