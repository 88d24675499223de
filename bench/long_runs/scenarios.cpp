// The five scenarios. Each one brings the logic to the state its passes
// start from, arms the clock's count there (so that the typing of a file
// name is no pass), then lets the passes run and checks, at the end, that
// the screen or the sound shows that they did what the scenario says.
#include "scenarios.h"

#include <array>
#include <cstring>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <limits>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "logic_session.h"
#include "long_run_clock.h"

namespace long_runs {
namespace {

const char* const editor_menu_row = "q - prev note ---- w - next note";

// A song file: three leading zero bytes, then each record's two codes as
// little-endian single-precision numbers.
bool write_song(const std::filesystem::path& path,
                const std::vector<std::pair<float, float>>& records) {
    std::vector<char> bytes(3, 0);
    for (const auto& [note_code, octave_code] : records) {
        for (const float code : {note_code, octave_code}) {
            char field[4];
            std::memcpy(field, &code, sizeof field);
            bytes.insert(bytes.end(), field, field + sizeof field);
        }
    }
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

// The row check of a scenario, with what the row showed instead.
std::string expect_row(LogicSession& session, int row, std::string_view text) {
    std::string shown;
    if (session.wait_for_row(row, text, shown)) return {};
    return "row " + std::to_string(row) + " showed \"" + shown + "\", not \"" +
           std::string(text) + "\"";
}

// Key "1" on the main menu, the name of a song file (note code 1, octave
// code 4: "o4a") and Enter; returns once the editor shows record 1.
std::string open_in_editor(LogicSession& session,
                           const std::filesystem::path& song) {
    if (!write_song(song, {{1, 4}, {3, 5}})) {
        return "could not write " + song.string();
    }
    // Appended piece by piece: GCC 12 at -O3 takes "1" + a moved string for
    // an overlapping copy and warns (-Wrestrict), which -Werror would fail.
    std::string keys = "1";
    keys += song.string();
    keys += '\r';
    if (!session.type(keys)) {
        return "the file name was not taken";
    }
    std::string failure = expect_row(session, 8, editor_menu_row);
    if (failure.empty()) failure = expect_row(session, 2, "note: o4a");
    return failure;
}

// The passes of a scenario, after its set-up, measured by the clock.
class Measured {
public:
    explicit Measured(platform::AudioOutput* audio = nullptr)
        : clock_(audio),
          session_(clock_),
          start_(std::chrono::steady_clock::now()) {}

    LogicSession& session() { return session_; }
    // Arms the clock's count; the failure when the logic read no key.
    std::string arm(PassCount kind, std::uint64_t passes) {
        if (clock_.arm(kind, passes, LogicSession::stall_bound)) return {};
        return "the logic read no key";
    }

    // Waits for the last pass, stops the logic and gives the figures; a
    // failure found on the way (in the set-up, or by the scenario's own
    // check) wins.
    ScenarioResult finish(std::string failure,
                          const std::function<std::string()>& check = {}) {
        if (failure.empty() &&
            !clock_.wait_for_target(LogicSession::stall_bound,
                                    [&] { return session_.gone_wrong(); })) {
            failure = session_.gone_wrong() ? "the logic met a dialog or an end"
                                            : "the passes stalled";
        }
        if (failure.empty() && check) failure = check();
        session_.stop();
        ScenarioResult result;
        result.passes = clock_.passes();
        result.first_kib = clock_.first_kib();
        result.last_kib = clock_.last_kib();
        result.seconds = std::chrono::duration<double>(
                             std::chrono::steady_clock::now() - start_)
                             .count();
        result.failure = std::move(failure);
        return result;
    }

private:
    LongRunClock clock_;
    LogicSession session_;
    std::chrono::steady_clock::time_point start_;
};

// Steps 6 to 9 with no key: the main menu's idle key wait.
ScenarioResult idle_main_menu(std::uint64_t passes,
                              const std::filesystem::path&) {
    Measured run;
    std::string failure = expect_row(run.session(), 3, "2 - play song");
    if (failure.empty()) failure = run.arm(PassCount::key_reads, passes);
    return run.finish(failure, [&] {
        return expect_row(run.session(), 1, "song file editior");
    });
}

// Steps 47 and 48 with no key: the editor's idle key wait, on record 1.
ScenarioResult idle_editor(std::uint64_t passes,
                           const std::filesystem::path& folder) {
    Measured run;
    std::string failure = open_in_editor(run.session(), folder / "idle.song");
    if (failure.empty()) failure = run.arm(PassCount::key_reads, passes);
    return run.finish(
        failure, [&] { return expect_row(run.session(), 8, editor_menu_row); });
}

// Key "2" on record 1, pass after pass: the note is made, queued and waited
// for, and the instant output drains the queue behind it.
ScenarioResult notes(std::uint64_t passes,
                     const std::filesystem::path& folder) {
    InstantAudio audio;
    Measured run(&audio);
    std::string failure = open_in_editor(run.session(), folder / "notes.song");
    if (failure.empty()) failure = run.arm(PassCount::busy_passes, passes);
    if (failure.empty()) {
        if (!run.session().type_repeated('2', passes)) {
            failure = "the keys \"2\" were not taken";
        }
    }
    return run.finish(failure, [&]() -> std::string {
        // A lone note is some 22,000 frames: more than 5 blocks of 4096.
        const auto played = static_cast<std::uint64_t>(audio.blocks_handed.load());
        if (played < 5 * passes) {
            return "only " + std::to_string(played) +
                   " blocks were played";
        }
        return expect_row(run.session(), 2, "note: o4a");
    });
}

// Key "w" over and over, then "q" as many times back: every pass clears the
// screen, reads a record (past the end of the file, most of them) and draws
// the editor screen anew.
ScenarioResult record_views(std::uint64_t passes,
                            const std::filesystem::path& folder) {
    const std::uint64_t forward = passes - passes / 2;
    const std::uint64_t back = passes / 2;
    Measured run;
    std::string failure = open_in_editor(run.session(), folder / "views.song");
    if (failure.empty()) failure = run.arm(PassCount::busy_passes, passes);
    if (failure.empty()) {
        if (!run.session().type_repeated('w', forward) ||
            !run.session().type_repeated('q', back)) {
            failure = "the keys \"w\" and \"q\" were not taken";
        }
    }
    return run.finish(failure, [&] {
        const std::string record = std::to_string(1 + forward - back);
        return expect_row(run.session(), 1, "note seg: " + record);
    });
}

// --- the last record the song position can name ---------------------------

// The song position is a single-precision number: every multiple of 4 up to
// 2^26 is exact, and 2^26 + 4 rounds back to 2^26, the position of the octave
// code of record 8,388,608.
constexpr std::uint64_t last_record = 8'388'608;
constexpr std::uint64_t last_octave_offset = 8 * last_record - 1;

struct FarRecord {
    std::uint64_t k;
    float note_code;
    float octave_code;
};

// The records around the last one, laid at their offsets 8k - 5 of a sparse
// file; records 3 to 8,388,606 lie in its hole and read as zeros.
constexpr FarRecord far_records[] = {
    {last_record - 1, 3, 6},  // "o6c"
    {last_record, 2, 5},      // "o5b"
    {last_record + 1, 4, 1},  // "o1d": what a position that went on would show
};

bool write_far_records(const std::filesystem::path& path) {
    std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
    for (const FarRecord& record : far_records) {
        char fields[8];
        std::memcpy(fields, &record.note_code, 4);
        std::memcpy(fields + 4, &record.octave_code, 4);
        file.seekp(static_cast<std::streamoff>(8 * record.k - 5));
        file.write(fields, sizeof fields);
    }
    return static_cast<bool>(file);
}

// The single-precision number whose bytes the file holds at the offset, or
// not-a-number when it holds no four bytes there.
float field_at(const std::filesystem::path& path, std::uint64_t offset) {
    std::ifstream file(path, std::ios::binary);
    file.seekg(static_cast<std::streamoff>(offset));
    char bytes[4];
    float value = std::numeric_limits<float>::quiet_NaN();
    if (file.read(bytes, sizeof bytes)) std::memcpy(&value, bytes, 4);
    return value;
}

// A row check after a key: the rows, in order, as the key must leave them.
std::string after_key(LogicSession& session, std::string_view key,
                      std::initializer_list<std::pair<int, std::string_view>>
                          rows) {
    if (!session.type(key)) {
        return "the key \"" + std::string(key) + "\" was not taken";
    }
    for (const auto& [row, text] : rows) {
        std::string failure = expect_row(session, row, text);
        if (!failure.empty()) {
            return "after \"" + std::string(key) + "\": " + failure;
        }
    }
    return {};
}

// What the view of record 8,388,608 does at the bound, once the passes have
// taken "w" there and past it: the record again, with both codes read from
// its octave code; "q" and "w" around it; a rewrite that still writes both
// fields at their own offsets and is shown as written.
std::string check_last_record(LogicSession& session,
                              const std::filesystem::path& song) {
    const std::string last_row = "note seg: " + std::to_string(last_record);
    const std::string before_row =
        "note seg: " + std::to_string(last_record - 1);
    const auto file_bytes = std::filesystem::file_size(song);
    // Both codes from the octave code 5: "e" in octave 5.
    std::string failure = expect_row(session, 1, last_row);
    if (failure.empty()) failure = expect_row(session, 2, "note: o5e");
    if (!failure.empty()) return "at the bound: " + failure;
    for (const auto& [key, row_one, row_two] :
         {std::tuple{"q", before_row, "note: o6c"},
          {"w", last_row, "note: o5b"},  // its own two codes
          {"w", last_row, "note: o5e"}}) {
        failure = after_key(session, key, {{1, row_one}, {2, row_two}});
        if (!failure.empty()) return failure;
    }
    failure = after_key(session, "1", {{10, "enter note (a-g)?"}});
    if (failure.empty()) {
        failure = after_key(session, "c\r2\r", {{9, ""}, {2, "note: o2c"}});
    }
    if (failure.empty()) failure = expect_row(session, 1, last_row);
    if (!failure.empty()) return "the rewrite at the bound: " + failure;
    const std::pair<std::uint64_t, float> fields[] = {
        {last_octave_offset - 8, 6},  // record 8,388,607 untouched
        {last_octave_offset - 4, 3},  // "c"
        {last_octave_offset, 2},      // "2"
        {last_octave_offset + 4, 4},  // record 8,388,609 untouched
        {last_octave_offset + 8, 1},
    };
    for (const auto& [offset, code] : fields) {
        const float found = field_at(song, offset);
        if (found != code) {
            return "offset " + std::to_string(offset) + " holds " +
                   std::to_string(found) + ", not " + std::to_string(code);
        }
    }
    if (std::filesystem::file_size(song) != file_bytes) {
        return "the rewrite changed the file's length";
    }
    // Past the bound again: both codes from the octave code just written.
    return after_key(session, "w", {{1, last_row}, {2, "note: o2b"}});
}

// Key "w" from record 1 to record 8,388,608 and on past it: the views of
// records past the end of the file read zeros, and the far records are read
// where they lie. Needs one "w" past the last record, at least.
ScenarioResult last_record_views(std::uint64_t passes,
                                 const std::filesystem::path& folder) {
    const std::filesystem::path song = folder / "last.song";
    Measured run;
    if (passes < last_record) {
        return run.finish("it takes " + std::to_string(last_record) +
                          " passes to get past record " +
                          std::to_string(last_record));
    }
    std::string failure = open_in_editor(run.session(), song);
    // Laid while record 1 is shown: nothing of the file is cached, so the
    // views read them when they get there.
    if (failure.empty() && !write_far_records(song)) {
        failure = "could not write the far records of " + song.string();
    }
    if (failure.empty()) failure = run.arm(PassCount::busy_passes, passes);
    if (failure.empty() && !run.session().type_repeated('w', passes)) {
        failure = "the keys \"w\" were not taken";
    }
    return run.finish(failure,
                      [&] { return check_last_record(run.session(), song); });
}

constexpr std::array<Scenario, 5> all_scenarios{{
    {"idle_menu", "the main menu's key wait, no key", 10'000'000,
     idle_main_menu},
    {"idle_editor", "the editor's key wait on record 1, no key", 10'000'000,
     idle_editor},
    {"notes", "key \"2\" on a record with a note", 1'000, notes},
    {"views", "keys \"w\", then as many \"q\" back", 2'000, record_views},
    {"last_record", "key \"w\" up to record 8388608 and past it", last_record,
     last_record_views},
}};

}  // namespace

std::span<const Scenario> scenarios() { return all_scenarios; }

}  // namespace long_runs
