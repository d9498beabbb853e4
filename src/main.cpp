// Process entry. Until the desktop shell lands this prints one scan of the machine as JSON.
#include <iostream>

int main() {
  std::cout << "corvane: the desktop shell is not built yet\n";
  return 1;
}
