// tarnwick-cli: every tool of the app from a terminal, with the app's output names.
#include <iostream>

int main(int argc, char** argv) {
  std::cerr << "usage: tarnwick-cli <command> [options]\n";
  return argc > 1 ? 1 : 0;
}
