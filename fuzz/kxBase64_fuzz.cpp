// Any bytes read as Base64 text, or as cipher text of the secured-string mode, fail cleanly: the decoder
// never overruns its block and a re-encoding decodes to the same bytes; a bad cipher text throws kxException
// only.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "foundation/kxBase64.h"
#include "foundation/kxBase64Buffer.h"
#include "foundation/kxBlowfish.h"
#include "foundation/kxException.h"
#include "foundation/kxSecuredString.h"

namespace {

void Check(bool condition) {
    if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const kxString text(reinterpret_cast<const char*>(data), static_cast<kxString::size_type>(size));

    kxBase64Buffer buffer;
    buffer.SetFromBase64(text);
    Check(buffer.GetLength() <= static_cast<int>(size) * 3 / 4 + 2);
    kxString encoded;
    buffer.GetBase64(encoded, true);
    Check(static_cast<int>(encoded.Length()) == buffer.GetBase64Length());
    kxBase64Buffer again;
    again.SetFromBase64(encoded);
    Check(again.Compare(buffer, true, false, false, nullptr) == 0);

    kxString plain;
    try {
        kxBlowfish::CryptString(text, plain, kxString("1234567"), false);
        Check(plain.Length() + 1 <= size && size % 8 == 0);
    } catch (const kxException&) {
    }

    kxSecuredString secured;
    static_cast<kxString&>(secured).Append(text);
    const kxWipingString value = secured.GetText();
    Check(value.Length() <= size);
    return 0;
}
