#!/usr/bin/env bash
# Runs the README's GNU parallel recipes over ssh: an sshd of this test's own
# on 127.0.0.1 (host key, configuration and authorized keys in a temporary
# directory; nothing under ~/.ssh or /etc/ssh changes) takes two logins, each
# with a home directory of its own, as two machines would have. Every output
# must be the picture's local encode, both logins must have encoded, and the
# homes must hold what they held before.
#   ssh_recipes.sh README ZR_DIR     (as root; exit 77, skipped, otherwise)
set -uo pipefail
readme=$1
zr_dir=$(cd "$2" && pwd) || exit 1
here=$(cd "$(dirname "$0")" && pwd)
. "$here/pictures.sh"

skip() { echo "skipped: $*"; exit 77; }
[ "$(id -u)" -eq 0 ] || skip "the ssh recipes run as root only (the test's sshd logs its logins in as root)"
for tool in /usr/sbin/sshd ssh ssh-keygen parallel rsync; do
    command -v "$tool" >/dev/null ||
        skip "$tool is missing (Debian packages openssh-server, openssh-client, parallel, rsync)"
done

work=$(mktemp -d) || exit 1
sshd_pid=
stop() {
    local login
    for login in a b; do ssh -F "$work/ssh_config" -O exit "zr-$login" 2>/dev/null; done
    if [ -n "$sshd_pid" ]; then
        kill "$sshd_pid" 2>/dev/null
        wait "$sshd_pid" 2>/dev/null
    fi
    rm -rf "$work"
}
trap stop EXIT
fail() { echo "$*"; [ -r "$work/sshd.log" ] && sed 's/^/  sshd: /' "$work/sshd.log"; exit 1; }

ssh-keygen -q -t ed25519 -N '' -C zr-test-host -f "$work/host_key" || exit 1
ssh-keygen -q -t ed25519 -N '' -C zr-test-client -f "$work/client_key" || exit 1
cp "$work/client_key.pub" "$work/authorized_keys"
mkdir "$work/home-a" "$work/home-b" "$work/bin" "$work/parallel"

# zr on the logins' PATH: the one under test, noting which login ran it.
cat >"$work/bin/zr" <<SHIM
#!/bin/sh
echo "\$ZR_LOGIN" >>"$work/zr-runs"
exec "$zr_dir/zr" "\$@"
SHIM
# The remote side of a login: its home, its PATH, then the command asked for.
cat >"$work/login" <<LOGIN
#!/bin/sh
case \$ZR_LOGIN in a|b) ;; *) echo "no such login" >&2; exit 1 ;; esac
HOME=$work/home-\$ZR_LOGIN
PATH=$work/bin:\$PATH
export HOME PATH
cd "\$HOME" && exec "\$SHELL" -c "\$SSH_ORIGINAL_COMMAND"
LOGIN
chmod +x "$work/bin/zr" "$work/login"

# SHLVL=1 keeps the login shell from reading root's ~/.bashrc, which is this
# machine's business and slow; the client picks its login with ZR_LOGIN.
cat >"$work/sshd_config" <<CONFIG
ListenAddress 127.0.0.1
HostKey $work/host_key
AuthorizedKeysFile $work/authorized_keys
PidFile none
PermitRootLogin prohibit-password
PasswordAuthentication no
KbdInteractiveAuthentication no
UsePAM no
StrictModes no
MaxStartups 100
AcceptEnv ZR_LOGIN
SetEnv SHLVL=1
ForceCommand $work/login
CONFIG

# sshd's privilege separation directory, made by its service at boot.
[ -d /run/sshd ] || mkdir -m 0755 /run/sshd || exit 1

# A free port: sshd exits at once when the one tried is taken.
port=
for _ in $(seq 20); do
    try=$((20000 + RANDOM % 12000))
    /usr/sbin/sshd -D -e -f "$work/sshd_config" -o "Port=$try" 2>"$work/sshd.log" &
    sshd_pid=$!
    for _ in $(seq 200); do
        grep -q "^Server listening on 127.0.0.1 port $try" "$work/sshd.log" && { port=$try; break; }
        kill -0 "$sshd_pid" 2>/dev/null || break
        sleep 0.05
    done
    [ -n "$port" ] && break
    kill "$sshd_pid" 2>/dev/null
    wait "$sshd_pid" 2>/dev/null
    sshd_pid=
done
[ -n "$port" ] || fail "sshd found no free port"

# One connection per login, shared by the many ssh and rsync runs of a batch.
cat >"$work/ssh_config" <<CONFIG
Host zr-a zr-b
    HostName 127.0.0.1
    Port $port
    User root
    IdentityFile $work/client_key
    IdentitiesOnly yes
    UserKnownHostsFile $work/known_hosts
    StrictHostKeyChecking accept-new
    BatchMode yes
    LogLevel ERROR
    ControlPath $work/control-%n
Host zr-a
    SetEnv ZR_LOGIN=a
Host zr-b
    SetEnv ZR_LOGIN=b
CONFIG
for login in a b; do
    ssh -F "$work/ssh_config" -f -N -M "zr-$login" || fail "no login zr-$login"
done

export PARALLEL_SSH="ssh -F $work/ssh_config" PARALLEL_HOME=$work/parallel LC_ALL=C.UTF-8
# The fixtures lie outside this HOME, as a shared file system's path would.
export HOME=$work/parallel
# zr writes the user's name into its output: the local encodes get the one
# the logins have.
USER=$(id -un)
export USER
unset ZR_USER

mkdir "$work/recipes"
readme_recipes "$readme" "$work/recipes"
PATH=$zr_dir:$PATH make_pictures "$work/pictures" "$work/ref" || exit 1
# A file of the remote home under a picture's name: a recipe must neither
# read it nor replace it.
for login in a b; do echo "not a picture" >"$work/home-$login/photo.png"; done

status=0
ran=
for recipe in "$work"/recipes/*.sh; do
    grep -q parallel "$recipe" || continue
    ran=yes
    dir=$work/run
    rm -rf "$dir" "$work/zr-runs"
    cp -R "$work/pictures" "$dir"
    # Two jobs at a time on each: both get work, and parallel need not ask
    # the logins for their number of cores.
    printf '2/zr-a\n2/zr-b\n' >"$dir/hosts.txt"
    (cd "$dir" && sh "$recipe" </dev/null >"$work/stdout" 2>"$work/stderr")
    rc=$?
    problems=$(
        [ $rc -eq 0 ] || echo "exit code $rc"
        check_outputs "$dir" "$work/ref" hosts.txt
        for login in a b; do
            grep -qx "$login" "$work/zr-runs" 2>/dev/null || echo "login zr-$login ran no zr"
            left=$(cd "$work/home-$login" && find . -mindepth 1 ! -name photo.png)
            [ -z "$left" ] || echo "left in the home of zr-$login:" $left
            [ "$(cat "$work/home-$login/photo.png" 2>/dev/null)" = "not a picture" ] ||
                echo "photo.png of the home of zr-$login was changed"
        done
    )
    report_recipe "$recipe" "$problems" "$work/stderr" || status=1
done
[ -n "$ran" ] || { echo "no GNU parallel recipe in $readme"; exit 1; }
[ $status -eq 0 ] && echo "every GNU parallel recipe of $readme gives each picture its output over ssh"
exit $status
