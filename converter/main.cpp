#include <cstdio>

#include "engine/Text.h"

int main() {
  namoru::InitCodePageFromLocale();
  std::puts("Namoru: the main window is not built yet.");
  return 0;
}
