// The server program. It grows with the subsystems; today it offers the administrator's parameter import and
// otherwise says what it can do and stops.
#include <cstdio>
#include <cstring>
#include <iostream>

#include "app/ParameterImport.h"
#include "server/ParamStore.h"

namespace {

constexpr char kImportOption[] = "--import-parameters";

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 2 && std::strcmp(argv[1], kImportOption) == 0) {
        if (argc != 3) {
            std::cerr << "usage: ktxquillon " << kImportOption << " FILE\n";
            return 2;
        }
        return ImportParameters(argv[2], g_ParamStore, std::cout, std::cerr);
    }
    std::printf("KTX Quillon transaction server\n");
    std::printf("The platform layer is built; the POS client server, processor link and window are not built yet,\n"
                "so there is nothing to serve. Exiting.\n");
    return 0;
}
