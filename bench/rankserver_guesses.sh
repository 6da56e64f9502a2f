#!/usr/bin/env bash
# Guesses sent together at one user ID, from outside: the release rankserver (or the program named by RANKSERVER)
# on the loopback at its default --id-failures, and a client sending BURST uploads with wrong passwords at once
# (python3's ssl: every connection's handshake done first, then every request sent together). First a burst while
# one free failure is left, then one at the end of each hold, while the holds are short enough to wait for. Prints,
# for each burst, how many were checked (answered 200 ERROR:2) and held (429), then the checks a hold's end lets
# through and what that makes a day once the holds are an hour long; with the cores and the load.
# Usage: bench/rankserver_guesses.sh [BURST [LONGEST_WAIT_SECONDS]]   (defaults 16 and 20)
set -euo pipefail
cd "$(dirname "$0")/.."
burst=${1:-16}
longest=${2:-20}
free=10  # the server's default --id-failures
if [ -z "${RANKSERVER:-}" ]; then
  QORM_BUILD_JOBS=${QORM_BUILD_JOBS:-4} ./scripts/release.sh rankserver >/dev/null
  RANKSERVER=build/release/tools/rankserver/rankserver
fi
work=$(mktemp -d)
server=
cleanup() {
  if [ -n "$server" ]; then kill "$server" 2>/dev/null || true; wait "$server" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT
db="$work/rank.db"
"$RANKSERVER" makecert --cert "$work/cert.pem" --key "$work/key.pem" 127.0.0.1 >/dev/null
"$RANKSERVER" --db "$db" song add QM01 "guesses" >/dev/null
echo "the-owners-password" | "$RANKSERVER" --db "$db" user add victim
mkfifo "$work/out"
# Every burst comes from 127.0.0.1: the per-address limit of checks is off, the one of the ID is the one measured.
"$RANKSERVER" --db "$db" serve --cert "$work/cert.pem" --key "$work/key.pem" --listen 127.0.0.1:0 --attempts 0 \
  --log "$work/requests.log" >"$work/out" &
server=$!
read -r line <"$work/out"
port=$(sed -n 's/.* on port \([0-9]*\) .*/\1/p' <<<"$line")
guess=0
# Sends COUNT wrong guesses at once, each on a connection of its own whose handshake is done before any is sent;
# prints "checked held other".
send() {
  local first=$guess
  guess=$((guess + $1))
  python3 - "$port" "$work/cert.pem" "$1" "$first" <<'PYTHON'
import socket, ssl, sys, threading
port, ca, count, first = int(sys.argv[1]), sys.argv[2], int(sys.argv[3]), int(sys.argv[4])
context = ssl.create_default_context(cafile=ca)
ready = threading.Barrier(count)
codes = [None] * count
def guess(i):
    try:
        with context.wrap_socket(socket.create_connection(("127.0.0.1", port), timeout=60),
                                 server_hostname="127.0.0.1") as tls:
            body = f"usrid=victim&passwd=guess{first + i}&mid=QM01&level=hard&score=500&error=00FFFE0B".encode()
            request = (f"POST /cgi-bin/marovine/ranking/qorm_putranking.cgi HTTP/1.0\r\nHost: h\r\n"
                       f"Content-Length: {len(body)}\r\n\r\n").encode() + body
            ready.wait()
            tls.sendall(request)
            reply = b""
            while chunk := tls.recv(4096):
                reply += chunk
            codes[i] = reply.split(b" ")[1].decode() if reply.startswith(b"HTTP/") else "none"
    except (OSError, threading.BrokenBarrierError) as e:
        ready.abort()
        codes[i] = type(e).__name__
threads = [threading.Thread(target=guess, args=(i,)) for i in range(count)]
for t in threads: t.start()
for t in threads: t.join()
print(codes.count("200"), codes.count("429"), count - codes.count("200") - codes.count("429"))
PYTHON
}
failures=0
hold() {  # seconds the ID is held after `failures` failures: 1 s after the first past the free ones, doubling
  local past=$((failures - free - 1))
  if [ "$past" -lt 0 ]; then echo 0; elif [ "$past" -ge 12 ]; then echo 3600; else echo $((1 << past)); fi
}
for ((i = 1; i < free; ++i)); do
  read -r checked _ _ < <(send 1)
  failures=$((failures + checked))
done
printf '%-34s %5s %7s %4s %5s\n' "burst" "sent" "checked" "held" "other"
read -r checked held other < <(send "$burst")
failures=$((failures + checked))
printf '%-34s %5d %7d %4d %5d\n' "one free failure left" "$burst" "$checked" "$held" "$other"
ends=0
checkedAtEnds=0
while :; do
  wait_for=$(hold)
  [ "$wait_for" -le "$longest" ] || break
  sleep "$wait_for.3"
  read -r checked held other < <(send "$burst")
  failures=$((failures + checked))
  ends=$((ends + 1))
  checkedAtEnds=$((checkedAtEnds + checked))
  printf '%-34s %5d %7d %4d %5d\n' "at the end of a hold of $wait_for s" "$burst" "$checked" "$held" "$other"
done
if [ "$ends" -gt 0 ]; then
  awk -v c="$checkedAtEnds" -v n="$ends" 'BEGIN {
    printf "checked at a hold'"'"'s end: %.2f (%d bursts); with hour-long holds: %.0f checks a day\n", c / n, n, 24 * c / n }'
fi
echo "$(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg)"
