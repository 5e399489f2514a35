// swirlwarp._swirlwarp: the core's readers, writers and both engines on NumPy
// arrays, and the declared vocabulary of options. The Python part
// (swirlwarp/__init__.py) checks the public keywords against that vocabulary
// and raises the documented errors, then passes them on as keywords, which
// this file sets through their declaration; it lets go of the GIL for the
// copies and the conversions.
//
// The exact engine, the readers and the writers take an array of uint8,
// (H, W, 3) R, G, B or (H, W) grey, top row first, any strides, copied once
// into a 24-bit surface and once out into a new array. A surface is bottom
// row first, B, G, R, rows padded to 4 bytes. A grey array goes in as
// R = G = B, as the readers expand grey pictures; both engines and the
// filters treat the three channels alike, so the result's channels are equal
// again and one of them comes back.
//
// The general engine takes frames of (H, W, C) samples of any of its types
// (convert/warp/samples.h), read where they lie when their pixels are
// interleaved, and writes straight into the new array.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <exception>
#include <initializer_list>
#include <mutex>
#include <new>
#include <string>
#include <thread>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "convert/engines.h"
#include "convert/filters.h"
#include "convert/rect_to_polar.h"
#include "convert/warp/axes.h"
#include "convert/warp/samples.h"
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

// The general engine's keywords: those and every keyword of its own controls.
vocabulary::Settings GeneralSettings(const char* function, const py::kwargs& keywords) {
  vocabulary::Settings settings;
  settings.general = true;
  SetKeywords(function, keywords, {Group::Conversion, Group::Engine, Group::Geometry, Group::Running}, settings);
  return settings;
}

// One frame of a stack as the Python part hands it: (H, W, C), C from 1 to
// 4, of one of the four sample types in native order, any strides. The
// engine reads interleaved rows; a frame whose pixels are not (a slice of
// every other column, channels reversed) is copied into rows first.
struct Frame {
  py::array array;  // keeps the memory alive
  const std::uint8_t* data = nullptr;
  py::ssize_t rowStride = 0, pixelStride = 0, channelStride = 0;
  bool interleaved = false;
};

struct Stack {
  warp::SampleType type = warp::SampleType::U8;
  py::dtype dtype;
  int channels = 0, width = 0, height = 0;
  std::size_t itemSize = 0;
  std::vector<Frame> frames;
  // None, one for every frame, or one a frame: (H, W) uint8, rows of bytes.
  std::vector<py::array> masks;
};

bool TypeOf(const py::array& a, warp::SampleType& type) {
  if (py::isinstance<py::array_t<std::uint8_t>>(a)) type = warp::SampleType::U8;
  else if (py::isinstance<py::array_t<std::uint16_t>>(a)) type = warp::SampleType::U16;
  else if (py::isinstance<py::array_t<float>>(a)) type = warp::SampleType::F32;
  else if (py::isinstance<py::array_t<double>>(a)) type = warp::SampleType::F64;
  else return false;
  return true;
}

std::string DtypeText(const py::array& a) { return py::str(static_cast<const py::handle&>(a.dtype())); }

