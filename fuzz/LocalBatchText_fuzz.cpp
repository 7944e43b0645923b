// The local batch store's text forms from untrusted bytes: the input as a name/value request and as an XML
// reply and request document. The request parser may only refuse with kxValidationException, and what it
// accepts is written back and read again unchanged; the section readers and the template writer over what
// was read always end (only math errors, kxException, may leave the writer).
#include <cstdint>
#include <cstdlib>
#include <string>

#include "foundation/kxException.h"
#include "localbatch/text/kxNameValueRequest.h"
#include "localbatch/text/kxXmlSections.h"
#include "localbatch/text/kxXmlTemplateWriter.h"

namespace {

void BuildXml(const kxValueSet& set) {
    for (const bool pretty : {false, true}) {
        kxSecuredString document;
        try {
            BuildXmlFromTemplate(document, set, pretty);
        } catch (const kxException&) {
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 8192) return 0;
    kxSecuredString text;
    kxSecuredString::SetText(text, reinterpret_cast<const char*>(data),
                             static_cast<kxString::size_type>(size));

    kxValueSet request;
    bool accepted = true;
    try {
        ParseNameValueRequest(text, request);
    } catch (const kxValidationException&) {
        accepted = false;
    }
    if (accepted) {
        kxSecuredString written;
        BuildNameValueRequest(request, written, size % 2 == 0);
        kxValueSet again;
        ParseNameValueRequest(written, again);
        if (again.size() != request.size()) std::abort();
        for (auto a = again.begin(), r = request.begin(); a != again.end(); ++a, ++r) {
            if (a->first != r->first || a->second.GetText() != r->second.GetText()) std::abort();
        }
        BuildXml(request);
    }

    kxValueSet command;
    kxValueSet detail;
    ReadXmlSection(text, command, size > 0 ? data[0] % 6 : 3, detail);
    BuildXml(command);
    BuildXml(detail);
    kxValueSet transaction;
    ReadTransactionSection(text, transaction);
    kxValueSet elements;
    ReadElementValues(kxString(reinterpret_cast<const char*>(data), static_cast<kxString::size_type>(size)),
                      elements);
    return 0;
}
