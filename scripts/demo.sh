#!/usr/bin/env bash
# Installs what is missing, builds quiven and its stack generator, generates a bracketed
# exposure stack and a focus stack of a synthetic scene under build/demo/, fuses each and says
# where the inputs and the results are (with PNG views of everything under build/demo/views/).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake -S . -B build/release -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build/release -j"$(nproc)" --target quiven make_stacks >/dev/null

quiven=build/release/quiven
make_stacks=build/release/demo/make_stacks
out=build/demo
mkdir -p "$out/exposures" "$out/focus" "$out/views"

echo "== Generating the stacks (1200x800, 8-bit RGB TIFF)"
"$make_stacks" exposures "$out/exposures" 1200x800 5
"$make_stacks" focus "$out/focus" 1200x800 4

echo "== Fusing the exposure stack (soft masks, default weights)"
"$quiven" -o "$out/exposures-fused.tif" "$out"/exposures/exposure-*.tif

echo "== Fusing the focus stack (hard masks, contrast weighting only)"
"$quiven" --hard-mask --contrast-weight=1 --exposure-weight=0 --saturation-weight=0 \
  -o "$out/focus-fused.tif" "$out"/focus/focus-*.tif

for image in "$out"/exposures/*.tif "$out"/focus/*.tif "$out"/*-fused.tif; do
  name=$(basename "$image" .tif)
  "$make_stacks" png "$image" "$out/views/$name.png"
done

here=$(pwd)
cat <<TEXT

== Done
Inputs:   $here/$out/exposures/exposure-1.tif ... exposure-5.tif  (-2, -1, 0, +1, +2 EV)
          $here/$out/focus/focus-1.tif ... focus-4.tif  (each sharp in one quarter, left to right)
Results:  $here/$out/exposures-fused.tif  (shadows and highlights both show detail)
          $here/$out/focus-fused.tif  (each pixel from the plane of highest local contrast)
Views:    $here/$out/views/*.png  (8-bit PNG copies of all of the above)
TEXT
