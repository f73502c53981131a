# Sourced by the whole-process benchmarks: makes the shared input once and sets $input to its path.
#   load_input WORK_FOLDER
# The input: 720p H.264 at 4 Mbit/s, 25 fps, G.711 mu-law, 60 s, Annex B in NUT.
load_input() {
  local work=$1
  mkdir -p "$work"
  input=$work/input-720p25-4M-pcmu.nut
  if [ ! -s "$input" ]; then
    echo "making the input $input"
    # Noise keeps the encoder at its rate; NUT keeps the Annex B stream a camera sends, which AVI takes as it is.
    ffmpeg -hide_banner -loglevel error -nostdin -y \
      -f lavfi -i "testsrc2=size=1280x720:rate=25,noise=alls=12:allf=t" \
      -f lavfi -i "sine=frequency=440:sample_rate=8000" -t 60 \
      -c:v libx264 -preset veryfast -b:v 4M -maxrate 4M -minrate 4M -bufsize 4M -x264-params nal-hrd=cbr -g 50 \
      -pix_fmt yuv420p -bsf:v h264_mp4toannexb -c:a pcm_mulaw -ar 8000 -ac 1 "$input.part.nut"
    mv "$input.part.nut" "$input"
  fi
}
