#!/usr/bin/python3
"""Makes the LuxTTS pronunciation lexicon from the CMU pronouncing dictionary (cmudict 0.4 as Festival
reads it: one (word pos ((syllable phones) stress) ...) entry a line).

  make_luxtts_lexicon.py CMUDICT COPYRIGHT OUTPUT_DIR

Writes OUTPUT_DIR/luxtts_en_us_lexicon.tsv.zz, one raw DEFLATE stream of tab-separated UTF-8 rows
(word, mid, final, unstr, vowel, pause, start, rvar), and OUTPUT_DIR/LICENSE.cmudict, the dictionary's
notice. The phones are IPA with "ˈ" before the vowel of the first stressed syllable and "ˌ" before
the others'; the mid column is the dictionary's first reading of a word, and the other columns come from
the table of function words and linking forms below. This lexicon is a modified form of the dictionary.
"""
import re
import shutil
import sys
import zlib

CMUDICT, COPYRIGHT, OUT = sys.argv[1:4]

VOWELS = {"aa": "ɑː", "ae": "æ", "ao": "ɔː", "aw": "aʊ", "ax": "ə", "ay": "aɪ", "eh": "ɛ", "ey": "eɪ",
          "ih": "ɪ", "iy": "iː", "ow": "oʊ", "oy": "ɔɪ", "uh": "ʊ", "uw": "uː"}
CONSONANTS = {"b": "b", "ch": "tʃ", "d": "d", "dh": "ð", "f": "f", "g": "ɡ", "hh": "h", "jh": "dʒ", "k": "k",
              "l": "l", "m": "m", "n": "n", "ng": "ŋ", "p": "p", "r": "ɹ", "s": "s", "sh": "ʃ", "t": "t",
              "th": "θ", "v": "v", "w": "w", "y": "j", "z": "z", "zh": "ʒ"}

# Function words and linking forms: word -> (mid, final, unstr, vowel, pause, start, rvar); None is empty.
CONTEXT = {
    "the": ("ðə", "ðˈiː", "ðə", "ði", None, None, None),
    "a": ("ə", "ˈeɪ", "ə", None, None, None, None),
    "an": ("ən", "ˈæn", "ən", None, None, None, None),
    "to": ("tə", "tˈuː", "tə", "tu", "tˈuː", None, None),
    "for": ("fɔːɹ", "fˈɔːɹ", "fɚ", None, None, None, None),
    "or": ("ɔːɹ", "ˈɔːɹ", "ɚ", None, None, None, None),
    "and": ("ænd", "ˈænd", "ənd", None, "ˈænd", None, None),
    "of": ("ʌv", "ˈʌv", "əv", None, None, None, None),
    "at": ("æt", "ˈæt", "ət", "æɾ", None, None, None),
    "it": ("ɪt", "ˈɪt", "ɪt", "ɪɾ", None, None, None),
    "that": ("ðæt", "ðˈæt", "ðət", "ðæɾ", None, "ðˈæt", None),
    "what": ("wʌt", "wˈʌt", "wət", "wʌɾ", None, "wˈʌt", None),
    "but": ("bʌt", "bˈʌt", "bət", "bʌɾ", None, None, None),
    "are": ("ɑːɹ", "ˈɑːɹ", "ɚ", None, None, None, None),
    "was": ("wʌz", "wˈʌz", "wəz", None, None, None, None),
    "can": ("kæn", "kˈæn", "kən", None, None, None, None),
    "you": ("juː", "jˈuː", "jə", None, None, "jˈuː", None),
    "your": ("jʊɹ", "jˈʊɹ", "jɚ", None, None, None, None),
    "her": ("hɜː", "hˈɜː", "hɚ", "hɜːɹ", None, None, "hɜːɹ"),
    "from": ("fɹʌm", "fɹˈʌm", "fɹəm", None, None, None, None),
    "some": ("sʌm", "sˈʌm", "səm", None, None, None, None),
    "as": ("æz", "ˈæz", "əz", None, None, None, None),
    "have": ("hæv", "hˈæv", "həv", None, None, None, None),
    "has": ("hæz", "hˈæz", "həz", None, None, None, None),
    "had": ("hæd", "hˈæd", "həd", None, None, None, None),
    "do": ("duː", "dˈuː", "də", None, None, None, None),
    "would": ("wʊd", "wˈʊd", "wəd", None, None, None, None),
    "could": ("kʊd", "kˈʊd", "kəd", None, None, None, None),
    "should": ("ʃʊd", "ʃˈʊd", "ʃəd", None, None, None, None),
    "them": ("ðɛm", "ðˈɛm", "ðəm", None, None, None, None),
    "than": ("ðæn", "ðˈæn", "ðən", None, None, None, None),
    "just": ("dʒʌst", "dʒˈʌst", "dʒəst", None, None, None, None),
    "get": ("ɡɛt", "ɡˈɛt", "ɡɪt", "ɡɛɾ", None, None, None),
    "got": ("ɡɑːt", "ɡˈɑːt", "ɡɑːt", "ɡɑːɾ", None, None, None),
    "not": ("nɑːt", "nˈɑːt", "nɑːt", "nɑːɾ", None, None, None),
    "i": ("aɪ", "ˈaɪ", "aɪ", None, None, "ˈaɪ", None),
}
# Contractions the dictionary lacks, in their ordinary reading only.
for word, mid in {"don't": "dˈoʊnt", "won't": "wˈoʊnt", "can't": "kˈænt", "isn't": "ˈɪzənt", "doesn't": "dˈʌzənt",
                  "didn't": "dˈɪdənt", "it's": "ˈɪts", "that's": "ðˈæts", "what's": "wˈʌts", "there's": "ðˈɛɹz",
                  "let's": "lˈɛts", "i'm": "ˈaɪm", "i'll": "ˈaɪl", "i've": "ˈaɪv", "you're": "jˈʊɹ",
                  "we're": "wˈɪɹ", "they're": "ðˈɛɹ", "he's": "hˈiːz", "she's": "ʃˈiːz"}.items():
    CONTEXT[word] = (mid, None, None, None, None, None, None)


