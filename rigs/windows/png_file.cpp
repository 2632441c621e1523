// PNG files of the emulated screen for the Wine harness, where libpng is not
// at hand: 8-bit RGB, the image data in stored (uncompressed) deflate blocks.
// Any PNG reader opens them; only the size is larger than libpng's.
#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <vector>

#include "emulator/png_writer.h"

namespace emu {
namespace {

constexpr uint8_t kSignature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
constexpr uint8_t kBitDepth = 8;
constexpr uint8_t kColourTypeRgb = 2;
constexpr uint8_t kZlibHeader[] = {0x78, 0x01};
constexpr size_t kStoredBlockMax = 65535;
constexpr uint32_t kAdlerModulus = 65521;
// CRC-32 as PNG chunks carry it: reflected polynomial, all-ones start and finish.
constexpr uint32_t kCrcPolynomial = 0xEDB88320u;
constexpr uint32_t kCrcAllOnes = 0xFFFFFFFFu;

uint32_t Crc32(const uint8_t* data, size_t length, uint32_t crc = kCrcAllOnes) {
  for (size_t i = 0; i < length; ++i) {
    crc ^= data[i];
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (kCrcPolynomial & (0u - (crc & 1u)));
  }
  return crc;
}

void AppendBe32(std::vector<uint8_t>& out, uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(value >> shift));
}

void AppendChunk(std::vector<uint8_t>& out, const char type[4], const std::vector<uint8_t>& data) {
  AppendBe32(out, static_cast<uint32_t>(data.size()));
  const size_t typeAt = out.size();
  out.insert(out.end(), type, type + 4);
  out.insert(out.end(), data.begin(), data.end());
  AppendBe32(out, Crc32(&out[typeAt], 4 + data.size()) ^ kCrcAllOnes);
}

// A zlib stream of stored blocks around the filtered rows.
std::vector<uint8_t> StoredZlib(const std::vector<uint8_t>& raw) {
  std::vector<uint8_t> out(std::begin(kZlibHeader), std::end(kZlibHeader));
  uint32_t a = 1, b = 0;
  for (const uint8_t byte : raw) {
    a = (a + byte) % kAdlerModulus;
    b = (b + a) % kAdlerModulus;
  }
  size_t at = 0;
  do {
    const size_t n = std::min(kStoredBlockMax, raw.size() - at);
    out.push_back(at + n == raw.size() ? 1 : 0);  // BFINAL on the last block, BTYPE 00
    out.push_back(static_cast<uint8_t>(n));
    out.push_back(static_cast<uint8_t>(n >> 8));
    out.push_back(static_cast<uint8_t>(~n));
    out.push_back(static_cast<uint8_t>(~n >> 8));
    out.insert(out.end(), raw.begin() + static_cast<std::ptrdiff_t>(at), raw.begin() + static_cast<std::ptrdiff_t>(at + n));
    at += n;
  } while (at < raw.size());
  AppendBe32(out, (b << 16) | a);
  return out;
}

}  // namespace

bool WritePngFile(const Image& image, const std::string& path) {
  const size_t stride = size_t{image.width} * 3;
  if (image.rgb.size() != stride * image.height) return false;
  std::vector<uint8_t> raw;
  raw.reserve((stride + 1) * image.height);
  for (unsigned y = 0; y < image.height; ++y) {
    raw.push_back(0);  // filter: none
    raw.insert(raw.end(), image.rgb.begin() + static_cast<std::ptrdiff_t>(y * stride),
               image.rgb.begin() + static_cast<std::ptrdiff_t>((y + 1) * stride));
  }
  std::vector<uint8_t> header;
  AppendBe32(header, image.width);
  AppendBe32(header, image.height);
  header.insert(header.end(), {kBitDepth, kColourTypeRgb, 0, 0, 0});
  std::vector<uint8_t> file(std::begin(kSignature), std::end(kSignature));
  AppendChunk(file, "IHDR", header);
  AppendChunk(file, "IDAT", StoredZlib(raw));
  AppendChunk(file, "IEND", {});
  FILE* out = std::fopen(path.c_str(), "wb");
  if (out == nullptr) return false;
  const bool written = std::fwrite(file.data(), 1, file.size(), out) == file.size();
  return std::fclose(out) == 0 && written;
}

}  // namespace emu
