#include "app/manage/ManagementResponder.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <utility>

#include "foundation/kxFileSystem.h"
#include "foundation/kxPipeServer.h"
#include "foundation/kxString.h"
#include "server/log/LogWriter.h"

namespace {

std::string ErrorReply(const std::string& text) {
    return std::string(kManagementErrorHead) + kManagementSeparator + text;
}

std::string SafeCall(const std::function<std::string()>& source) {
    return source ? source() : std::string();
}

}  // namespace

CManagementResponder::CManagementResponder(CManagementSources sources) : sources_(std::move(sources)) {}

void CManagementResponder::Answer(const char* request, char* reply, uint32_t capacity) {
    if (!request || !reply || capacity == 0) return;
    reply[0] = '\0';
    // A request is at most a pipe buffer long, its terminator included.
    const std::string_view text(request, ::strnlen(request, kxPipeServer::kBufferSize));
    const std::string answer = Reply(text, capacity);
    const size_t length = std::min<size_t>(answer.size(), capacity - 1);
    std::memcpy(reply, answer.data(), length);
    reply[length] = '\0';
}

std::string CManagementResponder::Reply(std::string_view request, uint32_t capacity) {
    const std::string_view head(kManagementRequestHead);
    if (request.substr(0, head.size()) != head) return {};
    const std::string_view keyword = request.substr(head.size());
    if (keyword == kAppNameKeyword) return kManagementProductName;
    if (keyword == kAppCaptionKeyword) return sources_.model ? sources_.model->Caption() : std::string();
    if (keyword == kAppSettingsFormKeyword) return SettingsFormReply();
    if (keyword == kAppLogLocationKeyword) return SafeCall(sources_.logFolder);
    if (keyword == kAppViewKeyword)
        return sources_.model ? JoinViewRows(sources_.model->Rows(), capacity) : "";
    return {};
}

void CManagementResponder::Cancel() {
    cancelled_ = true;
    if (sources_.capture) sources_.capture->Cancel();
}

std::string CManagementResponder::SettingsFormReply() {
    const std::string folder = SafeCall(sources_.documentsFolder);
    if (folder.empty()) return ErrorReply(kNoDocumentsFolderText);
    const kxString uuid = CreateUuidString();
    if (uuid.Length() == 0) return ErrorReply(kBitmapFailedPrefix + ("\"" + folder + "\""));
    const std::string path = folder + (folder.back() == '/' ? "" : "/") + uuid.Str() + ".tmp";
    if (cancelled_ || !sources_.capture) return ErrorReply(kDialogFailedText);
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

void AppDirectoryRequestHandler(void* owner, const char* request, char* reply, uint32_t capacity) {
    if (owner) static_cast<CManagementResponder*>(owner)->Answer(request, reply, capacity);
}

std::string JoinViewRows(const std::vector<std::string>& rows, uint32_t capacity) {
    std::string reply;
    uint64_t total = 0;
    bool first = true;
    for (const std::string& row : rows) {
        // Every row after the first has its separator, an empty row's too, so no row is lost from the count.
        if (!std::exchange(first, false)) {
            if (++total >= capacity) break;  // no room for the separator
            reply += kViewRowSeparator;
        }
        total += row.size();
        if (total >= capacity) {  // the row does not fit with the terminator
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
    const std::filesystem::path folder = std::filesystem::absolute(kLogFolder, error);
    return error ? std::string() : folder.lexically_normal().string();
}

CManagementSources ProgramManagementSources(const IManagementModel& model, ISettingsFormCapture& capture) {
    CManagementSources sources;
    sources.model = &model;
    sources.capture = &capture;
    sources.logFolder = ProgramLogFolder;
    sources.documentsFolder = [] { return GetSpecialFolderPath(kCommonDocumentsFolder).Str(); };
    return sources;
}
