/* The same module written in C: while warn() runs, the default handler's
 * messages reach Python's sys.stderr through a callback on the handler. */
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <stdio.h>

#include <hestrel/zkerr.h>

/* Writes one finished message with the interpreter's own call, under its
 * global lock, which the raising thread may hold or not. */
static int to_sys_stderr(char *message) {
  PyGILState_STATE state = PyGILState_Ensure();
  PySys_FormatStderr("%s", message);
  PyGILState_Release(state);
  return 0;
}

static PyObject *warn(PyObject *self, PyObject *args) {
  const char *text = NULL;
  int status = 0;
  (void)self;
  if (!PyArg_ParseTuple(args, "s", &text)) return NULL;
  /* Handle -1 writes to its C stream first, then calls its callback: the
   * stream is silenced for the call, and the default route put back after. */
  zkerr_file(-1, NULL);
  zkerr_window(-1, to_sys_stderr);
  status = zkerr_throw(-1, ZKERR_WARNING, "%s\n", text);
  zkerr_window(-1, NULL);
  zkerr_file(-1, stderr);
  return PyLong_FromLong(status);
}

static PyMethodDef methods[] = {
    {"warn", warn, METH_VARARGS, "Raise a WARNING on the default handler; it appears on sys.stderr."},
    {NULL, NULL, 0, NULL}};

static struct PyModuleDef module = {PyModuleDef_HEAD_INIT,
                                    "hestrel_demo_c",
                                    "libhestrel from a C extension module",
                                    -1,
                                    methods,
                                    NULL,
                                    NULL,
                                    NULL,
                                    NULL};

PyMODINIT_FUNC PyInit_hestrel_demo_c(void) { return PyModule_Create(&module); }
