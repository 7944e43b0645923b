/*
 * Turns one request text into one reply text and copies it, cut to size, into the caller's buffer.
 * The callbacks at the end of the path recover the responder from an opaque owner pointer and
 * enter through Answer, which leaves the choice of reply to Reply. Most keywords only read the
 * sources given at construction, while the settings form passes a chain of checks (peer, folder,
 * name, stop, pace, waiting files) before the capture runs. The pace credit and the two logged
 * flags carry over from one request to the next.
 */
#include "app/manage/ManagementResponder.h"

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <utility>

#include "foundation/kxFileSystem.h"
#include "foundation/kxPipeServer.h"
#include "foundation/kxString.h"
#include "platform/Clock.h"
#include "platform/RuntimeFolder.h"
#include "server/log/LogWriter.h"

namespace {

std::string ErrorReply(const std::string& text) {
    return std::string(kManagementErrorHead) + kManagementSeparator + text;
}

// Calling an empty std::function throws, so a source that was not set gives the same empty text as
// one that has nothing to report.
std::string SafeCall(const std::function<std::string()>& source) {
    return source ? source() : std::string();
}

// A picture's file name: a UUID (8-4-4-4-12 hex digits) and ".tmp".
bool IsPictureName(std::string_view name) {
    constexpr std::string_view kEnding = ".tmp";
    // The exact length of 40 is tested first, so the loop below can index the first 36 characters
    // without a further bound.
    if (name.size() != 36 + kEnding.size() || !name.ends_with(kEnding)) return false;
    for (size_t i = 0; i < 36; ++i) {
        const char c = name[i];
        const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
        // The cast matters because isxdigit is undefined for negative values, which a plain char
        // from a file name can hold.
        if (dash ? c != '-' : !std::isxdigit(static_cast<unsigned char>(c))) return false;
    }
    return true;
}

}  // namespace

CManagementResponder::CManagementResponder(CManagementSources sources) : sources_(std::move(sources)) {}

void CManagementResponder::SetPictureGroup(std::optional<gid_t> group, const std::string& name) {
    pictureGroup_ = group;
    pictureGroupName_ = name;
}

bool CManagementResponder::MayHavePictures(const platform::PeerCredentials& peer) const {
    // Tested before the uid is compared: credentials that are not known may still hold uid 0, and
    // that must not count as root.
    if (!peer.known) return false;
    if (peer.uid == 0 || peer.uid == ::geteuid()) return true;
    return pictureGroup_ && peer.InGroup(*pictureGroup_);
}

void CManagementResponder::Answer(const platform::PeerCredentials& peer, const char* request, char* reply,
                                  uint32_t capacity) {
    if (!request || !reply || capacity == 0) return;
    reply[0] = '\0';
    // A request is at most a pipe buffer long, its terminator included.
    const std::string_view text(request, ::strnlen(request, kxPipeServer::kBufferSize));
    // The capacity goes along because the traffic rows are fitted to it whole; other replies are
    // simply cut below. With a capacity of 8 the product name becomes "Corvane".
    const std::string answer = Reply(text, capacity, peer);
    const size_t length = std::min<size_t>(answer.size(), capacity - 1);
    std::memcpy(reply, answer.data(), length);
    reply[length] = '\0';
}

void CManagementResponder::Answer(const char* request, char* reply, uint32_t capacity) {
    Answer(platform::OwnCredentials(), request, reply, capacity);
}

std::string CManagementResponder::Reply(std::string_view request, uint32_t capacity) {
    return Reply(request, capacity, platform::OwnCredentials());
}

std::string CManagementResponder::Reply(std::string_view request, uint32_t capacity,
                                        const platform::PeerCredentials& peer) {
    const std::string_view head(kManagementRequestHead);
    // A request shorter than the head gives a shorter substr, which cannot match. Past this line
    // the request is therefore at least as long as the head, which keeps the next substr from
    // throwing.
    if (request.substr(0, head.size()) != head) return {};
    const std::string_view keyword = request.substr(head.size());
    if (keyword == kAppNameKeyword) return kManagementProductName;
    if (keyword == kAppCaptionKeyword) return sources_.model ? sources_.model->Caption() : std::string();
    if (keyword == kAppSettingsFormKeyword) return SettingsFormReply(peer);
    if (keyword == kAppLogLocationKeyword) return SafeCall(sources_.logFolder);
    if (keyword == kAppViewKeyword)
        return sources_.model ? JoinViewRows(sources_.model->Rows(), capacity) : "";
    return {};
}

void CManagementResponder::Cancel() {
    // The flag is set before the capture is told. A later request stops at the flag, and one
    // already past that test is ended by the capture's own Cancel.
    cancelled_ = true;
    if (sources_.capture) sources_.capture->Cancel();
}

