#include "localbatch/kxDefaultConnection.h"

#include <cstddef>

#include "foundation/kxWipingString.h"
#include "localbatch/kxLocalBatchTables.h"

namespace {

// The four values, written out character by character so that none stands in the program as one text.
// docs/local-batch-store.md names them for the people who set up a database.
constexpr char kUserName[] = {'k', 't', 'x', 'u', 's', 'e', 'r'};
constexpr char kPassword[] = {'K', 't', 'x', '#', 'L', 'b', '2', '.', '0'};
constexpr char kServer[] = {'l', 'o', 'c', 'a', 'l', 'h', 'o', 's', 't', '\\', 'K', 'T',
                            'X', 'L', 'O', 'C', 'A', 'L', 'B', 'A', 'T', 'C',  'H'};
constexpr char kDatabase[] = {'K', 't', 'x', 'L', 'B', 'a', 't', 'c', 'h'};
static_assert(sizeof(kUserName) == 7 && sizeof(kPassword) == 9 && sizeof(kServer) == 23 &&
              sizeof(kDatabase) == 9);

template <size_t N>
void Assemble(kxSecuredString& target, const char (&chars)[N]) {
    kxWipingString plain;
    for (char ch : chars) plain.AppendChar(ch);
    kxSecuredString value;
    kxSecuredString::SetText(value, plain.Text(), plain.Length());
    target = value;
    plain.Empty(true);
}

}  // namespace

void kxDefaultConnection::Fill() {
    Assemble(userName_, kUserName);
    Assemble(password_, kPassword);
    Assemble(server_, kServer);
    Assemble(database_, kDatabase);
}

const kxDefaultConnection& DefaultConnection() {
    return LocalBatchTables().Defaults();
}
