#!/bin/sh
# Runs a command in a network of its own that has only loopback, so a stand-in it starts on the
# build's one API port never meets another test's (or another checkout's) on that port.
exec unshare --net sh -c 'ip link set lo up && exec "$@"' sh "$@"
