// A file of several megabytes is read in bands at once; the bands must meet
// exactly and cover the whole file.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "readers/file_buffer.h"
#include "readers/fixtures/fixture_bytes.h"

namespace {

TEST(FileBufferBands, ALargeFileIsReadWhole) {
  for (std::size_t size : {std::size_t{9} << 20, (std::size_t{33} << 20) + 4093}) {
    std::vector<std::uint8_t> bytes(size);
    std::uint32_t seed = static_cast<std::uint32_t>(size);
    for (std::uint8_t& b : bytes) b = static_cast<std::uint8_t>((seed = seed * 1103515245u + 12345u) >> 16);
    fixture::TempFile file(bytes, ".tga");
    FileBuffer buffer;
    ASSERT_EQ(buffer.LoadWholeFile(file.path().c_str()), 1);
    ASSERT_EQ(buffer.size, size);
    EXPECT_EQ(buffer.pos, 0u);
    EXPECT_EQ(std::memcmp(buffer.data.get(), bytes.data(), size), 0);
  }
}

}  // namespace
