#!/usr/bin/env bash
# The end-to-end benchmark. Starts the server as the README does (the optimised build, a working folder of its
# own with imported merchant parameters) against processor_sim on loop-back, loads its POS port with
# load_client at each connection count, and writes the figures into docs/performance.md as the section of
# LABEL (replaced when it is there, added at the end otherwise). Everything runs on 127.0.0.1 and stops by
# itself: each load is bounded in seconds, each reply and close in time.
#
#   bench/end_to_end.sh BUILD_DIR LABEL
#
# Settings (environment):
#   KTX_BENCH_CONNECTIONS      connection counts, one run each (default "1 16 64 200")
#   KTX_BENCH_SECONDS          seconds of sales per run (default 20)
#   KTX_BENCH_MEMORY_SECONDS   longest run at the largest count after them, towards 100,000 transactions, for
#                              the resident memory (default 240; 0 skips it)
#   KTX_BENCH_FULL_CONNECTIONS connection count of the run against a processor that resumes no TLS session
#                              (default 64; empty skips it)
#   KTX_BENCH_PROFILE_SECONDS  seconds of perf profile under the largest count (default 10; 0 skips it)
#   KTX_BENCH_KEEP             1 keeps the scratch folder (logs, outputs, profile)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
build=$(cd "$1" && pwd)
label=$2
connections=${KTX_BENCH_CONNECTIONS:-1 16 64 200}
seconds=${KTX_BENCH_SECONDS:-20}
memory_seconds=${KTX_BENCH_MEMORY_SECONDS:-240}
full_connections=${KTX_BENCH_FULL_CONNECTIONS-64}
profile_seconds=${KTX_BENCH_PROFILE_SECONDS:-10}
memory_marks=10000,100000
server=$build/app/ktxquillon
sim=$build/tools/processor_sim
load=$build/tools/load_client
for program in "$server" "$sim" "$load"; do
  [ -x "$program" ] || { echo "end_to_end: $program is not built" >&2; exit 1; }
done

scratch=$(mktemp -d /tmp/ktx-bench.XXXXXX)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  if [ "${KTX_BENCH_KEEP:-0}" = 1 ]; then echo "end_to_end: scratch folder kept: $scratch"; else rm -rf "$scratch"; fi
}
trap cleanup EXIT

# Waits up to 60 s for a line matching PATTERN in FILE; prints the line.
wait_for_line() {
  local file=$1 pattern=$2
  for _ in $(seq 600); do
    if grep -q "$pattern" "$file" 2>/dev/null; then grep -m1 "$pattern" "$file"; return 0; fi
    sleep 0.1
  done
  echo "end_to_end: no '$pattern' in $file" >&2
  cat "$file" >&2 || true
  return 1
}

free_port() {
  local port
  while :; do
    port=$((20000 + RANDOM % 40000))
    [ -z "$(ss -Hltn "sport = :$port")" ] && { echo "$port"; return; }
  done
}

# Starts processor_sim in folder DIR with extra options; sets sim_pid and sim_port.
start_sim() {
  local dir=$1; shift
  mkdir -p "$dir"
  "$sim" --port 0 --folder "$dir" --timestamps "$@" >"$dir/out.txt" 2>&1 &
  sim_pid=$!
  pids+=("$sim_pid")
  sim_port=$(wait_for_line "$dir/out.txt" "Simulated processor on" | sed 's/.*127\.0\.0\.1:\([0-9]*\).*/\1/')
}

