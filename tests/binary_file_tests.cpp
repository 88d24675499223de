// Binary file access on real files in a temporary folder.
#include <gtest/gtest.h>

#include <grp.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

#include "platform/binary_file/binary_file.h"
#include "platform/binary_file/private/errno_mapping.h"
#include "platform/step_control/step_control.h"
#include "platform/text/text.h"
#include "support/sandbox.h"

namespace {

using namespace platform;
using Bytes = std::vector<unsigned char>;

// File number that the helpers use unless a test names another; it is also the number the child
// bodies open and then read, write and check.
constexpr int song = 1;

// Bytes of the float in the machine's own memory order, the same bytes that write_field copies out
// of its variable, so expected file contents can be built from values.
Bytes image_of(float value) {
    Bytes bytes(sizeof value);
    std::memcpy(bytes.data(), &value, sizeof value);
    return bytes;
}

// Joins the parts in the order given, e.g. a three-byte header and two four-byte images make an
// eleven-byte image of one record.
Bytes concat(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& part : parts) {
        all.insert(all.end(), part.begin(), part.end());
    }
    return all;
}

int pending() { return pending_error(); }

// Opens name under file_number in binary mode; the outcome is seen only through pending() and
// file_is_open, as it is in the tests that follow.
void open_named(const std::string& name, int file_number = song) {
    Text text{name, false};
    open_file(&text, binary_mode, 0, 0, file_number, 0, 0);
}

// A field access the way a step makes it: describe 4 bytes, round, access.
void read_field(float& variable, float position, int file_number = song) {
    // Describes the four bytes of the variable by address and rounds the float position before the
    // access, so every caller exercises round_position too; the last argument 1 is passed as a
    // step would pass it.
    ByteDescriptor descriptor;
    read_at(file_number, round_position(position),
            describe_bytes(reinterpret_cast<std::uintptr_t>(&variable), 4,
                           &descriptor),
            1);
}

// Writes from a local copy of value, so the bytes written are exactly image_of(value).
void write_field(float value, float position, int file_number = song) {
    ByteDescriptor descriptor;
    write_at(file_number, round_position(position),
             describe_bytes(reinterpret_cast<std::uintptr_t>(&value), 4,
                            &descriptor),
             1);
}

// Compares bit patterns rather than float values, so a float filled only partly by a short read
// can be checked byte for byte.
Bytes bytes_of_variable(const float& variable) {
    Bytes bytes(4);
    std::memcpy(bytes.data(), &variable, 4);
    return bytes;
}

class BinaryFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp fills the XXXXXX in place, so it needs the string's own writable buffer, which
        // pattern.data() gives.
        std::string pattern =
            (std::filesystem::temp_directory_path() / "binary_file_XXXXXX")
                .string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr) << std::strerror(errno);
        folder_ = pattern;
        // The unprivileged child must reach the files inside.
        std::filesystem::permissions(folder_,
                                     std::filesystem::perms::owner_all |
                                         std::filesystem::perms::group_exec |
                                         std::filesystem::perms::others_exec);
        // Each test works with relative names, so the working folder moves into the new folder;
        // the previous one is kept so TearDown can move back before removing the folder.
        previous_folder_ = std::filesystem::current_path();
        std::filesystem::current_path(folder_);
    }

    void TearDown() override {
        // The working folder is restored first so that remove_all does not remove the folder the
        // process still stands in.
        std::filesystem::current_path(previous_folder_);
        std::filesystem::remove_all(folder_);
    }

    // Truncates an existing file in place, which lets a test change a file's bytes while the
    // library still holds it open.
    static void put_file(const std::string& name, const Bytes& bytes) {
        std::ofstream out(name, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()),
                  static_cast<std::streamsize>(bytes.size()));
    }

    static Bytes file_bytes(const std::string& name) {
        std::ifstream in(name, std::ios::binary);
        return Bytes(std::istreambuf_iterator<char>(in), {});
    }

    test_support::Sandbox sandbox_;
    std::filesystem::path folder_;
    std::filesystem::path previous_folder_;
};

// --- opening

