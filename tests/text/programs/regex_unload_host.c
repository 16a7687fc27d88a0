/* A host that loads the library at run time, as a plugin host or an
 * interpreter loading an extension does: built against nothing but libdl and
 * libpthread, it finds the matcher by name.
 *   regex_unload_host LIBRARY worker      matches on a worker thread, unloads
 *                                         the library, then lets the worker end
 *   regex_unload_host LIBRARY cycles N    loads, matches and unloads N times,
 *                                         counting the thread-specific keys
 *                                         left after the first and the last
 * Prints one line that says what held, and exits 0; anything else fails. */
#include <dlfcn.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

typedef void *(*compile_fn)(const char *);
typedef int (*match_fn)(void *, const char *);

struct matcher {
  void *library;
  compile_fn compile;
  match_fn match;
};

static int load(const char *path, struct matcher *m) {
  m->library = dlopen(path, RTLD_NOW | RTLD_LOCAL);
  if (!m->library) {
    printf("FAIL dlopen: %s\n", dlerror());
    return 0;
  }
  m->compile = (compile_fn)dlsym(m->library, "zk_regcomp");
  m->match = (match_fn)dlsym(m->library, "zk_regexec");
  if (!m->compile || !m->match) {
    printf("FAIL dlsym: %s\n", dlerror());
    return 0;
  }
  return 1;
}

/* An expression the automaton decides, and one subject of each answer. */
static int matches_as_expected(const struct matcher *m) {
  void *expression = m->compile("(a|b)*aaaaaaaa$(|$b)");
  if (!expression) return 0;
  const int ok = m->match(expression, "abaaaaaaaa") == 1 && m->match(expression, "abaaaaaaab") == 0;
  free(expression);
  return ok;
}

static pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;
static pthread_cond_t changed = PTHREAD_COND_INITIALIZER;
static int matched = -1; /* the worker's answer, -1 before it */
static int unloaded = 0;

static void *worker(void *argument) {
  const int ok = matches_as_expected((const struct matcher *)argument);
  pthread_mutex_lock(&lock);
  matched = ok;
  pthread_cond_broadcast(&changed);
  while (!unloaded) pthread_cond_wait(&changed, &lock);
  pthread_mutex_unlock(&lock);
  return NULL; /* the thread ends after the library is gone */
}

static int run_worker(const char *path) {
  struct matcher m;
  pthread_t thread;
  if (!load(path, &m)) return 1;
  if (pthread_create(&thread, NULL, worker, &m) != 0) {
    printf("FAIL pthread_create\n");
    return 1;
  }
  pthread_mutex_lock(&lock);
  while (matched < 0) pthread_cond_wait(&changed, &lock);
  pthread_mutex_unlock(&lock);
  if (dlclose(m.library) != 0) {
    printf("FAIL dlclose: %s\n", dlerror());
    return 1;
  }
  pthread_mutex_lock(&lock);
  unloaded = 1;
  pthread_cond_broadcast(&changed);
  pthread_mutex_unlock(&lock);
  pthread_join(thread, NULL);
  if (!matched) {
    printf("FAIL wrong answer on the worker\n");
    return 1;
  }
  printf("worker ended after the unload\n");
  return 0;
}

/* How many thread-specific keys the process may still make: all made, then
 * deleted again. */
static int keys_left(void) {
  static pthread_key_t keys[4096];
  int n = 0;
  while (n < 4096 && pthread_key_create(&keys[n], NULL) == 0) ++n;
  for (int i = 0; i < n; ++i) pthread_key_delete(keys[i]);
  return n;
}

static int cycle(const char *path, long i) {
  struct matcher m;
  if (!load(path, &m)) return 0;
  const int ok = matches_as_expected(&m);
  if (dlclose(m.library) != 0) {
    printf("FAIL dlclose: %s\n", dlerror());
    return 0;
  }
  if (!ok) printf("FAIL wrong answer in cycle %ld\n", i);
  return ok;
}

/* The first load may leave keys made by what stays loaded; none after. */
static int run_cycles(const char *path, long cycles) {
  if (!cycle(path, 0)) return 1;
  const int before = keys_left();
  for (long i = 1; i < cycles; ++i)
    if (!cycle(path, i)) return 1;
  const int after = keys_left();
  if (after != before) {
    printf("FAIL %d keys left after %ld cycles, %d after the first\n", after, cycles, before);
    return 1;
  }
  printf("as many keys left after %ld cycles as after the first\n", cycles);
  return 0;
}

int main(int argc, char **argv) {
  if (argc == 3 && strcmp(argv[2], "worker") == 0) return run_worker(argv[1]);
  if (argc == 4 && strcmp(argv[2], "cycles") == 0) return run_cycles(argv[1], atol(argv[3]));
  printf("FAIL usage: %s LIBRARY worker | LIBRARY cycles N\n", argv[0]);
  return 2;
}
