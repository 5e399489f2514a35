// swirlwarp._swirlwarp: the core's readers, writers and both engines on NumPy
// arrays, and the declared vocabulary of options. The Python part
// (swirlwarp/__init__.py) checks the public keywords against that vocabulary
// and raises the documented errors, then passes them on as keywords, which
// this file sets through their declaration; it checks the arrays, copies each
// once into a 24-bit surface and once out into a new array, and lets go of
// the GIL for the copies and the conversion.
//
// An array is (H, W, 3) R, G, B or (H, W) grey, uint8, top row first, any
// strides. A surface is bottom row first, B, G, R, rows padded to 4 bytes. A
// grey array goes in as R = G = B, as the readers expand grey pictures; both
// engines and the filters treat the three channels alike, so the result's
// channels are equal again and one of them comes back.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <initializer_list>
#include <mutex>
#include <new>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

#include "convert/engines.h"
#include "convert/rect_to_polar.h"
#include "convert/warp/warp.h"
#include "formats/formats.h"
#include "image/dib.h"
#include "image/image.h"
#include "image/rgb_swap.h"
#include "base/split_over_threads.h"
#include "readers/reader_limits.h"
#include "vocabulary/vocabulary.h"

#ifndef SWIRLWARP_VERSION
#define SWIRLWARP_VERSION "unknown"
#endif

namespace py = pybind11;

