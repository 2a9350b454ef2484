// tolvo: the Tolvo v5 desktop. "--self-test" alone runs the built-in check.
#include "desktop/desktop.h"

int main(int argc, char** argv) { return tolvo::desktop::RunMain(argc, argv); }
