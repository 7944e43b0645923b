/*
 * Looks an error code up in one fixed table and returns its text. The stored sentences carry no
 * line ending; CR LF is added only when the code is found, so an empty result means an unknown
 * code.
 */
#include "platform/SystemErrorText.h"

#include <unordered_map>

namespace platform {

std::string SystemErrorText(uint32_t code) {
    // Built once, on the first call; C++ makes that step thread safe, and later calls only read,
    // so no lock is needed. Keys are unsigned: a caller holding the signed value -2146893802
    // reaches 0x80090016 through the conversion to uint32_t. Texts are returned exactly as
    // written, so the missing full stop of 0x80090016 is kept.
    static const std::unordered_map<uint32_t, const char*> kTexts = {
        {0, "The operation completed successfully."},
        {2, "The system cannot find the file specified."},
        {3, "The system cannot find the path specified."},
        {5, "Access is denied."},
        {6, "The handle is invalid."},
        {8, "Not enough memory resources are available to process this command."},
        {13, "The data is invalid."},
        {87, "The parameter is incorrect."},
        {122, "The data area passed to a system call is too small."},
        {161, "The specified path is invalid."},
        {183, "Cannot create a file when that file already exists."},
        {234, "More data is available."},
        {259, "No more data is available."},
        {1009, "The configuration registry database is corrupt."},
        {1016,
         "An I/O operation initiated by the registry failed unrecoverably. The registry could not read in, "
         "or "
         "write out, or flush, one of the files that contain the system's image of the registry."},
        {0x80090001, "Bad UID."},
        {0x80090002, "Bad Hash."},
        {0x80090003, "Bad Key."},
        {0x80090004, "Bad Length."},
        {0x80090005, "Bad Data."},
        {0x80090006, "Invalid Signature."},
        {0x80090007, "Bad Version of provider."},
        {0x80090008, "Invalid algorithm specified."},
        {0x80090009, "Invalid flags specified."},
        {0x8009000A, "Invalid type specified."},
        {0x8009000B, "Key not valid for use in specified state."},
        {0x8009000C, "Hash not valid for use in specified state."},
        {0x8009000D, "Key does not exist."},
        {0x8009000E, "Insufficient memory available for the operation."},
        {0x8009000F, "Object already exists."},
        {0x80090010, "Access denied."},
        {0x80090011, "Object was not found."},
        {0x80090014, "Invalid provider type specified."},
        {0x80090016, "Keyset does not exist"},
        {0x80090020, "An internal error occurred."},
    };
    auto it = kTexts.find(code);
    // The + binds tighter than ?:, so the line ending belongs to the found case alone: 5 gives
    // "Access is denied." plus CR LF, 1 gives "".
    return it == kTexts.end() ? std::string() : std::string(it->second) + "\r\n";
}

}  // namespace platform
