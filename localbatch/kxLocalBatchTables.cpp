#include "localbatch/kxLocalBatchTables.h"

namespace {

constexpr char kXmlDeclaration[] = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";

}  // namespace

kxLocalBatchTables::kxLocalBatchTables() : xmlDeclaration_(kXmlDeclaration) {}

const kxLocalBatchTables& LocalBatchTables() {
    static const kxLocalBatchTables tables;
    return tables;
}

namespace {

// Builds the tables before main, so that the application starts with them in place.
[[maybe_unused]] const kxLocalBatchTables& g_builtAtStartUp = LocalBatchTables();

}  // namespace
