// Checks a merchant parameter list (FS-separated "number=name|type|min|max|value" entries) against the live
// record and yields the accepted parameters, or a text naming the first refused one. One object per list,
// used by one thread; it reads the parameter store through GetParamSettings.
#pragma once

#include <string>

#include "server/params/Layer.h"
#include "server/params/ParamStore.h"
#include "server/params/ParmFieldMap.h"

class CParmListValidator {
public:
    explicit CParmListValidator(const CParamStore& store);

    // TRUE: `result` holds all eighteen parameters with the received values (every ';' turned into ','), each
    // with the live record's name and type. FALSE: `result` is empty and GetErrorText says why. The store is
    // never changed. Entries are checked in number order; each number 0 to 17 must appear exactly once.
    bool Validate(const std::string& message, CParmFieldMap& result);

    // The reason of the last refusal; empty after construction.
    const std::string& GetErrorText() const { return errorText_; }

private:
    const CParamStore& store_;
    std::string errorText_;
};
