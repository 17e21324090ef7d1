/*
 * Passes the arguments and the shell's app runner to `tavrin::run`.
 */
#include "lib.h"
#include "shell/run_app.h"

int main(int argc, char** argv) { return tavrin::run(argc, argv, tavrin::shell::run_app); }
