#!/usr/bin/env bash
# A private PipeWire server for tests: dbus-daemon, pipewire and wireplumber
# in a folder of their own, with two virtual devices standing for hardware.
#
#   pw-fixture.sh start DIR TONE  start everything (stops a stale run in DIR first);
#                                 TONE is the velmora-pw-tone program that plays the mic
#   pw-fixture.sh stop DIR        stop everything and remove DIR (always exits 0)
#   pw-fixture.sh mic-remove DIR  unplug the "USB Mic" source
#   pw-fixture.sh mic-add DIR     plug it in again (waits until it is in the graph)
#   pw-fixture.sh reset DIR       mic present, speakers the default sink, no forced rate
#   pw-fixture.sh restart DIR     pipewire and wireplumber end and start again (as the
#                                 user's service manager restarts them), the mic with them
#
# After start, DIR/env holds the environment a client needs (source it):
#   PIPEWIRE_RUNTIME_DIR, PIPEWIRE_REMOTE, DBUS_SESSION_BUS_ADDRESS
#   VELMORA_PW_MIC_NAME / _DESCRIPTION       node.name / node.description of the mic
#   VELMORA_PW_SPEAKERS_NAME / _DESCRIPTION  the same for the speakers
#   VELMORA_PW_FIXTURE_SCRIPT, VELMORA_PW_FIXTURE_DIR  this script and DIR
# The four names may be given in the environment instead of the defaults.
# The mic is a mono 44.1 kHz source playing a 1 kHz sine at 0.5 (-6 dBFS);
# the speakers are a stereo null sink, the default sink. The graph runs at
# 48 kHz and allows 44.1, 48, 88.2, 96 kHz. Nothing is linked to the user's
# session: the daemons get private runtime, config, state and home folders
# and no ALSA, Bluetooth or camera monitors. Logs are in DIR/logs.
set -u

MIC_NAME=${VELMORA_PW_MIC_NAME:-velmora.test.usb-mic}
MIC_DESC=${VELMORA_PW_MIC_DESCRIPTION:-USB Mic}
SPK_NAME=${VELMORA_PW_SPEAKERS_NAME:-velmora.test.speakers}
SPK_DESC=${VELMORA_PW_SPEAKERS_DESCRIPTION:-Speakers}

cmd=${1:-}
dir=${2:-}
[ -n "$cmd" ] && [ -n "$dir" ] || { echo "usage: $0 start|stop|mic-remove|mic-add|reset|restart DIR" >&2; exit 2; }
mkdir -p "$dir"
dir=$(cd "$dir" && pwd)
run=$dir/runtime
self=$(cd "$(dirname "$0")" && pwd)/$(basename "$0")

daemon_env() {
    export HOME=$dir/home XDG_CONFIG_HOME=$dir/config XDG_STATE_HOME=$dir/state
    export XDG_DATA_HOME=$dir/data XDG_RUNTIME_DIR=$run TMPDIR=$dir/tmp
    export PIPEWIRE_RUNTIME_DIR=$run PIPEWIRE_REMOTE=pipewire-0
    export DBUS_SESSION_BUS_ADDRESS=unix:path=$run/bus
    unset DBUS_SYSTEM_BUS_ADDRESS PULSE_SERVER PIPEWIRE_DEBUG WIREPLUMBER_DEBUG
    unset PIPEWIRE_CONFIG_DIR WIREPLUMBER_CONFIG_DIR
}

# spawn NAME CMD...: runs CMD in a session of its own, output to DIR/logs/NAME.log.
spawn() {
    local name=$1; shift
    setsid "$@" </dev/null >>"$dir/logs/$name.log" 2>&1 &
    echo $! >"$dir/pids/$name"
}

# stop_named NAME...: ends the process groups recorded for the names, all at
# once, and waits for them (5 s, then SIGKILL).
stop_named() {
    local name f pid pids=() i alive
    for name in "$@"; do
        f=$dir/pids/$name
        [ -f "$f" ] || continue
        pid=$(cat "$f")
        rm -f "$f"
        [ -n "$pid" ] && kill -TERM -- "-$pid" 2>/dev/null && pids+=("$pid")
    done
    for i in $(seq 50); do
        alive=0
        for pid in "${pids[@]}"; do kill -0 -- "-$pid" 2>/dev/null && alive=1; done
        [ $alive -eq 0 ] && return 0
        sleep 0.1
    done
    for pid in "${pids[@]}"; do kill -KILL -- "-$pid" 2>/dev/null; done
    return 0
}

