// The window tests' leak check leaves out what Qt's font and platform libraries keep until the process
// ends (allocated once, freed by nobody); every other leak still fails the test program.
extern "C" const char* __lsan_default_suppressions();
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\n"
           "leak:libfreetype.so\n";
}
