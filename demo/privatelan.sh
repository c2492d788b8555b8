# shellcheck shell=bash
# Sourced first by the demo's tests that serve, join or hold the demo's fixed LAN addresses and
# ports: where the machine allows it, the test runs again in a network namespace of its own, whose
# loopback interface no other program serves or listens on; elsewhere it runs as it is, one at a
# time with the other such tests (CTest's lock), and a program of the machine's own could meet it.
if [[ -z ${DEMO_TEST_PRIVATE_LAN:-} ]] && unshare -n true 2>/dev/null; then
    DEMO_TEST_PRIVATE_LAN=1 exec unshare -n -- bash "$0" "$@"
fi
if [[ -n ${DEMO_TEST_PRIVATE_LAN:-} ]]; then
    # A new namespace's loopback interface is down: SIOCGIFFLAGS, then SIOCSIFFLAGS with IFF_UP.
    python3 -c '
import fcntl, socket, struct
s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
flags = struct.unpack("16sH22x", fcntl.ioctl(s, 0x8913, struct.pack("16sH22x", b"lo", 0)))[1]
fcntl.ioctl(s, 0x8914, struct.pack("16sH22x", b"lo", flags | 1))
' || {
        echo "the private network's loopback interface could not be brought up"
        exit 1
    }
fi
