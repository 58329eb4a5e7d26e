#!/usr/bin/python3
"""Writes us_lexicon_cache.json and allowed_tokens.txt in this folder from espeak-ng's US English IPA, one
token per IPA character: "lower" holds the words below, "caseSensitive" the capital letters A to Z (their
letter names, for initialisms). Run once and commit the output, so expectations do not move with
espeak-ng's version:  python3 make_english_lexicon.py
"""
import json
import os
import subprocess

WORDS = """a about after again air all also an and animal another answer any are around as ask at away back
be because been before began being best better between big black blue book both boy bring brother but by
call came can car carry cat change children city close cold come could country cut day did different do
does dog done door down draw during each early earth eat end enough even every eye face fall family far
father feet few find fire first fish five floor follow food for form found four friend from full game gave
get girl give go good got great green group grow had half hand happy hard has have he head hear heard help
her here high him his home horse hot hour house how i if important in into is it its just keep kind king
know land large last later learn leave left let life light like line list little live long look made make
man many may me mean men might mile miss money more morning most mother move much music must my name near
need never new next night no north not nothing now number of off often old on once one only open or order
other our out over own page paper part people pick place plant play point put question quick rain ran read
real red right river road rock room round run said same saw say school sea second see seem sentence set
she should show side since sing sit six small snow so some something song soon sound south speak spell
stand start state still stop story street strong study such sun sure table take talk teacher tell ten
than that the their them then there these they thing think this those thought three through time to
today together too took top toward town tree true try turn two under until up us use very voice walk want
warm was watch water way we week well went were what when where which while white who why will wind with
without word work world would write year yes you young your
eighteen eighty eleven fifteen fifty forty fourteen hundred nine nineteen ninety seven seventeen seventy
sixteen sixty thirteen thirty thousand twelve twenty zero oh eight
first third fifth eighth ninth twelfth eleventh twentieth second fourth
meeting pm am born moved music nineties eighties sixties pi about point drinks agent ordered team met
times flight leaves places counted version units loud louder soup tomato tomatoes health organization
december january july march dollars costs chip hour try loves gen temperatures hit room floor out sold
decade computer speech text""".split()


def ipa(text):
    out = subprocess.run(["espeak-ng", "-q", "--ipa", "-v", "en-us", text], check=True, capture_output=True,
                         text=True).stdout
    return [c for c in out.strip() if not c.isspace()]


here = os.path.dirname(os.path.abspath(__file__))
lower = {w: ipa(w) for w in sorted(set(WORDS))}
letters = {c: ipa(c) for c in "ABCDEFGHIJKLMNOPQRSTUVWXYZ"}
with open(os.path.join(here, "us_lexicon_cache.json"), "w", encoding="utf-8") as f:
    # One entry a line, so a change reads well in a diff.
    def entries(words):
        return ",\n".join("  " + json.dumps(w, ensure_ascii=False) + ": " + json.dumps(t, ensure_ascii=False)
                           for w, t in sorted(words.items()))
    f.write('{"lower": {\n' + entries(lower) + '\n},\n"caseSensitive": {\n' + entries(letters) + "\n}}\n")
tokens = sorted({t for entry in list(lower.values()) + list(letters.values()) for t in entry})
with open(os.path.join(here, "allowed_tokens.txt"), "w", encoding="utf-8") as f:
    f.write("\n".join(tokens) + "\n")
