#!/usr/bin/env bash
# One token per process, every algorithm: the minor page faults of a run of
# the static tool over those of the static "hello world" built beside it
# (fewest of 5 runs each, as /usr/bin/time -f %R counts them), and the wall
# time of whole runs against the hello and the Go `jwt` command (Debian
# package jwt, from ./setup bench) in interleaved rounds, median and minimum.
#
#   bench/process_faults.sh TOOL HELLO [BASELINE_TOOL]
#
# TOOL and HELLO: out/bench/tool/tarn-jwt and out/bench/bench/hello_static of
# a -DTARN_BENCH=ON build. BASELINE_TOOL, an earlier build of the tool, adds
# its faults as a column measured in the same run. ROUNDS (default 100) sets
# the interleaved rounds, PIN the processor every run is pinned to (default:
# the idlest over one second, the machine being shared). Keys are made by
# openssl in a temporary folder.
set -euo pipefail

if [[ $# -lt 2 || $# -gt 3 ]]; then
    echo "usage: $0 TOOL HELLO [BASELINE_TOOL]" >&2
    exit 2
fi
tool=$(realpath "$1")
hello=$(realpath "$2")
baseline=${3:+$(realpath "$3")}
rounds=${ROUNDS:-100}

idlest() {
    local a b
    a=$(grep '^cpu[0-9]' /proc/stat)
    sleep 1
    b=$(grep '^cpu[0-9]' /proc/stat)
    # Idle time gained per processor (field 5), the largest first.
    paste -d' ' <(echo "$a") <(echo "$b") |
        awk '{ n = (NF / 2); print $(n + 5) - $5, substr($1, 4) }' | sort -rn | head -n 1 | cut -d' ' -f2
}
pin=${PIN:-$(idlest)}
go_jwt=/usr/bin/jwt

# Pinned once here, so that the runs inherit the processor without an exec of
# taskset (whose own start-up would count in every run's faults).
taskset -cp "$pin" $$ >/dev/null

keys=$(mktemp -d)
trap 'rm -rf "$keys"' EXIT
openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 -out "$keys/rsa.pem" 2>/dev/null
for curve in P-256 P-384 P-521; do
    openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:$curve -out "$keys/$curve.pem"
done
openssl genpkey -algorithm ed25519 -out "$keys/ed25519.pem"
openssl genpkey -algorithm ed448 -out "$keys/ed448.pem"
printf secret >"$keys/hmac.key"

# name, target (faults over the hello), tool options, Go options ("" where
# the Go command lacks the algorithm).
rows=(
    "HS256|12|--key-hmac secret --hash sha256|-key $keys/hmac.key -alg HS256"
    "EdDSA|30|--key-file $keys/ed25519.pem|-key $keys/ed25519.pem -alg EdDSA"
    "RS256|30|--key-file $keys/rsa.pem --rsa-mode pkcs1 --hash sha256|-key $keys/rsa.pem -alg RS256"
    "PS256|30|--key-file $keys/rsa.pem --rsa-mode pss --hash sha256|-key $keys/rsa.pem -alg PS256"
    "ES256|30|--key-file $keys/P-256.pem|-key $keys/P-256.pem -alg ES256"
    "ES384|30|--key-file $keys/P-384.pem|-key $keys/P-384.pem -alg ES384"
    "ES512|30|--key-file $keys/P-521.pem|-key $keys/P-521.pem -alg ES512"
    "Ed448|30|--key-file $keys/ed448.pem|"
)

# Every command must succeed once before it is measured.
check() {
    if ! "$@" >/dev/null 2>"$keys/err"; then
        echo "failed: $*" >&2
        cat "$keys/err" >&2
        exit 1
    fi
}

# Fewest minor faults of 5 runs of a command, pinned.
faults() {
    local best= n
    for _ in 1 2 3 4 5; do
        /usr/bin/time -o "$keys/time" -f %R "$@" >/dev/null 2>&1 ||
            { echo "failed: $*" >&2; exit 1; }
        n=$(tail -n 1 "$keys/time")
        [[ -z $best || $n -lt $best ]] && best=$n
    done
    echo "$best"
}

echo "processor: $(grep -m 1 'model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ //');" \
     "features the layout's kernels use:" \
     "$(grep -m 1 -o -w -E 'avx512f|avx512ifma|sha_ni|adx|bmi2|vaes' /proc/cpuinfo | sort -u | tr '\n' ' ')"
echo "pinned to processor $pin; $rounds interleaved rounds"
check "$hello"
[[ -x $go_jwt ]] || echo "no $go_jwt (./setup bench): the Go columns are left empty"

hello_faults=$(faults "$hello")
spec=()
printf '\n%-6s %8s %8s %7s %4s | %-13s | %-13s | %-13s | %s\n' token faults \
    "$([[ -n $baseline ]] && echo baseline || echo -)" target met "wall/hello" "wall/Go jwt" \
    "CPU/Go jwt" "tool wall"
for row in "${rows[@]}"; do
    IFS='|' read -r name target opts go_opts <<<"$row"
    # shellcheck disable=SC2086
    check "$tool" $opts --sub alice
    # shellcheck disable=SC2086
    ours=$(($(faults "$tool" $opts --sub alice) - hello_faults))
    base=-
    if [[ -n $baseline ]]; then
        # shellcheck disable=SC2086
        check "$baseline" $opts --sub alice
        # shellcheck disable=SC2086
        base=$(($(faults "$baseline" $opts --sub alice) - hello_faults))
        base=$(printf '%+d' "$base")
    fi
    go_cmd=
    if [[ -n $go_opts && -x $go_jwt ]]; then
        # shellcheck disable=SC2086
        check "$go_jwt" $go_opts -sign + -claim sub=alice
        go_cmd="$go_jwt $go_opts -sign + -claim sub=alice"
    fi
    spec+=("$name|$(printf '%+d' "$ours")|$base|+$target|$([[ $ours -le $target ]] && echo yes || echo NO)|$tool $opts --sub alice|$go_cmd")
done

# The wall rounds: each round runs, per algorithm, the tool, the hello and
# the Go command once, one after another, so all see the same drift.
printf '%s\n' "${spec[@]}" | python3 -c '
import os, sys, time

rounds, hello = int(sys.argv[1]), sys.argv[2]
rows = [line.rstrip("\n").split("|") for line in sys.stdin]

def run(args):
    # Wall seconds and the CPU seconds (user + system) of one run.
    with open(os.devnull, "wb") as null:
        t0 = time.perf_counter()
        pid = os.posix_spawn(args[0], args, os.environ,
                             file_actions=[(os.POSIX_SPAWN_DUP2, null.fileno(), 1),
                                           (os.POSIX_SPAWN_DUP2, null.fileno(), 2)])
        _, status, ru = os.wait4(pid, 0)
        t = time.perf_counter() - t0
    if os.waitstatus_to_exitcode(status) != 0:
        sys.exit("failed: " + " ".join(args))
    return t, ru.ru_utime + ru.ru_stime

def med(v):
    v = sorted(v)
    return v[len(v) // 2]

def ratio(a, b, k):
    x, y = [s[k] for s in a], [s[k] for s in b]
    return "%5.2f (%5.2f)" % (med(x) / med(y), min(x) / min(y)) if y else "no Go peer"

samples = [([], [], []) for _ in rows]
for _ in range(rounds):
    for r, s in zip(rows, samples):
        s[0].append(run(r[5].split()))
        s[1].append(run([hello]))
        if r[6]:
            s[2].append(run(r[6].split()))

for r, (ours, h, go) in zip(rows, samples):
    print("%-6s %8s %8s %7s %4s | %-13s | %-13s | %-13s | %.2f ms" %
          (r[0], r[1], r[2], r[3], r[4], ratio(ours, h, 0), ratio(ours, go, 0), ratio(ours, go, 1),
           1e3 * med([w for w, _ in ours])))
' "$rounds" "$hello"
echo "faults: over the hello's $hello_faults, fewest of 5 runs; ratios: of medians (of minima);" \
     "CPU: the child's user and system time; target against Go jwt: wall <= 0.25"
