#!/usr/bin/python3
"""Writes fr_lexicon_cache.json in this folder from espeak-ng's French IPA, one token per IPA character with
the stress marks kept, each word read alone. "hAspire" names the aspirated-h words. A few words of the
French sentence table are left out on purpose (kiwi, taxi, wagon, week, boxe) so that the fallback reads them.
Run once and commit the output, so expectations do not move with espeak-ng's version:
python3 make_french_lexicon.py
"""
import json
import os
import subprocess

WORDS = """à a ai aime aimable aller alors ami amis an ans après arbre arbres argent arrive arrivés arriver as
au aujourd'hui aussi autre autres aux avec avant avez avion avoir avons beau beaucoup belle besoin bien bientôt
blanc bleu bois bon bonjour bonne bonsoir bras bus ça café car ce cela celle ces cet cette chaque chat chats chaud
chemin chez chien chose ciel cinq cœur comme comment content côte dans de demain depuis des deux devant dit dis
dix doit donc dont du eau école elle elles en encore enfant enfants entre est et été êtes être eu faire fait
faut femme fenêtre fille fils fin fleur fois font forêt fort frère froid gare garçon gens grand grande grands
grève gros haricot hasard hache hélas herbe heure heures héros hibou hier hiver homme hommes honte hôtel huit
ici il ils jamais je jour journée jusqu là la lait le les leur leurs livre loin lui lundi ma main mais maison
maman mange manger mangé matin me même mer mère merci mes midi mieux moi moins mon monde mot neuf nez ni noir
nom non nos notre nous nuit on ont ou où oui pain papa par parce parle parler part partir pas passé père petit
petite peu peut peur pied place plein pleut plus pomme porte pour pourquoi premier prend près puis quand quatre
que quel quelle qui quoi rien reste retard rouge route rue sa sans santé sept ses six soir soleil son sont sous
souvent sur table tard te temps tête toi ton toujours tous tout toute train très trois trop tu un une va vais
vent verre vert verte verts vérité vers viens vient ville vin vingt voiture vois voit vos votre vous vrai yeux
attend attendons beaucoup enfin hâte""".split()
H_ASPIRE = ["héros", "haricot", "hibou", "hache", "honte", "hasard"]


def ipa(text):
    out = subprocess.run(["espeak-ng", "-q", "--ipa", "-v", "fr", text], check=True, capture_output=True,
                         text=True).stdout
    # espeak-ng ends a clitic with "-", which is no phone.
    return [c for c in out.strip() if not c.isspace() and c != "-"]


here = os.path.dirname(os.path.abspath(__file__))
lower = {w: ipa(w) for w in sorted(set(WORDS))}
with open(os.path.join(here, "fr_lexicon_cache.json"), "w", encoding="utf-8") as f:
    # One entry a line, so a change reads well in a diff.
    entries = ",\n".join("  " + json.dumps(w, ensure_ascii=False) + ": " + json.dumps(t, ensure_ascii=False)
                         for w, t in sorted(lower.items()))
    f.write('{"lower": {\n' + entries + '\n},\n"hAspire": ' + json.dumps(H_ASPIRE, ensure_ascii=False) + "}\n")
