#!/bin/sh
# The time of `quorvctl backup` of an idle server's world of N accounts
# (default 10000) against `cp -a` of the same folder, best of R runs each
# (default 3), taken in turns. The backup also flushes its copy to disk, so
# `cp -a` followed by `sync` is shown too. The copies are removed only at the
# end: on a disk mounted with `discard`, removing them takes longer than
# making them.
#   bench/backup_vs_cp.sh BUILD_DIR [ACCOUNTS] [RUNS]
set -eu
build=$(cd "${1:?uso: backup_vs_cp.sh BUILD_DIR [CONTAS]}" && pwd)
accounts=${2:-10000}
runs=${3:-3}
scratch=$(mktemp -d)
world=$scratch/world
server=
cleanup() {
  [ -n "$server" ] && kill "$server" 2>/dev/null && wait "$server" 2>/dev/null
  rm -rf "$scratch"
}
trap cleanup EXIT INT TERM

port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("",0)); print(s.getsockname()[1])')
mkdir -p "$world"
echo "Porta=$port" > "$world/serverip.txt"
start_server() {
  (cd "$world" && exec "$build/quorvd" >/dev/null 2>&1) &
  server=$!
  for _ in $(seq 100); do [ -S "$world/quorvd.sock" ] && "$build/quorvctl" -C "$world" status >/dev/null 2>&1 && return; sleep 0.1; done
  echo "quorvd não subiu" >&2
  exit 1
}
stop_server() { kill "$server"; wait "$server" || true; server=; }

# One account made by the server, cloned under other names (the name is the
# first 16 bytes of Account.bin).
start_server
printf 'pw\n' | "$build/quorvctl" -C "$world" account create TEMPLATE - >/dev/null
stop_server
python3 - "$world" "$accounts" <<'PY'
import os, shutil, sys
world, count = sys.argv[1], int(sys.argv[2])
template = os.path.join(world, "account", "T", "TEMPLATE")
image = open(os.path.join(template, "Account.bin"), "rb").read()
for n in range(count - 1):
    name = "B%05d" % n
    folder = os.path.join(world, "account", "B", name)
    shutil.copytree(os.path.join(template, "Chars"), os.path.join(folder, "Chars"))
    with open(os.path.join(folder, "Account.bin"), "wb") as out:
        out.write(name.encode().ljust(16, b"\0") + image[16:])
PY
start_server

seconds() { python3 -c 'import subprocess, sys, time; t = time.monotonic(); subprocess.run(sys.argv[1:], check=True, stdout=subprocess.DEVNULL); print("%.3f" % (time.monotonic() - t))' "$@"; }
backups= copies= synced=
for n in $(seq "$runs"); do
  backups="$backups $(seconds "$build/quorvctl" -C "$world" backup "$scratch/backup$n")"
  copies="$copies $(seconds cp -a "$world" "$scratch/copy$n")"
  synced="$synced $(seconds sh -c "cp -a '$world' '$scratch/synced$n' && sync -f '$scratch/synced$n'")"
done
best() { printf '%s\n' $1 | sort -n | head -1; }
backup=$(best "$backups") copy=$(best "$copies") copysync=$(best "$synced")
echo "contas: $accounts"
echo "quorvctl backup: ${backup} s (runs:$backups)"
echo "cp -a:           ${copy} s (runs:$copies)"
echo "cp -a + sync:    ${copysync} s (runs:$synced)"
python3 -c "print('razão backup / cp -a: %.2f; backup / (cp -a + sync): %.2f' % ($backup/$copy, $backup/$copysync))"