TEST_F(BinaryFileTest, OpenCreatesAMissingFileEmptyAndLeavesItBehind) {
    open_named("new.song");
    EXPECT_EQ(pending(), 0);
    EXPECT_TRUE(file_is_open(song));
    close_file(song, 1);
    EXPECT_FALSE(file_is_open(song));
    ASSERT_TRUE(std::filesystem::exists("new.song"));
    EXPECT_EQ(std::filesystem::file_size("new.song"), 0u);
}

TEST_F(BinaryFileTest, OpenNeverTruncatesAnExistingFile) {
    // Three header bytes and one record; the open and close must leave every byte as it was.
    const Bytes song_bytes =
        concat({{'a', 'b', 'c'}, image_of(3), image_of(4)});
    put_file("old.song", song_bytes);
    open_named("old.song");
    close_file(song, 1);
    EXPECT_EQ(pending(), 0);
    EXPECT_EQ(file_bytes("old.song"), song_bytes);
}

TEST_F(BinaryFileTest, BackslashServesAsAFolderSeparator) {
    std::filesystem::create_directories("songs/old");
    put_file("songs/old/tune", concat({{0, 0, 0}, image_of(6)}));
    // The same path written with backslashes must reach songs/old/tune; the read at position 4
    // takes bytes 3 to 6, the image of 6.
    open_named("songs\\old\\tune");
    ASSERT_EQ(pending(), 0);
    float note_code = 0;
    read_field(note_code, 4);
    EXPECT_EQ(note_code, 6.0f);
    // Proves the backslashes were not kept as plain characters of a single name.
    EXPECT_FALSE(std::filesystem::exists("songs\\old\\tune"));
}

TEST_F(BinaryFileTest, RefusedNamesRaiseTheirErrorLeaveTheNumberFreeAndNoFd) {
    std::filesystem::create_directory("folder");
    put_file("plain", {});
    ASSERT_EQ(::mkfifo("fifo", 0666), 0) << std::strerror(errno);
    const int socket_fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(socket_fd, 0) << std::strerror(errno);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, "socket");
    ASSERT_EQ(::bind(socket_fd, reinterpret_cast<sockaddr*>(&address),
                     sizeof address), 0) << std::strerror(errno);
    // Each refused name and the number its open must raise; the name with an embedded zero byte
    // keeps all seven characters, so it may not be taken as just "cut".
    struct Case {
        std::string name;
        int error;
    } cases[] = {
        {"", 53},
        {std::string("cut\0off", 7), 53},
        {std::string(300, 'n'), 53},
        {"missing/new.song", 76},
        {"missing\\new.song", 76},
        {"plain/new.song", 76},
        {"folder", 70},
        {".", 70},
        {"fifo", 64},  // must not hang waiting for a writer
        {"/dev/null", 64},
        {"socket", 64},
        {"newdir/", 76},
        {"newdir\\", 76},
        {"folder/", 70},
    };
    // Counts the entries of /proc/self/fd; the iterator's own descriptor is counted alike before
    // and after, so only descriptors left by refused opens change the count.
    const auto open_descriptors = [] {
        using std::filesystem::directory_iterator;
        return std::distance(directory_iterator("/proc/self/fd"),
                             directory_iterator{});
    };
    const auto descriptors_before = open_descriptors();
    for (const Case& c : cases) {
        // The error is cleared before each case, because a pending error makes the next operation
        // do nothing.
        clear_pending_error();
        open_named(c.name);
        EXPECT_EQ(pending(), c.error) << "name \"" << c.name << '"';
        EXPECT_FALSE(file_is_open(song)) << "name \"" << c.name << '"';
    }
    EXPECT_EQ(open_descriptors(), descriptors_before)
        << "a refused open left its descriptor open";
    // None of the refused names may create a file or folder, neither the cut-short name nor any
    // part of a missing path.
    EXPECT_FALSE(std::filesystem::exists("cut")) << "the name was cut short";
    EXPECT_FALSE(std::filesystem::exists("missing"));
    EXPECT_FALSE(std::filesystem::exists("newdir"));
    ::close(socket_fd);
}

