// CManagementResponder: answers the management program's requests on the management pipe ("COMMAND", RS,
// keyword): the product's name, the window's title, the traffic rows, the log folder and a bitmap picture of
// the settings form, the picture only for root, the server's user and the members of the management group.
// Answer runs on the pipe server's thread; Cancel may be called from any thread; SetPictureGroup only while
// no pipe server runs.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/Layer.h"
#include "platform/PeerCredentials.h"

// The request's head, the keywords and the reply texts.
inline constexpr char kManagementRequestHead[] = "COMMAND\x1E";
inline constexpr char kManagementSeparator = '\x1E';  // RS: after "COMMAND" and after "ERROR"
inline constexpr char kViewRowSeparator = '\x1F';     // US: between the traffic rows of "APP VIEW"
inline constexpr char kAppNameKeyword[] = "APP NAME";
inline constexpr char kAppCaptionKeyword[] = "APP CAPTION";
inline constexpr char kAppSettingsFormKeyword[] = "APP SETTINGS FORM";
inline constexpr char kAppLogLocationKeyword[] = "APP LOG LOCATION";
inline constexpr char kAppViewKeyword[] = "APP VIEW";
inline constexpr char kManagementProductName[] = "Corvane 5.07 for Quillon";
inline constexpr char kManagementErrorHead[] = "ERROR";
inline constexpr char kNoDocumentsFolderText[] = "Cannot determine common documents folder for BMP file.";
inline constexpr char kDialogFailedText[] = "Failed to create dialog window.";
inline constexpr char kPrepareFailedText[] = "Failed to prepare dialog for conversion to BMP file.";
inline constexpr char kBitmapFailedPrefix[] = "Failed to create BMP file: ";
// The pipe's name: the encoded process id followed by this.
inline constexpr char kManagementPipeSuffix[] = "_KeltrixAppDirectory";
// The setting that names the group whose members get settings pictures besides root and the server's user.
inline constexpr char kManagementGroupVariable[] = "KTX_MANAGEMENT_GROUP";

// The pictures' bound on the disk: the server never deletes a picture (its reader does), so it makes no new
// one while its own pictures waiting in the folder reach kMaxWaitingPictures files or
// kMaxWaitingPictureBytes, nor more than kPictureBurst pictures at once and one a second after that. A
// refused request gets the error reply of a file that could not be written.
inline constexpr uint32_t kMaxWaitingPictures = 20;
inline constexpr uint64_t kMaxWaitingPictureBytes = 50ull * 1024 * 1024;
inline constexpr uint32_t kPictureBurst = 5;
inline constexpr uint32_t kPictureIntervalMs = 1000;

// The view's locked model as the management requests read it: never through the GUI thread, so the
// requests are answered while the GUI thread is busy, during the stop too. Thread safe.
class IManagementModel {
public:
    virtual ~IManagementModel() = default;
    // The main window's current title.
    virtual std::string Caption() const = 0;
    // The traffic list's rows, newest first.
    virtual std::vector<std::string> Rows() const = 0;
};

// How a picture of the settings form ended.
enum class CaptureOutcome {
    kWritten,      // the file is complete
    kNoDialog,     // the form could not be made, or the capture was given up (time-out, stop)
    kNotPrepared,  // the form could not be made read-only
    kNotWritten,   // the file could not be written (nothing is left of it)
};

// Writes a read-only picture of the settings form to a bitmap file. CaptureTo is called on the pipe
// server's thread and must come back within a bounded time; Cancel may be called from any thread.
class ISettingsFormCapture {
public:
    virtual ~ISettingsFormCapture() = default;
    virtual CaptureOutcome CaptureTo(const std::string& path) = 0;
    // Gives up the capture now waiting and every later one (the program is stopping).
    virtual void Cancel() = 0;
};

// What the responder reads. Each function is called on the pipe server's thread.
struct CManagementSources {
    const IManagementModel* model = nullptr;
    ISettingsFormCapture* capture = nullptr;
    // The absolute folder the log files are written to; empty when it cannot be had.
    std::function<std::string()> logFolder;
    // The common documents folder for the pictures; empty when there is none.
    std::function<std::string()> documentsFolder;
    // Where the first refused picture of a run is logged; none: not logged.
    std::function<void(const std::string&)> log;
};

