"""vexmora.Recorder: the recorder with its events thread and its lifetime."""

from __future__ import annotations

import threading
import weakref
from typing import Callable, Optional

from . import _core

FileCallback = Callable[[str, int], object]


def _shut_down(loop: _core.EventLoop, thread: threading.Thread) -> None:
    loop.close()
    if thread is not threading.current_thread():
        thread.join()


class Recorder(_core.RecorderCore):
    """Keeps a pre-record buffer of each registered stream and writes recordings of it into AVI files.

    Use it as a context manager (or call close()):

        with vexmora.Recorder(on_file_end=lambda path, file_id: print(path)) as rec:
            rec.add_stream(1, video=vexmora.VideoParams("H264", 1280, 720, 25, 4_000_000, sps_pps),
                           pre_record=5)
            rec.push_video(1, frame, key, stamp_ms)        # every frame, from any thread
            file_id = rec.begin_file(1, "/srv/rec", pre=5, duration=60, max_file=30)

    Threads: the recorder lives on a thread of its own, "vexmora-events", which runs add_stream,
    begin_file and the other calls for the caller (who waits, without the GIL) and runs the callbacks
    on_file_begin(path, file_id) and on_file_end(path, file_id), with the GIL, never inside a push. A
    callback may call the recorder again. An exception in a callback goes to sys.unraisablehook and
    the recording goes on. push_video and push_audio run on the caller's thread, without the GIL while
    the recorder copies the frame.

    Errors raise subclasses of vexmora.RecorderError, which carry the recorder's ``result`` and its
    ``text``. close() ends every open file (on_file_end runs for each) and stops the thread; a
    Recorder that is dropped, or left open at exit, is closed then.
    """

    def __init__(self, on_file_begin: Optional[FileCallback] = None,
                 on_file_end: Optional[FileCallback] = None) -> None:
        """Starts the recorder on its events thread; the callbacks may also be set later. Raises
        NotStartedError when the recorder cannot start."""
        super().__init__()
        self._set_callbacks(on_file_begin, on_file_end)
        loop = self._event_loop()
        self._thread = threading.Thread(target=loop.run, name="vexmora-events", daemon=True)
        self._thread.start()
        self._close = weakref.finalize(self, _shut_down, loop, self._thread)
        try:
            self._wait_started()
        except BaseException:
            self._close()
            raise

    @property
    def on_file_begin(self) -> Optional[FileCallback]:
        """Called as on_file_begin(path, file_id) when a file begins (under a temporary name; path is
        its final name)."""
        return self._callbacks()[0]

    @on_file_begin.setter
    def on_file_begin(self, callback: Optional[FileCallback]) -> None:
        self._set_callbacks(callback, self._callbacks()[1])

    @property
    def on_file_end(self) -> Optional[FileCallback]:
        """Called as on_file_end(path, file_id) when a file is complete under its final name."""
        return self._callbacks()[1]

    @on_file_end.setter
    def on_file_end(self, callback: Optional[FileCallback]) -> None:
        self._set_callbacks(self._callbacks()[0], callback)

    @property
    def events_thread(self) -> threading.Thread:
        """The thread that owns the recorder and runs the callbacks."""
        return self._thread

    @property
    def closed(self) -> bool:
        return not self._close.alive

    def close(self) -> None:
        """Ends every open file (on_file_end for each), stops the events thread and waits for it; later
        calls raise NotStartedError. Closing twice does nothing. From a callback it returns at once and
        the recorder closes when the callback has returned."""
        self._close()

    def __enter__(self) -> Recorder:
        return self

    def __exit__(self, *exc_info: object) -> None:
        self.close()
