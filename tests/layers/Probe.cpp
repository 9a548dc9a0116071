// Compiled with one layer's include path: the header named at build time is found or not.
#include LB_PROBE_HEADER
