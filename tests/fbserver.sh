#!/bin/bash
# A private Firebird server for the tests, listening on 127.0.0.1 only.
#
#   fbserver.sh start <dir> [TREE]
#                              make <dir>/root, start the server, write <dir>/server.env; the
#                              server is the packaged Firebird 3, or that of a tree TREE made by
#                              scripts/build-firebird (2.5's SuperClassic server, 5.0's own), with
#                              <dir>/lock for its lock folder
#   fbserver.sh stop <dir>     kill the server and remove <dir>
#   fbserver.sh resume <dir>   start the server again on the root, port and password of <dir>
#   fbserver.sh halt <dir>     kill the server, keep <dir> for resume
#
# server.env holds KIRVE_TEST_SERVER (127.0.0.1/<port>), KIRVE_TEST_PASSWORD (SYSDBA's,
# new for every start), KIRVE_TEST_ROOT (the server's root folder), KIRVE_TEST_TREE (a built
# tree, or empty) and KIRVE_TEST_PID.
set -euo pipefail

# The commands it uses, named with their packages when missing, before anything is started.
"$(dirname -- "${BASH_SOURCE[0]}")/../scripts/need-commands" "$0" ss:iproute2 openssl:openssl ps:procps \
    setsid:util-linux dpkg:dpkg isql-fb:firebird3.0-utils /usr/sbin/firebird:firebird3.0-server

