/*
 * Hands the whole command line to ProgramMain and returns its status.
 */
#include "show/entry.h"

int main(int argc, char** argv) {
  return gs::ProgramMain(argc, argv);
}
