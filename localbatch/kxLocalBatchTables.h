// The one start-up owner of the local batch store's fixed knowledge: every table and constant of the store
// and of its rule language, built in one fixed order before main and destroyed in the reverse order at exit.
// Read-only once built: any thread may read it without a lock.
#pragma once

#include "foundation/kxString.h"
#include "localbatch/Layer.h"
#include "localbatch/kxCardBrandTable.h"
#include "localbatch/kxDefaultConnection.h"
#include "localbatch/kxElementNames.h"
#include "localbatch/kxLookupTables.h"
#include "localbatch/kxRuleConstants.h"
#include "localbatch/kxSchemaCatalogue.h"
#include "localbatch/kxStoreTexts.h"

// Construction order (the members' declaration order; destruction runs in reverse):
//   1. the lookup tables of the request vocabulary;
//   2. the rule language's constants;
//   3. the default connection values, constructed empty;
//   4. the schema catalogue, whose builder fills the default connection values;
//   5. the store's text constants;
//   6. the XML element names, reply-value tables and response template (its statements are the rule
//      language's constants);
//   7. the card-brand table (brand names through the card types and operators through the operator table of
//      step 1, row keys from the text constants of step 5);
//   8. the XML declaration.
// A table added later takes its place in this order after everything it reads while it is built, and receives
// those tables as constructor arguments: a builder must never call the program-wide accessors below, which
// would re-enter the construction.
class kxLocalBatchTables {
public:
    kxLocalBatchTables();
    kxLocalBatchTables(const kxLocalBatchTables&) = delete;
    kxLocalBatchTables& operator=(const kxLocalBatchTables&) = delete;

    const kxLookupTables& Lookup() const { return lookup_; }
    const kxRuleConstants& Rules() const { return rules_; }
    const kxDefaultConnection& Defaults() const { return defaults_; }
    const kxSchemaCatalogue& Catalogue() const { return catalogue_; }
    const kxStoreTexts& Texts() const { return texts_; }
    const kxElementNames& Elements() const { return elements_; }
    const kxCardBrandTable& Brands() const { return brands_; }
    // "<?xml version="1.0" encoding="UTF-8"?>", put in front of a reply document.
    const kxString& XmlDeclaration() const { return xmlDeclaration_; }

private:
    kxLookupTables lookup_;
    kxRuleConstants rules_;
    kxDefaultConnection defaults_;
    kxSchemaCatalogue catalogue_{defaults_};
    kxStoreTexts texts_;
    kxElementNames elements_{rules_};
    kxCardBrandTable brands_{lookup_, rules_, texts_};
    kxString xmlDeclaration_;
};

// The program-wide tables. Built during static initialisation (or by the first call, whichever comes first)
// and destroyed at exit after every object whose construction finished after theirs: an object that reads the
// tables while it is destroyed must call this function before its own construction ends.
const kxLocalBatchTables& LocalBatchTables();