namespace {

// An input array, checked, with what the copy needs once the GIL is let go.
struct ArrayView {
  py::array array;  // keeps the memory alive
  const std::uint8_t* data = nullptr;
  int width = 0, height = 0;
  bool grey = false;
  py::ssize_t rowStride = 0, pixelStride = 0, channelStride = 0;
};

std::string ShapeText(const py::array& a) {
  std::string text = "(";
  for (py::ssize_t k = 0; k < a.ndim(); ++k) {
    if (k) text += ", ";
    text += std::to_string(a.shape(k));
  }
  return text + (a.ndim() == 1 ? ",)" : ")");
}

ArrayView CheckArray(const py::handle& object) {
  if (!py::isinstance<py::array>(object)) {
    throw py::type_error("expected a numpy.ndarray of uint8, got " +
                         std::string(py::str(py::type::handle_of(object).attr("__name__"))));
  }
  ArrayView view;
  view.array = py::reinterpret_borrow<py::array>(object);
  const py::dtype dtype = view.array.dtype();
  if (dtype.kind() != 'u' || dtype.itemsize() != 1) {
    const std::string name = py::str(static_cast<const py::handle&>(dtype));
    throw py::type_error("expected an array of uint8, got dtype " + name);
  }
  const py::array& a = view.array;
  const bool rgb = a.ndim() == 3 && a.shape(2) == 3;
  if (!rgb && a.ndim() != 2) {
    throw py::value_error("expected an array of shape (H, W, 3) or (H, W), got " + ShapeText(a));
  }
  if (a.shape(0) == 0 || a.shape(1) == 0) throw py::value_error("empty array " + ShapeText(a));
  if (!PictureSizeAllowed(static_cast<std::uint64_t>(a.shape(1)), static_cast<std::uint64_t>(a.shape(0)))) {
    throw py::value_error("array " + ShapeText(a) + " over the limit of 2^28 pixels");
  }
  view.grey = !rgb;
  view.height = static_cast<int>(a.shape(0));
  view.width = static_cast<int>(a.shape(1));
  view.data = static_cast<const std::uint8_t*>(a.data());
  view.rowStride = a.strides(0);
  view.pixelStride = a.strides(1);
  view.channelStride = rgb ? a.strides(2) : 0;
  return view;
}

// Rows of the whole work over a few threads; each row is copied as one
// thread would copy it.
template <typename Body>
void ForRows(int height, std::uint64_t bytes, const Body& body) {
  SplitOverThreads(static_cast<std::uint64_t>(height), bytes, [&](std::uint64_t first, std::uint64_t last) {
    for (std::uint64_t y = first; y < last; ++y) body(static_cast<int>(y));
  });
}

// The one copy in. Without the GIL.
void CopyIn(const ArrayView& view, Surface& surface) noexcept {
  const std::uint64_t bytes = static_cast<std::uint64_t>(surface.ByteSize());
  const bool packed = view.pixelStride == 3 && view.channelStride == 1;
  ForRows(view.height, bytes, [&](int y) {
    const std::uint8_t* in = view.data + y * view.rowStride;
    std::uint8_t* out = surface.PictureRow(y);
    if (view.grey) {
      for (int x = 0; x < view.width; ++x) {
        const std::uint8_t v = in[x * view.pixelStride];
        out[3 * x] = out[3 * x + 1] = out[3 * x + 2] = v;
      }
    } else if (packed) {
      SwapRedBlue(in, out, view.width);
    } else {
      const py::ssize_t c = view.channelStride;
      for (int x = 0; x < view.width; ++x) {
        const std::uint8_t* p = in + x * view.pixelStride;
        out[3 * x] = p[2 * c];
        out[3 * x + 1] = p[c];
        out[3 * x + 2] = p[0];
      }
    }
  });
}

// The one copy out, into a new C-contiguous array. Without the GIL.
void CopyOut(const Surface& surface, bool grey, std::uint8_t* data) noexcept {
  const int width = surface.width;
  const std::uint64_t bytes = static_cast<std::uint64_t>(surface.ByteSize());
  ForRows(surface.height, bytes, [&](int y) {
    const std::uint8_t* in = surface.PictureRow(y);
    if (grey) {
      std::uint8_t* out = data + static_cast<std::size_t>(y) * width;
      for (int x = 0; x < width; ++x) out[x] = in[3 * x + 1];
    } else {
      SwapRedBlue(in, data + static_cast<std::size_t>(y) * width * 3, width);
    }
  });
}

py::array_t<std::uint8_t> NewArray(int width, int height, bool grey) {
  if (grey) return py::array_t<std::uint8_t>({py::ssize_t{height}, py::ssize_t{width}});
  return py::array_t<std::uint8_t>({py::ssize_t{height}, py::ssize_t{width}, py::ssize_t{3}});
}

// A MemoryError saying what could not be had. With the GIL.
[[noreturn]] void OutOfMemory(const std::string& what) {
  PyErr_SetString(PyExc_MemoryError, what.c_str());
  throw py::error_already_set();
}

std::string PictureText(int width, int height) {
  return std::to_string(width) + " x " + std::to_string(height);
}

Bitmap NewSurface(int width, int height) {
  Bitmap surface = CreateDib24(width, height);
  if (!surface) {
    const std::uint64_t rowBytes = (std::uint64_t{3} * static_cast<std::uint64_t>(width) + 3) & ~std::uint64_t{3};
    const std::uint64_t bytes = rowBytes * static_cast<std::uint64_t>(height);
    OutOfMemory("cannot allocate memory for a " + PictureText(width, height) + " picture (" + std::to_string(bytes) +
                " bytes)");
  }
  return surface;
}

// Runs work, which must not touch Python, on a thread of its own with the
// call's thread count, while this thread lets go of the GIL and waits. Every
// 50 ms it takes the GIL back to run Python's signal handlers; when one
// raises (Ctrl-C's KeyboardInterrupt), the work is asked to stop, which its
// bands, loops and writes see at their next check, and once it has, the
// exception goes on. Only the main thread runs signal handlers, so work
// called from another runs to its end. Called with the GIL.
template <typename Work>
void RunInterruptibly(int threads, const Work& work) {
  std::atomic<bool> stop{false};
  std::mutex mutex;
  std::condition_variable finished;
  bool done = false;
  bool raised = false;
  {
    py::gil_scoped_release release;
    std::thread worker;
    try {
      worker = std::thread([&] {
        const ThreadCountScope count(threads);
        const StopScope stopScope(&stop);
        work();
        const std::lock_guard<std::mutex> lock(mutex);
        done = true;
        finished.notify_one();
      });
    } catch (...) {  // no thread to be had: the work runs here, to its end
      const ThreadCountScope count(threads);
      work();
      return;
    }
    std::unique_lock<std::mutex> lock(mutex);
    while (!finished.wait_for(lock, std::chrono::milliseconds(50), [&] { return done; })) {
      if (raised) continue;
      lock.unlock();
      {
        const py::gil_scoped_acquire acquire;
        raised = PyErr_CheckSignals() != 0;  // the exception stays set on this thread
      }
      if (raised) stop.store(true, std::memory_order_relaxed);
      lock.lock();
    }
    lock.unlock();
    worker.join();
  }
  if (raised) throw py::error_already_set();
}

// Either engine, then the filter, through the one call the window and the
// CLI make. The keywords are checked; what depends on the picture's size is
// the engines' own check.
py::array Convert(const py::handle& object, const vocabulary::Settings& settings) {
  const EngineOptions& options = settings;
  const ArrayView view = CheckArray(object);
  const std::string problem = CheckEngineOptions(options, view.width, view.height);
  if (!problem.empty()) throw py::value_error(problem);
  int outWidth = 0, outHeight = 0;
  EngineOutputSize(options, view.width, view.height, outWidth, outHeight);
  Bitmap source = NewSurface(view.width, view.height);
  Bitmap target = NewSurface(outWidth, outHeight);
  py::array_t<std::uint8_t> result = NewArray(outWidth, outHeight, view.grey);
  std::uint8_t* out = result.mutable_data();
  bool converted = false;
  RunInterruptibly(settings.threads, [&] {
    CopyIn(view, *source);
    converted = ConvertWithEngine(options, source.get(), target.get());
    source.reset();
    if (converted) CopyOut(*target, view.grey, out);
  });
  if (!converted) {  // the options checked, so only memory can have run out
    OutOfMemory("cannot allocate the memory to convert a " + PictureText(view.width, view.height) +
                " picture into " + PictureText(outWidth, outHeight));
  }
  return result;
}

using vocabulary::Control;
using vocabulary::Group;
using vocabulary::Kind;

const char* KindName(Kind kind) {
  switch (kind) {
    case Kind::Flag: return "flag";
    case Kind::Choice: return "choice";
    case Kind::Whole: return "whole";
    case Kind::Size: return "size";
    case Kind::Point: return "point";
    case Kind::Number: return "number";
  }
  return "";
}

const char* GroupName(Group group) {
  switch (group) {
    case Group::Conversion: return "conversion";
    case Group::Writing: return "writing";
    case Group::Engine: return "engine";
    case Group::Geometry: return "geometry";
    case Group::Running: return "running";
  }
  return "";
}

py::tuple Names(const std::vector<std::string>& names) {
  py::list list;
  for (const std::string& name : names) list.append(name);
  return py::tuple(list);
}

// A value of control's kind as Python holds it.
py::object ToPython(const Control& control, const vocabulary::Value& value) {
  switch (control.kind) {
    case Kind::Flag: return py::bool_(value.flag);
    case Kind::Choice: return py::str(value.name);
    case Kind::Whole: return py::int_(value.whole);
    case Kind::Size: return py::make_tuple(value.width, value.height);
    case Kind::Point: return py::make_tuple(value.x, value.y);
    case Kind::Number: return py::float_(value.number);
  }
  return py::none();
}

// The Python part has checked the value with the messages it documents; a
// value that still does not pass the declaration's check is refused here.
vocabulary::Value FromPython(const Control& control, const py::handle& object) {
  vocabulary::Value value;
  auto pair = [&](auto& first, auto& second) {
    const py::sequence items = py::reinterpret_borrow<py::sequence>(object);
    if (items.size() != 2) throw py::value_error(std::string(control.keyword) + " must be a pair");
    first = items[0].cast<std::remove_reference_t<decltype(first)>>();
    second = items[1].cast<std::remove_reference_t<decltype(second)>>();
  };
  switch (control.kind) {
    case Kind::Flag: value.flag = object.cast<bool>(); break;
    case Kind::Choice: value.name = object.cast<std::string>(); break;
    case Kind::Whole: value.whole = object.cast<std::uint64_t>(); break;
    case Kind::Size: pair(value.width, value.height); break;
    case Kind::Point: pair(value.x, value.y); break;
    case Kind::Number: value.number = object.cast<double>(); break;
  }
  if (!vocabulary::Accepts(control, value)) {
    throw py::value_error(std::string(control.keyword) + " out of range: " + std::string(py::repr(object)));
  }
  return value;
}

// Sets the keywords of a call through their declaration; each must be the
// keyword of a control in one of groups.
void SetKeywords(const char* function, const py::kwargs& keywords, std::initializer_list<Group> groups,
                 vocabulary::Settings& settings) {
  for (const auto& [key, object] : keywords) {
    const std::string keyword = py::str(key);
    const Control* control = vocabulary::ControlWithKeyword(keyword);
    if (!control || std::find(groups.begin(), groups.end(), control->group) == groups.end()) {
      throw py::type_error(std::string(function) + "() got an unexpected keyword argument '" + keyword + "'");
    }
    control->set(settings, FromPython(*control, object));
  }
}

// The exact engine and its filter: keywords conversion, zoom, filter.
py::array ConvertExact(const py::handle& object, const py::kwargs& keywords) {
  vocabulary::Settings settings;
  SetKeywords("convert_exact", keywords, {Group::Conversion, Group::Running}, settings);
  return Convert(object, settings);
}

// The general engine: those and every keyword of its own controls.
py::array Warp(const py::handle& object, const py::kwargs& keywords) {
  vocabulary::Settings settings;
  settings.general = true;
  SetKeywords("warp", keywords, {Group::Conversion, Group::Engine, Group::Geometry, Group::Running}, settings);
  return Convert(object, settings);
}

// keyword -> what the declaration says of its control, for the Python part.
py::dict ControlsForPython() {
  py::dict controls;
  for (const Control& control : vocabulary::Controls()) {
    if (!control.keyword) continue;
    py::dict c;
    c["option"] = std::string("--") + control.longName;
    c["group"] = GroupName(control.group);
    c["kind"] = KindName(control.kind);
    vocabulary::Value value;
    c["default"] = vocabulary::DefaultOf(control, value) ? ToPython(control, value) : py::none();
    if (control.kind == Kind::Choice) c["choices"] = Names(vocabulary::ChoicesOf(control));
    if (control.kind == Kind::Whole) c["least"] = control.least;
    if (control.kind == Kind::Whole || control.kind == Kind::Size) c["most"] = control.most;
    if (control.kind == Kind::Number) {
      using vocabulary::Bound;
      c["bound"] = control.bound == Bound::Any
                       ? py::object(py::none())
                       : py::make_tuple(0.0, control.bound == Bound::AboveZero, control.boundWords);
    }
    controls[control.keyword] = c;
  }
  return controls;
}

// Each choice's names by its keyword, and the directions of the general engine.
py::dict ChoicesForPython() {
  py::dict choices;
  for (const Control& control : vocabulary::Controls()) {
    if (control.keyword && control.kind == Kind::Choice) {
      choices[control.keyword] = Names(vocabulary::ChoicesOf(control));
    }
  }
  choices["direction"] = Names(vocabulary::DirectionNames());
  return choices;
}

// The picture, or the reader's reason as a str. Keyword threads.
py::object Read(const py::bytes& path, const py::kwargs& keywords) {
  vocabulary::Settings settings;
  SetKeywords("read", keywords, {Group::Running}, settings);
  const std::string name = path;
  Image image;
  image.bitmapOnly = true;  // the array is made from the bitmap
  LoadResult loaded;
  RunInterruptibly(settings.threads, [&] {
    loaded = LoadPictureFile(name, image);
    if (loaded.ok && image.bitmap) image.FreePixels();
  });
  if (!loaded.ok || !image.bitmap) return py::str(loaded.reason.empty() ? std::string("unknown error") : loaded.reason);
  const Surface& bitmap = *image.bitmap;
  py::array_t<std::uint8_t> result = NewArray(bitmap.width, bitmap.height, false);
  std::uint8_t* out = result.mutable_data();
  RunInterruptibly(settings.threads, [&] { CopyOut(bitmap, false, out); });
  return result;
}

// None when written, else (errno or 0, reason). Keywords format (needed),
// jpeg_quality and threads.
py::object Write(const py::bytes& path, const py::handle& object, const py::kwargs& keywords) {
  vocabulary::Settings settings;
  SetKeywords("write", keywords, {Group::Writing, Group::Running}, settings);
  const PictureFormat* row = WrittenFormatNamed(settings.format);
  if (!row) throw py::value_error("write() needs a format");
  const ArrayView view = CheckArray(object);
  const std::string name = path;
  Bitmap surface = NewSurface(view.width, view.height);
  WriteResult written;
  RunInterruptibly(settings.threads, [&] {
    CopyIn(view, *surface);
    written = row->write(name, surface.get(), settings.write);
  });
  if (written.ok) return py::none();
  return py::make_tuple(written.error, written.reason);
}

}  // namespace

