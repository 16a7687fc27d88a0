// The store's Qt-typed header through hestrel::hestrel alone, which brings no
// Qt: the header must name the target that does.
#include <hestrel/zkpref.hpp>

int main() { return 0; }