TEST_F(BinaryFileTest, FileNumberMustBeValidAndFree) {
    put_file("a", {0, 0, 0, 1, 2, 3, 4});
    // File numbers 0 and 16 are both refused with 52 before anything is opened.
    open_named("a", 0);
    EXPECT_EQ(pending(), 52);
    clear_pending_error();
    open_named("a", 16);
    EXPECT_EQ(pending(), 52);
    clear_pending_error();

    open_named("a");
    ASSERT_EQ(pending(), 0);
    // Number 1 is taken, so this open raises 55 and must not create b.
    open_named("b");
    EXPECT_EQ(pending(), 55);
    EXPECT_FALSE(std::filesystem::exists("b"));
    clear_pending_error();
    float code = 0;
    // Position 4 reads bytes 3 to 6 of a, that is 1, 2, 3, 4, through the first open.
    read_field(code, 4);
    EXPECT_EQ(pending(), 0) << "the first open must still serve";
    EXPECT_EQ(bytes_of_variable(code), Bytes({1, 2, 3, 4}));
}

TEST_F(BinaryFileTest, CloseAllClosesEveryNumberAndClosingAFreeOneIsNoError) {
    open_named("one", 1);
    open_named("two", 2);
    ASSERT_TRUE(file_is_open(1) && file_is_open(2));
    // Number 0 with second argument 0 closes every open number at once.
    close_file(0, 0);
    EXPECT_FALSE(file_is_open(1));
    EXPECT_FALSE(file_is_open(2));
    // Closing a number that is already free, and closing all with none open, must leave no error.
    close_file(song, 1);
    close_file(0, 0);
    EXPECT_EQ(pending(), 0);
}

// --- reading

// A file of 3 + 8 + r bytes ends inside record 2; its note code is 5 and its
// octave code 4 as far as they reach.
TEST_F(BinaryFileTest, MissingBytesReadAsZeroAndTheBytesReadKeepTheirPlaces) {
    // Record 1 fills bytes 3 to 10; record 2's note code fills bytes 11 to 14 and its octave code
    // bytes 15 to 18.
    const Bytes whole = concat({{9, 9, 9}, image_of(3), image_of(4),
                                image_of(5), image_of(4)});
    struct Case {
        std::size_t cut_after;  // bytes of record 2 in the file
        Bytes note_code;
        Bytes octave_code;
    } cases[] = {
        {0, {0, 0, 0, 0}, {0, 0, 0, 0}},
        {2, {0, 0, 0, 0}, {0, 0, 0, 0}},
        {3, {0, 0, 0xA0, 0}, {0, 0, 0, 0}},
        {4, image_of(5), {0, 0, 0, 0}},
        {6, image_of(5), {0, 0, 0, 0}},
        {7, image_of(5), {0, 0, 0x80, 0}},
    };
    for (const Case& c : cases) {
        // Eleven bytes are the header and record 1; cut_after more bytes of record 2 follow, e.g.
        // 3 gives bytes 11 to 13, the first three bytes of image_of(5), so the note code's fourth
        // byte reads as zero.
        const auto end = whole.begin() + 11 + static_cast<long>(c.cut_after);
        put_file("cut", Bytes(whole.begin(), end));
        open_named("cut");
        // Starting at 1 rather than 0 shows that the zeros expected came from the read and not
        // from the variables being left alone.
        float note_code = 1;
        float octave_code = 1;
        float beyond = 1;
        read_field(note_code, 12);
        read_field(octave_code, 16);
        // Position 4000 is far past every cut file, so all four bytes read as zero and no error is
        // raised.
        read_field(beyond, 4000);
        close_file(song, 1);
        EXPECT_EQ(pending(), 0) << "cut after " << c.cut_after;
        EXPECT_EQ(bytes_of_variable(note_code), c.note_code)
            << "cut after " << c.cut_after;
        EXPECT_EQ(bytes_of_variable(octave_code), c.octave_code)
            << "cut after " << c.cut_after;
        EXPECT_EQ(beyond, 0.0f) << "cut after " << c.cut_after;
    }
}

