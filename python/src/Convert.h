// What crosses between Python objects and the recorder's types: buffers, parameters, results as exceptions.
#pragma once

#include <cstdint>

#include <pybind11/pybind11.h>

#include "vexmora/Recorder.h"

namespace vx::python {

// Raises the vexmora.RecorderError subclass of a result; detail replaces the result's text when given.
[[noreturn]] void Raise(vexmora::Result result, const char* detail = nullptr);
// Raises for anything but Ok.
inline void Check(vexmora::Result result) {
    if (result != vexmora::Result::Ok) Raise(result);
}

// The bytes of any object with the buffer protocol, held (not copied) while the view lives. The object
// must be C-contiguous; its item type does not matter. Construct and destroy it with the GIL held.
class CBytes {
public:
    explicit CBytes(pybind11::handle object);
    CBytes(const CBytes&) = delete;
    CBytes& operator=(const CBytes&) = delete;
    ~CBytes() { PyBuffer_Release(&m_view); }

    vexmora::ByteView View() const {
        return {static_cast<const std::uint8_t*>(m_view.buf), static_cast<std::size_t>(m_view.len)};
    }

private:
    Py_buffer m_view{};
};

// A VideoParams / AudioParams object of the package (or anything with the same attributes).
vexmora::VideoParams ToVideoParams(pybind11::handle params);
vexmora::AudioParams ToAudioParams(pybind11::handle params);
// An int that must fit in 32 bits; what is what it is called in an error.
std::int32_t ToInt32(pybind11::handle value, const char* what);

}  // namespace vx::python
