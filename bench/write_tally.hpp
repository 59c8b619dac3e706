/*
 * Sorts database writes into counts on their way to the real files. The constructor copies the
 * default VFS, replaces its open step and registers the copy as the new default. SQLite then calls
 * open(), which wraps each real file in a File and settles its kind, and write(), which adds the
 * size to a count before passing the data on; other file calls are forwarded unchanged.
 * Connections share the counts, so a mutex guards them, and report() joins them with the page
 * owners it reads. install() has to run before the connections to be counted are opened.
 */
#pragma once

// Where a benchmark's database writes go: a VFS over the default one that counts, per page
// number, the bytes written into the WAL (appends) and into the database file (the checkpoints'
// copies, the closing checkpoint included), and the writes to any other file. Installed as the
// default VFS, so every connection the process opens afterwards goes through it; `report()`
// names each page by its b-tree in the finished file (SQLite's dbstat table), so a page that a
// b-tree freed and another took is counted under the later one.

#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace corvanta_bench {

// SQLite keeps pointers to vfs_ and to the method tables inside this object, so it must stay at
// one address for as long as connections use them. The static in install() gives it that lifetime.
class WriteTally {
  public:
    // Counts the files whose path holds `only` (a database file and its WAL).
    static WriteTally& install(std::string only = {}) {
        // Built on the first call only: that call's filter stays in force, and the argument of a
        // later call has no effect. write() relies on this when it calls install() without one.
        static WriteTally tally(std::move(only));
        return tally;
    }

