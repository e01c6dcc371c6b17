#!/usr/bin/env bash
# The C++ sources follow .clang-format. `tools/format.sh` rewrites every
# tracked source that differs; `tools/format.sh --check` changes nothing and
# lists the files that differ (./check runs it; the exit status is 1 then).
# Only the files git tracks are looked at, so build trees are left out.
set -euo pipefail
cd "$(dirname "$0")/.."

if ! command -v clang-format >/dev/null 2>&1; then
  echo "$0: clang-format is missing (tools/install-deps.sh installs it)" >&2
  exit 1
fi
mapfile -t files < <(git ls-files '*.cpp' '*.h')
if [ ${#files[@]} -eq 0 ]; then
  echo "$0: git lists no C++ sources here (not a clone of the project?); nothing checked" >&2
  exit 0
fi

# Each major version of clang-format lays code out a little differently; the
# sources follow Debian 12's, 14. Another version would call every source
# different, so the check is skipped there (with a word) instead of failing.
version=$(clang-format --version | sed -n 's/.*version \([0-9][0-9.]*\).*/\1/p')
if [ "${1:-}" = "--check" ] && [ "${version%%.*}" != 14 ]; then
  echo "$0: clang-format ${version:-of an unknown version} is not version 14, which the sources follow; format not checked" >&2
  exit 0
fi

if [ "${1:-}" = "--check" ]; then
  differ=()
  for f in "${files[@]}"; do
    clang-format --dry-run --Werror "$f" >/dev/null 2>&1 || differ+=("$f")
  done
  if [ ${#differ[@]} -gt 0 ]; then
    echo "These files do not follow .clang-format (tools/format.sh rewrites them):" >&2
    printf '  %s\n' "${differ[@]}" >&2
    exit 1
  fi
  echo "All ${#files[@]} C++ sources follow .clang-format (clang-format $version)."
  exit 0
fi
clang-format -i "${files[@]}"
