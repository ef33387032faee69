#!/bin/sh
# Runs a test program in a desktop session of its own: a private HOME with its XDG folders and a
# private session bus (dbus-run-session). The bus starts its services (Evolution Data Server among
# them) in that home, so nothing of the user's own session or address book is reached, and everything
# ends with the program.
set -u
home=$(mktemp -d "${TMPDIR:-/tmp}/zembrix-session-XXXXXX") || exit 1
mkdir -p "$home/.local/share" "$home/.cache" "$home/.config" "$home/runtime" "$home/tmp"
chmod 700 "$home/runtime"
export HOME="$home" XDG_DATA_HOME="$home/.local/share" XDG_CACHE_HOME="$home/.cache" \
  XDG_CONFIG_HOME="$home/.config" XDG_RUNTIME_DIR="$home/runtime" TMPDIR="$home/tmp" \
  ZEMBRIX_TEST_PRIVATE_SESSION="$home" GSETTINGS_BACKEND=memory GIO_USE_VFS=local
unset DBUS_SESSION_BUS_ADDRESS
dbus-run-session -- "$@"
status=$?
rm -rf "$home"
exit $status
