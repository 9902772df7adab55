#!/usr/bin/env bash
# Checks the private server of pw-fixture.sh: both devices, the defaults,
# the mic leaving and coming back.
set -eu
fail() { echo "FAIL: $*" >&2; exit 1; }
has_node() { pw-cli ls Node | grep -q "node.name = \"$1\""; }
default_is() { pw-metadata -n default 0 "$1" | grep -q "\"name\":\"$2\""; }

has_node "$VELMORA_PW_MIC_NAME" || fail "no mic node"
has_node "$VELMORA_PW_SPEAKERS_NAME" || fail "no speakers node"
pw-cli ls Node | grep -q "node.description = \"$VELMORA_PW_MIC_DESCRIPTION\"" || fail "mic description"
default_is default.audio.sink "$VELMORA_PW_SPEAKERS_NAME" || fail "default sink"
default_is default.audio.source "$VELMORA_PW_MIC_NAME" || fail "default source"

"$VELMORA_PW_FIXTURE_SCRIPT" mic-remove "$VELMORA_PW_FIXTURE_DIR"
has_node "$VELMORA_PW_MIC_NAME" && fail "mic still there after mic-remove"
"$VELMORA_PW_FIXTURE_SCRIPT" mic-add "$VELMORA_PW_FIXTURE_DIR"
has_node "$VELMORA_PW_MIC_NAME" || fail "mic missing after mic-add"
"$VELMORA_PW_FIXTURE_SCRIPT" reset "$VELMORA_PW_FIXTURE_DIR"
echo PASS
