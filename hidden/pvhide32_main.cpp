// PvHide32: the hidden background application that owns the device and serves every client.

int main(int argc, char** argv) { return 0; }
