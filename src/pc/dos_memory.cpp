/*
 * Hands out zeroed host memory and charges each block, rounded up to the pool's granule, against a
 * fixed capacity; far and heap calls draw on separate pools.
 */
#include "pc/dos_memory.h"

#include <cstdlib>

#include "pc/machine_impl.h"

namespace pc {

MemoryPool::~MemoryPool() {
  for (auto& b : blocks_) std::free(b.first);
}

void* MemoryPool::allocate(uint32_t bytes) {
  // Summed in 64 bits so sizes near 4 GB cannot wrap; with a granule of 16, 17 bytes charge 32.
  const uint64_t charged = (static_cast<uint64_t>(bytes) + granule_ - 1) / granule_ * granule_;
  // used_ never exceeds capacity_, so the subtraction cannot wrap.
  if (charged > capacity_ - used_) return nullptr;
  // Zeroed, so a run does not depend on what the host left in the memory.
  void* p = std::calloc(bytes == 0 ? 1 : bytes, 1);
  if (!p) return nullptr;
  blocks_[p] = static_cast<uint32_t>(charged);
  used_ += static_cast<uint32_t>(charged);
  return p;
}

void MemoryPool::release(void* block) {
  auto it = blocks_.find(block);
  if (it == blocks_.end()) return;
  used_ -= it->second;
  std::free(it->first);
  blocks_.erase(it);
}

}  // namespace pc

void* pc_farmalloc(uint32_t bytes) {
  pc::Machine::Impl& m = pc::machine_impl();
  m.window();
  return m.far_memory.allocate(bytes);
}

void pc_farfree(void* block) {
  pc::Machine::Impl& m = pc::machine_impl();
  m.window();
  m.far_memory.release(block);
}

void* pc_malloc(size_t bytes) {
  pc::Machine::Impl& m = pc::machine_impl();
  m.window();
  // The cast below would cut a larger size down to a small block.
  if (bytes > UINT32_MAX) return nullptr;
  return m.heap.allocate(static_cast<uint32_t>(bytes));
}

void pc_free(void* block) {
  pc::Machine::Impl& m = pc::machine_impl();
  m.window();
  m.heap.release(block);
}
