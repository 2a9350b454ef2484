# Read after project() by the MinGW-w64 toolchain (CMAKE_PROJECT_INCLUDE):
# the platform files have by then set the library suffixes to prefer
# lib*.dll.a import libraries. This build links everything statically, so
# find_library (and pkg_check_modules through it) takes lib*.a only.
set(CMAKE_FIND_LIBRARY_SUFFIXES .a)
