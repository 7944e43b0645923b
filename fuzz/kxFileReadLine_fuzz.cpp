// Any file content read line by line, with any end-of-line sequence and length limit, comes back whole: the
// lines joined give the content up to its first zero byte, no line exceeds the limit, and the reader reports
// the end with an empty line instead of running past its 4096-byte buffer.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "foundation/kxFile.h"

namespace {

void Check(bool condition) {
    if (!condition) std::abort();
}

const std::string& ScratchPath() {
    static const std::string path = "/tmp/kxFileReadLine_fuzz." + std::to_string(::getpid());
    return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    const uint32_t maxChars = data[0] == 0 ? kxFile::kAll : data[0];
    const size_t eolLength = 1 + data[1] % 3;
    if (size < 2 + eolLength) return 0;
    const std::string eol(reinterpret_cast<const char*>(data + 2), eolLength);
    const std::string content(reinterpret_cast<const char*>(data + 2 + eolLength), size - 2 - eolLength);

    {
        kxFile writer;
        writer.SetFileName(kxString(ScratchPath()));
        writer.SetOverwrite(true);
        writer.Write(content.data(), static_cast<uint32_t>(content.size()), true);
    }
    // Overwriting goes through a temporary file beside the scratch file; the reader must see the new content.
    kxFile reader;
    reader.SetFileName(kxString(ScratchPath()));
    const std::string expected = content.substr(0, content.find('\0'));
    std::string joined;
    for (size_t calls = 0;; ++calls) {
        Check(calls <= expected.size() + 1);
        kxString line;
        const uint32_t n = reader.ReadLine(line, kxString(eol), maxChars);
        Check(n == line.Length());
        if (n == 0) break;
        Check(maxChars == kxFile::kAll || n <= maxChars);
        joined += line.Str();
    }
    Check(joined == expected);
    reader.Close();
    ::unlink(ScratchPath().c_str());
    return 0;
}
