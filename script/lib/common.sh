# What the scripts share; sourced by them (source script/lib/common.sh), not run.

fluid_script_lib=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# The running script's arguments as it was given them (a script sources this file before it
# shifts any): what to type to run it again.
fluid_script_arguments=("$@")

# The running script's name from the checkout's root (script/run, script/lib/xvfb).
fluid_script_name() {
  local path root
  path=$(realpath "$0")
  root=$(realpath "$fluid_script_lib/../..")
  echo "${path#"$root"/}"
}

# Prints the running script's header, the comment block under its first line, as its usage.
# Usage: print_usage
print_usage() {
  awk 'NR == 1 { next } /^#/ { sub(/^# ?/, ""); print; next } { exit }' "$0"
}

# Refuses an argument the script does not take, in one line with the way to its usage, and
# ends the script with status 2. Usage: refuse_argument ARG
refuse_argument() {
  local name
  name=$(fluid_script_name)
  echo "${name#script/}: unknown argument '$1' ($name --help shows what it takes)" >&2
  exit 2
}

# The command that ran the running script, its arguments included, quoted for a shell where
# they need it: script/test --quick.
fluid_script_command() {
  local command argument
  command=$(fluid_script_name)
  for argument in "${fluid_script_arguments[@]}"; do
    command+=" $(printf '%q' "$argument")"
  done
  echo "$command"
}

# Installs what the running script needs, through script/bootstrap, which names the command
# to run again in what it prints. Usage: need_packages GROUP...
need_packages() {
  "$fluid_script_lib/../bootstrap" --for "$(fluid_script_command)" "$@"
}