std::string CManagementResponder::SettingsFormReply(const platform::PeerCredentials& peer) {
    // Pictures only for those who may see the settings, and that is checked before anything is made: another
    // user's requests neither create the documents folder nor a file name, nor use up the pace that the
    // management program's own pictures need. The refusal names no path.
    if (!MayHavePictures(peer)) {
        // The exchange runs before the log is tested, so the first refusal uses up the flag even
        // when there is no log. This flag is separate from refusalLogged_, so a refused user
        // cannot use up the one line about pace or waiting files.
        if (!std::exchange(peerRefusalLogged_, true) && sources_.log) {
            const std::string who =
                peer.known ? platform::UserText(peer.uid) : "a client the system does not name";
            const std::string group =
                pictureGroup_ ? ", the server's user and the members of group " + pictureGroupName_
                              : " and the server's user";
            sources_.log("Management pipe: APP SETTINGS FORM refused to " + who +
                         ": settings pictures are made only for root" + group +
                         " (further refusals to such users are not logged).");
        }
        return ErrorReply(std::string(kBitmapFailedPrefix) + "\"\"");
    }
    const std::string folder = SafeCall(sources_.documentsFolder);
    // Must come before the path is built, since back() on an empty string is undefined.
    if (folder.empty()) return ErrorReply(kNoDocumentsFolderText);
    const kxString uuid = CreateUuidString();
    if (uuid.Length() == 0) return ErrorReply(kBitmapFailedPrefix + ("\"" + folder + "\""));
    // "/srv/documents" and "/srv/documents/" both give "/srv/documents/<UUID>.tmp". The name is
    // made before the pace is checked because the refusal below quotes the full path.
    const std::string path = folder + (folder.back() == '/' ? "" : "/") + uuid.Str() + ".tmp";
    // Stands ahead of PictureRefusal, which charges the credit when it allows a picture, so a
    // cancelled request costs nothing.
    if (cancelled_ || !sources_.capture) return ErrorReply(kDialogFailedText);
    const std::string refusal = PictureRefusal(folder);
    if (!refusal.empty()) {
        if (!std::exchange(refusalLogged_, true) && sources_.log)
            sources_.log("Management pipe: " + refusal + " (further refusals are not logged).");
        return ErrorReply(kBitmapFailedPrefix + ("\"" + path + "\""));
    }
    // The credit is already spent here, so a capture that fails counts against the pace like one
    // that succeeds.
    switch (sources_.capture->CaptureTo(path)) {
        case CaptureOutcome::kWritten:
            return path;
        case CaptureOutcome::kNoDialog:
            return ErrorReply(kDialogFailedText);
        case CaptureOutcome::kNotPrepared:
            return ErrorReply(kPrepareFailedText);
        case CaptureOutcome::kNotWritten:
            break;
    }
    return ErrorReply(kBitmapFailedPrefix + ("\"" + path + "\""));
}

std::string CManagementResponder::PictureRefusal(const std::string& folder) {
    const uint32_t now = platform::GetTickCount();
    const uint64_t full = uint64_t(kPictureBurst) * kPictureIntervalMs;
    // Credit grows by the milliseconds passed and stops at 5000, so a long idle time allows five
    // pictures at once and no more. The first call adds nothing, because creditTick_ holds no time
    // yet and the credit starts full.
    if (paced_) pictureCredit_ = std::min(full, pictureCredit_ + platform::TickDiff(now, creditTick_));
    // Moved on for a refused request too, as its elapsed time is already in the credit and would
    // otherwise be counted twice. After five pictures at once the credit is 0; a request 999 ms
    // later is refused with 999, and one a millisecond after that has 1000 and passes.
    creditTick_ = now;
    paced_ = true;
    if (pictureCredit_ < kPictureIntervalMs) {
        return "APP SETTINGS FORM refused: pictures asked for faster than one a second after " +
               std::to_string(kPictureBurst) + " at once";
    }
    // The folder is read only once the pace allows a picture, so a fast loop of requests does not
    // scan it each time. With 19 files waiting one more is allowed, with 20 none. The new
    // picture's size is not part of the sum, so the bytes can pass the bound by that one picture.
    const WaitingPictures waiting = CountWaitingPictures(folder);
    if (waiting.count >= kMaxWaitingPictures || waiting.bytes >= kMaxWaitingPictureBytes) {
        return "APP SETTINGS FORM refused: " + std::to_string(waiting.count) + " pictures (" +
               std::to_string(waiting.bytes) + " bytes) wait in " + folder +
               " for the management program to delete them; at most " + std::to_string(kMaxWaitingPictures) +
               " files or " + std::to_string(kMaxWaitingPictureBytes / (1024 * 1024)) + " MB are kept";
    }
    // Charged only after both checks, so a refusal for waiting files costs no credit. The check
    // above keeps the unsigned value from going below zero.
    pictureCredit_ -= kPictureIntervalMs;
    return {};
}

