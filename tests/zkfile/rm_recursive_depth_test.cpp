// A removal's memory grows with the depth of the tree, not with its square:
// a chain far deeper than any path may be long is removed by a child whose
// data segment is held to a few times what the chain's listings need.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "hestrel_test/files.hpp"
#include "hestrel_test/output_capture.hpp"
#include "hestrel_test/scratch_dir.hpp"
#include "zkfile_dos.h"

#if defined(__SANITIZE_ADDRESS__)
#define HESTREL_TEST_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define HESTREL_TEST_ASAN 1
#endif
#endif

namespace {

// A sanitizer's allocator maps more than any budget of the data segment.
#ifdef HESTREL_TEST_ASAN
constexpr bool data_may_be_bounded = false;
#else
constexpr bool data_may_be_bounded = true;
#endif

// Makes a chain of depth folders, each named name, below top, with a file at
// its bottom; through descriptors, as its paths are far too long to name.
bool make_chain(const std::string &top, int depth, const std::string &name) {
  if (mkdir(top.c_str(), 0755) != 0) return false;
  int folder = open(top.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  for (int level = 0; folder >= 0 && level < depth; ++level) {
    const int below = mkdirat(folder, name.c_str(), 0755) == 0
                          ? openat(folder, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)
                          : -1;
    close(folder);
    folder = below;
  }
  if (folder < 0) return false;
  const int file = openat(folder, "bottom", O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
  close(folder);
  return file >= 0 && close(file) == 0;
}

// The process's data segment now, in bytes, as the kernel counts it
// against RLIMIT_DATA.
long long data_segment() {
  std::ifstream status("/proc/self/status");
  std::string key;
  long long kilobytes = -1;
  while (status >> key) {
    if (key == "VmData:") {
      status >> kilobytes;
      break;
    }
  }
  return kilobytes * 1024;
}

// Child exit statuses.
constexpr int removed = 0, not_removed = 1, too_few_descriptors = 98;

// Removes top in a child that may hold only budget bytes of data beyond
// what it holds when it starts (no bound for a budget of 0, nor under a
// sanitizer).
int remove_within(const std::string &top, int depth, long long budget) {
  std::fflush(nullptr);
  const pid_t child = fork();
  if (child == 0) {
    alarm(120);
    // One descriptor per level is open on the way down.
    struct rlimit files;
    const rlim_t wanted = static_cast<rlim_t>(depth) + 64;
    if (getrlimit(RLIMIT_NOFILE, &files) != 0) _exit(too_few_descriptors);
    if (files.rlim_cur < wanted) {
      if (files.rlim_max != RLIM_INFINITY && files.rlim_max < wanted) _exit(too_few_descriptors);
      files.rlim_cur = wanted;
      if (setrlimit(RLIMIT_NOFILE, &files) != 0) _exit(too_few_descriptors);
    }
    hestrel_test::MessageCapture quiet;
    if (budget > 0 && data_may_be_bounded) {
      const rlim_t limit = static_cast<rlim_t>(data_segment() + budget);
      const struct rlimit data = {limit, limit};
      if (setrlimit(RLIMIT_DATA, &data) != 0) _exit(not_removed);
    }
    _exit(zkfile_rm_recursive(top.c_str()) == 0 ? removed : not_removed);
  }
  int status = 0;
  if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

TEST(RmRecursiveDepth, DeepChainIsRemovedInMemoryOfItsDepth) {
  // 2000 levels of 255-character names: half a megabyte of names, which a
  // removal keeping each level's whole path would hold 256 times over (more
  // than 500 MB). One name and one open listing per level take about 70 MB.
  const int depth = 2000;
  const long long budget = 192LL << 20;
  hestrel_test::ScratchDir scratch("depth");
  ASSERT_FALSE(scratch.path().empty());
  const std::string top = scratch / "chain";
  ASSERT_TRUE(make_chain(top, depth, std::string(255, 'd')));
  const int status = remove_within(top, depth, budget);
  if (status == too_few_descriptors) GTEST_SKIP() << "fewer descriptors than levels";
  EXPECT_EQ(status, removed);
  EXPECT_FALSE(hestrel_test::exists(top));
  // A chain left behind is too deep for the scratch folder's own clean-up.
  if (hestrel_test::exists(top)) remove_within(top, depth, 0);
}

}  // namespace
