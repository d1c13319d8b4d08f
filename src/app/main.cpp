#include <cstdio>

int main(int argc, char** argv) {
  (void)argv;
  if (argc < 2) {
    std::fputs("velmora: this build has no window; give command-line arguments (see README)\n", stderr);
    return 2;
  }
  return 0;
}