PYBIND11_MODULE(_swirlwarp, m) {
  // NumPy and pybind11's view of it are set up now, under the import lock:
  // set up lazily, the first calls from several threads deadlock, one holding
  // the GIL while another imports NumPy.
  py::module_::import("numpy");
  py::detail::npy_api::get();
  py::dtype::of<std::uint8_t>();
  m.doc() = "The compiled half of swirlwarp: use the functions of the swirlwarp package.";
  m.attr("MAX_PIXELS") = kMaxPixels;
  m.attr("VERSION") = SWIRLWARP_VERSION;
  py::register_exception_translator([](std::exception_ptr p) {
    try {
      if (p) std::rethrow_exception(p);
    } catch (const std::bad_alloc&) {
      PyErr_SetString(PyExc_MemoryError, "cannot allocate memory");
    }
  });
  m.attr("CONTROLS") = ControlsForPython();
  m.attr("CHOICES") = ChoicesForPython();
  m.def("convert_exact", &ConvertExact, py::arg("a"),
        "The exact engine and its filter on an array, with the keywords of the conversion's controls; a new array "
        "of the same shape.");
  m.def("write_formats", [] {
    py::list formats;
    for (const PictureFormat& row : PictureFormats()) {
      if (!row.write) continue;
      py::list extensions;
      for (const std::string& extension : ExtensionsOf(row)) extensions.append(extension);
      formats.append(py::make_tuple(row.name, py::tuple(extensions)));
    }
    return formats;
  }, "The formats write takes, in the table's order, each with the extensions that choose it: [(name, (extension, ...)), ...].");
  m.def("read_extensions", [] {
    py::list extensions;
    for (const PictureFormat& row : PictureFormats()) {
      for (const std::string& extension : ExtensionsOf(row)) extensions.append(extension);
    }
    return extensions;
  }, "Every extension read picks a reader for, in the table's order.");
  m.def("warp", &Warp, py::arg("a"),
        "The general engine and the filter on an array, with the keywords of its controls; a new array of the "
        "output's size.");
  m.def("clear_caches", [] {
    ClearPolarMapCache();
    warp::ClearWarpMapCache();
  }, "Forgets the engines' kept maps (for tests).");
  m.def("read", &Read, py::arg("path"),
        "The picture file as an (H, W, 3) array, or the reader's reason as a str; keyword threads.");
  m.def("format_name", [](const std::string& text) { return vocabulary::FormatName(text); },
        "A written format's name from any case or its alias (jpg); other text as given.");
  m.def("default_thread_count", [] { return DefaultThreadCount(); },
        "The threads a call uses without threads=: the CPUs this process may run on.");
  m.def("write", &Write, py::arg("path"), py::arg("a"),
        "Writes the array through the safe write, with the keywords format, jpeg_quality and threads; None, or "
        "(errno or 0, reason).");
}
