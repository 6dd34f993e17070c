#!/usr/bin/env bash
# The test wrapper keeps the developer's own display out of every test: a gui test that found no Xvfb of its
# own would otherwise open the developer's screen (an empty display name means DISPLAY) and could pass there.
# A test run without any set-up of its own sees no display at all.
set -u
wrapper=$1
seen=$(DISPLAY=:4242 WAYLAND_DISPLAY=wayland-42 XAUTHORITY=/home/someone/.Xauthority "$wrapper" env)
status=0
for name in DISPLAY WAYLAND_DISPLAY XAUTHORITY; do
  if grep -q "^$name=" <<<"$seen"; then
    echo "the wrapper let the developer's $name through: $(grep "^$name=" <<<"$seen")"
    status=1
  fi
done
# The wrapper still runs the test and hands back its exit status.
"$wrapper" bash -c 'exit 3'
if [ $? -ne 3 ]; then
  echo "the wrapper did not hand back the test's exit status"
  status=1
fi
exit $status