# wait_for DESCRIPTION CMD...: retries CMD for 20 s.
wait_for() {
    local what=$1 i; shift
    for i in $(seq 200); do
        "$@" >/dev/null 2>&1 && return 0
        sleep 0.1
    done
    echo "pw-fixture: timed out waiting for $what; logs in $dir/logs:" >&2
    tail -n 20 "$dir"/logs/*.log >&2
    return 1
}

node_present() { pw-cli ls Node 2>/dev/null | grep -q "node.name = \"$1\""; }
node_absent() { ! node_present "$1"; }
default_sink_is() { pw-metadata -n default 0 default.audio.sink 2>/dev/null | grep -q "\"name\":\"$1\""; }

write_config() {
    mkdir -p "$dir/etc/pipewire" "$dir/etc/wireplumber"
    cat >"$dir/etc/dbus.conf" <<CONF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-BUS Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:path=$run/bus</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
CONF
    cat >"$dir/etc/pipewire/pipewire.conf" <<CONF
context.properties = {
    link.max-buffers = 16
    core.daemon = true
    core.name = pipewire-0
    default.clock.rate = 48000
    default.clock.allowed-rates = [ 44100 48000 88200 96000 ]
    default.clock.quantum = 1024
    default.clock.min-quantum = 32
    default.clock.max-quantum = 2048
    settings.check-quantum = true
    settings.check-rate = true
    mem.allow-mlock = false
}
context.spa-libs = {
    audio.convert.* = audioconvert/libspa-audioconvert
    support.* = support/libspa-support
}
context.modules = [
    { name = libpipewire-module-rt args = { nice.level = -11 } flags = [ ifexists nofail ] }
    { name = libpipewire-module-protocol-native }
    { name = libpipewire-module-profiler }
    { name = libpipewire-module-metadata }
    { name = libpipewire-module-spa-device-factory }
    { name = libpipewire-module-spa-node-factory }
    { name = libpipewire-module-client-node }
    { name = libpipewire-module-client-device }
    { name = libpipewire-module-access args = { } }
    { name = libpipewire-module-adapter }
    { name = libpipewire-module-link-factory }
    { name = libpipewire-module-session-manager }
]
context.objects = [
    { factory = spa-node-factory
        args = {
            factory.name = support.node.driver
            node.name = Dummy-Driver
            node.group = pipewire.dummy
            priority.driver = 20000
        }
    }
    { factory = spa-node-factory
        args = {
            factory.name = support.node.driver
            node.name = Freewheel-Driver
            priority.driver = 19000
            node.group = pipewire.freewheel
            node.freewheel = true
        }
    }
    { factory = adapter
        args = {
            factory.name = support.null-audio-sink
            node.name = "$SPK_NAME"
            node.description = "$SPK_DESC"
            media.class = Audio/Sink
            audio.position = [ FL FR ]
            priority.session = 2000
            priority.driver = 2000
            monitor.channel-volumes = true
            object.linger = true
        }
    }
]
context.exec = [ ]
CONF
    cat >"$dir/etc/wireplumber/wireplumber.conf" <<CONF
context.properties = {
  log.level = 2
  wireplumber.script-engine = lua-scripting
}
context.spa-libs = {
  audio.convert.* = audioconvert/libspa-audioconvert
  support.* = support/libspa-support
}
context.modules = [
  { name = libpipewire-module-protocol-native }
  { name = libpipewire-module-client-node }
  { name = libpipewire-module-client-device }
  { name = libpipewire-module-adapter }
  { name = libpipewire-module-metadata }
  { name = libpipewire-module-session-manager }
]
wireplumber.components = [
  { name = libwireplumber-module-lua-scripting, type = module }
  { name = main.lua, type = config/lua }
  { name = policy.lua, type = config/lua }
]
CONF
    # The stock configuration, with every component but the device monitors.
    local stock=/usr/share/wireplumber
    [ -d "$stock/main.lua.d" ] || { echo "pw-fixture: no wireplumber configuration in $stock" >&2; return 1; }
    cp -r "$stock/main.lua.d" "$stock/policy.lua.d" "$dir/etc/wireplumber/"
    cat >"$dir/etc/wireplumber/main.lua.d/90-enable-all.lua" <<CONF
load_module("metadata")
default_access.enable()
device_defaults.enable()
stream_defaults.enable()
load_script("intended-roles.lua")
load_script("suspend-node.lua")
CONF
}

write_env() {
    cat >"$dir/env" <<ENV
export PIPEWIRE_RUNTIME_DIR='$run'
export PIPEWIRE_REMOTE=pipewire-0
export DBUS_SESSION_BUS_ADDRESS='unix:path=$run/bus'
export VELMORA_PW_MIC_NAME='$MIC_NAME'
export VELMORA_PW_MIC_DESCRIPTION='$MIC_DESC'
export VELMORA_PW_SPEAKERS_NAME='$SPK_NAME'
export VELMORA_PW_SPEAKERS_DESCRIPTION='$SPK_DESC'
export VELMORA_PW_FIXTURE_SCRIPT='$self'
export VELMORA_PW_FIXTURE_DIR='$dir'
ENV
}

mic_add() {
    daemon_env
    node_present "$MIC_NAME" && return 0
    local tool
    tool=$(cat "$dir/tone-tool" 2>/dev/null)
    [ -x "$tool" ] || { echo "pw-fixture: no tone program (give it to start)" >&2; return 1; }
    spawn mic env ASAN_OPTIONS=detect_leaks=0 "$tool" --name "$MIC_NAME" --description "$MIC_DESC" \
        --rate 44100 --channels 1 --frequency 1000 --amplitude 0.5 --priority 2500
    wait_for "the USB Mic node" node_present "$MIC_NAME"
}

mic_remove() {
    daemon_env
    stop_named mic
    wait_for "the USB Mic node to leave" node_absent "$MIC_NAME"
}

stop_all() {
    stop_named mic wireplumber pipewire dbus
}

start_server() {
    spawn pipewire env PIPEWIRE_CONFIG_DIR="$dir/etc/pipewire" pipewire
    wait_for "pipewire" pw-cli info 0 || return 1
    spawn wireplumber env WIREPLUMBER_CONFIG_DIR="$dir/etc/wireplumber" wireplumber
}

case $cmd in
start)
    tool=${3:-}
    [ -x "$tool" ] || { echo "pw-fixture: start needs the path of velmora-pw-tone" >&2; exit 2; }
    stop_all 2>/dev/null
    rm -rf "$run" "$dir/state" "$dir/etc" "$dir/env" "$dir/logs" "$dir/tmp" "$dir/home" "$dir/config" "$dir/data"
    mkdir -p -m 700 "$run" "$dir/state" "$dir/logs" "$dir/pids" "$dir/tmp" "$dir/home" "$dir/config" "$dir/data"
    if [ ${#run} -gt 90 ]; then echo "pw-fixture: runtime path too long for a socket: $run" >&2; exit 1; fi
    for t in pipewire wireplumber dbus-daemon pw-cli pw-metadata; do
        command -v $t >/dev/null || { echo "pw-fixture: $t is not installed (scripts/install-deps.sh)" >&2; exit 1; }
    done
    write_config || exit 1
    (cd "$(dirname "$tool")" && echo "$(pwd)/$(basename "$tool")") >"$dir/tone-tool"
    write_env
    daemon_env
    spawn dbus dbus-daemon --nofork --nopidfile --config-file="$dir/etc/dbus.conf"
    wait_for "dbus-daemon" test -S "$run/bus" || { stop_all; exit 1; }
    start_server || { stop_all; exit 1; }
    wait_for "the default sink" default_sink_is "$SPK_NAME" || { stop_all; exit 1; }
    mic_add || { stop_all; exit 1; }
    wait_for "the default source" bash -c "pw-metadata -n default 0 default.audio.source | grep -q '\"name\":\"$MIC_NAME\"'" || { stop_all; exit 1; }
    echo "pw-fixture: running in $dir"
    ;;
stop)
    stop_all
    rm -rf "$run" "$dir/state" "$dir/etc" "$dir/pids" "$dir/tmp" "$dir/home" "$dir/config" "$dir/data" "$dir/env" "$dir/tone-tool"
    exit 0
    ;;
mic-add) mic_add ;;
mic-remove) mic_remove ;;
restart)
    daemon_env
    stop_named mic wireplumber pipewire
    start_server || exit 1
    wait_for "the speakers" node_present "$SPK_NAME" || exit 1
    mic_add
    ;;
reset)
    daemon_env
    # A session manager that died under an earlier test is started again,
    # and said so: the next tests need their default devices.
    wp=$(cat "$dir/pids/wireplumber" 2>/dev/null)
    state=$(cut -d' ' -f3 "/proc/${wp:-0}/stat" 2>/dev/null)
    if [ -z "$state" ] || [ "$state" = Z ]; then
        echo "pw-fixture: the session manager had stopped; starting it again" >&2
        spawn wireplumber env WIREPLUMBER_CONFIG_DIR="$dir/etc/wireplumber" wireplumber
    fi
    mic_add || exit 1
    pw-metadata -n settings 0 clock.force-rate 0 >/dev/null
    pw-metadata -n default 0 default.configured.audio.sink "{ \"name\": \"$SPK_NAME\" }" Spa:String:JSON >/dev/null
    wait_for "the default sink" default_sink_is "$SPK_NAME"
    ;;
*) echo "usage: $0 start|stop|mic-remove|mic-add|reset|restart DIR" >&2; exit 2 ;;
esac
