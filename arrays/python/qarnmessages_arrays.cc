// qarnmessages_arrays: numeric lists of records as NumPy arrays, read from
// and written to the wire bytes by the arrays library.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <sys/mman.h>

#include <google/protobuf/io/zero_copy_stream_impl_lite.h>

#include "base/tool_error.h"
#include "engines/check.h"
#include "engines/type_lookup.h"
#include "io/atomic_output.h"
#include "io/input_file.h"
#include "qarnmessages/arrays.h"

namespace py = pybind11;

namespace {

// Both the readers and the writers resolve type names here, so an unknown name leaves as
// std::invalid_argument, which pybind11 raises as ValueError.
const google::protobuf::Descriptor* LookUp(const std::string& name) {
  const qarnmsg::TypeLookup lookup = qarnmsg::FindLibraryType(name);
  if (lookup.type == nullptr) throw std::invalid_argument(lookup.error);
  return lookup.type;
}

// The bytes of a source and what keeps them: the caller's buffer (bytes,
// bytearray, memoryview, mmap), what an open file read, or a named file,
// mapped when it is a regular file.
class Source {
 public:
  // Ends in one of three states: a mapped file (file_ set, bytes_ empty), a file read whole (file_
  // and bytes_), or the caller's buffer (view_ and bytes_). The pass methods choose by
  // file_->mapped(). For both file states view_ stays null, which tells ReadList that there is no
  // caller's memory to view.
  explicit Source(py::handle source) {
    if (py::isinstance<py::str>(source) || py::hasattr(source, "__fspath__")) {
      const std::string path = py::str(py::module_::import("os").attr("fsdecode")(source));
      file_ = qarnmsg::InputFile::OpenOrThrow(path);
      if (!file_->mapped()) bytes_ = file_->ReadAll(UINT64_MAX);
      return;
    }
    py::object buffer = py::reinterpret_borrow<py::object>(source);
    // An object that exports a buffer and also has read(), such as an mmap, is taken as a buffer
    // from its start, whatever its read position. Only objects without a buffer are read.
    if (!PyObject_CheckBuffer(source.ptr()) && py::hasattr(source, "read")) {
      buffer = source.attr("read")();
      if (!PyObject_CheckBuffer(buffer.ptr())) throw py::type_error("the file gives no bytes: open it in binary mode");
    }
    if (!PyObject_CheckBuffer(buffer.ptr())) {
      throw py::type_error("a source is bytes, bytearray, memoryview, mmap, a file name or an open file, not " +
                           std::string(py::str(py::type::handle_of(source).attr("__name__"))));
    }
    // The memoryview holds the export: a bytearray cannot resize under it,
    // nor an mmap close.
    view_ = py::reinterpret_steal<py::object>(PyMemoryView_FromObject(buffer.ptr()));
    if (!view_) throw py::error_already_set();
    const Py_buffer* info = PyMemoryView_GET_BUFFER(view_.ptr());
    // bytes_ is one pointer and a length, so a strided view such as memoryview(b)[::2] cannot be
    // described by it.
    if (!PyBuffer_IsContiguous(info, 'C')) throw py::value_error("the source's buffer is not contiguous");
    bytes_ = std::string_view(static_cast<const char*>(info->buf), static_cast<size_t>(info->len));
  }

  // The caller's own memory, which an array may view.
  const py::object& view() const { return view_; }

  std::unique_ptr<google::protobuf::io::ZeroCopyInputStream> FirstPass() const {
    if (file_ && file_->mapped()) return file_->FirstPass();
    return qarnmsg::MemoryInputStream(bytes_);
  }
  // Returns a borrowed pointer: the memory stream is kept in second_ so that it outlives the call,
  // and the next call replaces it.
  google::protobuf::io::ZeroCopyInputStream* SecondPass() {
    if (file_ && file_->mapped()) return file_->stream();
    second_ = qarnmsg::MemoryInputStream(bytes_);
    return second_.get();
  }
  void CheckUnchanged() const {
    if (file_) file_->CheckUnchanged();
  }

