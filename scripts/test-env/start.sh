#!/usr/bin/env bash
# Starts the loopback test environment in DIR: PulseAudio (user mode, a null sink as the
# default), Icecast fed by ffmpeg on the shared mounts, nginx (TLS proxy, redirect chains,
# fixture files) and the generated fixture files. Writes the exports to DIR/env.sh and the
# PID of every service it started to DIR/pids (ended by stop.sh DIR).
#
#   D=$(mktemp -d); scripts/test-env/start.sh "$D" && . "$D/env.sh"; ...; scripts/test-env/stop.sh "$D"
#
# Everything binds to 127.0.0.0/8. Returns 0 once every shared mount is live; on a failure
# it says what failed, stops what it had started and returns non-zero.
set -euo pipefail

if [ $# -ne 1 ]; then
    echo "usage: $0 DIR" >&2
    exit 2
fi
mkdir -p "$1"
D=$(cd "$1" && pwd)
HERE=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

if [ -s "$D/pids" ]; then
    echo "start.sh: $D/pids exists: an environment runs there already (stop.sh $D first)" >&2
    exit 1
fi
: >"$D/pids"

fail() {
    echo "start.sh: $*" >&2
    [ -n "${fixtures_job:-}" ] && wait "$fixtures_job" 2>/dev/null
    for log in "$D"/logs/*.log; do
        [ -s "$log" ] && [ "${log##*/}" != openssl.log ] || continue
        echo "--- last lines of $log" >&2
        tail -n 15 "$log" >&2
    done
    bash "$HERE/stop.sh" "$D" >&2 || true
    exit 1
}
trap 'fail "unexpected error at line $LINENO"' ERR
trap 'fail "interrupted"' INT TERM

# Records a started process as "PID STARTTIME NAME"; the start time (from /proc) lets
# stop.sh tell our process from a later one that got the same PID.
remember() {
    local pid=$1 name=$2 start
    start=$(awk '{ print $22 }' "/proc/$pid/stat" 2>/dev/null || echo 0)
    echo "$pid $start $name" >>"$D/pids"
}

alive() { kill -0 "$1" 2>/dev/null && ! grep -qs '^State:[[:space:]]*Z' "/proc/$1/status"; }

# Polls a command until it succeeds, up to about $2 seconds, while process $3 lives.
wait_for() {
    local what=$1 seconds=$2 pid=$3
    shift 3
    local tries=$((seconds * 20))
    while ! "$@" >/dev/null 2>&1; do
        alive "$pid" || fail "$what exited during start-up"
        tries=$((tries - 1))
        [ "$tries" -gt 0 ] || fail "$what did not come up within ${seconds}s"
        sleep 0.05
    done
}

for tool in pulseaudio pactl icecast2 nginx ffmpeg openssl curl python3; do
    command -v "$tool" >/dev/null || fail "$tool is missing (run scripts/setup.sh)"
done

mkdir -p "$D/logs" "$D/fixtures" "$D/icecast" "$D/nginx"
mkdir -p -m 700 "$D/run"
mkdir -p -m 711 "$D/tls"
# Icecast runs as icecast2 and must reach its folder and its certificate.
chmod go+x "$D"

# --- Ports: distinct free loopback ports below the ephemeral range, so that no outgoing
# connection takes one of them between this choice and the servers' binds.
read -r ICECAST_PORT ICECAST_TLS_PORT NGINX_PORT NGINX_TLS_PORT NGINX_UNTRUSTED_TLS_PORT < <(
    python3 - <<'PY'
import random, socket
chosen, held = [], []
while len(chosen) < 5:
    port = random.randrange(20000, 32000)
    if port in chosen:
        continue
    try:
        for address in ("127.0.0.1", "127.0.0.2"):
            s = socket.socket()
            s.bind((address, port))
            held.append(s)
    except OSError:
        continue
    chosen.append(port)
print(*chosen)
PY
)