usage() { echo "usage: $0 start|stop|resume|halt <dir>" >&2; exit 2; }
[[ $# -eq 2 || ($# -eq 3 && $1 == start) ]] || usage
command=$1
dir=$2
tree=${3-}
root=$dir/root
envfile=$dir/server.env

# The Firebird root of the packaged engine, found from the package rather than assumed.
system_root() {
    local engine
    engine=$(dpkg -L firebird3.0-server-core | grep '/plugins/libEngine12\.so$' | head -n1)
    [[ -n $engine ]] || { echo "firebird3.0-server-core is not installed" >&2; exit 1; }
    dirname "$(dirname "$engine")"
}

free_port() {
    local port
    for _ in $(seq 1 50); do
        port=$((20000 + RANDOM % 20000))
        if [[ -z $(ss -Hltn "sport = :$port") ]]; then
            echo "$port"
            return
        fi
    done
    echo "no free port found" >&2
    exit 1
}

env_value() { sed -n "s/^$1=//p" "$envfile"; }

# A root of the 2.5 tree's files, with a security database, configuration and port of its own.
# Its SYSDBA is the tree's (masterkey) until gsec, run with the tree's embedded engine, changes it.
make_root_25() {
    local entry port password
    mkdir -p "$root" "$dir/lock"
    for entry in bin lib UDF firebird.msg; do
        ln -sfn "$tree/$entry" "$root/$entry"
    done
    cp -rL "$tree/intl" "$root/intl"  # no module is loaded through a link
    cp "$tree/security2.fdb" "$root/security2.fdb"
    port=$(free_port)
    cat >"$root/firebird.conf" <<EOF
RemoteServicePort = $port
RemoteBindAddress = 127.0.0.1
UdfAccess = None
EOF
    password=$(openssl rand -hex 4)  # 2.5 checks eight characters of a password at most
    FIREBIRD=$root FIREBIRD_LOCK=$dir/lock "$tree/bin/gsec" -user SYSDBA -password masterkey \
        -database "$root/security2.fdb" -modify SYSDBA -pw "$password"
    cat >"$envfile" <<EOF
KIRVE_TEST_SERVER=127.0.0.1/$port
KIRVE_TEST_PASSWORD=$password
KIRVE_TEST_ROOT=$root
KIRVE_TEST_TREE=$tree
KIRVE_TEST_PID=
EOF
}

# A root of a Firebird 3 or later (the packaged one, or a tree), with a security database,
# configuration and port of its own.
make_root() {
    local sysroot security isql port password entry lock=()
    if [[ -x $tree/bin/fb_smp_server ]]; then
        make_root_25
        return
    fi
    if [[ -n $tree ]]; then
        sysroot=$tree
        security=$(find "$tree" -maxdepth 1 -name 'security*.fdb' | head -n1)
        isql=$tree/bin/isql
        lock=(FIREBIRD_LOCK="$dir/lock")
        mkdir -p "$dir/lock"
    else
        sysroot=$(system_root)
        security=/var/lib/firebird/3.0/system/security3.fdb
        isql=isql-fb
    fi
    [[ -f $security ]] || { echo "no security database for $sysroot" >&2; exit 1; }
    mkdir -p "$root"
    for entry in firebird.msg lib UDF plugins.conf tzdata; do
        [[ ! -e $sysroot/$entry ]] || ln -sfn "$sysroot/$entry" "$root/$entry"
    done
    # The character sets beyond the built-in ones (WIN1258 ...) and the plugins: the server loads
    # no module through a link (a plugin: "Actual module name does not match requested"), so
    # intl/ is a copy, and so are a tree's plugins (the packaged 3.0 serves through the link).
    cp -rL "$sysroot/intl" "$root/intl"
    if [[ -n $tree ]]; then
        cp -rL "$sysroot/plugins" "$root/plugins"
    else
        ln -sfn "$sysroot/plugins" "$root/plugins"
    fi
    cp "$security" "$root/"
    security=$root/${security##*/}
    port=$(free_port)
    cat >"$root/firebird.conf" <<EOF
RemoteServicePort = $port
RemoteBindAddress = 127.0.0.1
SecurityDatabase = $security
UdfAccess = None
# Plain wire, so that a test relay can read the requests that pass it.
WireCrypt = Disabled
EOF
    echo "security.db = $security" >"$root/databases.conf"

    password=$(openssl rand -hex 8)
    # Embedded access: the engine opens the security database itself, no password needed.
    env FIREBIRD="$root" "${lock[@]}" "$isql" -q -bail -user SYSDBA "$security" >/dev/null <<EOF
create or alter user SYSDBA password '$password';
commit;
EOF
    cat >"$envfile" <<EOF
KIRVE_TEST_SERVER=127.0.0.1/$port
KIRVE_TEST_PASSWORD=$password
KIRVE_TEST_ROOT=$root
KIRVE_TEST_TREE=$tree
KIRVE_TEST_PID=
EOF
}

start_server() {
    local port pid tree server=(/usr/sbin/firebird)
    port=$(env_value KIRVE_TEST_SERVER)
    port=${port##*/}
    tree=$(env_value KIRVE_TEST_TREE)
    if [[ -x $tree/bin/fb_smp_server ]]; then
        server=(env FIREBIRD_LOCK="$dir/lock" "$tree/bin/fb_smp_server")
    elif [[ -n $tree ]]; then
        server=(env FIREBIRD_LOCK="$dir/lock" "$tree/bin/firebird")
    fi
    # setsid: its own process group, so that stopping it reaches nothing else. A UTF-8 locale, as
    # a server that takes file names beyond ASCII needs: it opens files in the locale's encoding.
    LC_ALL=C.UTF-8 FIREBIRD=$root setsid "${server[@]}" </dev/null >"$dir/server.log" 2>&1 &
    pid=$!
    for _ in $(seq 1 100); do
        if [[ -n $(ss -Hltn "src 127.0.0.1:$port") ]]; then
            sed -i "s/^KIRVE_TEST_PID=.*/KIRVE_TEST_PID=$pid/" "$envfile"
            return
        fi
        if ! kill -0 "$pid" 2>/dev/null; then
            echo "the server ended at start:" >&2
            cat "$dir/server.log" "$root/firebird.log" >&2 2>/dev/null || true
            exit 1
        fi
        sleep 0.1
    done
    kill -KILL -- "-$pid" 2>/dev/null || true
    echo "the server did not listen on 127.0.0.1:$port" >&2
    exit 1
}

stop_server() {
    local pid
    [[ -f $envfile ]] || return 0
    pid=$(env_value KIRVE_TEST_PID)
    [[ -n $pid ]] || return 0
    kill -KILL -- "-$pid" 2>/dev/null || true
    # Gone, or a zombie waiting for a parent that may never reap it.
    while [[ -n $(ps -o stat= -p "$pid" | grep -v '^Z') ]]; do sleep 0.05; done
    sed -i "s/^KIRVE_TEST_PID=.*/KIRVE_TEST_PID=/" "$envfile"
}

case $command in
start)
    stop_server
    rm -rf "$dir"
    mkdir -p "$dir"
    make_root
    start_server
    ;;
resume)
    [[ -f $envfile ]] || { echo "no server set up in $dir" >&2; exit 1; }
    stop_server
    start_server
    ;;
halt)
    stop_server
    ;;
stop)
    stop_server
    rm -rf "$dir"
    ;;
*)
    usage
    ;;
esac
