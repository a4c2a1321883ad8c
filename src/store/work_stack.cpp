#include "store/work_stack.hpp"

#include <cstdlib>
#include <cstring>

#include "store/mapped_memory.hpp"
#include "store/memory_reserve.hpp"
#include "store/string_block.hpp"

namespace mivo {
namespace {

// Blocks of the pool's size come from the pool (the machine's stacks), others from malloc. A
// stack that grows past its first block is a large one: its further blocks take huge pages.
void* block_memory(std::uint32_t size, bool first) {
  if (size != kPoolBlockBytes) return reserve_malloc(size);
  void* memory = take_pool_block();
  if (memory != nullptr && !first) advise_huge_pages(memory);
  return memory;
}

StackBlock* new_block(std::uint32_t size, StackBlock* prev) {
  auto* block = static_cast<StackBlock*>(reserve_malloc(sizeof(StackBlock)));
  if (block == nullptr) return nullptr;
  auto* memory = static_cast<char*>(block_memory(size, prev == nullptr));
  if (memory == nullptr) {
    std::free(block);
    return nullptr;
  }
  block->next = nullptr;
  block->prev = prev;
  block->base = memory;
  block->end = memory + size;
  block->top = block->end;
  block->floor = memory;
  return block;
}

// A pool block of a stack that is shrinking stays resident, for the output's next unit; one of a
// stack that empties gives its pages back.
void free_block(StackBlock* block, bool emptied) {
  if (block->end - block->base != kPoolBlockBytes) {
    std::free(block->base);
  } else if (emptied) {
    give_back_pool_block(block->base);
  } else {
    give_pool_block(block->base);
  }
  std::free(block);
}

// A block of block_bytes after prev: the spare if it has that size, else a new one.
StackBlock* take_block(Stack* s, std::uint32_t block_bytes, StackBlock* prev) {
  StackBlock* block = s->spare;
  if (block == nullptr || block_bytes != s->block_size) return new_block(block_bytes, prev);
  s->spare = nullptr;
  block->next = nullptr;
  block->prev = prev;
  block->top = block->end;
  block->floor = block->base;
  return block;
}

// Makes room for length bytes on the top, in a block of block_bytes if a new one is needed.
void* reserve(Stack* s, std::uint32_t length, std::uint32_t block_bytes) {
  StackBlock* cur = s->current;
  if (cur == nullptr) {
    cur = take_block(s, block_bytes, nullptr);
    if (cur == nullptr) return nullptr;
    s->first = cur;
    s->current = cur;
  } else if (static_cast<std::size_t>(cur->top - cur->base) < length) {
    StackBlock* block = take_block(s, block_bytes, cur);
    if (block == nullptr) return nullptr;
    cur->next = block;
    s->current = block;
    cur = block;
  }
  cur->top -= length;
  return cur->top;
}

// Unlinks the newest block, keeping it as the spare if there is none and it has the stack's
// block size; the older one becomes current. The last block goes with the spare.
void release_current(Stack* s) {
  StackBlock* old = s->current;
  StackBlock* prev = old->prev;
  if (prev != nullptr) {
    prev->next = nullptr;
    s->current = prev;
    if (s->spare == nullptr && old->end - old->base == s->block_size) {
      s->spare = old;
    } else {
      free_block(old, false);
    }
    return;
  }
  free_block(old, true);
  if (s->spare != nullptr) free_block(s->spare, true);
  s->spare = nullptr;
  s->first = nullptr;
  s->current = nullptr;
}

}  // namespace

Stack* init_stack(Stack* s, std::uint32_t block_size) {
  s->block_size = block_size;
  s->first = nullptr;
  s->current = nullptr;
  s->spare = nullptr;
  return s;
}

void* reserve_record(Stack* s, std::uint32_t length) {
  if (length > s->block_size) return nullptr;
  return reserve(s, length, s->block_size);
}

void* reserve_large_record(Stack* s, std::uint32_t length) {
  return reserve(s, length, length > s->block_size ? length : s->block_size);
}

void* push(Stack* s, const void* source, std::uint32_t length) {
  void* record = reserve_record(s, length);
  if (record != nullptr && length != 0) std::memcpy(record, source, length);
  return record;
}

void* pop(Stack* s, void* destination, std::uint32_t length) {
  StackBlock* cur = s->current;
  if (cur == nullptr || static_cast<std::size_t>(cur->end - cur->top) < length) return nullptr;
  if (length != 0) std::memcpy(destination, cur->top, length);
  cur->top += length;
  if (cur->top == cur->end) release_current(s);
  return destination;
}

void* drop_record(Stack* s, std::uint32_t length) {
  StackBlock* cur = s->current;
  if (cur == nullptr || static_cast<std::size_t>(cur->end - cur->top) < length) return nullptr;
  cur->top += length;
  if (cur->top == cur->end) release_current(s);
  return s->current != nullptr ? s->current->top : nullptr;
}

void* scan_stack(StackCursor* cursor, std::uint32_t step) {
  while (step != 0 && cursor->block != nullptr) {
    auto available = static_cast<std::uint32_t>(cursor->block->end - cursor->at);
    if (available > step) {
      cursor->at += step;
      return cursor->at;
    }
    step -= available;
    cursor->block = cursor->block->prev;
    cursor->at = cursor->block != nullptr ? cursor->block->top : nullptr;
  }
  return cursor->at;
}

void clear_stack(Stack* s) {
  while (s->current != nullptr) {
    release_env_strings(s->current, s->current->end);
    release_current(s);
  }
}

void* pop_to(Stack* s, void* mark) {
  if (mark == nullptr) {
    clear_stack(s);
    return nullptr;
  }
  auto* m = static_cast<char*>(mark);
  while (s->current != nullptr && (m < s->current->top || m > s->current->end)) {
    release_env_strings(s->current, s->current->end);
    release_current(s);
  }
  if (s->current == nullptr) return nullptr;
  release_env_strings(s->current, m);
  s->current->top = m;
  if (m == s->current->end) {
    release_current(s);
  }
  return mark;
}

void drop_stack(Stack* s) {
  while (s->current != nullptr) release_current(s);
}

}  // namespace mivo
