"""Renders the held-out table of a fourth family: festival's voices of other languages (Czech, Finnish,
Catalan) reading twelve English sentences of their own by their own language's rules, one 16-bit 16 kHz WAV
per voice and sentence: foreign-<v>-<s>.wav in the output folder. Nothing was looked at on this table before
its first figures; no constant of the diarizer is set on it."""
import sys

from make_festival_voices import render

# A Czech man and a Finnish man (diphones), a Catalan woman (a statistical voice, not a recorded one) and a
# Czech woman: four people none of the other tables holds, two men of different pitch and two women.
VOICES = ["czech_machac", "hy_fi_mv_diphone", "upc_ca_ona_hts", "czech_dita"]

SENTENCES = [
    "The builders finally finished the kitchen floor on Monday afternoon.",
    "Under the old tiles they found a water pipe that nobody had marked on the plans.",
    "Fixing it properly will cost a little more, but it saves trouble next winter.",
    "My sister thinks we should paint the hallway a lighter colour this time.",
    "The landlord agreed to pay for the new windows if we choose them by Friday.",
    "There is still a pile of bricks in the garden that the lorry never collected.",
    "Could you ask the neighbours whether the noise in the mornings bothers them?",
    "The electrician can only come back after the holidays, which is a pity.",
    "In the meantime we cook on a camping stove in the living room.",
    "The cat has decided that the empty boxes belong to her now.",
    "I would like the bathroom done before my parents visit in the autumn.",
    "Let us put the receipts in one folder so that nothing gets lost.",
]

if __name__ == "__main__":
    render(sys.argv[1], "foreign", VOICES, SENTENCES)
