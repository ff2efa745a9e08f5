#!/usr/bin/env bash
# The README quotes examples/minimal.cpp whole, in the code block after the line
# naming it; the two must not drift apart.
# usage: check_readme_quote.sh README.md minimal.cpp
set -euo pipefail
readme=$1
example=$2
quoted=$(awk '/<!-- quoted from examples\/minimal.cpp/ {found = 1; next}
              found && /^```/ {if (inside) exit; inside = 1; next}
              inside {print}' "$readme")
[ -n "$quoted" ] || { echo "README has no block marked as quoted from examples/minimal.cpp"; exit 1; }
diff -u --label README.md --label examples/minimal.cpp <(printf '%s\n' "$quoted") "$example" ||
  { echo "README's first program and examples/minimal.cpp differ"; exit 1; }