# Starts the server in working folder DIR against the simulator in SIM_DIR; sets server_pid and pos_port.
start_server() {
  local dir=$1 sim_dir=$2
  mkdir -p "$dir"
  # The merchant parameters of docs/merchant-parameters.md: IP only, the certificate checked, the start-up
  # test connection made.
  cat >"$dir/params.txt" <<'EOF'
0=NUMPARMS|NS1|1|2|17
1=MERCHANT ID|NS1|15|15|123456789012345
2=TERMINAL ID|NS1|8|8|12345678
3=CHECK DIGIT|NS1|1|1|7
4=MERCHANT CATEGORY|NS1|1|2|1
5=CONTACTLESS CAPABALE|YN1|0|0|N
6=CUSTOMER ACTIVATED|YN1|0|0|N
7=USE CORVANE CLIENT/SERVER PASSWORD|YN1|0|0|N
8=CORVANE CLIENT/SERVER PASSWORD|AN2|0|12|
9=DO NOT CONNECT TO HOST ON STARTUP|YN1|0|0|N
10=VERIFY SSL CERTIFICATE|YN1|0|0|Y
11=GO TO SYSTEM TRAY WHEN MINIMIZED|YN1|0|0|N
12=TRANSPORT METHOD|NS1|1|2|0
13=MODEM COM PORT|NS1|1|3|1
14=DIAL PREFIX|AN2|0|24|
15=AUTHORIZATION PHONE NUMBER|NS1|1|11|18005550100
16=IP CONNECT TIMEOUT|NS1|1|2|3
17=PARTNER NAME|AN2|1|40|Corner Shop
EOF
  (cd "$dir" && "$server" --import-parameters "$dir/params.txt" >/dev/null)
  pos_port=$(free_port)
  # In service mode (no display needed), with a runtime folder of its own for its single-instance lock.
  (cd "$dir" && exec env KTX_POS_PORT="$pos_port" KTX_PROCESSOR_HOST=localhost KTX_PROCESSOR_PORT="$sim_port" \
    SSL_CERT_FILE="$sim_dir/ca.pem" KTX_RUNTIME_DIR="$dir/run" "$server" /started_as_service \
    >"$dir/out.txt" 2>"$dir/err.txt") &
  server_pid=$!
  pids+=("$server_pid")
  # Serving once its log says the interfaces are up (up to 60 s).
  for _ in $(seq 600); do
    grep -qs "Interfaces initialized successfully." "$dir"/KELTRIX_LOGS/*.log && return 0
    kill -0 "$server_pid" 2>/dev/null || break
    sleep 0.1
  done
  echo "end_to_end: the server in $dir did not start its interfaces" >&2
  cat "$dir/err.txt" >&2
  return 1
}

# PID has ended: it is no longer ours to stop.
forget() {
  local kept=() pid
  for pid in "${pids[@]}"; do [ "$pid" = "$1" ] || kept+=("$pid"); done
  pids=("${kept[@]}")
}

# Sends signal SIG to PID, one of ours, and waits for it to end.
stop() {
  kill "-$1" "$2" 2>/dev/null || true
  wait "$2" 2>/dev/null || true
  forget "$2"
}

# The value of KEY in the result line of load_client output FILE.
value() {
  sed -n 's/^result //p' "$1" | tr ' ' '\n' | awk -F= -v key="$2" '$1 == key { print $2 }'
}

# One load run: NAME CONNECTIONS SECONDS [more load_client options]; the output goes to $scratch/NAME.txt.
answered_total=0
run_load() {
  local name=$1 n=$2 s=$3; shift 3
  echo "== end-to-end: $name: $n connections, $s s" >&2
  "$load" --port "$pos_port" --connections "$n" --seconds "$s" --server-pid "$server_pid" \
    --count-from "$answered_total" --rss-at "$memory_marks" --processor-log "$sim_dir/out.txt" "$@" \
    >"$scratch/$name.txt"
  cat "$scratch/$name.txt" >&2
  answered_total=$((answered_total + $(value "$scratch/$name.txt" answered)))
}

load_before=$(cut -d' ' -f1-3 /proc/loadavg)

# --- The main server: each connection count, then memory, then the profile.
sim_dir=$scratch/processor
start_sim "$sim_dir"
start_server "$scratch/server" "$sim_dir"
rss_first=$(awk '/^VmRSS/ { print $2 }' "/proc/$server_pid/status")
largest=0
for n in $connections; do
  run_load "run-$n" "$n" "$seconds"
  [ "$n" -gt "$largest" ] && largest=$n
done
memory_run=""
if [ "$memory_seconds" -gt 0 ] && [ "$answered_total" -lt 100000 ]; then
  memory_run=memory
  run_load memory "$largest" "$memory_seconds" --sales $((100000 - answered_total))
fi
profile=""
syscalls=""
if [ "$profile_seconds" -gt 0 ] && command -v perf >/dev/null &&
  perf record -o "$scratch/probe.data" -- true >/dev/null 2>&1; then
  # Under a load of its own (two seconds to log in and get going): first the CPU samples, then the system
  # calls, one after the other so that neither weighs on the other.
  "$load" --port "$pos_port" --connections "$largest" --seconds $((2 * profile_seconds + 4)) \
    >"$scratch/profiled.txt" &
  load_pid=$!
  pids+=("$load_pid")
  sleep 2
  # perf gives up when one of the server's threads ends while it attaches to them: it tries again.
  for _ in 1 2 3 4 5; do
    perf record -F 999 -p "$server_pid" -o "$scratch/perf.data" -- sleep "$profile_seconds" >/dev/null 2>&1 && break
  done
  # Recorded first and summed up afterwards: a live `perf trace -p` gives up the same way, for good.
  for _ in 1 2 3 4 5; do
    perf trace record -p "$server_pid" -o "$scratch/syscalls.data" -- sleep "$profile_seconds" >/dev/null 2>&1 &&
      perf trace -s -i "$scratch/syscalls.data" -o "$scratch/syscalls.txt" >/dev/null 2>&1 && break
  done
  wait "$load_pid" || true
  forget "$load_pid"
  profile=$(perf report -i "$scratch/perf.data" --stdio --no-children --sort dso,symbol 2>/dev/null |
    grep -E '^ +[0-9]' | head -25 | sed -E 's/( +-)+ *$//; s/ +$//' | cut -c1-150 || true)
  samples=$(perf report -i "$scratch/perf.data" --stdio 2>/dev/null | sed -n 's/^# Samples: \([0-9.]*[KMG]\{0,1\}\).*/\1/p' | head -1)
  # perf trace sums each thread apart: add the threads up by system call.
  rate=$(value "$scratch/profiled.txt" sustained_rate)
  syscalls=$(awk -v seconds="$profile_seconds" -v rate="$rate" '
    /^ +[a-z_0-9]+ +[0-9]+ +[0-9]+ +[0-9.]+ / { calls[$1] += $2; ms[$1] += $4 }
    END { for (s in calls) printf "%10d  %8.0f  %8.1f  %16.1f  %s\n", calls[s], calls[s] / seconds,
                                  (rate > 0 ? calls[s] / seconds / rate : 0), ms[s], s }' \
    "$scratch/syscalls.txt" 2>/dev/null | sort -rn | head -12 || true)
fi
main_total=$answered_total
stop TERM "$server_pid"
stop INT "$sim_pid"
handshakes=$(grep -m1 '^Handshakes:' "$sim_dir/out.txt" || echo "Handshakes: unknown")

# --- Full handshakes: a processor that resumes no session, and a server of its own.
full_cpu=""
if [ -n "$full_connections" ]; then
  sim_dir=$scratch/processor-full
  start_sim "$sim_dir" --no-resumption
  start_server "$scratch/server-full" "$sim_dir"
  answered_total=0
  run_load "full-$full_connections" "$full_connections" "$seconds"
  full_cpu=$(value "$scratch/full-$full_connections.txt" cpu_ms_per_sale)
  stop TERM "$server_pid"
  stop INT "$sim_pid"
fi

# --- The figures.
# One row of the table: NAME and the load_client output FILE.
row() {
  local f=$2 closes close_text
  closes=$(value "$f" closes)
  if [ "$closes" = 0 ]; then
    close_text="none"
  else
    close_text="$closes: mean $(value "$f" close_ms), max $(value "$f" close_max_ms) ($(value "$f" drain_ms) + $(value "$f" upload_ms))"
  fi
  echo "| $1 | $(value "$f" open_rate) | $(value "$f" sustained_rate) | $(value "$f" p50_ms) / $(value "$f" p99_ms) / $(value "$f" max_ms) | $(value "$f" answered) | $(value "$f" approved) | $(value "$f" settlement_in_progress) | $(value "$f" batch_full) | $(value "$f" failed) | $(value "$f" without_trace) | $close_text | $(value "$f" cpu_ms_per_sale) |"
}
section=$scratch/section.md
{
  echo "<!-- figures:$label -->"
  echo "### $label"
  echo
  echo "Measured $(date -u '+%Y-%m-%d %H:%M UTC') on commit $(git rev-parse --short HEAD)$(git diff --quiet HEAD -- . ':!docs/performance.md' 2>/dev/null || echo ' with changes not committed')."
  echo "Machine: $(awk -F': ' '/model name/ { print $2; exit }' /proc/cpuinfo), $(nproc) cores," \
    "$(awk '/MemTotal/ { printf "%.0f GiB", $2 / 1048576 }' /proc/meminfo), Linux $(uname -r)," \
    "$(c++ --version | head -1); the build of \`$(basename "$build")\` ($(awk -F= '/^CMAKE_BUILD_TYPE/ { print $2 }' "$build/CMakeCache.txt"));" \
    "load average $load_before before the runs (other work on the machine weighs on the figures)."
  echo "Command: \`scripts/bench --e2e --label $label\` (${seconds} s of sales per connection count)."
  echo
  echo "| connections | approved sales/s, batch open | sustained sales/s, with closes | latency p50 / p99 / max ms | sales answered | approved | 004015 | 004050 | failed | without trace | batch closes: ms each (drain + upload) | server CPU ms per sale |"
  echo "| ---: | ---: | ---: | ---: | ---: | ---: | ---: | ---: | ---: | ---: | --- | ---: |"
  for n in $connections; do row "$n" "$scratch/run-$n.txt"; done
  [ -n "$memory_run" ] && row "$largest, for the memory ($(value "$scratch/memory.txt" seconds) s)" "$scratch/memory.txt"
  echo
  last=$scratch/run-$largest.txt
  [ -n "$memory_run" ] && last=$scratch/memory.txt
  # The run in which the server's transactions passed the mark measured it.
  kb() {
    local f v
    for f in "$scratch"/run-*.txt "$scratch"/memory.txt; do
      [ -f "$f" ] || continue
      v=$(value "$f" "$1")
      [ -n "$v" ] && [ "$v" != - ] && { echo "$v kB"; return; }
    done
    echo "not reached"
  }
  echo "Server resident memory: $rss_first kB once started; at 10,000 transactions $(kb rss_at_10000_kb);" \
    "at 100,000 $(kb rss_at_100000_kb) ($main_total transactions answered in all$([ -n "$memory_run" ] &&
      echo ", the last $(value "$last" answered) of them in a run of at most ${memory_seconds} s at $largest connections"))."
  echo
  echo "Processor TLS sessions in these runs: ${handshakes#Handshakes: }."
  if [ -n "$full_cpu" ]; then
    resumed_cpu=-
    [ -f "$scratch/run-$full_connections.txt" ] && resumed_cpu=$(value "$scratch/run-$full_connections.txt" cpu_ms_per_sale)
    echo "Server CPU per sale at $full_connections connections: $resumed_cpu ms with the sessions resumed as above;" \
      "$full_cpu ms with full handshakes only (\`processor_sim --no-resumption\`, a server of its own," \
      "$(value "$scratch/full-$full_connections.txt" sustained_rate) approved sales/s sustained)."
  fi
  if [ -n "$profile" ]; then
    echo
    echo "Profile of the server under $largest connections (\`perf record -F 999\`, ${profile_seconds} s; share of" \
      "${samples:-?} CPU samples, top entries; $(value "$scratch/profiled.txt" sustained_rate) approved sales/s during it):"
    echo
    echo '```'
    echo "$profile"
    echo '```'
  fi
  if [ -n "$syscalls" ]; then
    echo
    echo "System calls of the server in the next ${profile_seconds} s (\`perf trace record\`, all threads added up;" \
      "per sale at the load's mean rate of $rate approved sales/s):"
    echo
    echo '```'
    echo "     calls   calls/s  per sale  in the call (ms)  system call"
    echo "$syscalls"
    echo '```'
  fi
  echo "<!-- /figures:$label -->"
} >"$section"

doc=$root/docs/performance.md
[ -f "$doc" ] || printf '# Performance\n' >"$doc"
if grep -q "^<!-- figures:$label -->\$" "$doc"; then
  awk -v label="$label" -v file="$section" '
    $0 == "<!-- figures:" label " -->" { while ((getline line < file) > 0) print line; skip = 1; next }
    $0 == "<!-- /figures:" label " -->" { skip = 0; next }
    !skip { print }' "$doc" >"$doc.new"
  mv "$doc.new" "$doc"
else
  { echo; cat "$section"; } >>"$doc"
fi
echo "end_to_end: the figures of '$label' are in docs/performance.md" >&2
cat "$section"