// The frames and masks checked again (the Python part has said why in its
// words; these keep the copies and the engine within bounds).
Stack CheckStack(const py::list& frames, const py::object& masks) {
  Stack stack;
  if (frames.empty()) throw py::value_error("no frames");
  for (std::size_t n = 0; n < frames.size(); ++n) {
    if (!py::isinstance<py::array>(frames[n])) throw py::type_error("frame " + std::to_string(n) + " is not an array");
    Frame frame;
    frame.array = py::reinterpret_borrow<py::array>(frames[n]);
    const py::array& a = frame.array;
    warp::SampleType type;
    if (!TypeOf(a, type)) throw py::type_error("expected an array of uint8, uint16, float32 or float64, got dtype " + DtypeText(a));
    if (a.ndim() != 3 || a.shape(2) < 1 || a.shape(2) > 4) {
      throw py::value_error("expected a frame of shape (H, W, C), C from 1 to 4, got " + ShapeText(a));
    }
    if (a.shape(0) == 0 || a.shape(1) == 0) throw py::value_error("empty array " + ShapeText(a));
    if (!PictureSizeAllowed(static_cast<std::uint64_t>(a.shape(1)), static_cast<std::uint64_t>(a.shape(0)))) {
      throw py::value_error("array " + ShapeText(a) + " over the limit of 2^28 pixels");
    }
    if (n == 0) {
      stack.type = type;
      stack.dtype = a.dtype();
      stack.itemSize = static_cast<std::size_t>(a.itemsize());
      stack.height = static_cast<int>(a.shape(0));
      stack.width = static_cast<int>(a.shape(1));
      stack.channels = static_cast<int>(a.shape(2));
    } else if (type != stack.type || a.shape(0) != stack.height || a.shape(1) != stack.width ||
               a.shape(2) != stack.channels) {
      throw py::value_error("frame " + std::to_string(n) + " is " + DtypeText(a) + " " + ShapeText(a) +
                            ", not as frame 0");
    }
    frame.data = static_cast<const std::uint8_t*>(a.data());
    frame.rowStride = a.strides(0);
    frame.pixelStride = a.strides(1);
    frame.channelStride = a.strides(2);
    const py::ssize_t item = a.itemsize(), c = stack.channels;
    frame.interleaved = frame.pixelStride == c * item && (c == 1 || frame.channelStride == item) &&
                        reinterpret_cast<std::uintptr_t>(frame.data) % static_cast<std::uintptr_t>(item) == 0 &&
                        frame.rowStride % item == 0;
    stack.frames.push_back(std::move(frame));
  }
  if (!masks.is_none()) {
    const py::list list = py::reinterpret_borrow<py::list>(masks);
    if (list.size() != 1 && list.size() != frames.size()) throw py::value_error("one mask, or one a frame");
    for (const py::handle& m : list) {
      if (!py::isinstance<py::array_t<std::uint8_t>>(m)) throw py::type_error("a mask must be an array of uint8");
      const py::array mask = py::reinterpret_borrow<py::array>(m);
      if (mask.ndim() != 2 || mask.shape(0) != stack.height || mask.shape(1) != stack.width || mask.strides(1) != 1) {
        throw py::value_error("a mask must be (H, W) of the frames' H and W, bytes in a row, not " + ShapeText(mask));
      }
      stack.masks.push_back(mask);
    }
  }
  return stack;
}

// Frame n as the engine reads it: its own memory, or its samples copied into
// buffer. Without the GIL.
warp::SampleView SourceView(const Stack& stack, std::size_t n, std::vector<std::uint8_t>& buffer) {
  const Frame& f = stack.frames[n];
  warp::SampleView view;
  view.type = stack.type;
  view.channels = stack.channels;
  view.width = stack.width;
  view.height = stack.height;
  if (f.interleaved) {
    view.data = const_cast<std::uint8_t*>(f.data);  // read only
    view.rowBytes = f.rowStride;
    return view;
  }
  const std::size_t item = stack.itemSize, pixel = item * static_cast<std::size_t>(stack.channels);
  const std::size_t rowBytes = pixel * static_cast<std::size_t>(stack.width);
  buffer.resize(rowBytes * static_cast<std::size_t>(stack.height));  // bad_alloc: the caller's
  for (int y = 0; y < stack.height; ++y) {
    const std::uint8_t* row = f.data + y * f.rowStride;
    std::uint8_t* out = buffer.data() + static_cast<std::size_t>(y) * rowBytes;
    for (int x = 0; x < stack.width; ++x) {
      for (int c = 0; c < stack.channels; ++c, out += item) std::memcpy(out, row + x * f.pixelStride + c * f.channelStride, item);
    }
  }
  view.data = buffer.data();
  view.rowBytes = static_cast<std::ptrdiff_t>(rowBytes);
  return view;
}

