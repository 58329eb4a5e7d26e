#!/usr/bin/env bash
# The voices of the simulated echo calls (float32 raw, 16 kHz, mono): far_a (31 s), near (12.5 s), far_b (13 s)
# and far_c (at least 15 s).
#   make_echo_call_voices.sh flite OUT_DIR     ffmpeg's flite voices, bit-identical on every machine (tuning)
#   make_echo_call_voices.sh espeak OUT_DIR    espeak-ng's voices saying other words (held out: nothing is fitted to them)
set -euo pipefail
set_name=$1; out=$2; mkdir -p "$out"; cd "$out"
case $set_name in
flite)
  filters=$(ffmpeg -hide_banner -filters 2>/dev/null)
  grep -q ' flite ' <<<"$filters" || { echo "ffmpeg has no flite filter" >&2; exit 2; }
  say() { # voice name text
    printf '%s' "$3" > "$2.txt"
    ffmpeg -loglevel error -nostdin -y -f lavfi -i "flite=textfile=$2.txt:voice=$1" -ar 16000 -ac 1 -f f32le "$2.raw"
    rm "$2.txt"
  }
  say kal16 far_a "Good morning everyone, and thank you for joining the call today. I want to start with a quick review of last week, then we can talk about the plan for the next release. The build server was down for two days, so several teams lost time on their tests. We fixed the disk problem on Thursday, and everything has been stable since then. Please check your pipelines and tell me if anything still looks wrong. After that, I would like each team lead to give a short update, no more than two minutes each, so that we finish on time."
  say kal16 far_b "Sorry, can I jump in here for a second? I think the numbers from the second region are still missing from the report, and we need them before Friday. Otherwise the finance team cannot close the month, and we will have the same discussion again next week."
  say awb far_c "Let me share my screen so everybody can see the chart. On the left you have the number of active users per day, and on the right the average length of a session. Both lines went up after the new release, which is good news. The drop in the middle of the month is the holiday, not a bug. Next quarter we want to reach twice the current numbers, and for that we need better onboarding. I will send the full slides after the meeting, together with the raw data, so you can check the numbers yourselves and come back to me with questions."
  say slt near "Yes, I can hear you clearly now. Just a moment, let me find the document you mentioned, and then I will read out the figures for everyone. It should only take a minute, so please stay on the line."
  ;;
espeak)
  say() { # voice name text
    espeak-ng -v "$1" -s 165 -w "$2.wav" "$3"
    ffmpeg -loglevel error -nostdin -y -i "$2.wav" -ar 16000 -ac 1 -f f32le "$2.raw"
    rm "$2.wav"
  }
  say en-us+m3 far_a "Hello, and welcome to the weekly planning meeting. Before we begin, I would like to thank the support team for the long hours they put in during the outage. The database cluster lost one of its nodes on Monday night, and the failover took longer than it should have. We have written up what happened and shared the document with every team. The short version is that the alarms fired, but nobody was on call for that service. That is fixed now. Next, I want to go through the roadmap for the spring, item by item, and ask each owner whether the dates still hold."
  say en-us+m3 far_b "Wait, before you move on, there is one more problem with the invoices. Two customers were charged twice last month, and they are asking for a refund by the end of the week. Can somebody from billing look into it today, please?"
  say en-gb+m1 far_c "All right, here is the plan for the migration. We start with the smallest service on Tuesday, watch it for two days, and then move the others one at a time. Each step has a way back, and the checklist is in the shared folder. If anything looks strange, stop and call me, even at night. The last step is the search index, which needs a full rebuild, so we will do that on a weekend. When everything is done, we switch off the old machines and save a lot of money every month."
  say en+f3 near "Sure, that works for me. Give me one second to open the spreadsheet, because the latest figures are on the second tab. I will read them out slowly, and please tell me if you need any of them again."
  ;;
*) echo "usage: make_echo_call_voices.sh flite|espeak OUT_DIR" >&2; exit 2 ;;
esac
"${PY:-/usr/bin/python3}" - <<'PY'
import numpy as np
fs = 16000
for name, limit in [("far_a", 31.0), ("near", 12.5), ("far_b", 13.0)]:
    x = np.fromfile(name + ".raw", np.float32)
    x[: int(limit * fs)].tofile(name + ".raw")
for n in ["far_a", "near", "far_b", "far_c"]:
    print("%-6s %5.1f s" % (n, len(np.fromfile(n + ".raw", np.float32)) / fs))
PY