// The second read must see bytes rewritten by another writer after the open, as the test expects.
TEST_F(BinaryFileTest, ReadSeesWhatAnotherProgramWroteWhileTheFileIsOpen) {
    put_file("shared", concat({{0, 0, 0}, image_of(1)}));
    open_named("shared");
    float note_code = 0;
    read_field(note_code, 4);
    EXPECT_EQ(note_code, 1.0f);
    put_file("shared", concat({{0, 0, 0}, image_of(7)}));
    read_field(note_code, 4);
    EXPECT_EQ(note_code, 7.0f);
}

// --- writing

TEST_F(BinaryFileTest, WritePastTheEndExtendsTheFileWithAZeroGap) {
    const Bytes zeros4 = {0, 0, 0, 0};
    struct Case {
        int record;
        Bytes expected;
    } cases[] = {
        {1, concat({{0, 0, 0}, image_of(3), image_of(4)})},
        {3, concat({{0, 0, 0}, zeros4, zeros4, zeros4, zeros4, image_of(3),
                    image_of(4)})},
    };
    for (const Case& c : cases) {
        // The file is removed so each case's open creates it empty.
        std::filesystem::remove("empty");
        open_named("empty");
        // Record r starts at position 8r - 4, i.e. byte 8r - 5: record 1 gives byte 3 after three
        // zero bytes, record 3 gives byte 19, after sixteen zero bytes, the four zeros4.
        const auto position = static_cast<float>(8 * c.record - 4);
        write_field(3, position);
        // The writes are in the file while it is still open.
        write_field(4, position + 4);
        // The bytes are read while the file is still open, so the writes must already be in the
        // file before close.
        EXPECT_EQ(file_bytes("empty"), c.expected) << "record " << c.record;
        close_file(song, 1);
        EXPECT_EQ(pending(), 0) << "record " << c.record;
    }
}

TEST_F(BinaryFileTest, WriteOverwritesInPlaceAndLeavesTheFirstThreeBytes) {
    put_file("old", concat({{'X', 'Y', 'Z'}, image_of(1), image_of(2),
                            image_of(3), image_of(4)}));
    open_named("old");
    // Position 12 is byte 11, the third image; position 4 is byte 3, the first image, while the
    // header XYZ stays.
    write_field(7, 12);
    write_field(6, 4);
    close_file(song, 1);
    EXPECT_EQ(file_bytes("old"), concat({{'X', 'Y', 'Z'}, image_of(6),
                                         image_of(2), image_of(7),
                                         image_of(4)}));
}

// --- refused accesses

TEST_F(BinaryFileTest, RefusedAccessesRaiseTheirErrorAndChangeNothing) {
    // One record after a three-byte header, kept to check that no refused access changes the file.
    const Bytes song_bytes = concat({{0, 0, 0}, image_of(2), image_of(3)});
    put_file("song", song_bytes);
    open_named("song");
    struct Case {
        const char* what;
        int file_number;
        std::int64_t position;
        int error;
    } cases[] = {
        {"number not open", 2, 4, 52},
        {"number out of the table", 99, 4, 52},
        {"position 0", song, 0, 63},
        {"negative position", song, -4, 63},
    };
    for (const Case& c : cases) {
        // 42 is a marker; a refused read must leave it untouched.
        float variable = 42;
        ByteDescriptor descriptor;
        describe_bytes(reinterpret_cast<std::uintptr_t>(&variable), 4,
                       &descriptor);
        clear_pending_error();
        // The position is passed unrounded, so 0 and -4 reach read_at directly and raise 63.
        read_at(c.file_number, c.position, &descriptor, 1);
        EXPECT_EQ(pending(), c.error) << "read, " << c.what;
        EXPECT_EQ(variable, 42.0f) << "read, " << c.what;
        clear_pending_error();
        write_at(c.file_number, c.position, &descriptor, 1);
        EXPECT_EQ(pending(), c.error) << "write, " << c.what;
    }
    EXPECT_EQ(file_bytes("song"), song_bytes);
}