// The 8-bit result's filter, on a 24-bit copy: the very filter the CLI runs
// after WarpInto (a grey result goes in as R = G = B and comes back as one).
// False when memory runs out. Without the GIL.
bool FilterFrame(std::uint8_t* data, int width, int height, int channels, Filter filter, int threads) noexcept {
  Bitmap surface = CreateDib24(width, height);
  if (!surface) return false;
  const std::size_t rowBytes = static_cast<std::size_t>(width) * channels;
  for (int y = 0; y < height; ++y) {
    const std::uint8_t* in = data + y * rowBytes;
    std::uint8_t* out = surface->PictureRow(y);
    if (channels == 1) {
      for (int x = 0; x < width; ++x) out[3 * x] = out[3 * x + 1] = out[3 * x + 2] = in[x];
    } else {
      SwapRedBlue(in, out, width);
    }
  }
  ApplyFilter(surface.get(), filter, threads);
  for (int y = 0; y < height; ++y) {
    const std::uint8_t* in = surface->PictureRow(y);
    std::uint8_t* out = data + y * rowBytes;
    if (channels == 1) {
      for (int x = 0; x < width; ++x) out[x] = in[3 * x + 1];
    } else {
      SwapRedBlue(in, out, width);
    }
  }
  return true;
}

// The general engine on a stack of frames (a list of (H, W, C) arrays of one
// type and shape), with masks (None, or a list of one for all or one a
// frame) and the fill; a new (N, H', W', C) array. The first frame is warped
// with every thread, which makes the map the others find kept; the others are
// shared among the threads, one thread a frame, so a stack of small frames
// keeps every thread busy. Results never depend on the split.
py::array WarpFrames(const py::object& frames, const py::object& masks, double fill, const py::kwargs& keywords) {
  const vocabulary::Settings settings = GeneralSettings("warp", keywords);
  const Stack stack = CheckStack(py::list(frames), masks);
  const EngineOptions& options = settings;
  const std::string problem = CheckEngineOptions(options, stack.width, stack.height);
  if (!problem.empty()) throw py::value_error(problem);
  const bool alpha = stack.channels == 2 || stack.channels == 4;
  if (options.convert.filter != Filter::None && (stack.type != warp::SampleType::U8 || alpha)) {
    throw py::value_error(alpha ? "filter works on grey or RGB samples, not on a picture with alpha"
                                : "filter works on uint8 samples, not on " + DtypeText(stack.frames[0].array));
  }
  const warp::WarpOptions warpOptions = GeneralWarpOptions(options);
  int outWidth = 0, outHeight = 0;
  EngineOutputSize(options, stack.width, stack.height, outWidth, outHeight);
  const std::size_t count = stack.frames.size();
  const py::ssize_t c = stack.channels;
  py::array result;
  try {
    result = py::array(stack.dtype, {static_cast<py::ssize_t>(count), py::ssize_t{outHeight}, py::ssize_t{outWidth}, c});
  } catch (const py::error_already_set& e) {
    if (!e.matches(PyExc_MemoryError)) throw;
    const std::uint64_t bytes = std::uint64_t{count} * static_cast<std::uint64_t>(outWidth) *
                                static_cast<std::uint64_t>(outHeight) * static_cast<std::uint64_t>(c) * stack.itemSize;
    OutOfMemory("cannot allocate memory for " +
                (count == 1 ? "a " + PictureText(outWidth, outHeight) + " picture"
                            : std::to_string(count) + " frames of " + PictureText(outWidth, outHeight)) +
                " (" + std::to_string(bytes) + " bytes)");
  }
  std::uint8_t* out = static_cast<std::uint8_t*>(result.mutable_data());
  const std::size_t outRowBytes = stack.itemSize * static_cast<std::size_t>(c) * static_cast<std::size_t>(outWidth);
  const std::size_t outFrameBytes = outRowBytes * static_cast<std::size_t>(outHeight);

  // The masks' rows as the threads read them, taken while the GIL is held.
  std::vector<std::pair<const std::uint8_t*, std::ptrdiff_t>> masksRows;
  for (const py::array& mask : stack.masks) {
    masksRows.emplace_back(static_cast<const std::uint8_t*>(mask.data()), mask.strides(0));
  }
  std::mutex failureMutex;
  std::string failure;
  bool outOfMemory = false;
  auto one = [&](std::size_t n, int threads) noexcept {
    std::string why;
    bool memory = false;
    try {
      std::vector<std::uint8_t> buffer;
      const warp::SampleView source = SourceView(stack, n, buffer);
      warp::SampleView target;
      target.type = stack.type;
      target.channels = stack.channels;
      target.width = outWidth;
      target.height = outHeight;
      target.data = out + n * outFrameBytes;
      target.rowBytes = static_cast<std::ptrdiff_t>(outRowBytes);
      warp::SampleOptions samples;
      samples.fill = fill;
      if (!masksRows.empty()) {
        std::tie(samples.mask, samples.maskRowBytes) = masksRows[masksRows.size() == 1 ? 0 : n];
      }
      why = warp::WarpSamples(warpOptions, source, target, samples, threads);
      if (why.empty() && options.convert.filter != Filter::None &&
          !FilterFrame(static_cast<std::uint8_t*>(target.data), outWidth, outHeight, stack.channels,
                       options.convert.filter, threads)) {
        why = "cannot allocate the memory to filter a " + PictureText(outWidth, outHeight) + " picture";
        memory = true;
      }
    } catch (const std::bad_alloc&) {
      why = "cannot allocate the memory to copy a " + PictureText(stack.width, stack.height) + " frame";
      memory = true;
    }
    if (why.empty()) return;
    const std::lock_guard<std::mutex> lock(failureMutex);
    if (failure.empty()) {
      failure = why;
      outOfMemory = memory || why.find("memory") != std::string::npos;
    }
  };
  RunInterruptibly(settings.threads, [&] {
    const int threads = DefaultThreadCount();  // threads=, or the CPUs
    one(0, threads);
    if (count == 1 || !failure.empty()) return;
    const std::int64_t rest = static_cast<std::int64_t>(count - 1);
    const int workers = static_cast<int>(std::min<std::int64_t>(threads, rest));
    const int each = std::max(1, threads / workers);
    const int bandsPerWorker = static_cast<int>((rest + workers - 1) / workers);
    ForEachBand(PlanBands(rest, workers, 1, bandsPerWorker), [&](std::int64_t first, std::int64_t last) {
      for (std::int64_t k = first; k < last && !StopRequested(); ++k) one(static_cast<std::size_t>(k + 1), each);
    });
  });
  if (!failure.empty()) {
    if (outOfMemory) OutOfMemory(failure);
    throw py::value_error(failure);
  }
  return result;
}

