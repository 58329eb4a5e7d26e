#!/usr/bin/env python3
"""An independent diarization error rate: the same frame grids, overlap table and counts in numpy, with
the speaker mapping found by trying every one-to-one assignment. Writes seeded random reference and
hypothesis sets with their four figures (collar 0, where equally good mappings give equal counts)."""
import itertools
import json
import math
import sys

import numpy as np


def grid(segments, frames, step):
    labels = []
    for s in segments:
        if s[0] not in labels:
            labels.append(s[0])
    g = np.zeros((frames, len(labels)), dtype=bool)
    for label, start, end in segments:
        if start < end:
            first = max(math.ceil(start / step - 0.5), 0)
            last = min(math.ceil(end / step - 0.5), frames)
            if first < last:
                g[first:last, labels.index(label)] = True
    return g


def best_mapping(overlap):
    h, r = overlap.shape
    m = max(h, r)
    padded = np.zeros((m, m), dtype=np.int64)
    padded[:h, :r] = overlap
    best, best_total = None, -1
    for perm in itertools.permutations(range(m)):
        total = sum(padded[i, perm[i]] for i in range(m))
        if total > best_total:
            best, best_total = perm, total
    return {i: best[i] for i in range(h) if best[i] < r and overlap[i, best[i]] > 0}


def score(ref, hyp, step):
    max_end = max([0.0] + [s[2] for s in ref + hyp])
    frames = math.ceil(max_end / step) + 1
    rg, hg = grid(ref, frames, step), grid(hyp, frames, step)
    overlap = hg.T.astype(np.int64) @ rg.astype(np.int64)
    mapping = best_mapping(overlap) if overlap.size else {}
    n_ref, n_hyp = rg.sum(axis=1), hg.sum(axis=1)
    correct = np.zeros(frames, dtype=np.int64)
    for h, r in mapping.items():
        correct += hg[:, h] & rg[:, r]
    miss = np.maximum(0, n_ref - n_hyp).sum()
    false_alarm = np.maximum(0, n_hyp - n_ref).sum()
    confusion = (np.minimum(n_ref, n_hyp) - correct).sum()
    return [int(miss), int(false_alarm), int(confusion), int(n_ref.sum())]


def random_set(rng, prefix):
    out = []
    for _ in range(rng.integers(0, 7)):
        start = round(float(rng.uniform(0, 8)), 3)
        out.append([f"{prefix}{rng.integers(0, 4)}", start, round(start + float(rng.uniform(-0.2, 3)), 3)])
    return out


def main():
    rng = np.random.default_rng(20261214)
    cases = []
    for _ in range(200):
        ref, hyp = random_set(rng, "r"), random_set(rng, "h")
        cases.append({"ref": ref, "hyp": hyp, "frames": score(ref, hyp, 0.01)})
    with open(sys.argv[1], "w") as out:
        json.dump(cases, out)


if __name__ == "__main__":
    main()
