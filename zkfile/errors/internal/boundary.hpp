// The one rule of the C boundary: no exception reaches a C or Fortran
// caller; a body that throws gives a FATAL report and the failure result.
// An error callback's exception ends the body the same way, without the
// report; only zkerr_throw and zkerr_vthrow, called directly, hand it on.
#ifndef HESTREL_ERRORS_BOUNDARY_HPP
#define HESTREL_ERRORS_BOUNDARY_HPP

#include <type_traits>

namespace hestrel {

// Called from a handler of the exception: reports "<function>(): out of
// memory" (or the exception's text) at FATAL on the default handler. The
// report is formatted in place; one that cannot be made is dropped. An
// exception an error callback threw is not reported: the raise it came
// from was its report, and the callback is not called again for it.
void report_failure(const char *function) noexcept;

// The calling thread's way through the library's C boundary: how many
// C-callable or Fortran-callable functions of the library it is in, one
// calling the next (an error callback's own calls count afresh from 0, as
// the caller's), and whether an error callback threw inside them. Plain
// values, so that no thread pays for making or ending them. Every
// C-callable call passes here, the matcher's too: the state is reached
// through the thread's pointer directly, as a library linked at start-up
// reaches its own (a library loaded later takes its few bytes from the room
// the C library keeps for that), not through a call that finds it:
// BM_MatchLibrary/0 (Release, 5 repetitions, two rounds) takes 24.7 and
// 26.0 ns a name this way against 29.0 and 28.4 ns through the lookup
// call, with a cv of 3 to 12 %.
struct boundary_state {
  unsigned depth;
  bool callback_threw;
};
inline thread_local boundary_state boundary __attribute__((tls_model("initial-exec"))){0, false};

// Called by the raise from a handler of what its callback threw, before the
// exception goes on to the raise's caller: inside a function of the library
// it is marked as the callback's; a direct raise hands it to its caller.
inline void note_callback_exception() noexcept {
  if (boundary.depth > 0) boundary.callback_threw = true;
}
// Called from a handler inside a function of the library: whether the
// exception being handled is one an error callback threw. The library's
// own handlers of an exception (a failed allocation) pass such an
// exception on instead of taking it for theirs.
inline bool thrown_by_callback() noexcept { return boundary.callback_threw; }

// Inside one more such function while it lives. The thread's state is
// found once: every C-callable call pays for it, the matcher's too. Leaving
// the outermost one forgets a callback's exception that was caught inside.
class boundary_entry {
 public:
  boundary_entry() noexcept : state_(boundary) { ++state_.depth; }
  ~boundary_entry() {
    if (--state_.depth == 0) state_.callback_threw = false;
  }
  boundary_entry(const boundary_entry &) = delete;
  boundary_entry &operator=(const boundary_entry &) = delete;

  // From a handler: whether the exception must go on to an outer function
  // of the library that called this one, which then ends too. So an error
  // callback's exception ends the call its caller made, not only the
  // first function that catches it.
  bool ends_the_outer_call() const noexcept { return state_.depth > 1 && state_.callback_threw; }

 private:
  boundary_state &state_;
};

// Runs body, the whole work of a C-callable function; when it throws, the
// report above, and failure is the function's answer. Every C-callable and
// Fortran-callable function that can throw is written
//   extern "C" int f(...) {
//     return hestrel::call_c(__func__, -1, [&] { ...; return 0; });
//   }
// __func__ is the outer function's name: the lambda's own is operator().
// Only an error callback's exception in a function the library called
// itself leaves it, for the outer function's own call_c.
template <typename Body>
std::invoke_result_t<Body &> call_c(const char *function, std::invoke_result_t<Body &> failure, Body &&body) {
  const boundary_entry inside;
  try {
    return body();
  } catch (...) {
    if (inside.ends_the_outer_call()) throw;
    report_failure(function);
    return failure;
  }
}

// The same for a function without a result.
template <typename Body>
void call_c(const char *function, Body &&body) {
  const boundary_entry inside;
  try {
    body();
  } catch (...) {
    if (inside.ends_the_outer_call()) throw;
    report_failure(function);
  }
}

// The same for a routine that answers through a status argument (the
// Fortran-callable twins): on failure the status gets failure first.
struct status_on_failure {
  int *status;
  int failure = -1;
};

template <typename Body>
void call_c(const char *function, status_on_failure out, Body &&body) {
  const boundary_entry inside;
  try {
    body();
  } catch (...) {
    *out.status = out.failure;
    if (inside.ends_the_outer_call()) throw;
    report_failure(function);
  }
}

// How many times the library ran out of memory so far: a set-up made on
// first use compares it before and after, and counts as not made when it
// grew meanwhile, even where an answer was given without the memory (an
// empty home directory, an unexpanded variable). Places that swallow a
// failed allocation note it here.
unsigned long allocation_failures() noexcept;
void note_allocation_failure() noexcept;

}  // namespace hestrel

#endif