# Answers --help or -h, as the first argument, with the script's usage and status 0; refuses
# any other argument when the script takes none. Usage: take_no_arguments "$@"
take_no_arguments() {
  [[ $# -eq 0 ]] && return 0
  [[ $1 == --help || $1 == -h ]] && { print_usage; exit 0; }
  refuse_argument "$1"
}

# Commands to run when the shell that registers them ends, however it ends short of SIGKILL:
# on_exit COMMAND... A subshell, ( ... ), starts without the EXIT trap of its parent, so each
# registration sets the trap in the shell that makes it, and a shell runs at its end only the
# commands it registered itself, not those it inherited from its parent.
fluid_on_exit=()
on_exit() {
  fluid_on_exit+=("$BASHPID $(printf '%q ' "$@")")
  trap run_on_exit EXIT
}
run_on_exit() {
  local entry
  for entry in "${fluid_on_exit[@]}"; do
    if [[ ${entry%% *} == "$BASHPID" ]]; then eval "${entry#* }" || true; fi
  done
}
trap run_on_exit EXIT

# How many processors to build and test with: nproc (Linux), getconf, or sysctl (macOS and
# the BSDs), else 2.
fluid_jobs() {
  nproc 2>/dev/null || getconf _NPROCESSORS_ONLN 2>/dev/null || sysctl -n hw.ncpu 2>/dev/null || echo 2
}

# Makes the release files depend on the commit alone, so that any clone of it builds the same
# bytes at any time: exports SOURCE_DATE_EPOCH, the date the archives' members and the Windows
# programs' time stamp carry (as the builder set it, which Debian's builders do; else the
# commit's date; else, in a source tarball, the date of CMakeLists.txt), and sets the umask
# Debian's builders use, 022, which the modes of the archives' files and folders come from.
# Usage: reproducible_release
reproducible_release() {
  umask 022
  if [[ -z ${SOURCE_DATE_EPOCH:-} ]]; then
    SOURCE_DATE_EPOCH=$(git log -1 --format=%ct 2>/dev/null || stat -c %Y CMakeLists.txt)
  fi
  export SOURCE_DATE_EPOCH
}

# Installs the browser tests' pinned driver (tests/web/package-lock.json) with npm ci, unless
# the copy in tests/web/node_modules was installed from that very lock file already: npm ci
# removes and reinstalls every module each time, and the tests, the benchmark and
# CONTRIBUTING's commands each need it. Usage: install_web_test_driver
# When npm fails it says so in its own words (SELF_SIGNED_CERT_IN_CHAIN, ETIMEDOUT); the
# script then says what it was installing and where to look, and ends with status 1.
install_web_test_driver() {
  local lock stamp=tests/web/node_modules/.installed-from-lock
  lock=$(sha256sum <tests/web/package-lock.json)
  [[ -f $stamp && $(<"$stamp") == "$lock" ]] && return 0
  echo "== installing the browser tests' driver from the npm registry"
  echo "   (playwright-core, pinned in tests/web/package-lock.json; npm ci)"
  if ! (cd tests/web && npm ci --no-audit --no-fund --loglevel=error); then
    cat >&2 <<EOF
$(basename "$0"): npm could not install the browser tests' driver (npm ci in
  tests/web, from the registry npm is set to use: npm config get registry).
  npm's own error is above. Behind a proxy, give npm its address
  (npm config set proxy URL, or HTTPS_PROXY=URL); where a certificate is
  refused (SELF_SIGNED_CERT_IN_CHAIN), give node the authority that signed it
  (NODE_EXTRA_CA_CERTS=FILE) or npm (npm config set cafile FILE).
EOF
    exit 1
  fi
  echo "$lock" >"$stamp"
}

# Runs the workflow preset NAME (configure, build, test: CMakePresets.json) with a job per
# processor for both the build and the tests, which a preset cannot say for every machine.
# Usage: run_workflow NAME
run_workflow() {
  local jobs
  jobs=$(fluid_jobs)
  CMAKE_BUILD_PARALLEL_LEVEL=$jobs CTEST_PARALLEL_LEVEL=$jobs cmake --workflow --preset "$1"
}

# Starts an Xvfb of the script's own on a free display and exports DISPLAY, through
# script/lib/xvfb, as the tests start theirs: nothing starts before the server accepts
# clients, and it stops when the shell that started it ends, however it ends (setpriv's
# parent-death signal), so no run leaves a server behind; nothing kills it by its process id,
# which this machine reuses within a long run (pid_max 32768) and which could by then be
# another process's. What it prints goes to a log that xvfb_report shows. (Not xvfb-run: it
# guesses readiness with a signal or a fixed sleep and, killed, leaves its server behind; a
# script also needs the display in its own shell, between commands, which a wrapper around
# one command cannot give.)
# Usage: start_xvfb [XVFB_ARG...]   (default: -screen 0 1280x720x24)
start_xvfb() {
  local number
  xvfb_log=$(mktemp "${TMPDIR:-/tmp}/fluid-xvfb.XXXXXX")
  on_exit rm -f "$xvfb_log"
  exec {xvfb_fd}< <(exec setpriv --pdeathsig TERM "$fluid_script_lib/xvfb" "$@" 2>"$xvfb_log")
  xvfb_pid=$!
  if ! read -r number <&"$xvfb_fd"; then
    echo "$(basename "$0"): Xvfb did not start" >&2
    xvfb_report >&2
    return 1
  fi
  export DISPLAY=":$number"
}

# Says whether the Xvfb start_xvfb started still runs, which sockets the display has, and
# what the server printed: for a check that found no window. Usage: xvfb_report
xvfb_report() {
  local display=${DISPLAY:-(none)}
  local number=${display#:}
  if kill -0 "$xvfb_pid" 2>/dev/null; then
    echo "Xvfb (started by process $xvfb_pid) runs, display $display"
  else
    echo "Xvfb (started by process $xvfb_pid) has ended, display $display"
  fi
  echo "listening sockets of the display: $(awk -v s="/tmp/.X11-unix/X$number" '$NF == s || $NF == "@" s { printf "%s ", $NF }' /proc/net/unix 2>/dev/null)"
  echo "what Xvfb printed (last lines):"
  tail -n 15 "$xvfb_log" 2>/dev/null | sed 's/^/  /' || true
}

# Waits for a window named exactly NAME for up to SECONDS (default 30) while process PID
# lives; prints its id. Usage: wait_for_window NAME PID [SECONDS]
wait_for_window() {
  local name=$1 pid=$2 tenths=$((${3:-30} * 10)) window
  for _ in $(seq "$tenths"); do
    window=$(xdotool search --name "^$name\$" 2>/dev/null | head -n 1 || true)
    [[ -n $window ]] && { echo "$window"; return 0; }
    kill -0 "$pid" 2>/dev/null || return 1
    sleep 0.1
  done
  return 1
}

# Holds Escape until process PID ends, as a user would (a tap can fall between two event
# polls), and returns its exit status. Usage: hold_escape_until_exit PID
hold_escape_until_exit() {
  local status=0
  xdotool mousemove 480 270 keydown Escape
  wait "$1" || status=$?
  xdotool keyup Escape
  return "$status"
}
