#include "startup/main.h"

int main(int argc, char** argv) { return k7800_main(argc, argv); }
