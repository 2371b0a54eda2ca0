#include "show/program.h"

int main() {
  return gs::RunProgram();
}
