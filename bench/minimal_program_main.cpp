// The floor of the agent's start benchmark: a C++ program that prints a
// line through iostream and exits, built the default way.
#include <iostream>

int main() {
  std::cout << "{}" << std::endl;
  return 0;
}
