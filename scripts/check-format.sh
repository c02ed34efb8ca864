#!/bin/sh
# Fails when a C or C++ file of the repository differs from .clang-format.
# Fix with: git ls-files '*.cpp' '*.h' '*.c' | xargs clang-format -i
set -e
cd "$(dirname "$0")/.."
git ls-files '*.cpp' '*.h' '*.c' | xargs clang-format --dry-run --Werror
