// The server program. It grows with the subsystems; today it says what it can do and stops.
#include <cstdio>

int main(int argc, char** argv) {
    std::printf("KTX Quillon transaction server\n");
    std::printf("The platform layer is built; the POS client server, processor link and window are not built yet,\n"
                "so there is nothing to serve. Exiting.\n");
    return 0;
}
