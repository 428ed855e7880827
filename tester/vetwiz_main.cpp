// Vetwiz: the device test wizard.

int main(int argc, char** argv) {
    return 0;
}
