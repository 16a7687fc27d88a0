/* A C caller of the DOS conversion: converts the file its argument names
 * and prints the result on standard output; the library's messages go to
 * standard error. */
#include <stdio.h>

#include "zkfile_dos.h"

int main(int argc, char **argv) {
  if (argc != 2) return 2;
  int result = zkfile_dos_to_unix(argv[1]);
  printf("%d\n", result);
  return 0;
}