 private:
  py::object view_;
  std::unique_ptr<qarnmsg::InputFile> file_;
  std::string_view bytes_;
  std::unique_ptr<google::protobuf::io::ZeroCopyInputStream> second_;
};

// None and 0 differ: no record number reads the whole input as one record, while record 0 reads
// the input as a length-prefixed stream.
qarn::RecordLocation Location(const std::optional<uint64_t>& record, bool chunked) {
  if (record && chunked) throw std::invalid_argument("record= picks a record of a stream; a chunked input is one record");
  if (chunked) return {qarn::RecordForm::kChunked, 0};
  if (record) return {qarn::RecordForm::kDelimited, *record};
  return {qarn::RecordForm::kPlain, 0};
}

py::dtype DtypeOf(qarn::ElementType type) { return py::dtype(qarn::ElementTypeName(type)); }

struct ReadResult {
  py::array values;
  // Filled only for a path with [*]: elements holding 2, 0 and 3 values give 0, 2, 2, 5.
  std::vector<uint64_t> offsets;
};

// Checks the type, path and record choice before any value is read, then surveys, allocates an
// array of exactly the surveyed count, and decodes into it. The reader refers to `path` and
// remembers places in the input between the passes, so path and source must both outlive it; all
// three are locals here.
ReadResult ReadList(py::handle source_object, const std::string& type_name, const std::string& path_text,
                    const std::optional<uint64_t>& record, bool chunked, bool every_element) {
  // [*] is allowed at this point in either case, so that a mismatch gets the message below, naming
  // the right function, instead of the path parser's refusal.
  const qarn::ListPath path(LookUp(type_name), path_text, true);
  if (every_element != path.has_every_element()) {
    throw std::invalid_argument(every_element ? "read_all takes a path with one [*], such as data[*].values"
                                              : "a path with [*] gives offsets too: use read_all");
  }
  Source source(source_object);
  qarn::ListReader reader(path, Location(record, chunked));
  qarn::ListSurvey survey;
  {
    // Both passes run on C++ memory alone, so other Python threads may go on. The lock is back
    // before the error is thrown or any Python object is made.
    py::gil_scoped_release unlocked;
    survey = reader.Survey(source.FirstPass().get());
  }
  if (!survey.error.empty()) throw std::invalid_argument(survey.error);
  const py::dtype dtype = DtypeOf(path.element_type());
  const auto count = static_cast<py::ssize_t>(survey.count);
  ReadResult result{py::array(), std::move(survey.offsets)};
  // A file source can yield a block too, but its memory belongs to `source`, which ends with this
  // call; without a view to hold, the values are copied below.
  if (survey.block != nullptr && source.view()) {
    // The packed block is the array: a read-only view that keeps the
    // source alive.
    result.values = py::array(dtype, std::vector<py::ssize_t>{count},
                              std::vector<py::ssize_t>{static_cast<py::ssize_t>(dtype.itemsize())}, survey.block,
                              source.view());
    // pybind11 marks an array over a base that is no array as writable, so the flag has to be
    // cleared even for bytes.
    result.values.attr("setflags")(py::arg("write") = false);
    return result;
  }
  result.values = py::array(dtype, std::vector<py::ssize_t>{count});
  std::string error;
  {
    py::gil_scoped_release unlocked;
    // The sink does no bounds check of its own. The reader keeps within the capacity by refusing,
    // as a changed input, more values than it surveyed.
    qarn::ArraySink sink(result.values.mutable_data(), path.element_type(), survey.count);
    error = reader.Decode(source.SecondPass(), &sink);
  }
  // Runs before the decode error is looked at, so what it throws about the file takes precedence,
  // and a decode that seemed to succeed is still checked.
  source.CheckUnchanged();
  if (!error.empty()) throw std::invalid_argument(error);
  return result;
}

// The values as a contiguous array of the list's type. Another type is
// taken when NumPy casts it safely, or for integers, when every value fits.
py::array AsElements(py::handle values, const qarn::ListPath& path) {
  py::module_ numpy = py::module_::import("numpy");
  py::array array = numpy.attr("asarray")(values);
  const py::dtype target = DtypeOf(path.element_type());
  if (array.ndim() != 1) {
    throw std::invalid_argument(path.Render() + ": a list takes a one-dimensional array, not " +
                                std::to_string(array.ndim()) + " dimensions");
  }
  // Equality includes byte order: on a little-endian machine a '>f8' array differs from float64
  // and goes through astype, which swaps it.
  if (!array.dtype().is(target) && !array.dtype().equal(target)) {
    // An empty array fits every type. NumPy makes [] a float64 array, which would otherwise be
    // refused for an integer list.
    bool fits = array.size() == 0 || numpy.attr("can_cast")(array.dtype(), target, "safe").cast<bool>();
    const auto kind = [](const py::dtype& dtype) { return dtype.kind(); };
    // NumPy turns a list of Python integers into int64 on common 64-bit platforms, which never
    // casts safely to int32. The values decide instead: [1, 300] has minimum 1 and maximum 300,
    // both within int32, and passes. Floats get no such test, so [1.0] is refused for an integer
    // list.
    if (!fits && (kind(array.dtype()) == 'i' || kind(array.dtype()) == 'u') &&
        (kind(target) == 'i' || kind(target) == 'u')) {
      py::object limits = numpy.attr("iinfo")(target);
      fits = array.attr("min")() >= limits.attr("min") && array.attr("max")() <= limits.attr("max");
    }
    if (!fits) {
      throw py::type_error(path.Render() + ": " + py::str(array.dtype().attr("name")).cast<std::string>() +
                           " values do not fit " + qarn::ElementTypeName(path.element_type()));
    }
    array = array.attr("astype")(target);
  }
  // ListValues carries only a pointer and a count, so a strided array such as a[::2] is copied
  // here; one already contiguous passes through uncopied.
  return numpy.attr("ascontiguousarray")(array);
}

// The message as a C++ record of its type, and the lists to set in it.
struct WriteJob {
  std::unique_ptr<google::protobuf::Message> message;
  // Held by pointer because `lists` stores their addresses, which must not move when this vector
  // grows.
  std::vector<std::unique_ptr<qarn::ListPath>> paths;
  // Owns the memory that `lists` points into, so it must live until the writer returns.
  std::vector<py::array> arrays;
  std::vector<qarn::ListValues> lists;
};

// Carries the Python message over by serializing it and parsing the bytes into the C++ type of the
// same full name. It calls Python throughout, so both callers run it before they release the
// interpreter lock.
WriteJob Prepare(py::handle message, const py::dict& lists) {
  WriteJob job;
  const std::string type_name = py::str(message.attr("DESCRIPTOR").attr("full_name"));
  const google::protobuf::Descriptor* type = LookUp(type_name);
  const std::string bytes = py::bytes(message.attr("SerializeToString")());
  std::string error;
  job.message = qarnmsg::ParseRecord(type, bytes, &error);
  if (!job.message) throw std::invalid_argument(error);
  for (const auto& [path_text, values] : lists) {
    job.paths.push_back(std::make_unique<qarn::ListPath>(type, py::str(path_text).cast<std::string>(), false));
    job.arrays.push_back(AsElements(values, *job.paths.back()));
    const py::array& array = job.arrays.back();
    job.lists.push_back({job.paths.back().get(), array.data(), static_cast<uint64_t>(array.size())});
  }
  return job;
}

// As NumPy does for its arrays: a large buffer about to be written whole
// faults in 2 MiB pages rather than 4 KiB ones, several times faster.
void AdviseHugePages(char* data, size_t size) {
  constexpr uintptr_t kHuge = uintptr_t{2} << 20;
  // The start is rounded up and the end down, so only 2 MiB pages wholly inside the buffer are
  // advised. A buffer from 3 MiB to 9 MiB gives 4 MiB to 8 MiB; a small one may give nothing, and
  // the call is skipped.
  const uintptr_t begin = (reinterpret_cast<uintptr_t>(data) + kHuge - 1) / kHuge * kHuge;
  const uintptr_t end = (reinterpret_cast<uintptr_t>(data) + size) / kHuge * kHuge;
  if (end > begin) ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
}

py::bytes Write(py::handle message, const py::dict& lists) {
  const WriteJob job = Prepare(message, lists);
  py::object bytes;
  {
    py::gil_scoped_release unlocked;
    // Written straight into the bytes object: no copy of a large record.
    qarn::WriteLists(*job.message, job.lists, [&bytes](size_t size) {
      // The writer calls this while the lock is released, but creating an object needs it. The
      // lock is dropped again on return, so the bytes are filled without it.
      py::gil_scoped_acquire locked;
      // A null source leaves the contents uninitialized: the writer must fill all `size` bytes.
      // Writing into a bytes object is allowed only while no other code has seen it.
      bytes = py::reinterpret_steal<py::object>(PyBytes_FromStringAndSize(nullptr, static_cast<py::ssize_t>(size)));
      if (!bytes) throw py::error_already_set();
      char* data = PyBytes_AS_STRING(bytes.ptr());
      AdviseHugePages(data, size);
      return data;
    });
  }
  return bytes;
}

// An open file's write(), for the chunk writer; the first Python error
// stops the stream and is raised when the writer returns.
class PythonFileOutput : public google::protobuf::io::CopyingOutputStream {
 public:
  explicit PythonFileOutput(py::handle file) : write_(file.attr("write")) {}
  bool Write(const void* buffer, int size) override {
    try {
      // The view wraps the adaptor's buffer without a copy and is valid only during this call.
      write_(py::memoryview::from_memory(buffer, size));
      return true;
    } catch (py::error_already_set& error) {
      // Kept instead of thrown through the stream code; returning false makes the adaptor fail
      // from then on.
      error_ = std::move(error);
      return false;
    }
  }
  void RaiseIfFailed() {
    if (error_) throw std::move(*error_);
  }