# --- Secrets and certificates of this run only.
SOURCE_PASSWORD=$(openssl rand -hex 16)
ADMIN_PASSWORD=$(openssl rand -hex 16)
make_cert() {
    openssl req -x509 -newkey rsa:2048 -nodes -days 3 -subj /CN=localhost \
        -addext "subjectAltName=DNS:localhost,IP:127.0.0.1" \
        -keyout "$D/tls/$1.key" -out "$D/tls/$1.crt" >>"$D/logs/openssl.log" 2>&1 || return 1
    cat "$D/tls/$1.crt" "$D/tls/$1.key" >"$D/tls/$1.pem"
}
make_cert trusted &
cert1=$!
make_cert untrusted &
cert2=$!
wait $cert1 && wait $cert2 || fail "openssl could not make the certificates ($D/logs/openssl.log)"
chmod 600 "$D"/tls/*.key "$D"/tls/*.pem

# --- Fixture files, made while the servers come up.
make_fixtures() {
    local f=(ffmpeg -nostdin -loglevel error -y)
    "${f[@]}" -f lavfi -i "sine=frequency=440:sample_rate=44100:duration=10" -ac 2 \
        -c:a libmp3lame -b:a 128k "$D/fixtures/tone440_10s.mp3" &
    "${f[@]}" -f lavfi -i "sine=frequency=440:sample_rate=48000:duration=10" -ac 2 \
        -c:a aac -b:a 128k -f adts "$D/fixtures/tone440_48k_10s.aac" &
    "${f[@]}" -f lavfi -i "sine=frequency=440:sample_rate=48000:duration=10" -ac 1 \
        -c:a libopus -b:a 64k -f ogg "$D/fixtures/tone440_mono_10s.opus" &
    # Two tones, the second half an octave above the first: a recording that lost the
    # stream's end lacks the 880 Hz. The Opus one has the shared mounts' short pages.
    "${f[@]}" -f lavfi -i "aevalsrc=exprs='0.5*sin(2*PI*if(lt(t\,3)\,440\,880)*t)':s=44100:d=6" \
        -ac 2 -c:a libmp3lame -b:a 128k "$D/fixtures/two_tones_6s.mp3" &
    "${f[@]}" -f lavfi -i "aevalsrc=exprs='0.5*sin(2*PI*if(lt(t\,5)\,440\,880)*t)':s=48000:d=10" \
        -ac 2 -c:a libopus -b:a 64k -page_duration 100000 -f ogg "$D/fixtures/two_tones_10s.opus" &
    # 10 ms clicks of a 1 kHz burst every 22050 samples (0.5 s): 120 beats per minute.
    "${f[@]}" -f lavfi \
        -i "aevalsrc=exprs='if(lt(mod(n\,22050)\,441)\,0.8*sin(2*PI*1000*t)\,0)':s=44100:d=30" \
        -ac 2 -c:a libmp3lame -b:a 128k "$D/fixtures/click120_30s.mp3" &
    local failed=0
    for job in $(jobs -p); do wait "$job" || failed=1; done
    return $failed
}
make_fixtures >>"$D/logs/fixtures.log" 2>&1 &
fixtures_job=$!

# --- PulseAudio in user mode; each test loads its own pipe sink.
export XDG_RUNTIME_DIR="$D/run"
export PULSE_SERVER="unix:$D/run/pulse/native"
export PULSE_COOKIE="$D/.config/pulse/cookie" # the daemon's (HOME=$D): clients write none
HOME="$D" pulseaudio -n --daemonize=no --exit-idle-time=-1 --disable-shm=yes \
    --use-pid-file=no --log-level=error \
    --load="module-native-protocol-unix auth-anonymous=1" \
    --load="module-null-sink sink_name=testsink rate=44100 channels=2" \
    </dev/null >>"$D/logs/pulseaudio.log" 2>&1 &
pulse_pid=$!
remember "$pulse_pid" pulseaudio

# --- Icecast, as root with the owner change it insists on.
shared_mounts=(/tone.mp3 /tone.aac /tone.opus /tone48.aac /mono.opus)
{
    cat <<XML
<icecast>
    <location>loopback</location>
    <admin>lorvane@localhost</admin>
    <hostname>127.0.0.1</hostname>
    <limits>
        <clients>1000</clients>
        <sources>200</sources>
        <queue-size>524288</queue-size>
        <client-timeout>30</client-timeout>
        <header-timeout>15</header-timeout>
        <source-timeout>10</source-timeout>
        <burst-on-connect>1</burst-on-connect>
        <burst-size>65535</burst-size>
    </limits>
    <authentication>
        <source-password>$SOURCE_PASSWORD</source-password>
        <relay-password>$SOURCE_PASSWORD</relay-password>
        <admin-user>admin</admin-user>
        <admin-password>$ADMIN_PASSWORD</admin-password>
    </authentication>
    <listen-socket>
        <port>$ICECAST_PORT</port>
        <bind-address>127.0.0.1</bind-address>
    </listen-socket>
    <listen-socket>
        <port>$ICECAST_TLS_PORT</port>
        <bind-address>127.0.0.1</bind-address>
        <ssl>1</ssl>
    </listen-socket>
    <!-- Mounts that tests create themselves get the same ICY interval. -->
    <mount type="default">
        <mp3-metadata-interval>8192</mp3-metadata-interval>
    </mount>
XML
    for m in "${shared_mounts[@]}"; do
        case $m in
        *.mp3 | *.aac)
            printf '    <mount type="normal">\n        <mount-name>%s</mount-name>\n' "$m"
            printf '        <mp3-metadata-interval>8192</mp3-metadata-interval>\n    </mount>\n'
            ;;
        esac
    done
    cat <<XML
    <fileserve>1</fileserve>
    <paths>
        <basedir>/usr/share/icecast2</basedir>
        <logdir>$D/icecast</logdir>
        <webroot>/usr/share/icecast2/web</webroot>
        <adminroot>/usr/share/icecast2/admin</adminroot>
        <ssl-certificate>$D/tls/trusted.pem</ssl-certificate>
    </paths>
    <logging>
        <accesslog>access.log</accesslog>
        <errorlog>error.log</errorlog>
        <loglevel>2</loglevel>
    </logging>
    <security>
        <chroot>0</chroot>
        <changeowner>
            <user>icecast2</user>
            <group>icecast</group>
        </changeowner>
    </security>
</icecast>
XML
} >"$D/icecast/icecast.xml"
chown icecast2:icecast "$D/icecast" "$D/tls/trusted.pem"
chmod 600 "$D/tls/trusted.pem" "$D/icecast/icecast.xml"
chown icecast2:icecast "$D/icecast/icecast.xml"
icecast2 -c "$D/icecast/icecast.xml" </dev/null >>"$D/logs/icecast.log" 2>&1 &
icecast_pid=$!
remember "$icecast_pid" icecast

# --- nginx: the same routes on the plain, the trusted TLS and the untrusted TLS server.
{
    echo "# Routes shared by every server of the test environment."
    echo "location /icecast/ {"
    echo "    proxy_pass http://127.0.0.1:$ICECAST_PORT/;"
    echo "    proxy_buffering off;"
    echo "    proxy_request_buffering off;"
    echo "    proxy_read_timeout 120s;"
    echo "    proxy_send_timeout 120s;"
    echo "}"
    echo "location /files/ {"
    echo "    alias $D/fixtures/;"
    echo "}"
    echo "# The fixture files sent at ?rate= bytes per second, as a live station sends."
    echo "location /paced/ {"
    echo "    alias $D/fixtures/;"
    echo "    limit_rate \$arg_rate;"
    echo "}"
    echo "location ~ ^/redirect/1/(.*)\$ { return 302 /\$1\$is_args\$args; }"
    for n in $(seq 2 20); do
        echo "location ~ ^/redirect/$n/(.*)\$ { return 302 /redirect/$((n - 1))/\$1\$is_args\$args; }"
    done
} >"$D/nginx/routes.conf"
cat >"$D/nginx/nginx.conf" <<CONF
daemon off;
worker_processes 2;
pid $D/nginx/nginx.pid;
error_log $D/logs/nginx-error.log warn;
events { worker_connections 1024; }
http {
    access_log $D/logs/nginx-access.log;
    client_body_temp_path $D/nginx/client_body;
    proxy_temp_path $D/nginx/proxy;
    fastcgi_temp_path $D/nginx/fastcgi;
    uwsgi_temp_path $D/nginx/uwsgi;
    scgi_temp_path $D/nginx/scgi;
    types {
        audio/mpeg mp3;
        audio/aac aac;
        audio/ogg ogg opus;
    }
    default_type application/octet-stream;
    sendfile on;
    server {
        listen 127.0.0.1:$NGINX_PORT;
        server_name localhost;
        include $D/nginx/routes.conf;
    }
    server {
        listen 127.0.0.1:$NGINX_TLS_PORT ssl;
        listen 127.0.0.2:$NGINX_TLS_PORT ssl;
        server_name localhost;
        ssl_certificate $D/tls/trusted.crt;
        ssl_certificate_key $D/tls/trusted.key;
        include $D/nginx/routes.conf;
    }
    server {
        listen 127.0.0.1:$NGINX_UNTRUSTED_TLS_PORT ssl;
        server_name localhost;
        ssl_certificate $D/tls/untrusted.crt;
        ssl_certificate_key $D/tls/untrusted.key;
        include $D/nginx/routes.conf;
    }
}
CONF
nginx -p "$D/nginx" -c "$D/nginx/nginx.conf" </dev/null >>"$D/logs/nginx.log" 2>&1 &
nginx_pid=$!
remember "$nginx_pid" nginx

wait_for PulseAudio 10 "$pulse_pid" pactl info
wait_for Icecast 10 "$icecast_pid" curl -sf "http://127.0.0.1:$ICECAST_PORT/status-json.xsl"
wait_for nginx 10 "$nginx_pid" curl -sf -o /dev/null "http://127.0.0.1:$NGINX_PORT/redirect/1/files/"
pactl set-default-sink testsink >/dev/null || fail "could not make testsink the default sink"

# --- The shared mounts' feeders: an endless sine each, paced in real time.
feed() {
    local mount=$1 frequency=$2 rate=$3 channels=$4 bitrate=$5 codec
    case $mount in
    *.mp3) codec=(-c:a libmp3lame -b:a "${bitrate}k" -f mp3 -content_type audio/mpeg) ;;
    *.aac) codec=(-c:a aac -b:a "${bitrate}k" -f adts -content_type audio/aac) ;;
    *.opus) codec=(-c:a libopus -b:a "${bitrate}k" -page_duration 100000 -f ogg -content_type audio/ogg) ;;
    esac
    local headers="Ice-Name: Lorvane Test $mount"$'\r\n'
    headers+="Ice-Genre: Test Genre"$'\r\n'
    headers+="Ice-URL: http://127.0.0.1/station"$'\r\n'
    headers+="Ice-Description: Test Description"$'\r\n'
    headers+="Ice-Audio-Info: ice-samplerate=$rate;ice-bitrate=$bitrate;ice-channels=$channels"$'\r\n'
    ffmpeg -nostdin -loglevel error -re \
        -f lavfi -i "sine=frequency=$frequency:sample_rate=$rate" -ac "$channels" \
        "${codec[@]}" -method PUT -chunked_post 0 -auth_type basic -headers "$headers" \
        "http://source:$SOURCE_PASSWORD@127.0.0.1:$ICECAST_PORT$mount" \
        </dev/null >>"$D/logs/feeder${mount//\//-}.log" 2>&1 &
    remember $! "feeder $mount"
}
feed /tone.mp3 440 44100 2 128
feed /tone.aac 550 44100 2 96
feed /tone.opus 660 48000 2 64
feed /tone48.aac 770 48000 2 96
feed /mono.opus 880 48000 1 32

wait "$fixtures_job" || fail "ffmpeg could not make the fixture files"

touch "$D/env.sh"
chmod 600 "$D/env.sh"
cat >"$D/env.sh" <<ENV
export LORVANE_TEST_ENV=1
export LORVANE_ICECAST_PORT=$ICECAST_PORT
export LORVANE_ICECAST_TLS_PORT=$ICECAST_TLS_PORT
export LORVANE_ICECAST_SOURCE_PASSWORD=$SOURCE_PASSWORD
export LORVANE_ICECAST_ADMIN_PASSWORD=$ADMIN_PASSWORD
export LORVANE_NGINX_PORT=$NGINX_PORT
export LORVANE_NGINX_TLS_PORT=$NGINX_TLS_PORT
export LORVANE_NGINX_UNTRUSTED_TLS_PORT=$NGINX_UNTRUSTED_TLS_PORT
export LORVANE_FIXTURES_DIR='$D/fixtures'
export SSL_CERT_FILE='$D/tls/trusted.crt'
export XDG_RUNTIME_DIR='$D/run'
export PULSE_SERVER='unix:$D/run/pulse/native'
export PULSE_COOKIE='$D/.config/pulse/cookie'
export JACK_NO_START_SERVER=1
export LORVANE_PROBE_ADDRESSES=127.0.0.1:$NGINX_PORT
ENV

mounts_live() {
    local status m
    status=$(curl -sf "http://127.0.0.1:$ICECAST_PORT/status-json.xsl") || return 1
    for m in "${shared_mounts[@]}"; do
        [[ $status == *":$ICECAST_PORT$m\""* ]] || return 1
    done
}
wait_for "the shared mounts" 15 "$icecast_pid" mounts_live
while read -r pid _ name; do
    alive "$pid" || fail "$name exited during start-up"
done <"$D/pids"

trap - ERR INT TERM
echo "test environment up in $D (icecast :$ICECAST_PORT, nginx :$NGINX_PORT)"
