// DOS memory blocks beyond the program's data segment and the program's
// own heap, each counted against the room the configuration gives it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <unordered_map>

namespace pc {

class MemoryPool {
 public:
  // `granule`: DOS hands out whole 16-byte paragraphs; the heap counts bytes.
  MemoryPool(uint32_t capacity_bytes, uint32_t granule) : capacity_(capacity_bytes), granule_(granule) {}
  MemoryPool(const MemoryPool&) = delete;
  MemoryPool& operator=(const MemoryPool&) = delete;
  ~MemoryPool();

  void* allocate(uint32_t bytes);  // null when the room left is too small
  void release(void* block);       // unknown or null blocks are ignored
  uint32_t used() const { return used_; }

 private:
  uint32_t capacity_;
  uint32_t granule_;
  uint32_t used_ = 0;
  std::unordered_map<void*, uint32_t> blocks_;
};

}  // namespace pc