    // The bytes written so far, per b-tree of the database file at `path` (read through a
    // connection of its own once the writers have closed it), largest first, printed to stderr.
    void report(const std::string& path) {
        std::map<std::uint32_t, std::string> owner;
        sqlite3* db = nullptr;
        if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
            sqlite3_stmt* stmt = nullptr;
            // If this query can't be prepared, owner stays empty and the counts are still printed,
            // all of them under the fallback name.
            if (sqlite3_prepare_v2(db, "SELECT pageno, name FROM dbstat", -1, &stmt, nullptr) ==
                SQLITE_OK) {
                while (sqlite3_step(stmt) == SQLITE_ROW) {
                    owner[static_cast<std::uint32_t>(sqlite3_column_int64(stmt, 0))] =
                        reinterpret_cast<const char*>(sqlite3_column_text(stmt, 1));
                }
            }
            // Finalizing a null statement does nothing, and a handle from a failed open still has
            // to be closed, so both calls run on every path.
            sqlite3_finalize(stmt);
        }
        sqlite3_close(db);
        struct Row {
            std::int64_t wal = 0;
            std::int64_t copied = 0;
            std::int64_t pages = 0;
        };
        std::map<std::string, Row> rows;
        // Taken only after the connection above is closed. That connection goes through this VFS
        // as the default, and open() locks mu_ too, so holding the lock any earlier would
        // deadlock.
        std::lock_guard guard(mu_);
        for (const auto& [page, bytes] : wal_) {
            const auto it = owner.find(page);
            // A page that was written but has no row in dbstat falls under the shared fallback
            // name, so the totals still include its bytes.
            rows[it != owner.end() ? it->second : "(ptrmap, free or gone)"].wal += bytes;
        }
        for (const auto& [page, bytes] : copied_) {
            const auto it = owner.find(page);
            rows[it != owner.end() ? it->second : "(ptrmap, free or gone)"].copied += bytes;
        }
        for (const auto& [page, name] : owner) {
            // Counts the pages a b-tree holds in the finished file, not its writes, so a b-tree
            // with no counted write still gets a row with 0.0 in both columns.
            ++rows[name].pages;
        }
        std::vector<std::pair<std::string, Row>> sorted(rows.begin(), rows.end());
        std::sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) {
            return a.second.wal + a.second.copied > b.second.wal + b.second.copied;
        });
        constexpr double kMB = 1024.0 * 1024.0;
        std::int64_t wal = 0;
        std::int64_t copied = 0;
        for (const auto& [name, row] : sorted) {
            wal += row.wal;
            copied += row.copied;
        }
        std::fprintf(stderr, "%-48s %10s %10s %8s\n", "b-tree", "WAL MB", "copied MB", "pages");
        for (const auto& [name, row] : sorted) {
            std::fprintf(stderr, "%-48s %10.1f %10.1f %8lld\n", name.c_str(),
                         static_cast<double>(row.wal) / kMB, static_cast<double>(row.copied) / kMB,
                         static_cast<long long>(row.pages));
        }
        std::fprintf(stderr, "%-48s %10.1f %10.1f\n", "total", static_cast<double>(wal) / kMB,
                     static_cast<double>(copied) / kMB);
        std::fprintf(stderr, "WAL headers %.1f MB, other files %.1f MB\n",
                     static_cast<double>(wal_headers_) / kMB, static_cast<double>(other_) / kMB);
    }

    // Starts a new measurement without reopening anything. Open files keep their next_page, so a
    // frame whose header came before the reset has its page counted after it.
    void reset() {
        std::lock_guard guard(mu_);
        wal_.clear();
        copied_.clear();
        wal_headers_ = 0;
        other_ = 0;
    }

  private:
    enum class Kind { Main, Wal, Other, Ignored };

    // The object SQLite sees as its file. base must come first, because file() casts the
    // sqlite3_file pointer straight to File. The real VFS's own file object lies directly behind
    // this struct in the same allocation, and real points to it. next_page is the page number from
    // the last WAL frame header, or 0 when no page is awaited.
    struct File {
        sqlite3_file base;
        sqlite3_file* real;
        Kind kind;
        std::uint32_t next_page;
    };

    explicit WriteTally(std::string only) : only_(std::move(only)) {
        // Looked up before the registration below; afterwards the default would be this VFS, and
        // open() would call itself.
        real_ = sqlite3_vfs_find(nullptr);
        vfs_ = *real_;
        vfs_.zName = "corvanta-write-tally";
        // SQLite allocates this many bytes per file, which leaves room for File and the real file
        // object behind it.
        vfs_.szOsFile = static_cast<int>(sizeof(File)) + real_->szOsFile;
        vfs_.pAppData = this;
        vfs_.xOpen = &WriteTally::open;
        sqlite3_vfs_register(&vfs_, 1);
    }

    static WriteTally& self(sqlite3_vfs* vfs) { return *static_cast<WriteTally*>(vfs->pAppData); }
    static File& file(sqlite3_file* f) { return *reinterpret_cast<File*>(f); }

    static int open(sqlite3_vfs* vfs, const char* name, sqlite3_file* f, int flags,
                    int* out_flags) {
        WriteTally& tally = self(vfs);
        File& mine = file(f);
        mine.real = reinterpret_cast<sqlite3_file*>(reinterpret_cast<char*>(f) + sizeof(File));
        mine.kind = (flags & SQLITE_OPEN_MAIN_DB) != 0 ? Kind::Main
                    : (flags & SQLITE_OPEN_WAL) != 0   ? Kind::Wal
                                                       : Kind::Other;
        mine.next_page = 0;
        // Only the files of the database that `report()` names.
        if (name == nullptr || std::strstr(name, tally.only_.c_str()) == nullptr) {
            // A file without a name, such as a temporary one, is ignored too. Ignored files are
            // still wrapped and forwarded; only the counting is skipped.
            mine.kind = Kind::Ignored;
        }
        // The real VFS gets its own pointer rather than the copy, whose pAppData now holds the
        // tally.
        const int rc = tally.real_->xOpen(tally.real_, name, mine.real, flags, out_flags);
        // SQLite calls xClose whenever pMethods is set, even after a failed open. Null is
        // therefore passed on when the real file has nothing to close, while a failed open that
        // did set its methods is wrapped like any other.
        if (mine.real->pMethods == nullptr) {
            f->pMethods = nullptr;
            return rc;
        }
        const int version = mine.real->pMethods->iVersion;
        // SQLite reads iVersion to learn which methods exist, so files with xFetch and xUnfetch
        // get a table apart from the lower versions.
        auto& methods = version >= 3 ? tally.methods_v3_ : tally.methods_v1_;
        {
            std::lock_guard guard(tally.mu_);
            // A null xClose marks a table not yet filled. The first file to need it fills it under
            // the lock, and later opens reuse it. The forwarders look up the methods of their own
            // file's real object, so the table holds nothing that belongs to one file.
            if (methods.xClose == nullptr) {
                methods = *mine.real->pMethods;
                methods.xClose = &WriteTally::close;
                methods.xRead = [](sqlite3_file* g, void* p, int n, sqlite3_int64 o) {
                    return file(g).real->pMethods->xRead(file(g).real, p, n, o);
                };
                methods.xWrite = &WriteTally::write;
                methods.xTruncate = [](sqlite3_file* g, sqlite3_int64 s) {
                    return file(g).real->pMethods->xTruncate(file(g).real, s);
                };
                methods.xSync = [](sqlite3_file* g, int fl) {
                    return file(g).real->pMethods->xSync(file(g).real, fl);
                };
                methods.xFileSize = [](sqlite3_file* g, sqlite3_int64* s) {
                    return file(g).real->pMethods->xFileSize(file(g).real, s);
                };
                methods.xLock = [](sqlite3_file* g, int l) {
                    return file(g).real->pMethods->xLock(file(g).real, l);
                };
                methods.xUnlock = [](sqlite3_file* g, int l) {
                    return file(g).real->pMethods->xUnlock(file(g).real, l);
                };
                methods.xCheckReservedLock = [](sqlite3_file* g, int* r) {
                    return file(g).real->pMethods->xCheckReservedLock(file(g).real, r);
                };
                methods.xFileControl = [](sqlite3_file* g, int op, void* a) {
                    return file(g).real->pMethods->xFileControl(file(g).real, op, a);
                };
                methods.xSectorSize = [](sqlite3_file* g) {
                    return file(g).real->pMethods->xSectorSize(file(g).real);
                };
                methods.xDeviceCharacteristics = [](sqlite3_file* g) {
                    return file(g).real->pMethods->xDeviceCharacteristics(file(g).real);
                };
                if (version >= 2) {
                    methods.xShmMap = [](sqlite3_file* g, int i, int s, int e, void volatile** p) {
                        return file(g).real->pMethods->xShmMap(file(g).real, i, s, e, p);
                    };
                    methods.xShmLock = [](sqlite3_file* g, int o, int n, int fl) {
                        return file(g).real->pMethods->xShmLock(file(g).real, o, n, fl);
                    };
                    methods.xShmBarrier = [](sqlite3_file* g) {
                        file(g).real->pMethods->xShmBarrier(file(g).real);
                    };
                    methods.xShmUnmap = [](sqlite3_file* g, int d) {
                        return file(g).real->pMethods->xShmUnmap(file(g).real, d);
                    };
                }
                if (version >= 3) {
                    methods.xFetch = [](sqlite3_file* g, sqlite3_int64 o, int n, void** p) {
                        return file(g).real->pMethods->xFetch(file(g).real, o, n, p);
                    };
                    methods.xUnfetch = [](sqlite3_file* g, sqlite3_int64 o, void* p) {
                        return file(g).real->pMethods->xUnfetch(file(g).real, o, p);
                    };
                }
            }
        }
        f->pMethods = &methods;
        return rc;
    }

    static int close(sqlite3_file* f) {
        // The real close comes first, while its methods are still reachable. Its object is part of
        // SQLite's allocation, so nothing is freed here.
        const int rc = file(f).real->pMethods->xClose(file(f).real);
        f->pMethods = nullptr;
        return rc;
    }

    static int write(sqlite3_file* f, const void* data, int n, sqlite3_int64 offset) {
        File& mine = file(f);
        // A sqlite3_file carries no pointer to its VFS, so the tally is reached through the static
        // instance.
        WriteTally& tally = install();
        {
            // Held for the counting only and released before the real write, so slow I/O on one
            // file doesn't hold up the others. Bytes are counted as requested, even if the write
            // then fails.
            std::lock_guard guard(tally.mu_);
            switch (mine.kind) {
                case Kind::Main:
                    // A page of the file (pages are written whole, at their own offset).
                    if (n >= 512) {
                        // Page numbers start at 1: a write of 4096 bytes at offset 8192 is 8192 /
                        // 4096 + 1 = page 3. The bound of 512 is SQLite's smallest page size.
                        tally.copied_[static_cast<std::uint32_t>(offset / n) + 1] += n;
                    } else {
                        tally.other_ += n;
                    }
                    break;
                case Kind::Wal:
                    // The WAL's own header fills the first 32 bytes, so frame headers of 24 bytes
                    // start at offset 32 or later.
                    if (n == 24 && offset >= 32) {
                        // A frame's header: its page number first, big-endian; the page follows.
                        const auto* b = static_cast<const unsigned char*>(data);
                        // Bytes 00 00 01 02 give page 258. Each byte is widened first, since
                        // shifting a plain int left by 24 could reach the sign bit.
                        mine.next_page = (std::uint32_t{b[0]} << 24) | (std::uint32_t{b[1]} << 16) |
                                         (std::uint32_t{b[2]} << 8) | std::uint32_t{b[3]};
                        tally.wal_headers_ += n;
                    } else if (n >= 512 && mine.next_page != 0) {
                        tally.wal_[mine.next_page] += n;
                        // Cleared so that one header accounts for one page; a further write
                        // without a new header goes to wal_headers_.
                        mine.next_page = 0;
                    } else {
                        tally.wal_headers_ += n;
                    }
                    break;
                case Kind::Other:
                    tally.other_ += n;
                    break;
                case Kind::Ignored:
                    break;
            }
        }
        return mine.real->pMethods->xWrite(mine.real, data, n, offset);
    }

    std::string only_;
    sqlite3_vfs* real_ = nullptr;
    sqlite3_vfs vfs_{};
    sqlite3_io_methods methods_v1_{};
    sqlite3_io_methods methods_v3_{};
    // Guards the four counts below and the filling of the two method tables.
    std::mutex mu_;
    // Bytes by page number. A page written several times adds up, so the sum can be far larger
    // than the page.
    std::map<std::uint32_t, std::int64_t> wal_;
    std::map<std::uint32_t, std::int64_t> copied_;
    std::int64_t wal_headers_ = 0;
    std::int64_t other_ = 0;
};

}  // namespace corvanta_bench