WaitingPictures CountWaitingPictures(const std::string& folder) {
    WaitingPictures waiting;
    DIR* dir = ::opendir(folder.c_str());
    // A folder that cannot be opened counts as holding no pictures, so it causes no refusal here.
    if (!dir) return waiting;
    const uid_t self = ::geteuid();
    while (const dirent* entry = ::readdir(dir)) {
        if (!IsPictureName(entry->d_name)) continue;
        struct stat info {};
        // A file deleted by its reader since readdir fails here and is skipped. Links are not
        // followed, so a link with a picture's name is looked at itself and dropped as not a
        // regular file.
        if (::fstatat(::dirfd(dir), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0) continue;
        if (!S_ISREG(info.st_mode) || info.st_uid != self) continue;
        ++waiting.count;
        waiting.bytes += static_cast<uint64_t>(info.st_size);
    }
    ::closedir(dir);
    return waiting;
}

// Without an owner the reply buffer is left as it came, not even terminated.
void AppDirectoryRequestHandler(void* owner, const char* request, char* reply, uint32_t capacity) {
    if (owner) static_cast<CManagementResponder*>(owner)->Answer(request, reply, capacity);
}

void AppDirectoryPeerRequestHandler(void* owner, const platform::PeerCredentials& peer, const char* request,
                                    char* reply, uint32_t capacity) {
    if (owner) static_cast<CManagementResponder*>(owner)->Answer(peer, request, reply, capacity);
}

bool AppDirectoryPicturePeer(void* owner, const platform::PeerCredentials& peer) {
    return owner && static_cast<const CManagementResponder*>(owner)->MayHavePictures(peer);
}

std::optional<gid_t> ManagementGroupSetting(std::string& name, std::string& problem) {
    problem.clear();
    const char* setting = std::getenv(kManagementGroupVariable);
    // The name is handed back even when the lookup fails; only an unset or empty setting leaves it
    // empty.
    name = setting ? setting : "";
    if (name.empty()) return std::nullopt;
    group entry{};
    group* found = nullptr;
    std::vector<char> buffer(16384);
    int error;
    // ERANGE means the group's entry, with its member list, did not fit. The buffer doubles from
    // 16 KB and the last try is made with 1 MB; if that is too small as well, the error falls
    // through to the problem text.
    while ((error = ::getgrnam_r(name.c_str(), &entry, buffer.data(), buffer.size(), &found)) == ERANGE &&
           buffer.size() < (1u << 20))
        buffer.resize(buffer.size() * 2);
    // getgrnam_r returns 0 with a null result when there is no such group, so both are tested.
    if (error == 0 && found) return found->gr_gid;
    problem = std::string("Management pipe: ") + kManagementGroupVariable + " names the group " + name +
              ", which the system does not know: settings pictures are made only for root and the server's "
              "user.";
    return std::nullopt;
}

std::string JoinViewRows(const std::vector<std::string>& rows, uint32_t capacity) {
    std::string reply;
    uint64_t total = 0;
    bool first = true;
    for (const std::string& row : rows) {
        // Every row after the first has its separator, an empty row's too, so no row is lost from the count.
        if (!std::exchange(first, false)) {
            // The total counts separators and row bytes and must stay below the capacity, which
            // leaves a byte for the terminator. For "ab" and "cd" it goes 2, 3, 5: a capacity of 6
            // takes both rows, while 5 drops "cd".
            if (++total >= capacity) break;  // no room for the separator
            reply += kViewRowSeparator;
        }
        total += row.size();
        if (total >= capacity) {  // the row does not fit with the terminator
            // Takes back the separator written for the row that did not fit. The reply is still
            // empty when the very first row is too long, hence the test before back().
            if (!reply.empty() && reply.back() == kViewRowSeparator) reply.pop_back();
            break;
        }
        reply += row;
    }
    return reply;
}

std::string ManagementPipeName(uint32_t processId) {
    kxString encoded;
    EncodeProcessIdName(processId, encoded);
    return encoded.Str() + kManagementPipeSuffix;
}

std::string ProgramLogFolder() {
    std::error_code error;
    // The error_code form reports a failure as an empty folder instead of throwing. The path is
    // worked out from the working folder at each call, and the folder need not exist.
    const std::filesystem::path folder = std::filesystem::absolute(kLogFolder, error);
    return error ? std::string() : folder.lexically_normal().string();
}

CManagementSources ProgramManagementSources(const IManagementModel& model, ISettingsFormCapture& capture,
                                            std::function<void(const std::string&)> log) {
    CManagementSources sources;
    sources.log = std::move(log);
    sources.model = &model;
    sources.capture = &capture;
    sources.logFolder = ProgramLogFolder;
    // Functions are stored, not their results, so each request asks for the folder anew and a
    // changed setting takes effect without a new responder.
    sources.documentsFolder = [] { return GetSpecialFolderPath(kCommonDocumentsFolder).Str(); };
    return sources;
}
