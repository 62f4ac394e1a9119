# The stage runner of script/test and script/platforms; sourced after common.sh, not run.
#
# A stage is a titled command run in a shell of its own, started outside any condition, so
# that its first failing command ends the stage (errexit) and not the script. Every stage
# runs, whichever fails before it. Its output goes to a log of its own; a failed stage's log
# is shown whole when it ends. Stages started one after another without stages_wait between
# them may run side by side, as many at a time as stage_slots allows; stages_wait is the
# point that all started ones must reach first (a stage that reads another's build).
#
# Usage: stages_begin LOG_DIR [HIGHLIGHT_REGEX]
#        stage TITLE COMMAND...
#        stages_wait
#        stages_end NAME        prints the verdicts' table; returns 1 when any stage failed

# How many stages run at a time: FLUID_STAGE_SLOTS if set, else one for each five processors
# (at least one), so that a machine with few runs them one by one, as before, and stages that
# are mostly waiting (an emulator's start, a browser's page) share a big machine. A stage's
# own runner gets one slot: it already shares the machine with its siblings.
stage_slots() {
  local slots=${FLUID_STAGE_SLOTS:-$(($(fluid_jobs) / 5))}
  ((slots >= 1)) || slots=1
  echo "$slots"
}

stages_begin() {
  stage_log_dir=$1
  stage_highlights=${2:-}
  stage_verdicts=()
  stage_status=0
  stage_count=0
  declare -g -A stage_titles=() stage_started=() stage_logs=() stage_numbers=()
  stage_max=$(stage_slots)
  rm -rf "$stage_log_dir"
  mkdir -p "$stage_log_dir"
}

# Records the end of the stage that process PID ran, with its exit STATUS.
stage_ended() {
  local pid=$1 exit_status=$2 verdict=passed title log
  title=${stage_titles[$pid]}
  log=${stage_logs[$pid]}
  if [[ $exit_status -ne 0 ]]; then
    verdict=FAILED
    stage_status=1
  fi
  echo "== $title: $verdict in $((SECONDS - stage_started[$pid])) s (log: $log)"
  if [[ -n $stage_highlights ]]; then
    grep -E "$stage_highlights" "$log" | sed 's/^/  /' || true
  fi
  [[ $verdict == passed ]] || sed 's/^/  | /' "$log"
  # In the order the stages started, whichever ended first.
  stage_verdicts[${stage_numbers[$pid]}]=$(printf '%-28s %-7s %5d s' "$title" "$verdict" $((SECONDS - stage_started[$pid])))
  unset "stage_titles[$pid]"
}

# Waits for any one running stage to end.
stage_wait_one() {
  local pid exit_status=0
  wait -n -p pid "${!stage_titles[@]}" || exit_status=$?
  stage_ended "$pid" "$exit_status"
}

stage() {
  local title=$1 slug log
  shift
  while ((${#stage_titles[@]} >= stage_max)); do stage_wait_one; done
  stage_count=$((stage_count + 1))
  slug=$(tr -cs 'A-Za-z0-9' '-' <<<"$title" | tr 'A-Z' 'a-z')
  log=$stage_log_dir/$(printf '%02d' "$stage_count")-${slug%-}.log
  echo "== $title: started"
  (FLUID_STAGE_SLOTS=1 "$@") >"$log" 2>&1 </dev/null &
  stage_titles[$!]=$title
  stage_started[$!]=$SECONDS
  stage_logs[$!]=$log
  stage_numbers[$!]=$stage_count
}

stages_wait() {
  while ((${#stage_titles[@]} > 0)); do stage_wait_one; done
}

stages_end() {
  stages_wait
  echo "== $1"
  printf '%s\n' "${stage_verdicts[@]}"
  return "$stage_status"
}