// The strip's axes for a width x height input: (radii, angles) as float64 arrays.
py::tuple PolarAxes(int width, int height, const py::kwargs& keywords) {
  const vocabulary::Settings settings = GeneralSettings("polar_axes", keywords);
  std::vector<double> radii, angles;
  const std::string problem = warp::PolarAxes(GeneralWarpOptions(settings), width, height, radii, angles);
  if (!problem.empty()) throw py::value_error(problem);
  py::array_t<double> r(static_cast<py::ssize_t>(radii.size())), a(static_cast<py::ssize_t>(angles.size()));
  std::copy(radii.begin(), radii.end(), r.mutable_data());
  std::copy(angles.begin(), angles.end(), a.mutable_data());
  return py::make_tuple(r, a);
}

// Where each output sample of a width x height input is read: (map_x, map_y),
// float32 arrays of the output's shape.
py::tuple PolarMap(int width, int height, const py::kwargs& keywords) {
  const vocabulary::Settings settings = GeneralSettings("polar_map", keywords);
  const EngineOptions& options = settings;
  const std::string problem = CheckEngineOptions(options, width, height);
  if (!problem.empty()) throw py::value_error(problem);
  int outWidth = 0, outHeight = 0;
  EngineOutputSize(options, width, height, outWidth, outHeight);
  py::array_t<float> x({py::ssize_t{outHeight}, py::ssize_t{outWidth}}), y({py::ssize_t{outHeight}, py::ssize_t{outWidth}});
  float* mapX = x.mutable_data();
  float* mapY = y.mutable_data();
  std::string failure;
  RunInterruptibly(settings.threads, [&] {
    failure = warp::PolarMap(GeneralWarpOptions(options), width, height, mapX, mapY);
  });
  if (!failure.empty()) throw py::value_error(failure);
  return py::make_tuple(x, y);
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

// A new C-contiguous array of a picture's samples: (H, W) for one channel,
// else (H, W, C).
py::array NewSampleArray(SampleType type, int channels, int width, int height) {
  py::dtype dtype;
  switch (type) {
    case SampleType::U8: dtype = py::dtype::of<std::uint8_t>(); break;
    case SampleType::U16: dtype = py::dtype::of<std::uint16_t>(); break;
    case SampleType::F32: dtype = py::dtype::of<float>(); break;
    case SampleType::F64: dtype = py::dtype::of<double>(); break;
  }
  if (channels == 1) return py::array(dtype, {py::ssize_t{height}, py::ssize_t{width}});
  return py::array(dtype, {py::ssize_t{height}, py::ssize_t{width}, py::ssize_t{channels}});
}

// The picture, or the reader's reason as a str. Keyword threads. With depth8
// and no alpha, today's (H, W, 3) uint8 from the 24-bit bitmap; else the
// file's own samples, its channels as they are (alpha dropped unless alpha),
// at its own type, or reduced to 8 bits with depth8.
py::object Read(const py::bytes& path, bool depth8, bool alpha, const py::kwargs& keywords) {
  vocabulary::Settings settings;
  SetKeywords("read", keywords, {Group::Running}, settings);
  const std::string name = path;
  Image image;
  LoadResult loaded;
  if (depth8 && !alpha) {
    image.bitmapOnly = true;  // the array is made from the bitmap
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
  RunInterruptibly(settings.threads, [&] {
    loaded = LoadPictureSamples(name, image);
    if (loaded.ok) image.bitmap.reset();  // the samples are what is wanted
  });
  if (!loaded.ok || image.samples.Empty()) {
    return py::str(loaded.reason.empty() ? std::string("unknown error") : loaded.reason);
  }
  const SamplePicture& samples = image.samples;
  const SampleType type = depth8 ? SampleType::U8 : samples.Type();
  int channels = samples.Channels();
  if (!alpha && ChannelsHaveAlpha(channels)) --channels;
  py::array result = NewSampleArray(type, channels, samples.Width(), samples.Height());
  std::uint8_t* out = static_cast<std::uint8_t*>(result.mutable_data());
  std::string problem;
  bool memory = false;
  RunInterruptibly(settings.threads, [&] {
    if (type == samples.Type() && channels == samples.Channels()) {
      std::memcpy(out, samples.Data(), samples.ByteCount());  // packed, as the array
      return;
    }
    SamplePicture reduced;
    problem = ConvertSamples(samples.Rows(), type, channels, reduced);
    if (!problem.empty()) {
      memory = problem.find("memory") != std::string::npos;
      return;
    }
    std::memcpy(out, reduced.Data(), reduced.ByteCount());
  });
  if (!problem.empty()) {
    if (memory) OutOfMemory(problem);
    throw py::value_error(problem);
  }
  return result;
}

// An array of samples as rows the writers take: (H, W) or (H, W, C), C from
// 1 to 4, of one of the four types, read where it lies when its pixels are
// packed, else copied (without the GIL) into packed rows.
struct SampleArray {
  py::array array;  // keeps the memory alive
  SampleType type = SampleType::U8;
  int channels = 0, width = 0, height = 0;
  py::ssize_t rowStride = 0, pixelStride = 0, channelStride = 0;
  bool packed = false;
};

SampleArray CheckSampleArray(const py::handle& object) {
  if (!py::isinstance<py::array>(object)) {
    throw py::type_error("expected a numpy.ndarray of uint8, uint16, float32 or float64, got " +
                         std::string(py::str(py::type::handle_of(object).attr("__name__"))));
  }
  SampleArray view;
  view.array = py::reinterpret_borrow<py::array>(object);
  const py::array& a = view.array;
  warp::SampleType warpType;
  if (!TypeOf(a, warpType)) {
    throw py::type_error("expected an array of uint8, uint16, float32 or float64, got dtype " + DtypeText(a));
  }
  view.type = warpType;
  if (!(a.ndim() == 2 || (a.ndim() == 3 && a.shape(2) >= 1 && a.shape(2) <= 4))) {
    throw py::value_error("expected an array of shape (H, W) or (H, W, C), C from 1 to 4, got " + ShapeText(a));
  }
  if (a.shape(0) == 0 || a.shape(1) == 0) throw py::value_error("empty array " + ShapeText(a));
  if (!PictureSizeAllowed(static_cast<std::uint64_t>(a.shape(1)), static_cast<std::uint64_t>(a.shape(0)))) {
    throw py::value_error("array " + ShapeText(a) + " over the limit of 2^28 pixels");
  }
  view.height = static_cast<int>(a.shape(0));
  view.width = static_cast<int>(a.shape(1));
  view.channels = a.ndim() == 2 ? 1 : static_cast<int>(a.shape(2));
  view.rowStride = a.strides(0);
  view.pixelStride = a.strides(1);
  view.channelStride = a.ndim() == 2 ? 0 : a.strides(2);
  const py::ssize_t item = a.itemsize();
  view.packed = view.pixelStride == view.channels * item && (view.channels == 1 || view.channelStride == item);
  return view;
}

// The array's rows, its own memory when packed, else copied into copy.
// Without the GIL; false when memory runs out.
bool RowsOf(const SampleArray& view, SamplePicture& copy, SampleRows& rows) noexcept {
  const auto* data = static_cast<const std::uint8_t*>(view.array.data());
  if (view.packed) {
    rows = {view.type, view.channels, view.width, view.height, data, static_cast<std::ptrdiff_t>(view.rowStride)};
    return true;
  }
  if (!copy.Allocate(view.type, view.channels, view.width, view.height)) return false;
  const std::size_t item = BytesPerSample(view.type);
  ForRows(view.height, copy.ByteCount(), [&](int y) {
    const std::uint8_t* in = data + y * view.rowStride;
    std::uint8_t* out = copy.Row(y);
    for (int x = 0; x < view.width; ++x) {
      for (int c = 0; c < view.channels; ++c, out += item) {
        std::memcpy(out, in + x * view.pixelStride + c * view.channelStride, item);
      }
    }
  });
  rows = copy.Rows();
  return true;
}

// None when written, else (errno or 0, reason). Keywords format (needed),
// jpeg_quality and threads. 8-bit RGB and grey arrays go through the row's
// write as a 24-bit surface (grey as R = G = B), as ever; other layouts
// through its writer of samples, which refuses what the format does not hold
// (a ValueError), unless depth8 asks for the reduction to 8 bits and the
// layout the format keeps of them.
py::object Write(const py::bytes& path, const py::handle& object, bool depth8, const py::kwargs& keywords) {
  vocabulary::Settings settings;
  SetKeywords("write", keywords, {Group::Writing, Group::Running}, settings);
  const PictureFormat* row = WrittenFormatNamed(settings.format);
  if (!row) throw py::value_error("write() needs a format");
  const std::string name = path;
  WriteResult written;
  const bool rgb8 = py::isinstance<py::array_t<std::uint8_t>>(object) &&
                    (py::reinterpret_borrow<py::array>(object).ndim() == 2 ||
                     (py::reinterpret_borrow<py::array>(object).ndim() == 3 &&
                      py::reinterpret_borrow<py::array>(object).shape(2) == 3));
  if (!py::isinstance<py::array>(object) || rgb8) {
    const ArrayView view = CheckArray(object);
    Bitmap surface = NewSurface(view.width, view.height);
    RunInterruptibly(settings.threads, [&] {
      CopyIn(view, *surface);
      written = row->write(name, surface.get(), settings.write);
    });
  } else {
    const SampleArray view = CheckSampleArray(object);
    SampleLayout layout{view.type, view.channels};
    if (depth8) {
      layout.type = SampleType::U8;
      layout.channels = LayoutKeptBy(*row, SampleType::U8, view.channels).channels;
    } else if (!FormatHolds(*row, view.type, view.channels)) {
      // The row's refusal, which writes nothing, names what it holds.
      const SampleRows rows{view.type, view.channels, view.width, view.height,
                            static_cast<const std::uint8_t*>(view.array.data()),
                            static_cast<std::ptrdiff_t>(view.rowStride)};
      throw py::value_error(WriteSamplesAs(*row, name, rows, settings.write).reason);
    }
    std::string problem;
    bool memory = false;
    RunInterruptibly(settings.threads, [&] {
      SamplePicture copy, reduced;
      SampleRows rows;
      if (!RowsOf(view, copy, rows)) {
        problem = "cannot allocate memory for a " + PictureText(view.width, view.height) + " picture";
        memory = true;
        return;
      }
      if (layout.type != view.type || layout.channels != view.channels) {
        problem = ConvertSamples(rows, layout.type, layout.channels, reduced);
        if (!problem.empty()) {
          memory = problem.find("memory") != std::string::npos;
          return;
        }
        copy.Reset();
        rows = reduced.Rows();
      }
      written = WriteSamplesAs(*row, name, rows, settings.write);
    });
    if (!problem.empty()) {
      if (memory) OutOfMemory(problem);
      throw py::value_error(problem);
    }
  }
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
  m.def("warp", &WarpFrames, py::arg("frames"), py::arg("masks") = py::none(), py::arg("fill") = 0.0,
        "The general engine and the filter on a list of (H, W, C) frames of one type and shape, with masks (None, "
        "[one for all] or one a frame: (H, W) uint8, nonzero missing), the fill and the keywords of its controls; "
        "a new (N, H', W', C) array.");
  m.def("polar_axes", &PolarAxes, py::arg("width"), py::arg("height"),
        "(radii, angles): the radius in pixels of each strip row and the angle in degrees of each strip column, "
        "for a width x height input and the keywords of warp.");
  m.def("polar_map", &PolarMap, py::arg("width"), py::arg("height"),
        "(map_x, map_y): float32 arrays of the output's shape, the input sample each output sample reads "
        "(pixel centres at integers), NaN where the edge rule gives the fill.");
  m.def("clear_caches", [] {
    ClearPolarMapCache();
    warp::ClearWarpMapCache();
  }, "Forgets the engines' kept maps (for tests).");
  m.def("read", &Read, py::arg("path"), py::arg("depth8") = true, py::arg("alpha") = false,
        "The picture file as an (H, W, 3) uint8 array, or with depth8 false or alpha its own samples ((H, W) or "
        "(H, W, C), at its own type unless depth8); or the reader's reason as a str; keyword threads.");
  m.def("format_name", [](const std::string& text) { return vocabulary::FormatName(text); },
        "A written format's name from any case or its alias (jpg); other text as given.");
  m.def("default_thread_count", [] { return DefaultThreadCount(); },
        "The threads a call uses without threads=: the CPUs this process may run on.");
  m.def("write", &Write, py::arg("path"), py::arg("a"), py::arg("depth8") = false,
        "Writes the array through the safe write, with the keywords format, jpeg_quality and threads; samples the "
        "format does not hold are a ValueError unless depth8 reduces them to 8 bits; None, or (errno or 0, reason).");
}
