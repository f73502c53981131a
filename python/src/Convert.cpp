/*
 * Turns Python arguments into the recorder's C++ parameters, and recorder results into Python
 * exceptions. ToVideoParams and ToAudioParams read attributes by name through ToText and ToInt32,
 * which raise on a wrong type or range. A failure leaves a Python error set and throws
 * py::error_already_set, so the GIL must be held throughout.
 */
#include "python/src/Convert.h"

#include <limits>
#include <string>

namespace py = pybind11;

namespace vx::python {

void Raise(vexmora::Result result, const char* detail) {
    const py::object error =
        py::module_::import("vexmora._errors")
            .attr("error_for")(static_cast<int>(result), detail != nullptr ? detail : vexmora::Text(result));
    // The type is taken from the object error_for returned, so the Python side decides which
    // exception class is raised.
    PyErr_SetObject(reinterpret_cast<PyObject*>(Py_TYPE(error.ptr())), error.ptr());
    throw py::error_already_set();
}

CBytes::CBytes(py::handle object) {
    // When the constructor throws, the destructor does not run, so a buffer that was never
    // obtained is not released.
    if (PyObject_GetBuffer(object.ptr(), &m_view, PyBUF_SIMPLE) != 0) throw py::error_already_set();
}

std::int32_t ToInt32(py::handle value, const char* what) {
    // Takes ints and objects with __index__; a float such as 25.0 raises TypeError instead of
    // being cut.
    const auto index = py::reinterpret_steal<py::object>(PyNumber_Index(value.ptr()));
    if (!index) throw py::error_already_set();
    int overflow = 0;
    const long long v = PyLong_AsLongLongAndOverflow(index.ptr(), &overflow);
    // -1 is also a valid value, so only a pending Python error marks a failure.
    if (v == -1 && PyErr_Occurred() != nullptr) throw py::error_already_set();
    // 2147483648 fits a long long and is caught by the range test; 2**70 does not fit and is
    // caught by overflow.
    if (overflow != 0 || v < std::numeric_limits<std::int32_t>::min() || v > std::numeric_limits<std::int32_t>::max()) {
        const std::string text =
            std::string(vexmora::Text(vexmora::Result::InvalidArgument)) + ": " + what + " does not fit in 32 bits";
        Raise(vexmora::Result::InvalidArgument, text.c_str());
    }
    return static_cast<std::int32_t>(v);
}

namespace {

std::string ToText(py::handle value, const char* what) {
    if (!PyUnicode_Check(value.ptr())) {
        const std::string text = std::string(what) + " must be a str";
        PyErr_SetString(PyExc_TypeError, text.c_str());
        throw py::error_already_set();
    }
    return value.cast<std::string>();
}

}  // namespace

vexmora::VideoParams ToVideoParams(py::handle params) {
    vexmora::VideoParams v;
    v.codec = ToText(params.attr("codec"), "codec");
    v.width = ToInt32(params.attr("width"), "width");
    v.height = ToInt32(params.attr("height"), "height");
    v.frameRate = ToInt32(params.attr("fps"), "fps");
    v.bitRate = ToInt32(params.attr("bitrate"), "bitrate");
    const py::object config = params.attr("config");
    if (!config.is_none()) {
        const CBytes bytes(config);
        // Copied, since the view is released at the end of this block.
        v.config.assign(bytes.View().data(), bytes.View().data() + bytes.View().size());
    }
    return v;
}

vexmora::AudioParams ToAudioParams(py::handle params) {
    vexmora::AudioParams a;
    a.codec = ToText(params.attr("codec"), "codec");
    a.sampleRate = ToInt32(params.attr("sample_rate"), "sample_rate");
    a.bitsPerSample = ToInt32(params.attr("bits_per_sample"), "bits_per_sample");
    a.channels = ToInt32(params.attr("channels"), "channels");
    return a;
}

}  // namespace vx::python
