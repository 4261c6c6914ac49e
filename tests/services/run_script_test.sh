#!/usr/bin/env bash
# scripts/run with stand-ins for the install step, the build, the services and
# the program: the services must stay while any program from the program's
# folder runs, so that the new version a self-update starts (after the old
# program has ended) still finds them, and stop as soon as none is left.
#   run_script_test.sh SOURCE_DIR
set -euo pipefail
source_dir=$1

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/scripts" "$work/bin" "$work/build/default/app" "$work/build/default/services"
cp "$source_dir/scripts/run" "$work/scripts/run"
printf '#!/bin/sh\nexit 0\n' >"$work/scripts/install-deps"
printf '#!/bin/sh\nexit 0\n' >"$work/bin/cmake"
app=$(cd "$work/build/default/app" && pwd -P)

# The services are up while "services-up" exists, and note, when they are
# stopped, whether the new version still ran.
cat >"$work/build/default/services/vokalin-services" <<SERVICES
#!/usr/bin/env bash
touch "$work/services-up"
stopped() {
    rm -f "$work/services-up"
    if [[ -e "$app/new-version-running" ]]; then
        echo "while the new version ran" >"$work/services-stopped"
    else
        echo "after every program ended" >"$work/services-stopped"
    fi
    exit 0
}
trap stopped TERM
echo VOKALIN_CONNECTIVITY_URL=http://127.0.0.1:9/
echo READY
while :; do sleep 0.05; done
SERVICES
# The program: a shell whose executable lies in the program's folder, like
# the built program; the arguments of scripts/run say what it does.
cp "$(command -v bash)" "$app/vokalin"
chmod +x "$work/scripts/run" "$work/scripts/install-deps" "$work/bin/cmake" \
    "$work/build/default/services/vokalin-services"

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

run() {
    rm -f "$work/services-stopped"
    (cd "$work" && PATH="$work/bin:$PATH" timeout 30 scripts/run "$@" >/dev/null 2>"$work/run.err")
}

# A program that ends: the services stop at once, and its status is the run's.
status=0
run -c 'exit 3' || status=$?
[[ $status == 3 ]] || fail "the run ended with $status, not the program's 3"
[[ $(cat "$work/services-stopped") == "after every program ended" ]] ||
    fail "services: $(cat "$work/services-stopped")"

# A self-update as the program does it: a hidden script beside the program,
# started in a session of its own, ends the program, starts the new version
# a moment later and goes. The new version runs for a second and notes
# whether it found the services when it started and when it ended.
cat >"$work/new-version" <<NEW
up() { if [ -e "$work/services-up" ]; then echo up; else echo gone; fi; }
touch "$app/new-version-running"
start=\$(up)
sleep 1
echo "\$start \$(up)" >"$app/new-version-ran"
rm "$app/new-version-running"
NEW
# shellcheck disable=SC2016 # expanded by the program, not here
self_update='
dir=$(dirname "$(readlink /proc/$$/exe)")
cat >"$dir/.update-$$.sh" <<UPDATE
kill -9 $$
while kill -0 $$ 2>/dev/null; do sleep 0.05; done
sleep 0.5
nohup "$dir/vokalin" "$dir/../../../new-version" >/dev/null 2>&1 &
rm -f "\$0"
UPDATE
setsid /bin/sh "$dir/.update-$$.sh" </dev/null >/dev/null 2>&1 &
sleep 30
'
started=$(date +%s%N)
run -c "$self_update" || true
took_ms=$((($(date +%s%N) - started) / 1000000))
ran_at_the_end=no
[[ -e "$app/new-version-ran" ]] && ran_at_the_end=yes
for _ in $(seq 100); do
    [[ -e "$app/new-version-ran" ]] && break
    sleep 0.05
done
[[ $(cat "$app/new-version-ran" 2>/dev/null) == "up up" ]] ||
    fail "the new version found the services: $(cat "$app/new-version-ran" 2>/dev/null)"
[[ $ran_at_the_end == yes ]] || fail "the run ended before the new version"
[[ $(cat "$work/services-stopped") == "after every program ended" ]] ||
    fail "services stopped $(cat "$work/services-stopped")"
((took_ms < 10000)) || fail "the run took ${took_ms} ms"
for left in "$app"/* "$app"/.[!.]*; do
    [[ -e $left ]] || continue
    case ${left##*/} in
        vokalin | new-version-ran) ;;
        *) fail "left in the folder: ${left##*/}" ;;
    esac
done
echo "PASS"
