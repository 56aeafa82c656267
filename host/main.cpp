// tarnwick: the desktop host. Owns the window, serves the embedded front end, checks the page's
// commands and keeps the processing worker.
#include "host/app/host_main.h"

int main(int argc, char** argv) { return tarnwick::host::runHost(argc, argv); }
