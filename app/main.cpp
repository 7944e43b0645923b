// The server program: the administrator's parameter import, or the server with its window until File > Exit,
// SIGTERM, SIGINT or SIGHUP.
#include <sys/stat.h>

#include <cstring>
#include <iostream>

#include "app/ParameterImport.h"
#include "app/StartupChecks.h"
#include "app/program/Program.h"
#include "app/shell/KTXQuillonApp.h"

namespace {

constexpr char kImportOption[] = "--import-parameters";

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 2 && std::strcmp(argv[1], kImportOption) == 0) {
        if (argc != 3) {
            std::cerr << "usage: ktxquillon " << kImportOption << " FILE\n";
            return 2;
        }
        // The program's files are its user's alone, whichever way it runs.
        ::umask(kProgramFileMask);
        // The import is logged: the log folder is made as the server's start makes it (when it cannot be,
        // the log writer says that its lines are lost).
        CreateLogFolder();
        CProgram program;
        return ImportParameters(argv[2], program.paramStore, program.log, std::cout, std::cerr);
    }
    // The application builds its program object itself, once the stop signals are blocked.
    CKTXQuillonApp app(std::cerr);
    return app.Run(argc, argv);
}
