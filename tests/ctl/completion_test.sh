#!/bin/bash
# relayctl's bash completion, one case a line: the words typed (the last one under the cursor)
# and the completions offered. Usage: completion_test.sh COMPLETION_FILE
source "$1" || exit 1
folder=$(mktemp -d)
trap 'rm -rf "$folder"' EXIT
touch "$folder/my settings.ini"

commands="state|on|off|toggle|pulse|all-on|all-off|send|boards|watch|web-url|log|"
channels_from_1="1|10|11|12|13|14|15|16|"
failures=0

# check NAME EXPECTED WORD...: completes the last word of relayctl WORD...
check() {
    local name=$1 expected=$2
    shift 2
    COMP_WORDS=(relayctl "$@")
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    COMPREPLY=()
    _relayctl relayctl "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}" 2>/dev/null
    local offered
    offered=$(printf '%s|' "${COMPREPLY[@]}")
    [[ ${#COMPREPLY[@]} -eq 0 ]] && offered=
    if [[ $offered == "$expected" ]]; then
        echo "ok   $name"
    else
        echo "FAIL $name: offered '$offered', expected '$expected'"
        failures=$((failures + 1))
    fi
}

check CommandWords "$commands" ""
check ChannelsOfOn "$channels_from_1" on 3 1
check PulseChannel "$channels_from_1" pulse 1
check PulseSecondsAreNotChannels "" pulse 3 1
check ToggleTakesOneChannel "" toggle 3 1
check FileNameWithBlanksIsOneWord "$folder/my settings.ini|" --config "$folder/my"
check HostValueIsNotACommand "$commands" --host state ""
check ConfigValueIsNotACommand "toggle|" --config state t
check ValueAfterEqualsIsNotACommand "$commands" --host = state ""
check ServerWithPortIsNotACommand "$commands" --cloud --server on : 6724 ""
check CursorInAHostValue "" --host ""
check OptionNames "--timeout|" --ti
check WordsAfterTheEndOfOptions "" send -- -1
check BoardValueIsNotACommand "$commands" --board rack2 ""
check SocketValueIsAFile "$folder/my settings.ini|" --socket "$folder/my"

if ((failures > 0)); then
    echo "$failures case(s) failed"
    exit 1
fi
