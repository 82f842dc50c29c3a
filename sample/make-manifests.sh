#!/usr/bin/env bash
# Writes the sample site's manifests with brevant-site, as a publisher would:
# the CD manifest lists every file of the product, each with its SHA-256;
# the product manifest and the second product's manifests are parts of it.
# Usage: sample/make-manifests.sh BREVANT-SITE
set -euo pipefail
site=$(realpath "${1:?usage: make-manifests.sh BREVANT-SITE}")
cd "$(dirname "$0")/install"
"$site" manifest files/studio --remote files/studio >studio-cd.txt
grep -E '^(studio\.bin|defaults\.ini|readme\.txt);' studio-cd.txt >studio.txt
grep -E '^readme\.txt;' studio-cd.txt >tessaline-cd.txt
cp tessaline-cd.txt tessaline.txt
