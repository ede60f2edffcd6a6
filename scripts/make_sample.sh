#!/usr/bin/env bash
# Makes a small sample source from nothing, with the tools the setup installs (ffmpeg for the
# pictures and videos, exiftool for the dates inside them): photos and videos dated inside and by
# name, a Live Photo pair, a screenshot, a film-named video, duplicates, a cut-off JPEG, a photo
# with no date, a document and some clutter.
# Usage: scripts/make_sample.sh FOLDER   (FOLDER must not exist yet)
set -euo pipefail
out=${1:?usage: scripts/make_sample.sh FOLDER}
[ -e "$out" ] && { echo "$out exists already; choose a new folder" >&2; exit 2; }
mkdir -p "$out"
quiet() { "$@" > /dev/null 2>&1; }

# picture NAME SOURCE-PATTERN [DATE]: a 1024x768 JPEG drawn by ffmpeg, dated inside when asked.
picture() {
  local name=$1 pattern=$2 date=${3:-}
  mkdir -p "$(dirname "$out/$name")"
  quiet ffmpeg -y -f lavfi -i "$pattern" -frames:v 1 -q:v 3 "$out/$name"
  if [ -n "$date" ]; then
    quiet exiftool -overwrite_original "-DateTimeOriginal=$date" "-CreateDate=$date" \
      -Make=SampleCam -Model="Sample 1" "$out/$name"
  fi
}

# video NAME SECONDS [DATE]: a small MP4 or MOV with a tone, its creation time set when asked.
video() {
  local name=$1 seconds=$2 date=${3:-}
  mkdir -p "$(dirname "$out/$name")"
  local meta=()
  [ -n "$date" ] && meta=(-metadata "creation_time=$date")
  quiet ffmpeg -y -f lavfi -i "testsrc=size=320x240:rate=15" -f lavfi \
    -i "sine=frequency=440" -t "$seconds" -c:v mpeg4 -q:v 8 -c:a aac -shortest "${meta[@]}" \
    "$out/$name"
}

echo "Making a sample source in $out ..."
picture "DCIM/100CANON/IMG_0101.JPG" "testsrc=size=1024x768" "2019:07:14 10:22:33"
picture "DCIM/100CANON/IMG_0102.JPG" "smptebars=size=1024x768" "2019:07:14 10:25:01"
picture "DCIM/100CANON/IMG_0103.JPG" "mandelbrot=size=1024x768" "2019:08:02 18:40:00"
picture "DCIM/101CANON/IMG_0201.JPG" "rgbtestsrc=size=1024x768" "2020:12:24 19:05:12"
picture "DCIM/101CANON/IMG_0202.JPG" "testsrc2=size=1024x768" "2020:12:25 09:30:00"
picture "Phone/Camera/IMG_20210605_141516.jpg" "cellauto=s=1024x768:rule=110" ""  # dated by name
picture "Phone/Camera/PXL_20220101_000102.jpg" "life=s=1024x768:mold=10" ""        # dated by name
picture "Phone/Camera/IMG_2001.JPG" "testsrc=size=1024x768:decimals=2" "2022:05:01 12:00:00"
video "Phone/Camera/IMG_2001.MOV" 3 "2022-05-01T12:00:00Z"                          # Live Photo clip
video "Phone/Camera/VID_20220702_153000.mp4" 4 "2022-07-02T15:30:00Z"
video "Videos/Summer holiday 2018.mp4" 5 "2018-08-10T09:00:00Z"
video "Downloads/The.Long.Holiday.2006.720p.BluRay.x264.mp4" 3 ""                                # a film by its name
picture "Pictures/drawing.jpg" "color=c=orange:size=1024x768" ""                    # no date at all
mkdir -p "$out/Pictures"
quiet ffmpeg -y -f lavfi -i "color=c=steelblue:size=1170x2532" -frames:v 1 \
  "$out/Pictures/Screenshot 2021-03-04 at 10.11.12.png"                             # a screenshot

# The same photos again in a backup made later, one under another name: exact duplicates.
mkdir -p "$out/Phone backup (old)"
cp "$out/DCIM/100CANON/IMG_0101.JPG" "$out/Phone backup (old)/IMG_0101.JPG"
cp "$out/DCIM/100CANON/IMG_0102.JPG" "$out/Phone backup (old)/holiday.jpg"
cp "$out/Phone/Camera/IMG_2001.JPG" "$out/Phone backup (old)/IMG_2001 copy.JPG"

# A JPEG cut off halfway, as a failing card leaves it.
head -c "$(( $(stat -c %s "$out/DCIM/101CANON/IMG_0201.JPG") / 2 ))" \
  "$out/DCIM/101CANON/IMG_0201.JPG" > "$out/DCIM/101CANON/IMG_0203.JPG"

# A document, an empty file and a Mac's clutter.
printf 'A list of the photos to print.\n' > "$out/Pictures/print list.txt"
: > "$out/Pictures/empty.jpg"
printf 'clutter' > "$out/Pictures/.DS_Store"

find "$out" -type f | wc -l | sed 's/^/Files: /'
