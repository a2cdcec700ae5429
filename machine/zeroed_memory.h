// A chip's RAM: zero at power-on, and costing the host nothing until it is
// written. calloc takes large blocks as fresh pages from the kernel, which
// are zero already, so the parts a run never touches (most of the IOP's
// RAM, the GS's depth buffer) do not count in the process's memory.
#pragma once
#include <cstddef>
#include <cstdlib>
#include <memory>
#include <new>

namespace machine {

template <typename T>
class ZeroedMemory {
 public:
  explicit ZeroedMemory(std::size_t count)
      : data_(static_cast<T*>(std::calloc(count, sizeof(T)))), size_(count) {
    if (!data_) throw std::bad_alloc();
  }
  T* data() { return data_.get(); }
  const T* data() const { return data_.get(); }
  std::size_t size() const { return size_; }

 private:
  struct Free {
    void operator()(T* p) const { std::free(p); }
  };
  std::unique_ptr<T[], Free> data_;
  std::size_t size_;
};

}  // namespace machine
