// Test helper: a SQLite VFS over the default one that, while "full", refuses every write to a file with
// SQLITE_FULL, as a disk without a free byte does (reads, locks and syncs go on). It is the default VFS for
// its lifetime, so that every connection opened meanwhile uses it; the connections must be closed before it
// goes. Only for tests; one at a time. SetFull may be called from any thread.
#pragma once

#include <sqlite3.h>

#include <atomic>

namespace testsupport {

class FullDiskVfs {
public:
    FullDiskVfs() : base_(sqlite3_vfs_find(nullptr)) {
        vfs_ = *base_;
        vfs_.zName = "testsupport-full-disk";
        vfs_.szOsFile = static_cast<int>(sizeof(File)) + base_->szOsFile;
        vfs_.pAppData = this;
        vfs_.xOpen = &Open;
        sqlite3_vfs_register(&vfs_, 1);
    }
    ~FullDiskVfs() {
        sqlite3_vfs_unregister(&vfs_);
        sqlite3_vfs_register(base_, 1);
    }
    FullDiskVfs(const FullDiskVfs&) = delete;
    FullDiskVfs& operator=(const FullDiskVfs&) = delete;

    void SetFull(bool full) { full_ = full; }

private:
    // The file as SQLite sees it, followed in memory by the default VFS's own file.
    struct File {
        sqlite3_file base;
        FullDiskVfs* owner;
    };
    static sqlite3_file* Real(sqlite3_file* file) {
        return reinterpret_cast<sqlite3_file*>(reinterpret_cast<char*>(file) + sizeof(File));
    }
    static const sqlite3_io_methods* RealMethods(sqlite3_file* file) { return Real(file)->pMethods; }

    static int Open(sqlite3_vfs* vfs, sqlite3_filename name, sqlite3_file* file, int flags, int* outFlags) {
        auto* self = static_cast<FullDiskVfs*>(vfs->pAppData);
        auto* own = reinterpret_cast<File*>(file);
        own->base.pMethods = nullptr;
        own->owner = self;
        const int rc = self->base_->xOpen(self->base_, name, Real(file), flags, outFlags);
        if (rc == SQLITE_OK && Real(file)->pMethods) own->base.pMethods = &kMethods;
        return rc;
    }
    static int Close(sqlite3_file* f) { return RealMethods(f)->xClose(Real(f)); }
    static int Read(sqlite3_file* f, void* out, int amount, sqlite3_int64 offset) {
        return RealMethods(f)->xRead(Real(f), out, amount, offset);
    }
    static int Write(sqlite3_file* f, const void* in, int amount, sqlite3_int64 offset) {
        if (reinterpret_cast<File*>(f)->owner->full_) return SQLITE_FULL;
        return RealMethods(f)->xWrite(Real(f), in, amount, offset);
    }
    static int Truncate(sqlite3_file* f, sqlite3_int64 size) {
        return RealMethods(f)->xTruncate(Real(f), size);
    }
    static int Sync(sqlite3_file* f, int flags) { return RealMethods(f)->xSync(Real(f), flags); }
    static int FileSize(sqlite3_file* f, sqlite3_int64* size) {
        return RealMethods(f)->xFileSize(Real(f), size);
    }
    static int Lock(sqlite3_file* f, int level) { return RealMethods(f)->xLock(Real(f), level); }
    static int Unlock(sqlite3_file* f, int level) { return RealMethods(f)->xUnlock(Real(f), level); }
    static int CheckReservedLock(sqlite3_file* f, int* out) {
        return RealMethods(f)->xCheckReservedLock(Real(f), out);
    }
    static int FileControl(sqlite3_file* f, int op, void* arg) {
        return RealMethods(f)->xFileControl(Real(f), op, arg);
    }
    static int SectorSize(sqlite3_file* f) { return RealMethods(f)->xSectorSize(Real(f)); }
    static int DeviceCharacteristics(sqlite3_file* f) {
        return RealMethods(f)->xDeviceCharacteristics(Real(f));
    }
    static int ShmMap(sqlite3_file* f, int page, int size, int extend, void volatile** out) {
        return RealMethods(f)->xShmMap(Real(f), page, size, extend, out);
    }
    static int ShmLock(sqlite3_file* f, int offset, int n, int flags) {
        return RealMethods(f)->xShmLock(Real(f), offset, n, flags);
    }
    static void ShmBarrier(sqlite3_file* f) { RealMethods(f)->xShmBarrier(Real(f)); }
    static int ShmUnmap(sqlite3_file* f, int deleteFlag) {
        return RealMethods(f)->xShmUnmap(Real(f), deleteFlag);
    }

    // Version 2: the shared memory of the write-ahead log, no memory-mapped reads.
    static constexpr sqlite3_io_methods kMethods = {2,
                                                    &Close,
                                                    &Read,
                                                    &Write,
                                                    &Truncate,
                                                    &Sync,
                                                    &FileSize,
                                                    &Lock,
                                                    &Unlock,
                                                    &CheckReservedLock,
                                                    &FileControl,
                                                    &SectorSize,
                                                    &DeviceCharacteristics,
                                                    &ShmMap,
                                                    &ShmLock,
                                                    &ShmBarrier,
                                                    &ShmUnmap,
                                                    nullptr,
                                                    nullptr};

    sqlite3_vfs* base_;
    sqlite3_vfs vfs_{};
    std::atomic<bool> full_{false};
};

}  // namespace testsupport