class CManagementResponder {
public:
    explicit CManagementResponder(CManagementSources sources);
    CManagementResponder(const CManagementResponder&) = delete;
    CManagementResponder& operator=(const CManagementResponder&) = delete;

    // Besides root and the server's user, the members of `group` (its primary or a supplementary group) get
    // settings pictures; none: nobody else. `name` is the group's name for the log.
    void SetPictureGroup(std::optional<gid_t> group, const std::string& name);

    // Writes the reply to `peer`'s `request` into `reply`: at most capacity - 1 characters and a terminating
    // zero (an empty reply for anything that is not "COMMAND", RS and exactly one keyword). Nothing when
    // either pointer is missing or the capacity is 0.
    void Answer(const platform::PeerCredentials& peer, const char* request, char* reply, uint32_t capacity);
    // The same for a request of this process's own user.
    void Answer(const char* request, char* reply, uint32_t capacity);
    // The reply to `peer`'s `request` before it is cut to a reply buffer of `capacity` bytes.
    std::string Reply(std::string_view request, uint32_t capacity, const platform::PeerCredentials& peer);
    std::string Reply(std::string_view request, uint32_t capacity);
    // Whether `peer` gets settings pictures: root, the server's user, a member of the picture group.
    bool MayHavePictures(const platform::PeerCredentials& peer) const;

    // Gives up a picture being made and refuses later ones with the dialog error; call it before stopping
    // the pipe server, so that its thread never waits for the GUI thread while that thread stops it.
    void Cancel();

private:
    std::string SettingsFormReply(const platform::PeerCredentials& peer);
    // Empty when a new picture may be written to `folder` now, else why not (for the log).
    std::string PictureRefusal(const std::string& folder);

    CManagementSources sources_;
    std::atomic<bool> cancelled_{false};
    // The picture pace, on the pipe server's thread only: milliseconds of credit (one picture costs
    // kPictureIntervalMs, kPictureBurst of them at most), as of the tick count creditTick_.
    uint64_t pictureCredit_ = uint64_t(kPictureBurst) * kPictureIntervalMs;
    uint32_t creditTick_ = 0;
    bool paced_ = false;  // creditTick_ is set
    bool refusalLogged_ = false;
    bool peerRefusalLogged_ = false;  // a picture refused to a user who gets none
    std::optional<gid_t> pictureGroup_;
    std::string pictureGroupName_;
};

// The server's own pictures in `folder` (regular files of this process's user named "<UUID>.tmp"): how many
// and their bytes.
struct WaitingPictures {
    uint32_t count = 0;
    uint64_t bytes = 0;
};
WaitingPictures CountWaitingPictures(const std::string& folder);

// The pipe server's request callbacks; `owner` is the CManagementResponder. The first answers as for this
// process's own user, the second as for `peer`.
void AppDirectoryRequestHandler(void* owner, const char* request, char* reply, uint32_t capacity);
void AppDirectoryPeerRequestHandler(void* owner, const platform::PeerCredentials& peer, const char* request,
                                    char* reply, uint32_t capacity);
// The pipe server's privileged-peer callback: whether `peer` may have pictures (the pipe keeps room for it).
bool AppDirectoryPicturePeer(void* owner, const platform::PeerCredentials& peer);

// The group KTX_MANAGEMENT_GROUP names: none when it is unset or empty; none and `problem` set (the log line)
// when the system knows no group of that name.
std::optional<gid_t> ManagementGroupSetting(std::string& name, std::string& problem);

// The "APP VIEW" reply: the rows from the newest, joined by US, as many as fit a reply buffer of `capacity`
// bytes with its terminator; it never ends with a separator, and a row that does not fit ends the list.
std::string JoinViewRows(const std::vector<std::string>& rows, uint32_t capacity);

// The management pipe's name for a process: its encoded id and "_KeltrixAppDirectory".
std::string ManagementPipeName(uint32_t processId);

// The absolute log folder of a program running in the current working folder, with '/' separators.
std::string ProgramLogFolder();

// The program's sources: `model` and `capture` (both must outlive the responder), the log folder of
// ProgramLogFolder and the common documents folder setting (GetSpecialFolderPath).
// `log` (may be empty) gets the first refused picture of a run.
CManagementSources ProgramManagementSources(const IManagementModel& model, ISettingsFormCapture& capture,
                                            std::function<void(const std::string&)> log = {});
