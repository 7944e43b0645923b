// Any bytes given to the string conversions, searches and edits give consistent results without a crash:
// the input is cut at its first two zero bytes into a text, a pattern and a replacement.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "foundation/kxString.h"

namespace {

void Check(bool condition) {
    if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    const size_t cut1 = input.find('\0');
    const size_t cut2 = cut1 == std::string::npos ? std::string::npos : input.find('\0', cut1 + 1);
    const kxString text(input.substr(0, cut1));
    const kxString pattern(cut1 == std::string::npos ? std::string()
                                                     : input.substr(cut1 + 1, cut2 - cut1 - 1));
    const kxString with(cut2 == std::string::npos ? std::string() : input.substr(cut2 + 1));

    // Conversions.
    const int32_t asInt = text.ToInt();
    const uint32_t asULong = text.ToULong();
    const int32_t asLong = text.ToLong();
    if (asLong != INT32_MIN && asLong != INT32_MAX && asULong != 0xFFFFFFFFu) {
        Check(static_cast<uint32_t>(asInt) == asULong);
    }
    const double value = text.ToDouble();
    (void)text.ToBool();
    (void)text.IsNumeric(false);
    if (std::isfinite(value)) {
        for (bool round : {false, true}) {
            (void)kxString::FormatNumber(value, static_cast<uint16_t>(size % 20), round, ",", "$", " CR");
        }
    }

    // Searches: FindAll agrees with Find by occurrence, and Count with FindAll.
    for (bool caseSensitive : {true, false}) {
        std::vector<uint32_t> positions;
        const uint32_t found = text.FindAll(pattern, positions, caseSensitive);
        Check(found == positions.size());
        Check(text.Count(pattern, caseSensitive) == found);
        for (uint32_t i = 0; i < found && i < 8; ++i) {
            Check(text.Find(pattern, caseSensitive, i + 1) == positions[i]);
        }
        Check(text.Find(pattern, caseSensitive, found + 1) == kxString::npos);
        if (found > 0) {
            const uint32_t last = text.Find(pattern, caseSensitive, 1, true);
            Check(last != kxString::npos && last >= positions.back());
        }
    }

    // Replace changes the length by the number of replacements.
    kxString replaced(text);
    const uint32_t n = replaced.Replace(pattern, with);
    Check(static_cast<int64_t>(replaced.Length()) ==
          static_cast<int64_t>(text.Length()) +
              static_cast<int64_t>(n) * (static_cast<int64_t>(with.Length()) - pattern.Length()));

    // Insert and Cut undo each other.
    kxString edited(text);
    const uint32_t at = text.Length() == 0 ? 0 : static_cast<uint32_t>(size % (text.Length() + 1));
    edited.Insert(at, pattern);
    Check(edited.Cut(at, pattern.Length()) == pattern || pattern.Length() == 0);
    Check(edited == text);

    // Split never yields more parts than delimiters + 1, and trimmed parts carry no outer white space
    // (an empty delimiter set gives the whole text, untrimmed).
    std::vector<kxString> parts;
    const uint32_t count = text.Split(pattern, parts, true, true);
    Check(count == parts.size());
    Check(count <= text.Length() + 1);
    for (const kxString& part : parts) {
        Check(pattern.Length() == 0 || kxString::TrimCopy(part) == part);
    }

    kxString trimmed(text);
    trimmed.Trim(pattern, true);
    kxString padded(text);
    padded.Pad(true, pattern, static_cast<uint32_t>(size % 64));
    kxString filled(text);
    filled.Fill('*', static_cast<uint32_t>(size % 7), static_cast<uint32_t>(size % 11));
    Check(filled.Length() == text.Length());
    return 0;
}
