// The server program: the administrator's parameter import, or the server with its window until File > Exit,
// SIGTERM or SIGINT.
#include <cstring>
#include <iostream>

#include "app/ParameterImport.h"
#include "app/shell/KTXQuillonApp.h"
#include "localbatch/store/kxLocalBatchInstance.h"
#include "server/params/ParamStore.h"

// The program-wide local batch store (g_LocalBatch): built by static initialisation, destroyed at exit.
// Nothing in the server calls it; its entry points serve a point-of-sale integration linked into the program.
static kxLocalBatchInstance s_localBatch;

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
    CKTXQuillonApp app(std::cerr);
    return app.Run(argc, argv);
}
