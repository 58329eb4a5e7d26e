# Sourced by the session scripts (sh and bash alike). A process's start time, in clock ticks since boot:
# beside its pid it tells the process from a later one that took the number. Empty once it is gone.
start_time() { { sed 's/^.*) //' "/proc/$1/stat" 2>/dev/null || true; } | cut -d' ' -f20; }
