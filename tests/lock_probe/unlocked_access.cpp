// Must not build: it reads a field the state lock guards without taking the
// lock. ./test.sh builds it under clang and expects exactly that error, so
// the lock-contract check cannot go quietly dead (a dropped flag, a macro
// that expands to nothing).
#include "world/world.h"

int main() {
  quorv::World world;
  return world.sapphire;
}