TEST_F(BinaryFileTest, OnlyTheFirstErrorCountsAndOperationsThenDoNothing) {
    const Bytes song_bytes = concat({{0, 0, 0}, image_of(2)});
    put_file("song", song_bytes);
    open_named("song");
    // Position 0 raises 63; with a null descriptor the access must be refused before the
    // descriptor is used.
    read_at(song, 0, nullptr, 1);
    ASSERT_EQ(pending(), 63);

    float variable = 42;
    // With 63 pending, none of these reads, writes, opens or closes may act or replace the error:
    // the variable, the open number, the missing file other and the bytes all stay.
    read_field(variable, 4);
    write_field(5, 4);
    open_named("other", 2);
    close_file(song, 1);
    close_file(0, 0);
    EXPECT_EQ(pending(), 63);
    EXPECT_EQ(variable, 42.0f);
    EXPECT_TRUE(file_is_open(song));
    EXPECT_FALSE(std::filesystem::exists("other"));
    EXPECT_EQ(file_bytes("song"), song_bytes);
}

// --- permissions and limits, in a child process

struct ChildOutcome {
    // Set only by the parent, from a full-size report and a clean exit status; the child's copy is
    // overwritten.
    bool child_finished = false;  // it ran to its end and reported
    bool fixture_made = false;
    // The -1 defaults, and value_read's -1, show a step the child never reached.
    int open_error = -1;
    bool opened = false;
    int read_error = -1;
    int write_error = -1;
    float value_read = -1;
};

// Only the exact value "true" counts as a CI run.
bool running_in_ci() {
    const char* ci = std::getenv("CI");
    return ci != nullptr && std::string(ci) == "true";
}

