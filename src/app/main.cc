/*
 * Hands the process's arguments to server::Main and exits with whatever it returns.
 */
#include "server/startup.h"

int main(int argc, char** argv) { return server::Main(argc, argv); }
