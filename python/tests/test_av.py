"""vexmora.av: PyAV containers of every supported kind into recordings that decode, and the codec bytes
it makes (Annex B, parameter sets, ADTS) against FFmpeg's own."""

import subprocess

import av
import pytest

import vexmora
import vexmora.av
from conftest import probe
from vexmora import _codec

SOURCE = ["-f", "lavfi", "-i", "testsrc=size=320x240:rate=25:duration=2",
          "-f", "lavfi", "-i", "sine=frequency=440:sample_rate=8000:duration=2"]
CLIPS = [  # name, encoding, video and audio codec as ffprobe names them in the AVI
    ("h264-in-mp4.mp4", ["-c:v", "libx264", "-g", "25", "-c:a", "aac"], "h264", "aac"),
    ("h264-annexb.ts", ["-c:v", "libx264", "-g", "25", "-c:a", "aac"], "h264", "aac"),
    ("hevc-in-mp4.mp4", ["-c:v", "libx265", "-x265-params", "keyint=25:log-level=error", "-c:a", "aac"],
     "hevc", "aac"),
    ("mpeg4.avi", ["-c:v", "mpeg4", "-g", "25", "-c:a", "pcm_mulaw"], "mpeg4", "pcm_mulaw"),
    ("h264-g711.mov", ["-c:v", "libx264", "-g", "25", "-c:a", "pcm_mulaw"], "h264", "pcm_mulaw"),
]


def make_clip(folder, name, encoding):
    path = folder / name
    subprocess.run(["ffmpeg", "-v", "error", "-y", *SOURCE, *encoding, "-pix_fmt", "yuv420p", str(path)], check=True)
    return path


@pytest.mark.parametrize("name, encoding, video, audio", CLIPS, ids=[c[0] for c in CLIPS])
def test_a_container_is_fed_into_a_file_that_decodes(tmp_path, events, name, encoding, video, audio):
    clip = make_clip(tmp_path, name, encoding)
    out = tmp_path / "out"
    out.mkdir()
    with vexmora.Recorder(on_file_begin=events.begin, on_file_end=events.end) as rec, \
            av.open(str(clip)) as container:
        feed = vexmora.av.StreamFeed(container)
        rec.add_stream(1, video=feed.video_params, audio=feed.audio_params, pre_record=1)
        rec.begin_file(1, out, pre=1, duration=1)
        events.wait("begun")
        # Pushed at once into the running recording, which writes them all in its second.
        assert vexmora.av.feed(container, rec, 1, register=False, live=True) > 0
        [(path, _, _)] = events.wait("ended")
    frames = probe(path)
    assert frames[video] == 50, frames
    assert frames[audio] > 0, frames


def test_adts_headers_are_the_ones_ffmpeg_writes(tmp_path):
    clip = make_clip(tmp_path, "aac.mp4", ["-vn", "-c:a", "aac", "-ac", "2", "-ar", "44100"])
    adts = tmp_path / "aac.adts"
    subprocess.run(["ffmpeg", "-v", "error", "-i", str(clip), "-c", "copy", "-f", "adts", str(adts)], check=True)
    with av.open(str(clip)) as container:
        stream = container.streams.audio[0]
        config = _codec.parse_audio_specific_config(bytes(stream.codec_context.extradata))
        assert config == _codec.AacConfig(profile=1, frequency_index=4, channels=2, sample_rate=44100)
        ours = b"".join(_codec.adts_header(config, p.size) + bytes(p) for p in container.demux(stream) if p.size)
    assert ours == adts.read_bytes()


def test_parameter_sets_and_frames_in_annex_b_are_the_ones_ffmpeg_writes(tmp_path):
    clip = make_clip(tmp_path, "h264.mp4", ["-an", "-c:v", "libx264", "-g", "25"])
    annexb = tmp_path / "h264.264"
    subprocess.run(["ffmpeg", "-v", "error", "-i", str(clip), "-c", "copy", "-bsf:v", "h264_mp4toannexb",
                    "-f", "h264", str(annexb)], check=True)
    theirs = list(_codec.annexb_units(annexb.read_bytes()))
    with av.open(str(clip)) as container:
        feed = vexmora.av.StreamFeed(container)
        frames = [bytes(d) for p in container.demux(feed.video) for _, d, _, _ in feed.frames(p)]
    config = list(_codec.annexb_units(feed.video_params.config))
    assert [u[0] & 0x1F for u in config] == [7, 8]  # SPS and PPS, nothing else

    def parameter_set(unit):
        return unit[0] & 0x1F in (7, 8)

    # FFmpeg repeats the parameter sets before each key frame; the recorder writes ours before each file.
    assert config == [u for u in theirs if parameter_set(u)][:2]
    assert list(_codec.annexb_units(b"".join(frames))) == [u for u in theirs if not parameter_set(u)]


@pytest.mark.parametrize("record", [b"", b"\x01\x64", b"\x01\x64\x00\x1f\xff\xe1\x00\x40abc", b"\x02xyz"])
def test_a_malformed_configuration_gives_none(record):
    assert _codec.config_to_annexb("H264", record) == b""
