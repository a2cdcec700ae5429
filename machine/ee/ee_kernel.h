// The state behind the EE kernel services: semaphores, the main thread's
// set-up and its wake-up count. The services themselves (kernel/kernel.h)
// are answered in machine/calls/ee_calls.cpp on top of this and the board.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "kernel/kernel.h"

namespace machine {

struct EeKernel {
  // The kernel's semaphore table has a fixed size: a deleted semaphore's
  // entry is taken again, and CreateSema fails (-1) when all are in use.
  static constexpr std::size_t kMaxSemaphores = 256;
  struct Semaphore {
    s32 count;
    s32 max_count;
    bool alive;
  };
  std::vector<Semaphore> semaphores;
  void (*thread_exit)() = nullptr;  // return target given to SetupThread
  void* heap_start = nullptr;
  void* stack_bottom = nullptr;
  s32 wakeups = 0;

  Semaphore* sema(s32 id) {
    if (id < 1 || id > static_cast<s32>(semaphores.size()) || !semaphores[id - 1].alive) return nullptr;
    return &semaphores[id - 1];
  }
  s32 create(s32 init, s32 max) {
    for (std::size_t i = 0; i < semaphores.size(); ++i)
      if (!semaphores[i].alive) {
        semaphores[i] = {init, max, true};
        return static_cast<s32>(i + 1);
      }
    if (semaphores.size() == kMaxSemaphores) return -1;
    semaphores.push_back({init, max, true});
    return static_cast<s32>(semaphores.size());
  }
};

}  // namespace machine
