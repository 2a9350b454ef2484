// A real shared library under libcurl's file name that exports none of its
// functions: what a process finds when the library on its path is the wrong
// one.
extern "C" int tolvoCurlStandIn() { return 0; }
