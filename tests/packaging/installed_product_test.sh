#!/usr/bin/env bash
# The installed product: the Debian package is made from the build folder,
# unpacked into a throw-away root (dpkg -x, no change to the system), and the
# commands are run from there with the program's folder read-only. Nothing may
# be written beside the executables; the files go where the README says.
#   installed_product_test.sh BUILD_DIR SERVICES_PROGRAM [CPACK]
set -euo pipefail
build_dir=$1
services_program=$2
cpack=${3:-cpack}

work=$(mktemp -d "${TMPDIR:-/tmp}/vokalin-package-test.XXXXXX")
services_pid=
program_pid=
xvfb_pid=
finish() {
    local pid
    for pid in "$program_pid" "$services_pid" "$xvfb_pid"; do
        if [[ -n $pid ]]; then
            kill -TERM "$pid" 2>/dev/null || true
            wait "$pid" 2>/dev/null || true
        fi
    done
    chmod -R u+w "$work" 2>/dev/null || true
    rm -rf "$work"
}
trap finish EXIT

failures=0
fail() {
    echo "FAILED: $*" >&2
    failures=$((failures + 1))
}
expect_contains() {  # what text
    if ! grep -qF -- "$2" <<<"$3"; then fail "$1 lacks '$2'"; fi
}

# ---- the package ---------------------------------------------------------------
"$cpack" -G DEB --config "$build_dir/CPackConfig.cmake" -B "$work/out" >"$work/cpack.log" 2>&1 ||
    { cat "$work/cpack.log" >&2; exit 1; }
