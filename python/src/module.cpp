// pelk._pelk: the library's reader, writer and tags for the pelk package,
// which gives them soundfile's shapes.
#include "stream_reader.h"
#include "stream_writer.h"
#include "tag_set.h"

namespace py = pybind11;
using namespace pelk_python;

PYBIND11_MODULE(_pelk, m) {
    m.doc() = "The codec library's reader, writer and tags (use the pelk package)";
    // The translator looks up the error class when a failure is raised, so it can be registered
    // before Python has supplied that class.
    register_failure_translator();
    // Until the package calls this, status failures are raised as RuntimeError.
    m.def("_set_error_class", &set_error_class);
    m.def("version", [] { return std::string(tta_version_string()); });
    // Takes a plain int, so the E_ values below can be passed straight in.
    m.def("strerror", [](int status) { return std::string(tta_strerror(status)); });

    // No constructor is bound, so Python can get a Reader only from the three static open
    // functions.
    py::class_<stream_reader>(m, "Reader")
        .def_static("open_path", &stream_reader::open_path)
        .def_static("open_memory", &stream_reader::open_memory)
        .def_static("open_file", &stream_reader::open_file)
        .def("info", &stream_reader::info)
        .def("set_password", &stream_reader::set_password)
        .def("set_threads", &stream_reader::set_threads)
        .def("set_strict", &stream_reader::set_strict)
        .def("set_md5", &stream_reader::set_md5)
        .def("md5_check", &stream_reader::md5_check)
        .def("read", &stream_reader::read)
        .def("seek", &stream_reader::seek)
        .def("tell", &stream_reader::tell)
        .def("damage", &stream_reader::damage)
        .def("missing_samples", &stream_reader::missing_samples)
        .def("close", &stream_reader::close);

    // As with Reader, there is no constructor: open_file is the only way to a Writer.
    py::class_<stream_writer>(m, "Writer")
        .def_static("open_file", &stream_writer::open_file)
        .def("set_password", &stream_writer::set_password)
        .def("set_threads", &stream_writer::set_threads)
        .def("set_verify", &stream_writer::set_verify)
        .def("set_md5", &stream_writer::set_md5)
        .def("md5", &stream_writer::md5)
        .def("write", &stream_writer::write)
        .def("write_pcm", &stream_writer::write_pcm)
        .def("finish", &stream_writer::finish)
        .def("bytes", &stream_writer::bytes)
        .def("close", &stream_writer::close);

    // Free functions of the module, which need neither a Reader nor a Writer object.
    m.def("pack_pcm", &pack_pcm);
    m.def("read_tags_path", &read_tags_path);
    m.def("read_tags_memory", &read_tags_memory);
    m.def("read_tags_file", &read_tags_file);
    m.def("render_tags", &render_tags);
    m.def("rewrite_tags", &rewrite_tags);

    m.attr("TAG_ID3V2") = TTA_TAG_ID3V2;
    m.attr("TAG_APEV2") = TTA_TAG_APEV2;
    m.attr("TAG_ID3V1") = TTA_TAG_ID3V1;
    // The statuses are cast to int because this module registers no Python type for them; Python
    // sees ordinary numbers it can compare.
    m.attr("E_DAMAGED_FRAME") = static_cast<int>(TTA_E_DAMAGED_FRAME);
    m.attr("E_PASSWORD") = static_cast<int>(TTA_E_PASSWORD);
    m.attr("E_MD5") = static_cast<int>(TTA_E_MD5);
    m.attr("E_STATE") = static_cast<int>(TTA_E_STATE);
    m.attr("TAG_AUDIO_MD5") = TTA_TAG_AUDIO_MD5;
}
