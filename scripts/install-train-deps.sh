#!/usr/bin/env bash
# Installs the Debian packages the model training in tools/train/ needs (PyTorch, the
# synthesizers and sound fonts for the renders, the Hydrogen and avldrums kits for the drum stem,
# sox for conversion and augmentation, espeak-ng for the voice stem).
# Training is never part of CI; nothing else depends on these. Idempotent.
set -euo pipefail

PKGS=(
  python3 python3-torch python3-numpy python3-scipy libopenblas0-openmp
  fluidsynth fluid-soundfont-gm sox espeak-ng
  musescore-general-soundfont timgm6mb-soundfont freepats timidity hydrogen-drumkits avldrums.lv2-soundfont
)

missing=()
for p in "${PKGS[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -eq 0 ]; then
  echo "install-train-deps: all ${#PKGS[@]} packages present"
  exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
echo "install-train-deps: installing ${missing[*]}"
$SUDO apt-get update -o DPkg::Lock::Timeout=300 -qq
$SUDO apt-get install -y -qq --no-install-recommends -o DPkg::Lock::Timeout=300 "${missing[@]}"
