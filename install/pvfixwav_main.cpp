// PvFixWav: the wave and mixer driver entry repair.

int main(int argc, char** argv) { return 0; }