 private:
  py::object write_;
  std::optional<py::error_already_set> error_;
};

// A named file goes through AtomicOutput with the interpreter lock released. An open file keeps
// the lock throughout, because each block is handed to its Python write().
void WriteChunked(py::handle message, const py::dict& lists, py::handle file, uint64_t chunk_size) {
  const WriteJob job = Prepare(message, lists);
  qarn::ChunkedOptions options;
  options.chunk_bytes = chunk_size;
  if (py::isinstance<py::str>(file) || py::hasattr(file, "__fspath__")) {
    const std::string path = py::str(py::module_::import("os").attr("fsdecode")(file));
    std::unique_ptr<qarnmsg::AtomicOutput> output = qarnmsg::AtomicOutput::Open(path);
    qarn::ChunkedStatus status;
    {
      py::gil_scoped_release unlocked;
      status = qarn::WriteListsChunked(*job.message, job.lists, output->stream(), options);
    }
    if (status.output_failed) throw output->WriteError();
    if (!status.ok()) throw std::invalid_argument(status.error);
    // Reached only when the whole record was written; each failure above throws first and leaves
    // the output uncommitted.
    output->Commit();
    return;
  }
  PythonFileOutput writer(file);
  qarn::ChunkedStatus status;
  {
    google::protobuf::io::CopyingOutputStreamAdaptor out(&writer, 1 << 20);
    status = qarn::WriteListsChunked(*job.message, job.lists, &out, options);
    // Pushes out the last partly filled block. The adaptor's destructor would flush as well, but
    // could not report a failure.
    if (status.ok() && !out.Flush()) status.output_failed = true;
  }
  // Comes first so that the caller gets the exception their own write() raised, not the general
  // message below.
  writer.RaiseIfFailed();
  if (status.output_failed) throw std::runtime_error("the output failed");
  if (!status.ok()) throw std::invalid_argument(status.error);
}

}  // namespace