def pronunciation(syllables):
    phones, stressed = [], 0
    for body, stress in syllables:
        for phone in body.split():
            if phone in ("ah", "er"):
                ipa = {"ah": ("ʌ", "ə"), "er": ("ɜː", "ɚ")}[phone][0 if stress == "1" else 1]
            elif phone in VOWELS:
                ipa = VOWELS[phone]
            else:
                phones.append(CONSONANTS[phone])
                continue
            if stress == "1":
                phones.append(("ˈ" if stressed == 0 else "ˌ") + ipa)
                stressed += 1
            else:
                phones.append(ipa)
    return "".join(phones)


def main():
    entry = re.compile(r'^\("((?:[^"\\]|\\.)*)" (\S+) \((.*)\)\)\s*$')
    syllable = re.compile(r"\(\(([^()]*)\) (\d)\)")
    rows = {}
    with open(CMUDICT, encoding="latin-1") as f:
        for line in f:
            match = entry.match(line)
            if not match:
                continue
            word = match.group(1)
            if word in rows or "\t" in word:
                continue  # the first reading of a word is its ordinary one
            rows[word] = [pronunciation(syllable.findall(match.group(3)))]
    for word, columns in CONTEXT.items():
        rows[word] = [column or "" for column in columns]
    lines = []
    for word in sorted(rows):
        fields = [word] + rows[word]
        while len(fields) > 2 and not fields[-1]:
            fields.pop()
        lines.append("\t".join(fields))
    text = ("\n".join(lines) + "\n").encode("utf-8")
    compressor = zlib.compressobj(9, zlib.DEFLATED, -15)
    with open(OUT + "/luxtts_en_us_lexicon.tsv.zz", "wb") as f:
        f.write(compressor.compress(text) + compressor.flush())
    shutil.copyfile(COPYRIGHT, OUT + "/LICENSE.cmudict")


main()
