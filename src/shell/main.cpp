/*
 * Starts the program through run, which ends the process itself.
 */
#include "shell/run.h"

int main(int argc, char** argv) { zk::shell::run(argc, argv); }
