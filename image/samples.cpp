/*
 * Checks, allocates and converts pictures held as rows of samples, and copies 8-bit RGB rows to
 * and from 24-bit surfaces. ConvertSamples settles the rows, the type pair and the channel pair
 * before it allocates, then picks one ConvertAll instantiation, which takes each row through
 * ConvertRow and ConvertOne. Where a std::string is returned it holds the reason for a failure,
 * and empty means success.
 */
#include "image/samples.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <new>
#include <type_traits>

#include "image/dib.h"

std::size_t BytesPerSample(SampleType type) noexcept {
  switch (type) {
    case SampleType::U8: return 1;
    case SampleType::U16: return 2;
    case SampleType::F32: return 4;
    case SampleType::F64: return 8;
  }
  // Reached only by a value outside the enumerators; it must not be 0, because Allocate divides by
  // this result.
  return 1;
}

const char* SampleTypeName(SampleType type) noexcept {
  switch (type) {
    case SampleType::U8: return "uint8";
    case SampleType::U16: return "uint16";
    case SampleType::F32: return "float32";
    case SampleType::F64: return "float64";
  }
  return "?";
}

std::string CheckSampleRows(const SampleRows& rows) {
  if (rows.channels < 1 || rows.channels > 4) return "a picture has 1 to 4 channels";
  if (rows.width <= 0 || rows.height <= 0) return "a picture of no pixels";
  if (!rows.data) return "no samples";
  // rowBytes may be negative, for rows that run backwards in memory, so its size is what counts. A
  // single row has no neighbour to overlap and skips the test.
  const std::size_t apart = static_cast<std::size_t>(rows.rowBytes < 0 ? -rows.rowBytes : rows.rowBytes);
  if (rows.height > 1 && apart < rows.PixelBytes()) return "rows overlap";
  return {};
}

bool SamplePicture::Allocate(SampleType type, int channels, int width, int height) noexcept {
  // Emptying first means a failed call leaves no earlier picture behind.
  Reset();
  if (channels < 1 || channels > 4 || width <= 0 || height <= 0) return false;
  const std::size_t row = static_cast<std::size_t>(width) * static_cast<std::size_t>(channels) * BytesPerSample(type);
  // Dividing back shows whether the row product wrapped, and the second test divides before the
  // multiplication below, so total cannot wrap.
  if (row / static_cast<std::size_t>(width) / BytesPerSample(type) != static_cast<std::size_t>(channels) ||
      row > std::numeric_limits<std::size_t>::max() / static_cast<std::size_t>(height))
    return false;
  const std::size_t total = row * static_cast<std::size_t>(height);
  // new[] aligns for any sample type; ()-initialised, so zero.
  data_.reset(new (std::nothrow) std::uint8_t[total]());
  if (!data_) return false;
  type_ = type, channels_ = channels, width_ = width, height_ = height, rowBytes_ = row;
  return true;
}

std::uint8_t FloatTo8(double v) noexcept {
  // Written as a negated comparison because NaN compares false with everything.
  if (!(v > 0.0)) return 0;  // NaN too
  if (v >= 1.0) return 255;
  // Rounds half up: 0.5 gives floor(127.5 + 0.5) = 128.
  return static_cast<std::uint8_t>(std::floor(v * 255.0 + 0.5));
}

std::uint16_t FloatTo16(double v) noexcept {
  if (!(v > 0.0)) return 0;
  if (v >= 1.0) return 65535;
  return static_cast<std::uint16_t>(std::floor(v * 65535.0 + 0.5));
}

namespace {

template <class In, class Out>
Out ConvertOne(In v) noexcept {
  if constexpr (std::is_same_v<In, Out>) {
    return v;
  } else if constexpr (std::is_same_v<In, std::uint16_t> && std::is_same_v<Out, std::uint8_t>) {
    return Reduce16To8(v);
  } else if constexpr (std::is_floating_point_v<In> && std::is_same_v<Out, std::uint8_t>) {
    return FloatTo8(v);
  } else if constexpr (std::is_floating_point_v<In> && std::is_same_v<Out, std::uint16_t>) {
    return FloatTo16(v);
  } else {
    // Double to float is the one pair left, and it is not scaled or clamped to 0..1. Instantiating
    // another pair, such as 8 to 16 bits, stops the build here.
    static_assert(std::is_same_v<In, double> && std::is_same_v<Out, float>);
    return static_cast<Out>(v);
  }
}

// One row; map[c] is the source channel of target channel c.
template <class In, class Out>
void ConvertRow(const std::uint8_t* in, int inChannels, std::uint8_t* out, int outChannels, const int* map, int width) {
  for (int x = 0; x < width; ++x) {
    In pixel[4];
    // Copying through local arrays avoids any need for the row to be aligned for In. Only
    // inChannels entries are filled, so map must name channels below that count.
    std::memcpy(pixel, in + static_cast<std::size_t>(x) * inChannels * sizeof(In), inChannels * sizeof(In));
    Out result[4];
    for (int c = 0; c < outChannels; ++c) result[c] = ConvertOne<In, Out>(pixel[map[c]]);
    std::memcpy(out + static_cast<std::size_t>(x) * outChannels * sizeof(Out), result, outChannels * sizeof(Out));
  }
}

template <class In, class Out>
void ConvertAll(const SampleRows& source, SamplePicture& target, const int* map) {
  for (int y = 0; y < source.height; ++y)
    ConvertRow<In, Out>(source.Row(y), source.channels, target.Row(y), target.Channels(), map, source.width);
}

// Types stay equal or narrow, never widen: float64 may become any type, but uint8 only itself. The
// switch in ConvertSamples relies on this table, so the two must change together.
bool TypesConvert(SampleType from, SampleType to) noexcept {
  if (from == to) return true;
  switch (to) {
    case SampleType::U8: return from != SampleType::U8;
    case SampleType::U16: return IsFloatType(from);
    case SampleType::F32: return from == SampleType::F64;
    case SampleType::F64: return false;
  }
  return false;
}

// The source channel of each target channel; false when not a conversion.
bool ChannelMap(int from, int to, int* map) noexcept {
  // Callers keep the counts within 1 to 4, as map has four entries. Pairs that would need a mix or
  // an invented alpha, such as 3 to 1 or 3 to 4, fall through to false.
  if (from == to) {
    for (int c = 0; c < to; ++c) map[c] = c;
    return true;
  }
  if ((from == 2 && to == 1) || (from == 4 && to == 3)) {  // alpha dropped
    for (int c = 0; c < to; ++c) map[c] = c;
    return true;
  }
  if ((from == 1 || from == 2) && to == 3) {  // grey widened (its alpha dropped)
    map[0] = map[1] = map[2] = 0;
    return true;
  }
  if (from == 2 && to == 4) {
    // Grey 200 with alpha 90 becomes 200, 200, 200, 90.
    map[0] = map[1] = map[2] = 0, map[3] = 1;
    return true;
  }
  return false;
}

}  // namespace

