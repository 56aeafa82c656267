/*
 * Finds the orientation entry by walking the first directory of a TIFF structure: byte order mark,
 * directory offset at byte 4, a count, then entries of 12 bytes. Every exit without a value from 1
 * to 8 returns 1, the upright picture.
 */
#include "core/pdf/exif_orientation.h"

#include <cstring>

namespace tarnwick::pdf {

int exifOrientation(std::span<const std::uint8_t> exif) {
  if (exif.size() >= 6 && std::memcmp(exif.data(), "Exif\0\0", 6) == 0) exif = exif.subspan(6);
  if (exif.size() < 8) return 1;
  const bool little = exif[0] == 'I' && exif[1] == 'I';
  if (!little && !(exif[0] == 'M' && exif[1] == 'M')) return 1;
  auto u16 = [&](std::size_t at) -> std::uint32_t {
    return little ? exif[at] | (exif[at + 1] << 8) : (exif[at] << 8) | exif[at + 1];
  };
  auto u32 = [&](std::size_t at) -> std::uint32_t {
    return little ? u16(at) | (u16(at + 2) << 16) : (u16(at) << 16) | u16(at + 2);
  };
  // Offsets are summed in 64 bits: an offset near 4 GiB must not wrap back into the buffer.
  const std::uint64_t ifd = u32(4);
  if (ifd + 2 > exif.size()) return 1;
  const std::uint32_t count = u16(static_cast<std::size_t>(ifd));
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::uint64_t entry = ifd + 2 + std::uint64_t(i) * 12;
    if (entry + 12 > exif.size()) return 1;
    if (u16(static_cast<std::size_t>(entry)) == 0x0112) {
      // The value field starts 8 bytes into the entry. A 16-bit value fills its first two bytes in
      // either byte order, so u16 reads it where u32 would not.
      const std::uint32_t value = u16(static_cast<std::size_t>(entry) + 8);
      return value >= 1 && value <= 8 ? static_cast<int>(value) : 1;
    }
  }
  return 1;
}

}  // namespace tarnwick::pdf
