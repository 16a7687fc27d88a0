// A file descriptor closed when its scope ends, for the store's own reads
// and writes of whole files.
#ifndef HESTREL_ZKPREF_INTERNAL_DESCRIPTOR_HPP
#define HESTREL_ZKPREF_INTERNAL_DESCRIPTOR_HPP

#include <unistd.h>

namespace hestrel::zkpref {

// Closes a descriptor when the scope ends.
class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  Descriptor(const Descriptor &) = delete;
  Descriptor &operator=(const Descriptor &) = delete;
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }

 private:
  int fd_;
};

}  // namespace hestrel::zkpref

#endif
