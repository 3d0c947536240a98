#!/usr/bin/env bash
# FTP upload throughput on loopback, side by side with curl and Python's
# ftplib against the same pyftpdlib server. Prints a table of ratios.
# Usage: bench/ftp.sh [SCRATCH_DIR]
set -euo pipefail
source "$(dirname "$0")/../scripts/common.sh"
BUILD="$BRINDLE_ROOT/build-bench"
brindle_build "$BUILD" -DCMAKE_BUILD_TYPE=Release -DBRINDLE_BENCH=ON -DBRINDLE_TESTS=OFF
PY=/usr/bin/python3
W="${1:-$(mktemp -d /tmp/brindle-ftpbench.XXXXXX)}"
REPEAT=${REPEAT:-3}
mkdir -p "$W/home" "$W/pages"
USER_=bench PASS_=bench

cat > "$W/server.py" <<'PY'
import sys
from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import FTPHandler
from pyftpdlib.servers import FTPServer
a = DummyAuthorizer()
a.add_user(sys.argv[2], sys.argv[3], sys.argv[1], perm="elradfmwMT")
FTPHandler.authorizer = a
FTPHandler.permit_privileged_ports = False
s = FTPServer(("127.0.0.1", 0), FTPHandler)
s.max_cons = 4096
print(s.socket.getsockname()[1], flush=True)
s.serve_forever()
PY
"$PY" "$W/server.py" "$W/home" "$USER_" "$PASS_" < /dev/null > "$W/port" 2> "$W/server.log" &
SERVER=$!
trap 'kill $SERVER 2>/dev/null || true' EXIT
for _ in $(seq 100); do [ -s "$W/port" ] && break; sleep 0.1; done
PORT=$(head -n 1 "$W/port")

head -c 200000000 /dev/urandom > "$W/big.bin"
# 1,000 text pages of 4 KB (3 KB of random bytes as base64 lines).
for i in $(seq 0 999); do head -c 3000 /dev/urandom | base64 -w 76 > "$W/pages/$(printf 'f%04d.html' "$i")"; done

best() {  # best of REPEAT runs of a command printing or taking seconds
  local b="" t s e
  for _ in $(seq "$REPEAT"); do
    s=$EPOCHREALTIME; eval "$1" > /dev/null; e=$EPOCHREALTIME
    t=$(awk "BEGIN { print $e - $s }")
    if [ -z "$b" ] || awk "BEGIN { exit !($t < $b) }"; then b=$t; fi
  done
  printf '%.4f' "$b"
}
ratio() { awk "BEGIN { printf \"%.2f\", $1 / $2 }"; }

ours_big=$(best "\"$BUILD/ftp_upload\" big $PORT $USER_ $PASS_ \"$W/big.bin\"")
cmp -s "$W/big.bin" "$W/home/big.bin" || { echo "200 MB upload not byte-identical" >&2; exit 1; }
curl_big=$(best "curl -s -S --ftp-port 127.0.0.1 -T \"$W/big.bin\" ftp://$USER_:$PASS_@127.0.0.1:$PORT/curl.bin")
ours_many=$(best "\"$BUILD/ftp_upload\" many $PORT $USER_ $PASS_ \"$W/pages\" 1000")
ftplib_many=$(best "\"$PY\" - <<PY
import ftplib, os
for n in sorted(os.listdir('$W/pages')):
    f = ftplib.FTP()
    f.connect('127.0.0.1', $PORT)
    f.login('$USER_', '$PASS_')
    f.set_pasv(False)
    with open(os.path.join('$W/pages', n), 'rb') as fh:
        f.storlines('STOR py-' + n, fh)
    f.close()
PY")
curl_many=$(best "for f in \"$W\"/pages/f00*.html; do curl -s -S --ftp-port 127.0.0.1 -T \"\$f\" ftp://$USER_:$PASS_@127.0.0.1:$PORT/; done")
curl_many=$(awk "BEGIN { print $curl_many * 10 }")  # 100 files timed, scaled to 1,000

echo
echo "| measurement | Brindle | yardstick | ratio |"
echo "|---|---|---|---|"
echo "| one 200 MB file, active mode | ${ours_big}s ($(awk "BEGIN { printf \"%.0f\", 200 / $ours_big }") MB/s) | curl ${curl_big}s ($(awk "BEGIN { printf \"%.0f\", 200 / $curl_big }") MB/s) | $(ratio "$curl_big" "$ours_big")× curl's rate (target ≥ 0.90) |"
echo "| 1,000 files of 4 KB, a connection each | ${ours_many}s | ftplib loop ${ftplib_many}s; curl per file ≈${curl_many}s | $(ratio "$ftplib_many" "$ours_many")× ftplib's rate (target ≥ 1) |"
echo
echo "($(nproc) cores, best of $REPEAT runs, pyftpdlib on 127.0.0.1; scratch files in $W)"
