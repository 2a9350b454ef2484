// A library of our own for the shared-library tests: it exists only where a
// test copies it, so whether it is found says which folders were searched.
extern "C" __declspec(dllexport) int tolvoProbe() { return 7; }
