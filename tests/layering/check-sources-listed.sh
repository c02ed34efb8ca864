#!/bin/sh
# Fails when a source or header of a program, library or tool is named in no
# CMakeLists.txt: the build lists its files rather than globbing them, so a
# forgotten file would otherwise go unbuilt (or a header unseen by the IDE)
# without a word. Each file must be named, by its path from there, in the
# CMakeLists.txt of the nearest folder above it that has one.
top=${1:?source folder}
status=0
for area in control common monitor exporter sim; do
    [ -d "$top/$area" ] || continue
    for f in $(find "$top/$area" \( -name '*.cpp' -o -name '*.h' -o -name '*.c' \) | sort); do
        dir=$(dirname "$f")
        while [ ! -f "$dir/CMakeLists.txt" ]; do dir=$(dirname "$dir"); done
        rel=${f#"$dir"/}
        if ! grep -qE "(^|[[:space:]]|\()$rel([[:space:]]|\)|$)" "$dir/CMakeLists.txt"; then
            echo "not listed in ${dir#"$top"/}/CMakeLists.txt: ${f#"$top"/}"
            status=1
        fi
    done
done
exit $status
