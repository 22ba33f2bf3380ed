#!/bin/bash
# in_root_removal_checks.sh PACKAGE...: runs inside the Debian root after
# in_root_checks.sh. Removes the packages, then purges them, and checks that
# neither step fails and that nothing of theirs is left: no file they
# installed, no byte-compiled module, no dpkg record.
set -euo pipefail
export DEBIAN_FRONTEND=noninteractive
packages=("$@")
site=/usr/lib/python3/dist-packages

dpkg -L "${packages[@]}" | sort -u >/root/package-paths
modules=$(sed -n "s|^$site/\([^/]*\)\.py$|\1|p" /root/package-paths)
[[ -n "$modules" ]] || { echo "no Python module in ${packages[*]}"; exit 1; }

echo "== apt-get remove"
apt-get remove -y -qq "${packages[@]}" >/dev/null
# apt knows packages installed from files only while they are installed.
echo "== dpkg --purge"
dpkg --purge "${packages[@]}" >/dev/null

left=0
while IFS= read -r path; do
  # Folders such as /usr/bin belong to other packages too.
  if [[ -e "$path" && ! -d "$path" ]]; then
    echo "left behind: $path"
    left=1
  fi
done </root/package-paths
for module in $modules; do
  for cached in "$site/__pycache__/$module".*.pyc; do
    [[ -e "$cached" ]] && { echo "left behind: $cached"; left=1; }
  done
done
for package in "${packages[@]}"; do
  if dpkg-query -W -f='${db:Status-Status}\n' "$package" 2>/dev/null | grep -v '^not-installed$' >/dev/null; then
    echo "dpkg still knows $package: $(dpkg-query -W -f='${db:Status-Abbrev}' "$package")"
    left=1
  fi
done
[[ $left == 0 ]] || exit 1
echo "removed and purged ${packages[*]}: nothing of theirs is left"
