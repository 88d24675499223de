// Binary file access over POSIX descriptors: the file table and its accesses.
//
// A file number names a slot of a small table that holds the descriptor and
// what the open allowed. Every read and write is one pread or pwrite at the
// offset the access names, so the platform holds no position and no buffer:
// what write_at stored is in the file when it returns, and read_at sees what
// any other program wrote before it. Bytes that the file does not have read
// as zeros, which is how a missing song file reads as an empty song.
//
// THREADING: only the logic's thread touches the table, except close_file(0,
// 0) at the orderly end; the housekeeping thread runs that only after it has
// seen logic_stopped (seq_cst in step_control), so the logic's last
// access happens before it and no lock is needed.
#include "platform/binary_file/binary_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>
#include <vector>

#include "platform/binary_file/private/errno_mapping.h"
#include "platform/step_control/step_control.h"

namespace platform {
namespace {

using namespace binary_file;

static_assert(sizeof(off_t) == sizeof(std::int64_t),
              "positions are 64-bit, and so must file offsets be");

enum class FileAccess { read_write, read_only, write_only };

struct OpenFile {
    int descriptor = -1;
    FileAccess access = FileAccess::read_write;
};

constexpr int highest_file_number = 15;

// Slot 0 stays unused so that a file number is its own index.
std::array<OpenFile, highest_file_number + 1>& file_table() {
    static std::array<OpenFile, highest_file_number + 1> table;
    return table;
}

OpenFile* slot_of(int file_number) {
    if (file_number < 1 || file_number > highest_file_number) return nullptr;
    return &file_table()[static_cast<std::size_t>(file_number)];
}

OpenFile* open_slot(int file_number) {
    OpenFile* slot = slot_of(file_number);
    return slot != nullptr && slot->descriptor >= 0 ? slot : nullptr;
}

using PathBuffer = std::array<char, PATH_MAX>;

// The name as the file system takes it, "\" serving as "/". False for a name
// that no file can have: a zero byte would cut it short, and a name longer
// than any path would be refused anyway.
bool to_path(const std::string& name, PathBuffer& path) {
    if (name.size() >= path.size()) return false;
    if (name.find('\0') != std::string::npos) return false;
    for (std::size_t i = 0; i < name.size(); ++i) {
        path[i] = name[i] == '\\' ? '/' : name[i];
    }
    path[name.size()] = '\0';
    return true;
}

struct Attempt {
    int access_flag;
    FileAccess access;
};

constexpr Attempt open_attempts[] = {
    {O_RDWR, FileAccess::read_write},
    {O_RDONLY, FileAccess::read_only},
    {O_WRONLY, FileAccess::write_only},
};

// Never O_TRUNC: an existing song is opened as it stands. O_NONBLOCK only so
// that a FIFO cannot hold the open; it is cleared once the file is open.
constexpr int open_flags = O_CREAT | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;

int open_retrying(const char* path, int access_flag) {
    int descriptor;
    do {
        descriptor = ::open(path, access_flag | open_flags, 0666);
    } while (descriptor < 0 && errno == EINTR);
    return descriptor;
}

// 0 when the open descriptor is an ordinary file, else the error that refuses
// it: a folder is no file to be written, a device or FIFO no song file.
int refusal_of_kind(int descriptor) {
    struct stat status {};
    if (::fstat(descriptor, &status) != 0) return open_error_for(errno, false);
    if (S_ISDIR(status.st_mode)) return permission_denied;
    if (!S_ISREG(status.st_mode)) return bad_file_name;
    const int flags = ::fcntl(descriptor, F_GETFL);
    if (flags < 0 || ::fcntl(descriptor, F_SETFL, flags & ~O_NONBLOCK) < 0) {
        return path_file_access_error;
    }
    return 0;
}

NameKind kind_of_name(const char* path) {
    struct stat status {};
    if (::stat(path, &status) != 0) {
        return errno == ENOENT || errno == ENOTDIR ? NameKind::missing
                                                   : NameKind::unknown;
    }
    if (S_ISDIR(status.st_mode)) return NameKind::folder;
    if (S_ISREG(status.st_mode)) return NameKind::ordinary;
    return NameKind::other;
}

std::size_t byte_count(const ByteDescriptor* descriptor) {
    if (descriptor == nullptr || descriptor->length <= 0) return 0;
    return static_cast<std::size_t>(descriptor->length);
}

unsigned char* storage_of(const ByteDescriptor* descriptor) {
    return reinterpret_cast<unsigned char*>(
        static_cast<std::uintptr_t>(descriptor->address));
}

// The count of bytes read before the end of the file, or -1 with errno set.
ssize_t read_fully(int descriptor, unsigned char* buffer, std::size_t length,
                   off_t offset) {
    std::size_t done = 0;
    while (done < length) {
        const ssize_t got = ::pread(descriptor, buffer + done, length - done,
                                    offset + static_cast<off_t>(done));
        if (got < 0) {
            if (errno == EINTR) continue;
            return -1;
        }
        if (got == 0) break;
        done += static_cast<std::size_t>(got);
    }
    return static_cast<ssize_t>(done);
}

// 0 when every byte is stored, else the error to raise. Once some bytes are
// stored the write has half happened, whatever the reason it stopped.
int write_fully(int descriptor, const unsigned char* bytes, std::size_t length,
                off_t offset) {
    std::size_t done = 0;
    while (done < length) {
        const ssize_t put = ::pwrite(descriptor, bytes + done, length - done,
                                     offset + static_cast<off_t>(done));
        if (put < 0) {
            if (errno == EINTR) continue;
            return done == 0 ? access_error_for(errno)
                             : path_file_access_error;
        }
        if (put == 0) return path_file_access_error;
        done += static_cast<std::size_t>(put);
    }
    return 0;
}

// The variable keeps its value when the read fails, so the bytes land in a
// buffer of their own first.
void read_into(const OpenFile& file, off_t offset,
               const ByteDescriptor* descriptor) {
    const std::size_t length = byte_count(descriptor);
    std::array<unsigned char, 64> small{};
    std::vector<unsigned char> large;
    unsigned char* buffer = small.data();
    if (length > small.size()) {
        try {
            large.resize(length);
        } catch (const std::bad_alloc&) {
            raise_out_of_memory(allocation_number::read_buffer);
        }
        buffer = large.data();
    }
    const ssize_t got = read_fully(file.descriptor, buffer, length, offset);
    if (got < 0) {
        raise_error(access_error_for(errno));
        return;
    }
    const auto kept = static_cast<std::size_t>(got);
    std::memset(buffer + kept, 0, length - kept);
    if (length > 0) std::memcpy(storage_of(descriptor), buffer, length);
}

void close_slot(int file_number) {
    OpenFile* slot = open_slot(file_number);
    if (slot == nullptr) return;
    // No retry on EINTR: Linux has released the descriptor either way.
    ::close(slot->descriptor);
    *slot = OpenFile{};
}

}  // namespace

// Only binary access exists, so mode, the restrictions and the record length
// change nothing; the open always shares the file and locks no part of it.
void open_file(const Text* name, int /*mode*/, int /*access_restriction*/,
               int /*sharing_restriction*/, int file_number,
               std::int64_t /*record_length*/, int /*record_length_given*/) {
    if (error_pending()) return;
    OpenFile* slot = slot_of(file_number);
    if (slot == nullptr) return raise_error(bad_file_name_or_number);
    if (slot->descriptor >= 0) return raise_error(file_already_open);

    static const std::string no_name;
    const std::string& bytes = name != nullptr ? name->bytes : no_name;
    PathBuffer path;
    if (!to_path(bytes, path)) return raise_error(file_not_found);

    int refusal = 0;
    for (const Attempt& attempt : open_attempts) {
        const int descriptor = open_retrying(path.data(), attempt.access_flag);
        if (descriptor < 0) {
            refusal = errno;
            continue;
        }
        if (const int error = refusal_of_kind(descriptor); error != 0) {
            ::close(descriptor);
            return raise_error(error);
        }
        *slot = OpenFile{descriptor, attempt.access};
        return;
    }
    raise_error(
        open_error_for(refusal, bytes.empty(), kind_of_name(path.data())));
}

// Every access of the program names its position, so position_given is
// always 1 and no current position is kept.
void read_at(int file_number, std::int64_t position,
             const ByteDescriptor* descriptor, int /*position_given*/) {
    if (error_pending()) return;
    const OpenFile* file = open_slot(file_number);
    if (file == nullptr) return raise_error(bad_file_name_or_number);
    if (file->access == FileAccess::write_only) {
        return raise_error(path_file_access_error);
    }
    if (position < 1) return raise_error(bad_record_number);
    read_into(*file, static_cast<off_t>(position - 1), descriptor);
}

void write_at(int file_number, std::int64_t position,
              const ByteDescriptor* descriptor, int /*position_given*/) {
    if (error_pending()) return;
    const OpenFile* file = open_slot(file_number);
    if (file == nullptr) return raise_error(bad_file_name_or_number);
    if (file->access == FileAccess::read_only) {
        return raise_error(path_file_access_error);
    }
    if (position < 1) return raise_error(bad_record_number);
    const std::size_t length = byte_count(descriptor);
    if (length == 0) return;
    const int error = write_fully(file->descriptor, storage_of(descriptor),
                                  length, static_cast<off_t>(position - 1));
    if (error != 0) raise_error(error);
}

// Any one_file other than 1 closes them all, as (0, 0) does.
void close_file(int file_number, int one_file) {
    if (error_pending()) return;
    if (one_file == 1) return close_slot(file_number);
    for (int number = 1; number <= highest_file_number; ++number) {
        close_slot(number);
    }
}

ByteDescriptor* describe_bytes(std::uint64_t address, std::int64_t length,
                               ByteDescriptor* descriptor) {
    if (descriptor == nullptr) return nullptr;
    descriptor->address = address;
    descriptor->length = length < 0 ? 0 : length;
    return descriptor;
}

// The rule is spelt out rather than left to the floating-point rounding mode,
// which anything in the process could have changed. A NaN has no nearest
// whole number; 0 makes the access refuse it as a bad record number.
std::int64_t round_position(float value) {
    if (std::isnan(value)) return 0;
    const double exact = value;  // every float is exact as a double
    constexpr double two_to_63 = 9223372036854775808.0;
    if (exact >= two_to_63) return std::numeric_limits<std::int64_t>::max();
    if (exact < -two_to_63) return std::numeric_limits<std::int64_t>::min();
    const double below = std::floor(exact);
    const double fraction = exact - below;
    const bool below_is_odd = std::fmod(below, 2.0) != 0.0;
    const bool up = fraction > 0.5 || (fraction == 0.5 && below_is_odd);
    return static_cast<std::int64_t>(up ? below + 1.0 : below);
}

bool file_is_open(int file_number) { return open_slot(file_number) != nullptr; }

}  // namespace platform