// Runs body in a forked child (as user nobody when drop_privileges is set and
// we are root, who ignores permission bits; any other user is held to them
// already) and hands back what it saw. The child inherits the test folder as
// its working folder, so user nobody needs no search right on the folders
// above it, wherever TMPDIR points.
ChildOutcome run_in_child(bool drop_privileges,
                          const std::function<void(ChildOutcome&)>& body) {
    int channel[2];
    // A failed pipe or fork returns a default outcome, whose child_finished is false, so the
    // caller's assertion fails.
    if (::pipe(channel) != 0) return {};
    const pid_t child = ::fork();
    if (child < 0) {
        ::close(channel[0]);
        ::close(channel[1]);
        return {};
    }
    if (child == 0) {
        ::close(channel[0]);
        ChildOutcome outcome;
        // Groups are cleared and the group set before the user, because after leaving root the
        // process may no longer change them.
        const uid_t nobody = 65534;
        outcome.fixture_made =
            !drop_privileges || ::geteuid() != 0 ||
            (::setgroups(0, nullptr) == 0 &&
             ::setresgid(nobody, nobody, nobody) == 0 &&
             ::setresuid(nobody, nobody, nobody) == 0);
        // The body runs only once the child has the identity asked for; otherwise it reports
        // fixture_made false.
        if (outcome.fixture_made) body(outcome);
        // The outcome goes through the pipe as its raw bytes; _exit ends the child without running
        // the atexit handlers and static destructors it shares with the test process.
        const ssize_t written = ::write(channel[1], &outcome, sizeof outcome);
        ::_exit(written == sizeof outcome ? 0 : 1);
    }
    ::close(channel[1]);
    ChildOutcome outcome;
    // A short read or a nonzero exit leaves child_finished false.
    const ssize_t got = ::read(channel[0], &outcome, sizeof outcome);
    ::close(channel[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    outcome.child_finished = got == sizeof outcome && WIFEXITED(status) &&
                             WEXITSTATUS(status) == 0;
    return outcome;
}

void open_read_write(ChildOutcome& outcome, const char* name) {
    // Each step clears the error first, so a refusal in one step cannot make the next do nothing,
    // and each error is recorded on its own.
    clear_pending_error();
    open_named(name);
    outcome.open_error = pending();
    outcome.opened = file_is_open(song);
    clear_pending_error();
    // Position 4 is the image of 2; a refused read must leave value_read at its -1.
    read_field(outcome.value_read, 4);
    outcome.read_error = pending();
    clear_pending_error();
    write_field(7, 4);
    outcome.write_error = pending();
}

TEST_F(BinaryFileTest, PermissionBitsDecideWhatTheOpenAllows) {
    using std::filesystem::perms;
    const Bytes song_bytes = concat({{0, 0, 0}, image_of(2)});
    struct Case {
        const char* what;
        perms mode;
        int open_error;
        int read_error;
        int write_error;
    } cases[] = {
        {"read-only",
         perms::owner_read | perms::group_read | perms::others_read, 0, 0,
         75},
        {"write-only",
         perms::owner_write | perms::group_write | perms::others_write, 0, 75,
         0},
        {"neither", perms::none, 70, 52, 52},
    };
    for (const Case& c : cases) {
        put_file("song", song_bytes);
        std::filesystem::permissions("song", c.mode);
        // The file's bits are set by the parent; the child drops to user nobody so the bits hold
        // even when the tests run as root.
        const ChildOutcome outcome = run_in_child(
            true, [](ChildOutcome& seen) { open_read_write(seen, "song"); });
        ASSERT_TRUE(outcome.child_finished) << c.what;
        if (!outcome.fixture_made) {
            // Root that may not change its uid (a user namespace that maps
            // no other): CI must run the case; elsewhere it says why not.
            const char* why = "root, yet cannot run a child as user nobody";
            if (running_in_ci()) FAIL() << why;
            GTEST_SKIP() << why;
        }
        EXPECT_EQ(outcome.open_error, c.open_error) << c.what;
        EXPECT_EQ(outcome.opened, c.open_error == 0) << c.what;
        EXPECT_EQ(outcome.read_error, c.read_error) << c.what;
        // A successful read yields the 2 stored in record 1; a failed one leaves ChildOutcome's
        // default.
        const float expected_value = c.read_error == 0 ? 2.0f : -1.0f;
        EXPECT_EQ(outcome.value_read, expected_value)
            << c.what << ": a failed read must leave the variable as it was";
        EXPECT_EQ(outcome.write_error, c.write_error) << c.what;
        if (c.write_error != 0) {
            // Root reads the file whatever its bits; any other user, who
            // owns it, gets the read bit back first.
            EXPECT_EQ(std::filesystem::status("song").permissions(), c.mode)
                << c.what;
            // The read bit is added only after the mode is checked, so that a refused write is
            // shown to have left both mode and bytes unchanged.
            std::filesystem::permissions("song", perms::owner_read,
                                         std::filesystem::perm_options::add);
            EXPECT_EQ(file_bytes("song"), song_bytes) << c.what;
        }
        std::filesystem::remove("song");
    }
}

// The program's start-up ignores SIGXFSZ, so a write past `ulimit -f` fails
// with EFBIG instead of ending the process.
TEST_F(BinaryFileTest, WritePastTheFileSizeLimitRaises75) {
    constexpr rlim_t limit_bytes = 16;
    struct Case {
        float position;
        const char* what;
    } cases[] = {
        {17, "wholly past the limit"},
        {15, "crossing the limit"},
    };
    for (const Case& c : cases) {
        std::filesystem::remove("limited");
        const float position = c.position;
        // The signal and the limit are set inside the child, so they never reach the test process.
        const auto body = [position](ChildOutcome& seen) {
            ::signal(SIGXFSZ, SIG_IGN);
            const rlimit limit{limit_bytes, limit_bytes};
            // A limit that cannot be set reports fixture_made false, which the assertion below
            // turns into a failure.
            if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) {
                seen.fixture_made = false;
                return;
            }
            open_named("limited");
            seen.open_error = pending();
            // Position 17 starts the write at byte 16, the limit itself; position 15 writes bytes
            // 14 to 17, across the limit.
            write_field(3, position);
            seen.write_error = pending();
        };
        const ChildOutcome outcome = run_in_child(false, body);
        ASSERT_TRUE(outcome.child_finished) << c.what;
        ASSERT_TRUE(outcome.fixture_made) << c.what;
        EXPECT_EQ(outcome.open_error, 0) << c.what;
        EXPECT_EQ(outcome.write_error, 75) << c.what;
    }
}

// --- pure parts

TEST(BinaryFileRounding, NearestWholeNumberTiesGoToEven) {
    // Values past the int64 range, infinities included, clamp to its ends; NaN gives 0.
    const float inf = std::numeric_limits<float>::infinity();
    constexpr auto most = std::numeric_limits<std::int64_t>::max();
    constexpr auto least = std::numeric_limits<std::int64_t>::min();
    struct Case {
        float value;
        std::int64_t expected;
    } cases[] = {
        {0.5f, 0},
        {1.5f, 2},
        {2.5f, 2},
        {-0.5f, 0},
        {-1.5f, -2},
        {2.49f, 2},
        {2.51f, 3},
        {4.0f, 4},
        {67108864.0f, 67108864},
        {67108864.0f + 4.0f, 67108864},  // the sum's tie goes to the even
        {std::nanf(""), 0},
        {inf, most},
        {-inf, least},
        {1e30f, most},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(round_position(c.value), c.expected) << "value " << c.value;
    }
}

// describe_bytes returns the descriptor it was given, so the call can stand as an argument, as in
// read_field.
TEST(BinaryFileDescriptor, HoldsAddressAndLengthANegativeLengthAsZero) {
    ByteDescriptor descriptor;
    EXPECT_EQ(describe_bytes(0x1234, 4, &descriptor), &descriptor);
    EXPECT_EQ(descriptor.address, 0x1234u);
    EXPECT_EQ(descriptor.length, 4);
    describe_bytes(0x10, -3, &descriptor);
    EXPECT_EQ(descriptor.length, 0);
}

// The same errno can give different numbers by name and kind: ENOENT is 76 but 53 for an empty
// name, and EISDIR is 76 only for a missing name.
TEST(BinaryFileErrnoMapping, OpenRefusalsSelectTheirError) {
    using binary_file::NameKind;
    struct Case {
        int errno_value;
        bool name_is_empty;
        NameKind kind;
        int error;
    } cases[] = {
        {ENOENT, false, NameKind::missing, 76},
        {ENOTDIR, false, NameKind::missing, 76},
        {ENOENT, true, NameKind::missing, 53},
        {EACCES, false, NameKind::ordinary, 70},
        {EPERM, false, NameKind::ordinary, 70},
        {EROFS, false, NameKind::missing, 70},
        {ETXTBSY, false, NameKind::ordinary, 70},
        {EAGAIN, false, NameKind::ordinary, 70},
        {EWOULDBLOCK, false, NameKind::ordinary, 70},
        // "folder" and "folder/" name a folder; "newdir/" names nothing.
        {EISDIR, false, NameKind::folder, 70},
        {EISDIR, false, NameKind::missing, 76},
        {EISDIR, false, NameKind::unknown, 70},
        {ENODEV, false, NameKind::unknown, 68},
        {ENXIO, false, NameKind::unknown, 68},
        {ENOMEDIUM, false, NameKind::unknown, 68},
        // A socket refuses every open with ENXIO; a device refused for
        // access is still a device.
        {ENXIO, false, NameKind::other, 64},
        {EACCES, false, NameKind::other, 64},
        {ENAMETOOLONG, false, NameKind::unknown, 53},
        {EMFILE, false, NameKind::ordinary, 53},
        {ENFILE, false, NameKind::missing, 53},
        {EIO, false, NameKind::ordinary, 53},
        {ELOOP, false, NameKind::unknown, 53},
        {0, false, NameKind::unknown, 53},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(binary_file::open_error_for(c.errno_value, c.name_is_empty,
                                              c.kind),
                  c.error)
            << std::strerror(c.errno_value)
            << (c.name_is_empty ? ", empty name" : "") << ", kind "
            << static_cast<int>(c.kind);
    }
}

// Access errors map without the name: EACCES, EPERM and EAGAIN give 70, the other errno values
// here 75.
TEST(BinaryFileErrnoMapping, AccessRefusalsAre70ForAccessElse75) {
    struct Case {
        int errno_value;
        int error;
    } cases[] = {
        {EACCES, 70}, {EPERM, 70}, {EAGAIN, 70}, {EFBIG, 75},
        {ENOSPC, 75}, {EIO, 75},   {EBADF, 75},  {EISDIR, 75},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(binary_file::access_error_for(c.errno_value), c.error)
            << std::strerror(c.errno_value);
    }
}

}  // namespace
