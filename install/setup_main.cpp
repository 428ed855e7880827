// setup: the CD autorun menu.

int main(int argc, char** argv) { return 0; }
