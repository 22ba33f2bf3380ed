#!/bin/sh
# Installs the generator pinned in package-lock.json from npm's cache alone:
# the build asks no registry. Usage: install_generator.sh NPM (in the stage).
if "$1" ci --offline --ignore-scripts --no-audit --no-fund --loglevel=error; then
  exit 0
fi
echo "npm package: the pinned packages are not in the npm cache (scripts/install-deps.sh puts them there)" >&2
exit 1