PYBIND11_MODULE(qarnmessages_arrays, module) {
  module.doc() = "Numeric lists of qarnmessages records as NumPy arrays, straight from and to the wire bytes.";
  // Handles ToolError alone. Another exception escapes the lambda, and pybind11 passes it to its
  // other translators.
  py::register_exception_translator([](std::exception_ptr failure) {
    try {
      if (failure) std::rethrow_exception(failure);
    } catch (const qarnmsg::ToolError& error) {
      PyErr_SetString(error.kind() == qarnmsg::ErrorKind::kIo ? PyExc_OSError : PyExc_ValueError, error.what());
    }
  });
  module.def(
      "read",
      [](py::handle source, const std::string& type, const std::string& path, std::optional<uint64_t> record,
         bool chunked) { return ReadList(source, type, path, record, chunked, false).values; },
      py::arg("source"), py::arg("type"), py::arg("path"), py::arg("record") = py::none(),
      py::arg("chunked") = false);
  module.def(
      "read_all",
      [](py::handle source, const std::string& type, const std::string& path, std::optional<uint64_t> record,
         bool chunked) {
        ReadResult result = ReadList(source, type, path, record, chunked, true);
        // Copied to int64 because NumPy promotes uint64 mixed with int64 to float64, which cannot
        // index. Element i is values[offsets[i]:offsets[i+1]].
        py::array_t<int64_t> offsets(static_cast<py::ssize_t>(result.offsets.size()));
        std::copy(result.offsets.begin(), result.offsets.end(), offsets.mutable_data());
        return py::make_tuple(result.values, offsets);
      },
      py::arg("source"), py::arg("type"), py::arg("path"), py::arg("record") = py::none(),
      py::arg("chunked") = false);
  module.def("write", &Write, py::arg("message"), py::arg("arrays"));
  module.def("write_chunked", &WriteChunked, py::arg("message"), py::arg("arrays"), py::arg("file"),
             py::arg("chunk_size") = qarn::kDefaultChunkBytes);
}
