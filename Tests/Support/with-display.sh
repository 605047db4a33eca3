#!/usr/bin/env bash
# Runs a command under an Xvfb display of its own, with the software Vulkan device and the
# dummy audio driver, as the window and Vulkan tests expect. Each run gets its own server
# (Xvfb picks a free display number itself through -displayfd), so tests running in
# parallel never share a display, a window focus or keyboard state. Listing a GoogleTest
# program's cases needs no display.
set -u
for arg in "$@"; do
  if [ "$arg" = "--gtest_list_tests" ]; then exec "$@"; fi
done

lvp=""
for f in /usr/share/vulkan/icd.d/lvp_icd.*json /usr/share/vulkan/icd.d/lvp_icd.json; do
  if [ -f "$f" ]; then lvp=$f; break; fi
done
[ -n "$lvp" ] && export VK_DRIVER_FILES="$lvp"
export TSLR_ALLOW_SOFTWARE_VULKAN=${TSLR_ALLOW_SOFTWARE_VULKAN:-1}
export TSLR_NO_DIALOG=${TSLR_NO_DIALOG:-1}
export SDL_AUDIO_DRIVER=${SDL_AUDIO_DRIVER:-dummy}
export SDL_VIDEO_DRIVER=${SDL_VIDEO_DRIVER:-x11}
# The X11, D-Bus and Vulkan driver libraries keep allocations until exit, some of them
# from libraries already unloaded then, so the leak checker could only name stacks it
# cannot resolve; AddressSanitizer's other checks stay on.
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"

if [ -n "${KESTREL_USE_DISPLAY:-}" ]; then exec "$@"; fi

fifo_dir=$(mktemp -d)
mkfifo "$fifo_dir/fd"
Xvfb -displayfd 3 -screen 0 "${KESTREL_DISPLAY_SCREEN:-1920x1080x24}" -nolisten tcp -noreset \
  3>"$fifo_dir/fd" >/dev/null 2>&1 &
xvfb=$!
display=""
read -r -t 180 display <"$fifo_dir/fd" || true
rm -rf "$fifo_dir"
if [ -z "$display" ]; then
  echo "with-display: Xvfb did not start" >&2
  kill "$xvfb" 2>/dev/null
  exit 1
fi
export DISPLAY=":$display"
unset WAYLAND_DISPLAY
"$@"
status=$?
kill "$xvfb" 2>/dev/null
wait "$xvfb" 2>/dev/null
exit $status
