// Pool memory with four-character tags.
#pragma once
#include <cstddef>
#include <cstdint>

namespace plat {

enum class PoolType : std::uint32_t { NonPaged = 0, Paged = 1 };

// A tag as the kernel stores it: the first character in the lowest byte, so
// a dump of the tag's bytes reads as written ("200M").
constexpr std::uint32_t PoolTag(const char (&text)[5]) {
  return static_cast<std::uint32_t>(static_cast<unsigned char>(text[0])) |
         static_cast<std::uint32_t>(static_cast<unsigned char>(text[1])) << 8 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(text[2])) << 16 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(text[3])) << 24;
}

// Returns null when no memory can be had. The memory is not zeroed.
void* AllocatePool(PoolType type, std::size_t bytes, std::uint32_t tag);
void FreePool(void* block);

}  // namespace plat