bool CanConvertSamples(SampleType fromType, int fromChannels, SampleType toType, int toChannels) noexcept {
  int map[4];
  // The range test has to come before ChannelMap: equal counts of 5 would otherwise write past
  // map.
  return fromChannels >= 1 && fromChannels <= 4 && TypesConvert(fromType, toType) &&
         ChannelMap(fromChannels, toChannels, map);
}

std::string ConvertSamples(const SampleRows& source, SampleType type, int channels, SamplePicture& target) {
  // target is emptied before source is read, so source must not point into target's own samples.
  target.Reset();
  if (std::string why = CheckSampleRows(source); !why.empty()) return why;
  if (!TypesConvert(source.type, type))
    return std::string("no conversion from ") + SampleTypeName(source.type) + " to " + SampleTypeName(type) + " samples";
  int map[4];
  if (channels < 1 || channels > 4 || !ChannelMap(source.channels, channels, map))
    return "no conversion from " + std::to_string(source.channels) + " to " + std::to_string(channels) + " channels";
  if (!target.Allocate(type, channels, source.width, source.height)) return "out of memory";
  using U8 = std::uint8_t;
  using U16 = std::uint16_t;
  // The last branch of each case converts to uint8 without testing for it, because TypesConvert
  // has already refused the types not named.
  switch (source.type) {
    case SampleType::U8: ConvertAll<U8, U8>(source, target, map); break;
    case SampleType::U16:
      if (type == SampleType::U16) ConvertAll<U16, U16>(source, target, map);
      else ConvertAll<U16, U8>(source, target, map);
      break;
    case SampleType::F32:
      if (type == SampleType::F32) ConvertAll<float, float>(source, target, map);
      else if (type == SampleType::U16) ConvertAll<float, U16>(source, target, map);
      else ConvertAll<float, U8>(source, target, map);
      break;
    case SampleType::F64:
      if (type == SampleType::F64) ConvertAll<double, double>(source, target, map);
      else if (type == SampleType::F32) ConvertAll<double, float>(source, target, map);
      else if (type == SampleType::U16) ConvertAll<double, U16>(source, target, map);
      else ConvertAll<double, U8>(source, target, map);
      break;
  }
  return {};
}

Bitmap SurfaceOfRgb8(const SampleRows& rows) noexcept {
  if (rows.type != SampleType::U8 || rows.channels != 3 || !CheckSampleRows(rows).empty()) return nullptr;
  Bitmap surface = CreateDib24(rows.width, rows.height);
  if (!surface) return nullptr;
  for (int y = 0; y < rows.height; ++y) {
    const std::uint8_t* in = rows.Row(y);
    std::uint8_t* out = surface->PictureRow(y);
    // The surface holds B, G, R, so 10, 20, 30 is stored as 30, 20, 10. PictureRow counts from the
    // top of the picture, which keeps both sides in the same row order.
    for (int x = 0; x < rows.width; ++x, in += 3, out += 3) out[0] = in[2], out[1] = in[1], out[2] = in[0];
  }
  return surface;
}

bool Rgb8OfSurface(const Surface& surface, SamplePicture& picture) noexcept {
  picture.Reset();
  // The stride must cover the pixels read from each row: a width of 7 needs at least 21 bytes.
  if (!surface.bits || surface.bitsPerPixel != 24 || surface.width <= 0 || surface.height <= 0 ||
      surface.stride < 3 * static_cast<std::size_t>(surface.width))
    return false;
  if (!picture.Allocate(SampleType::U8, 3, surface.width, surface.height)) return false;
  for (int y = 0; y < surface.height; ++y) {
    const std::uint8_t* in = surface.PictureRow(y);
    std::uint8_t* out = picture.Row(y);
    for (int x = 0; x < surface.width; ++x, in += 3, out += 3) out[0] = in[2], out[1] = in[1], out[2] = in[0];
  }
  return true;
}
