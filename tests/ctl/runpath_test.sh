#!/bin/bash
# Build-tree binaries name no empty RUNPATH entry (the loader would read it as the working
# directory). Usage: runpath_test.sh BINARY...
failures=0
for binary in "$@"; do
    runpath=$(readelf -d "$binary" | sed -n 's/.*(RUNPATH).*\[\(.*\)\]/\1/p')
    if [[ -z $runpath ]]; then
        echo "ok   $binary: no RUNPATH"
    elif [[ :$runpath: == *::* ]]; then
        echo "FAIL $binary: an empty entry in RUNPATH '$runpath'"
        failures=$((failures + 1))
    else
        echo "ok   $binary: RUNPATH '$runpath'"
    fi
done
((failures == 0))
