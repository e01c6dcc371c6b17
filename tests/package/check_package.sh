#!/usr/bin/env bash
# Checks the packages that cpack made in a build directory, as a sysop would
# meet them: the .deb's contents, dependencies and lintian's verdict, then the
# program unpacked from it sets up a family directory and serves a visit
# (tests/e2e/test_setup.py on the unpacked program); the .tar.gz holds the
# same files under its own top directory.
#   tests/package/check_package.sh build
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
source_dir="$(dirname "$(dirname "$here")")"
build="$(cd "${1:?usage: check_package.sh <build directory>}" && pwd)"

version=$(sed -n 's/^project(tarnwick VERSION \([^ ]*\).*/\1/p' "$source_dir/CMakeLists.txt")
deb=$(ls "$build"/tarnwick_"$version"_*.deb)
tgz="$build/tarnwick-$version-Linux.tar.gz"
[ -f "$tgz" ] || { echo "no $tgz" >&2; exit 1; }
work=$(mktemp -d /tmp/tarnwick-package-XXXXXX)
trap 'rm -rf "$work"' EXIT

fail() { echo "package check: $*" >&2; exit 1; }

# The files a sysop relies on, in the .deb and (without /usr) in the .tar.gz.
expected=(bin/tarnwick share/man/man1/tarnwick.1.gz share/doc/tarnwick/SYSOP.md share/doc/tarnwick/README
          share/doc/tarnwick/copyright share/doc/tarnwick/changelog.gz share/doc/tarnwick/examples/TARNWICK.CFG
          share/doc/tarnwick/examples/tarnwick-telnet share/doc/tarnwick/examples/tarnwick-telnet.socket
          share/doc/tarnwick/examples/tarnwick-telnet@.service share/doc/tarnwick/examples/tarnwick-relay.service
          share/doc/tarnwick/examples/tarnwick.logrotate)
for screen in "$source_dir"/screens/*.{ANS,ASC,RIP,ART}; do
  expected+=("share/tarnwick/screens/$(basename "$screen")")
done

echo "== $(basename "$deb") =="
dpkg-deb -c "$deb" | awk '{print $6}' | sed 's|^\./usr/||' > "$work/deb.list"
tar tzf "$tgz" | sed "s|^tarnwick-$version-Linux/||" > "$work/tgz.list"
for file in "${expected[@]}"; do
  grep -qx "$file" "$work/deb.list" || fail "$file is not in $(basename "$deb")"
  grep -qx "$file" "$work/tgz.list" || fail "$file is not in $(basename "$tgz")"
done
depends=$(dpkg-deb -f "$deb" Depends)
for library in libc6 libstdc++6 libtelnet2 libssl3; do
  [[ "$depends" == *"$library"* ]] || fail "Depends lacks $library: $depends"
done
echo "contents and dependencies ($depends): ok"
lintian_ok=1
lintian --fail-on error,warning "$deb" > "$work/lintian.txt" 2>&1 || lintian_ok=0
grep -v "^running with root" "$work/lintian.txt" || true
[ "$lintian_ok" = 1 ] || fail "lintian finds errors or warnings"
echo "lintian: ok"
apt-get install --simulate -qq "$deb" >/dev/null 2>&1 || fail "apt cannot install $(basename "$deb") here"

dpkg -x "$deb" "$work/root"
[ "$("$work/root/usr/bin/tarnwick" --version)" = "Tarnwick Chat v$version" ] || fail "--version"
/usr/bin/python3 "$source_dir/tests/e2e/test_setup.py" "$build" --program "$work/root/usr/bin/tarnwick"

mkdir "$work/tgz" && tar xzf "$tgz" -C "$work/tgz"
[ "$("$work/tgz/tarnwick-$version-Linux/bin/tarnwick" --version)" = "Tarnwick Chat v$version" ] || fail "--version (.tar.gz)"
echo "package check: ok"
