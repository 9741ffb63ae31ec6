#!/bin/bash
# A throw-away PostgreSQL server on loopback for the tests.
#
#   pgserver.sh start DIR   initdb a temporary cluster, start it on a free port and write
#                           DIR/pgserver.env (host, port, user, password, database, ...)
#   pgserver.sh stop DIR    stop that server and remove its cluster
#
# PostgreSQL refuses to run as root, so as root the server runs as the "postgres" system
# user. The cluster lives under /tmp (not in DIR) because the build folder may sit where
# that user cannot reach it. A start first stops whatever an earlier, crashed run left.
set -u

PGUSER_NAME=orvantis
PGPASSWORD_VALUE='orvantis-test-pw'
PGDATABASE_NAME=orvantis

die() { echo "pgserver: $*" >&2; exit 1; }

find_bindir() {
    local d
    for d in /usr/lib/postgresql/15/bin /usr/lib/postgresql/*/bin; do
        [ -x "$d/initdb" ] && [ -x "$d/pg_ctl" ] && { echo "$d"; return 0; }
    done
    command -v pg_ctl >/dev/null 2>&1 && { dirname "$(command -v pg_ctl)"; return 0; }
    return 1
}

# Runs a command as the server's owner.
as_owner() {
    if [ "$(id -u)" -eq 0 ]; then
        (cd /tmp && runuser -u postgres -- "$@")
    else
        (cd /tmp && "$@")
    fi
}

# A loopback port nothing listens on at the moment (bash's /dev/tcp probes it).
pick_port() {
    local i port
    for i in $(seq 1 50); do
        port=$(( 20000 + (RANDOM * 32768 + RANDOM) % 40000 ))
        if ! (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then
            echo "$port"
            return 0
        fi
    done
    return 1
}

# Stops the server whose temporary root is $1 and removes that root. Never fails.
stop_root() {
    local root=$1 bindir=$2 data pid
    [ -n "$root" ] && [ -d "$root" ] || return 0
    case "$root" in /tmp/orvantis-pg.*) ;; *) echo "pgserver: not removing $root" >&2; return 0 ;; esac
    data="$root/data"
    if [ -f "$data/postmaster.pid" ]; then
        as_owner "$bindir/pg_ctl" stop -D "$data" -m fast -w -t 20 >/dev/null 2>&1 \
            || as_owner "$bindir/pg_ctl" stop -D "$data" -m immediate -w -t 10 >/dev/null 2>&1
        if [ -f "$data/postmaster.pid" ]; then
            pid=$(head -n 1 "$data/postmaster.pid" 2>/dev/null)
            # Only a postgres process of this cluster is killed.
            if [ -n "$pid" ] && grep -q "$data" "/proc/$pid/cmdline" 2>/dev/null; then
                kill -9 "$pid" 2>/dev/null
                sleep 1
            fi
        fi
    fi
    rm -rf "$root"
}

# Stops what DIR's state files name: the finished set-up (pgserver.env) or one that
# died half-way (pgserver.root, written before initdb).
stop_dir() {
    local dir=$1 bindir=$2 root=""
    [ -f "$dir/pgserver.env" ] && root=$(sed -n 's/^root=//p' "$dir/pgserver.env")
    [ -n "$root" ] && stop_root "$root" "$bindir"
    if [ -f "$dir/pgserver.root" ]; then
        root=$(cat "$dir/pgserver.root")
        stop_root "$root" "$bindir"
    fi
    rm -f "$dir/pgserver.env" "$dir/pgserver.root"
}

start() {
    local dir=$1 bindir=$2 root data port attempt started=0
    mkdir -p "$dir" || die "cannot make $dir"
    stop_dir "$dir" "$bindir"

    if [ "$(id -u)" -eq 0 ] && ! id postgres >/dev/null 2>&1; then
        useradd --system --no-create-home --home-dir /var/lib/postgresql \
            --shell /usr/sbin/nologin postgres || die "cannot create the postgres user"
    fi

    root=$(mktemp -d /tmp/orvantis-pg.XXXXXXXX) || die "cannot make a temporary folder"
    echo "$root" >"$dir/pgserver.root"
    data="$root/data"
    printf '%s\n' "$PGPASSWORD_VALUE" >"$root/pwfile"
    chmod 755 "$root"
    [ "$(id -u)" -eq 0 ] && chown postgres: "$root" "$root/pwfile"

    as_owner "$bindir/initdb" -D "$data" -U "$PGUSER_NAME" --pwfile="$root/pwfile" \
        --auth-local=trust --auth-host=scram-sha-256 -E UTF8 --locale=C.UTF-8 \
        >"$root/initdb.log" 2>&1 || { cat "$root/initdb.log" >&2; stop_root "$root" "$bindir"; die "initdb failed"; }
    rm -f "$root/pwfile"
    cat >>"$data/postgresql.conf" <<EOF
listen_addresses = '127.0.0.1'
unix_socket_directories = '$root'
fsync = off
synchronous_commit = off
full_page_writes = off
shared_buffers = 16MB
max_connections = 30
EOF

    # A port can be taken between the probe and the bind: try a few.
    for attempt in 1 2 3 4 5; do
        port=$(pick_port) || break
        if as_owner "$bindir/pg_ctl" start -D "$data" -l "$root/server.log" -w -t 30 \
                -o "-p $port" >/dev/null 2>&1; then
            started=1
            break
        fi
        as_owner "$bindir/pg_ctl" stop -D "$data" -m immediate -w -t 10 >/dev/null 2>&1
    done
    if [ "$started" -ne 1 ]; then
        cat "$root/server.log" >&2 2>/dev/null
        stop_root "$root" "$bindir"
        rm -f "$dir/pgserver.root"
        die "the server did not start"
    fi

    as_owner "$bindir/createdb" -h "$root" -p "$port" -U "$PGUSER_NAME" "$PGDATABASE_NAME" \
        || { stop_root "$root" "$bindir"; rm -f "$dir/pgserver.root"; die "createdb failed"; }

    cat >"$dir/pgserver.env.tmp" <<EOF
host=127.0.0.1
port=$port
user=$PGUSER_NAME
password=$PGPASSWORD_VALUE
database=$PGDATABASE_NAME
root=$root
socket=$root
bindir=$bindir
EOF
    mv "$dir/pgserver.env.tmp" "$dir/pgserver.env"
    rm -f "$dir/pgserver.root"
    echo "pgserver: PostgreSQL on 127.0.0.1:$port (cluster $data)"
}

[ $# -eq 2 ] || die "usage: pgserver.sh start|stop DIR"
BINDIR=$(find_bindir) || die "no PostgreSQL server binaries found"
case "$1" in
start) start "$2" "$BINDIR" ;;
stop) stop_dir "$2" "$BINDIR"; echo "pgserver: stopped" ;;
*) die "usage: pgserver.sh start|stop DIR" ;;
esac