shopt -s nullglob
debs=("$work"/out/vokalin_*_amd64.deb)
if [[ ${#debs[@]} -ne 1 ]]; then
    echo "FAILED: cpack made no vokalin_<version>_amd64.deb: $(ls "$work/out")" >&2
    exit 1
fi
deb=${debs[0]}

fields=$(dpkg-deb --field "$deb")
for field in "Package: vokalin" "Architecture: amd64" "Maintainer: " "Section: sound" \
    "Homepage: " "Recommends: pocketsphinx-en-us"; do
    expect_contains "the control file" "$field" "$fields"
done
depends=$(dpkg-deb --field "$deb" Depends)
# what the executables link and what the libraries inside them link
for library in libqt6widgets6 libcurl4 libespeak-ng1 libsoxr0 libpocketsphinx3 libsdl2-2.0-0 \
    libsndfile1 libopencc1.1 qt6-qpa-plugins; do
    expect_contains "Depends" "$library" "$depends"
done

contents=$(dpkg-deb --contents "$deb" | awk '{print $6}')
for path in ./usr/bin/vokalin ./usr/bin/vokalin-cli \
    ./usr/share/applications/io.github.vokalin.Vokalin.desktop \
    ./usr/share/metainfo/io.github.vokalin.Vokalin.metainfo.xml \
    ./usr/share/icons/hicolor/scalable/apps/vokalin.svg \
    ./usr/share/icons/hicolor/16x16/apps/vokalin.png \
    ./usr/share/icons/hicolor/48x48/apps/vokalin.png \
    ./usr/share/icons/hicolor/256x256/apps/vokalin.png \
    ./usr/share/man/man1/vokalin.1.gz ./usr/share/man/man1/vokalin-cli.1.gz \
    ./usr/share/doc/vokalin/copyright ./usr/share/doc/vokalin/changelog.gz \
    ./usr/share/vokalin/reading/lexicon.bin ./usr/share/vokalin/reading/context_rules.txt; do
    grep -qxF -- "$path" <<<"$contents" || fail "the package lacks $path"
done
if grep -v '^\./usr/' <<<"$contents" | grep -qv '^\./$'; then
    fail "the package installs outside /usr: $(grep -v '^\./usr/' <<<"$contents")"
fi
if grep -q '缓存\|音频' <<<"$contents"; then fail "the package holds a cache or audio folder"; fi

# ---- the installed commands, from a read-only program folder -------------------
root=$work/root
dpkg-deb -x "$deb" "$root"
chmod -R a-w "$root/usr/bin"
snapshot() { (cd "$root" && find . -printf '%p %s %T@\n' | sort); }
before=$(snapshot)

home=$work/home
mkdir -p "$home" "$work/runtime" "$work/tmp" "$work/job"
chmod 700 "$work/runtime"
run_installed() {
    env -i PATH=/usr/bin:/bin HOME="$home" XDG_RUNTIME_DIR="$work/runtime" TMPDIR="$work/tmp" \
        LANG=C.UTF-8 SDL_AUDIODRIVER=dummy "$@"
}

(cd "$work/job" && run_installed "$root/usr/bin/vokalin-cli" speak -q -t "你好，世界。Good morning." \
    -o greeting.wav) || fail "vokalin-cli speak ended with $?"
if [[ "$(head -c 4 "$work/job/greeting.wav" 2>/dev/null)" != RIFF ]] ||
    [[ $(stat -c %s "$work/job/greeting.wav") -le 16044 ]]; then
    fail "vokalin-cli speak wrote no speech to greeting.wav in the current folder"
fi
reading=$(run_installed "$root/usr/bin/vokalin-cli" reading -t "银行行长说：打开Excel表格。") ||
    fail "vokalin-cli reading ended with $?"
# the reading data come from the package's share/vokalin/reading
expect_contains "the reading" "$(printf 'cmn\tyin2 hang2 hang2 zhang3 shuo1')" "$reading"
expect_contains "the reading" "$(printf 'en\tExcel')" "$reading"
[[ -f $work/runtime/msc.dll && -f $work/runtime/bass.dll ]] ||
    fail "the libraries are not in the private temporary folder"

# ---- the window, installed and portable ----------------------------------------
# Each copy is started on a virtual display against the local services, and
# its "播放/保存" is clicked: it speaks the announcement in its text box and
# saves it.
coproc SERVICES { exec "$services_program"; }
services_pid=$SERVICES_PID
service_settings=()
while IFS= read -r -t 20 line <&"${SERVICES[0]}"; do
    [[ $line == READY ]] && break
    [[ $line == VOKALIN_*=* ]] && service_settings+=("$line")
done
[[ ${#service_settings[@]} -gt 0 ]] || { echo "FAILED: the local services did not start" >&2; exit 1; }

Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$work/display" 2>/dev/null &
xvfb_pid=$!
for _ in $(seq 100); do
    [[ -s $work/display ]] && break
    sleep 0.1
done
display=:$(cat "$work/display")

# speak_in_window PROGRAM SAVED_FILE: starts PROGRAM, clicks 播放/保存, waits
# for SAVED_FILE and ends the program.
speak_in_window() {
    local program=$1 saved=$2 runtime window status=0
    runtime=$(mktemp -d "$work/window-runtime.XXXXXX")
    env -i PATH=/usr/bin:/bin HOME="$home" XDG_RUNTIME_DIR="$runtime" TMPDIR="$work/tmp" \
        LANG=C.UTF-8 SDL_AUDIODRIVER=dummy DISPLAY="$display" "${service_settings[@]}" \
        "$program" >"$work/window.log" 2>&1 &
    program_pid=$!
    window=$(DISPLAY=$display timeout 30 xdotool search --sync --onlyvisible --name "^Vokalin" |
        head -n1) || true
    if [[ -z $window ]]; then
        fail "$program showed no window: $(cat "$work/window.log")"
    else
        DISPLAY=$display xdotool mousemove --window "$window" 432 102 click 1
        for _ in $(seq 600); do
            [[ -s $saved ]] && break
            sleep 0.1
        done
        [[ -s $saved ]] || fail "$program saved nothing in $saved: $(cat "$work/window.log")"
    fi
    kill -TERM "$program_pid"
    wait "$program_pid" || status=$?
    program_pid=
    [[ $status -eq 0 ]] || fail "$program ended with $status on SIGTERM"
}

# installed: the cache in ~/.cache/vokalin, the text in ~/Music/Vokalin
speak_in_window "$root/usr/bin/vokalin" "$home/Music/Vokalin/音频文件.wav"
[[ -d $home/.cache/vokalin ]] || fail "the installed window used no ~/.cache/vokalin"

# a portable copy, unpacked into a folder of the user's: everything beside it
portable=$work/portable
mkdir -p "$portable"
cp "$root/usr/bin/vokalin" "$portable/"
cp -r "$root/usr/share/vokalin/reading" "$portable/reading"
rm -rf "$home/Music"
speak_in_window "$portable/vokalin" "$portable/音频/音频文件.wav"
[[ ! -e $home/Music ]] || fail "the portable copy saved into the music folder"
kill -TERM "$xvfb_pid" 2>/dev/null || true
wait "$xvfb_pid" 2>/dev/null || true

after=$(snapshot)
[[ "$before" == "$after" ]] ||
    fail "something was written in the installed tree: $(diff <(echo "$before") <(echo "$after"))"

# ---- desktop integration -------------------------------------------------------
desktop-file-validate "$root/usr/share/applications/io.github.vokalin.Vokalin.desktop" ||
    fail "desktop-file-validate"
appstreamcli validate --no-net "$root/usr/share/metainfo/io.github.vokalin.Vokalin.metainfo.xml" \
    >"$work/appstream.log" 2>&1 || fail "appstreamcli validate: $(cat "$work/appstream.log")"
grep -qxF "Icon=vokalin" "$root/usr/share/applications/io.github.vokalin.Vokalin.desktop" ||
    fail "the desktop file names another icon"

# lintian when it is there: no errors (the warnings left are explained in the README)
if command -v lintian >/dev/null; then
    lintian --no-tag-display-limit "$deb" >"$work/lintian.log" 2>&1 || true
    if grep -q '^E: ' "$work/lintian.log"; then fail "lintian: $(grep '^E: ' "$work/lintian.log")"; fi
fi

if [[ $failures -ne 0 ]]; then exit 1; fi
echo "installed product: $(basename "$deb") checked"
