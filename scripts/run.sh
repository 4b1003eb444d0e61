#!/usr/bin/env bash
# Installs the dependencies, builds the plug-ins in Release, installs them into ~/.clap and renders a
# short demo through the project's own offline host into out/.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh

cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release
cmake --build build/release -j "$(nproc)" --target velquor_all velquor_pellam velquor_nolla velquor-host

dest="${HOME}/.clap"
mkdir -p "$dest"
for f in build/release/clap/*.clap; do
  install -m 0755 "$f" "$dest/"
  echo "installed $dest/$(basename "$f")"
done
# the stem splitter looks for its model beside the library
install -m 0644 models/thessel-1.bin build/release/clap/thessel-1.bin
install -m 0644 models/thessel-1.bin "$dest/thessel-1.bin"
echo "installed $dest/thessel-1.bin"

host=build/release/tools/velquor-host
mkdir -p out
"$host" list build/release/clap/velquor-pellam.clap | head -n 20
echo "rendering demo files into out/"
"$host" render build/release/clap/velquor.clap --plugin org.velquor.compressor --tone 440 \
  --set threshold_db=-24 --seconds 2 --offline --out out/compressor-tone.wav
"$host" render build/release/clap/velquor.clap --plugin org.velquor.synth --notes "60,64,67" \
  --seconds 2 --offline --out out/synth-chord.wav
"$host" render build/release/clap/velquor.clap --plugin org.velquor.reverb --noise \
  --seconds 2 --offline --save-state out/reverb-state.json --out out/reverb-noise.wav
# The starter kit pack, rendered from the drum machine into a local pack library (no public pack server
# exists yet) and installed into the kits folder through the engine's installer; the render below plays
# the installed kit. A failed install stops the script with the installer's sentence.
packs="$PWD/build/release/packs"
if [ ! -f "$packs/index.json" ]; then
  scripts/make_starter_pack.py "$host" build/release/clap/velquor.clap "$packs"
fi
export VELQUOR_PACKS_URL="file://$packs/"
"$host" install-pack boom-room
"$host" render build/release/clap/velquor.clap --plugin org.velquor.kottel --notes "36,42" \
  --seconds 2 --offline --out out/kottel-kick-hat.wav
echo "done: $(ls out | tr '\n' ' ')"
