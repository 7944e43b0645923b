/*
 * Works on path texts by searching for characters, without normalising anything, so "." and ".."
 * are ordinary parts. The file name and folder functions both cut at LastSeparator, and the
 * extension is taken from the file name function's result. Only GetFolderFromPath with checkExists
 * asks the file system.
 */
#include "foundation/kxPath.h"

#include "platform/FileSystem.h"

namespace {

bool IsSeparator(char c) {
    return c == '\\' || c == '/';
}

// Position of the last separator, or npos.
kxString::size_type LastSeparator(const std::string& text) {
    const size_t pos = text.find_last_of("\\/");
    // "Not found" is translated rather than cast, so callers can compare with kxString::npos
    // whatever the width of its size_type.
    return pos == std::string::npos ? kxString::npos : static_cast<kxString::size_type>(pos);
}

}  // namespace

uint32_t SplitPath(const kxString& path, std::vector<kxString>& parts, bool keepSeparator) {
    // `path` must not be an element of `parts`, which is emptied before the text is read.
    parts.clear();
    const std::string& text = path.Str();
    size_t start = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if (!IsSeparator(text[i])) continue;
        // For "a\b/c" with keepSeparator, i = 1 gives "a\" and i = 3 gives "b/". Two separators in
        // a row make i equal to start, hence an empty part.
        parts.emplace_back(text.substr(start, i - start + (keepSeparator ? 1 : 0)));
        start = i + 1;
    }
    // After a closing separator start equals the size, so no empty last part is added.
    if (start < text.size()) parts.emplace_back(text.substr(start));
    return static_cast<uint32_t>(parts.size());
}

kxString GetFileNameFromPath(const kxString& path, bool keepExtension) {
    const std::string& text = path.Str();
    const kxString::size_type slash = LastSeparator(text);
    std::string name = slash == kxString::npos ? text : text.substr(slash + 1);
    if (!keepExtension) {
        // Only the last '.' counts: "c.tar.gz" becomes "c.tar", and a name such as ".profile"
        // becomes empty.
        const size_t dot = name.rfind('.');
        if (dot != std::string::npos) name.erase(dot);
    }
    return kxString(name);
}

kxString GetFileExtension(const kxString& path, bool lowerCase) {
    // Only the file name counts: a '.' in a folder name is no extension.
    const std::string name = GetFileNameFromPath(path, true).Str();
    const size_t dot = name.rfind('.');
    kxString extension(dot == std::string::npos ? std::string() : name.substr(dot + 1));
    if (lowerCase) extension.MakeLower();
    return extension;
}

kxString GetFolderFromPath(const kxString& path, bool checkExists, bool stripDrive, int trailingSeparator) {
    std::string result;
    const std::string& text = path.Str();
    if (!text.empty()) {
        const platform::FileStatus status =
            checkExists ? platform::GetFileStatus(text) : platform::FileStatus{};
        // A missing path is not cut, so "logs/missing.log" stays whole, fails the folder test
        // below and gives an empty text even when "logs" exists.
        const bool cut = !checkExists || (status.exists && !status.isFolder);
        result = text;
        if (cut) {
            // "C:\dir" has its last separator right after the ':' and no '.', so it stays whole;
            // "C:\b.txt" is cut to "C:".
            const kxString::size_type slash = LastSeparator(text);
            if (slash == kxString::npos) {
                result.clear();
            } else if (!(slash > 0 && text[slash - 1] == ':' && text.find('.') == std::string::npos)) {
                result = text.substr(0, slash);
            }
        }
        if (checkExists && !result.empty() && !platform::GetFileStatus(result).isFolder) result.clear();
    }
    // The drive goes only after the existence check, which needs the full path.
    if (stripDrive && result.size() > 2 && result[1] == ':') result.erase(0, 2);
    if (trailingSeparator != 0 && !result.empty() && !IsSeparator(result.back())) result += '/';
    return kxString(result);
}

kxString GetDriveFromPath(const kxString& path, bool asRoot) {
    const std::string& text = path.Str();
    // The length test comes first, so text[1] is read only when it exists.
    if (text.size() <= 2 || text[1] != ':') return kxString();
    std::string drive(1, text[0]);
    if (asRoot) drive += ":/";
    return kxString(drive);
}

bool HasWildcards(const kxString& path) {
    return path.Str().find_first_of("*?") != std::string::npos;
}
