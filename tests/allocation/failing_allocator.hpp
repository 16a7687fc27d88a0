// A test-only allocation-failure hook: this program's malloc, calloc,
// realloc and aligned allocations can be made to fail from the Nth call on,
// and the bytes they hold at most are counted.
#ifndef HESTREL_TESTS_FAILING_ALLOCATOR_HPP
#define HESTREL_TESTS_FAILING_ALLOCATOR_HPP

namespace alloc_test {

// The Nth allocation from now on fails (N counted from 1); with persistent
// every later one fails too, until disarm().
void arm(long n, bool persistent);
void disarm();
// How many allocations failed since the last arm().
long failures();

// The most bytes the program held at once beyond what it held at the last
// reset_peak(), as the C library's allocator counts them (its blocks'
// usable sizes).
void reset_peak();
long long peak_bytes();

}  // namespace alloc_test

#endif
