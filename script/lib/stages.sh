# The stage runner of script/test and script/platforms; sourced after common.sh, not run.
#
# A stage is a titled command run in a shell of its own, started outside any condition, so
# that its first failing command ends the stage (errexit) and not the script. Every stage
# runs, whichever fails before it. Its output goes to a log of its own; a failed stage's log
# is shown whole when it ends. Stages started one after another without stages_wait between
# them may run side by side, as many at a time as stage_slots allows; stages_wait is the
# point that all started ones must reach first (a stage that reads another's build).
#
# Each stage runs in a process group of its own, so that the runner can end all of it: on
# Ctrl-C (which a shell's background jobs would otherwise ignore), on TERM or HUP, and when the
# runner itself ends early, every running stage's group is sent TERM, given half a minute to
# end (its own clean-up traps run: Wine prefixes, Xvfb servers), then KILL.
#
# Why no standard runner: CTest could run each stage as a test (-j, resource locks), but a
# stage is itself a build and a CTest run of its own, whose output and verdict table would be
# buried in one test's log; make would stop at the first failure or need -k and give no table.
#
# Usage: stages_begin LOG_DIR [HIGHLIGHT_REGEX]   (the lines of each log to show as it ends)
#        stage TITLE COMMAND...
#        stages_wait
#        stages_end NAME        prints the verdicts' table; returns 1 when any stage failed

# How many stages run at a time: FLUID_STAGE_SLOTS if set, else one for each five processors
# and at least two, so that one stage's waits (an emulator's start, a browser's timers, a
# single-threaded test) leave the processors to another. A stage's own runner gets one slot:
# it already shares the machine with its siblings.
stage_slots() {
  local slots=${FLUID_STAGE_SLOTS:-$(($(fluid_jobs) / 5))}
  [[ -n ${FLUID_STAGE_SLOTS:-} ]] || ((slots >= 2)) || slots=2
  ((slots >= 1)) || slots=1
  echo "$slots"
}

stages_begin() {
  stage_log_dir=$1
  stage_highlights=${2:-}
  stage_verdicts=()
  stage_status=0
  stage_count=0
  stage_running=0
  declare -g -A stage_titles=() stage_started=() stage_logs=()
  declare -g -a stage_groups=()
  stage_max=$(stage_slots)
  rm -rf "$stage_log_dir"
  mkdir -p "$stage_log_dir"
  # Each stage, as it ends, writes its number and status here, one line: its end is read
  # once, however many end together. Open for reading and writing, so that no write blocks.
  mkfifo "$stage_log_dir/ended"
  exec {stage_ended_fd}<>"$stage_log_dir/ended"
  rm "$stage_log_dir/ended"
  trap 'stages_interrupted INT' INT
  trap 'stages_interrupted TERM' TERM
  trap 'stages_interrupted HUP' HUP
  on_exit stages_end_running
}

# Ends every stage still running: TERM to its process group, then KILL to what is left of it
# after 30 seconds.
stages_end_running() {
  local number waited=0 alive
  ((${#stage_groups[@]} > 0)) || return 0
  for number in "${!stage_groups[@]}"; do kill -TERM -- "-${stage_groups[$number]}" 2>/dev/null || true; done
  while ((waited < 300)); do
    alive=0
    for number in "${!stage_groups[@]}"; do
      if kill -0 -- "-${stage_groups[$number]}" 2>/dev/null; then alive=1; fi
    done
    ((alive)) || break
    sleep 0.1
    waited=$((waited + 1))
  done
  for number in "${!stage_groups[@]}"; do kill -KILL -- "-${stage_groups[$number]}" 2>/dev/null || true; done
  stage_groups=()
}

# Prints its arguments joined by ", ".
join_titles() {
  local joined=$1 title
  shift
  for title in "$@"; do joined+=", $title"; done
  echo "$joined"
}

# A signal to the runner ends the running stages and then the runner, with the shell's
# status for that signal.
stages_interrupted() {
  local titles=() number
  for number in "${!stage_groups[@]}"; do titles+=("${stage_titles[$number]}"); done
  if ((${#titles[@]} > 0)); then
    echo "== $1: ending the stages still running ($(join_titles "${titles[@]}"))" >&2
  fi
  stages_end_running
  trap - "$1"
  kill -s "$1" "$BASHPID"
}

# Waits for any one running stage to end, and reports it.
stage_wait_one() {
  local number exit_status verdict=passed
  read -r number exit_status <&"$stage_ended_fd"
  unset "stage_groups[$number]"
  stage_running=$((stage_running - 1))
  if [[ $exit_status -ne 0 ]]; then
    verdict=FAILED
    stage_status=1
  fi
  local title=${stage_titles[$number]} log=${stage_logs[$number]} took=$((SECONDS - stage_started[$number]))
  echo "== $title: $verdict in $took s (log: $log)"
  if [[ -n $stage_highlights ]]; then
    grep -E "$stage_highlights" "$log" | sed 's/^/  /' || true
  fi
  [[ $verdict == passed ]] || sed 's/^/  | /' "$log"
  # In the order the stages started, whichever ended first.
  stage_verdicts[number]=$(printf '%-7s %5d s' "$verdict" "$took")
}

stage() {
  local title=$1 slug log
  shift
  while ((stage_running >= stage_max)); do stage_wait_one; done
  stage_count=$((stage_count + 1))
  slug=$(tr -cs 'A-Za-z0-9' '-' <<<"$title" | tr 'A-Z' 'a-z')
  log=$stage_log_dir/$(printf '%02d' "$stage_count")-${slug%-}.log
  stage_titles[$stage_count]=$title
  stage_started[$stage_count]=$SECONDS
  stage_logs[$stage_count]=$log
  stage_running=$((stage_running + 1))
  echo "== $title: started"
  # The stage's own shell has errexit on and is started outside any condition, so its first
  # failing command ends it; the shell around it, with errexit off, always says it ended.
  # Job control gives it a process group of its own, whose id is its process id.
  set -m
  {
    set +e
    (
      set -e
      exec {stage_ended_fd}>&-
      FLUID_STAGE_SLOTS=1 "$@"
    ) >"$log" 2>&1 </dev/null
    echo "$stage_count $?" >&"$stage_ended_fd"
  } &
  stage_groups[$stage_count]=$!
  set +m
}

stages_wait() {
  while ((stage_running > 0)); do stage_wait_one; done
  wait
}

stages_end() {
  stages_wait
  echo "== $1"
  local number width=0
  for number in "${!stage_verdicts[@]}"; do
    ((${#stage_titles[$number]} <= width)) || width=${#stage_titles[$number]}
  done
  for number in "${!stage_verdicts[@]}"; do
    printf '%-*s  %s\n' "$width" "${stage_titles[$number]}" "${stage_verdicts[$number]}"
  done
  return "$stage_status"
}
