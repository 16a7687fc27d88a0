// The matcher's stack of choice points: a few in place, the rest in
// segments on the heap, grown within the memory the search has left and
// released with it.
#ifndef HESTREL_TEXT_CHOICE_STACK_HPP
#define HESTREL_TEXT_CHOICE_STACK_HPP

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <new>
#include <type_traits>

#include "regexp_engine.hpp"

namespace hestrel::text::regexp {

// A stack of trivially copyable frames that holds its first in_place frames
// inside itself, so shallow searches allocate nothing, and the rest in
// segments of segment_frames on the heap, so growing never copies frames
// nor holds two copies at once; it grows only within the bytes its caller
// gives each time, and keeps its segments until it is destroyed.
template <typename Frame, std::size_t in_place, std::size_t segment_frames = 1024>
class ChoiceStack {
  static_assert(std::is_trivially_copyable_v<Frame>, "frames are plain data");
  static constexpr std::size_t segment_bytes = segment_frames * sizeof(Frame) + heap_block_overhead;

 public:
  ChoiceStack() = default;
  ChoiceStack(const ChoiceStack &) = delete;
  ChoiceStack &operator=(const ChoiceStack &) = delete;
  ~ChoiceStack() {
    for (std::size_t i = 0; i < segment_count_; ++i) std::free(segments_[i]);
    std::free(segments_);
  }

  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  // What the frames take of the heap.
  std::size_t heap_bytes() const {
    return segment_count_ * segment_bytes + (segments_ ? segment_capacity_ * sizeof(Frame *) + heap_block_overhead : 0);
  }
  Frame &top() { return *top_; }
  void pop() {
    --size_;
    top_ = size_ ? at(size_ - 1) : local_;
  }
  void clear() {
    size_ = 0;
    top_ = local_;
  }
  // Room for one more frame with at most max_bytes of the heap: false when
  // that is too little. Throws std::bad_alloc when the heap has no room.
  bool make_room(std::size_t max_bytes) {
    if (size_ < in_place + segment_count_ * segment_frames) return true;
    std::size_t capacity = segment_capacity_;
    if (segment_count_ == segment_capacity_) capacity = capacity ? 2 * capacity : 16;
    const std::size_t needed = (segment_count_ + 1) * segment_bytes + capacity * sizeof(Frame *) + heap_block_overhead;
    if (needed > max_bytes) return false;
    if (capacity != segment_capacity_) grow_index(capacity);
    auto *segment = static_cast<Frame *>(std::malloc(segment_frames * sizeof(Frame)));
    if (!segment) throw std::bad_alloc();
    segments_[segment_count_++] = segment;
    return true;
  }
  // A new frame on top, after make_room, its contents undefined.
  Frame &push() {
    top_ = at(size_++);
    return *top_;
  }

 private:
  Frame *at(std::size_t i) {
    if (i < in_place) return local_ + i;
    i -= in_place;
    return segments_[i / segment_frames] + i % segment_frames;
  }
  void grow_index(std::size_t capacity) {
    auto *grown = static_cast<Frame **>(std::malloc(capacity * sizeof(Frame *)));
    if (!grown) throw std::bad_alloc();
    if (segment_count_) std::memcpy(grown, segments_, segment_count_ * sizeof(Frame *));
    std::free(segments_);
    segments_ = grown;
    segment_capacity_ = capacity;
  }

  Frame local_[in_place];
  Frame *top_ = local_;
  Frame **segments_ = nullptr;
  std::size_t segment_count_ = 0;
  std::size_t segment_capacity_ = 0;
  std::size_t size_ = 0;
};

}  // namespace hestrel::text::regexp

#endif
