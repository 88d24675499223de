// The key buffer and the key read: the full rule, order across the wrap, a
// real producer and consumer, and the forms a key is read in.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/clock/clock.h"
#include "platform/keyboard/key_buffer.h"
#include "platform/keyboard/keyboard.h"
#include "platform/step_control/step_control.h"
#include "platform/text/text.h"
#include "support/doubles.h"
#include "support/sandbox.h"

namespace {

using namespace platform;

// Packs the low byte of number into the character and the next byte into the scan code, so 0x1234
// gives character 0x34 and scan code 0x12; bits above 0xffff are lost.
Key numbered_key(unsigned number) {
    return Key{static_cast<std::uint8_t>(number & 0xff),
               static_cast<std::uint8_t>((number >> 8) & 0xff)};
}

// The inverse of numbered_key for numbers below 0x10000: character 0x34 with scan code 0x12 gives
// back 0x1234.
unsigned key_number(Key key) {
    return key.character | static_cast<unsigned>(key.scan_code) << 8;
}

// The 16th push is refused without disturbing what is held: size stays 15 and the pops give
// exactly 0 to 14, so key 99 never got in.
TEST(KeyBuffer, HoldsFifteenKeysAndDropsTheNewestWhenFull) {
    KeyBuffer buffer;
    for (unsigned i = 0; i < KeyBuffer::capacity; ++i) {
        EXPECT_TRUE(buffer.push(numbered_key(i))) << "key " << i;
    }
    EXPECT_EQ(buffer.size(), 15u);
    EXPECT_FALSE(buffer.push(numbered_key(99))) << "the 16th key is dropped";
    EXPECT_EQ(buffer.size(), 15u);

    Key key;
    for (unsigned i = 0; i < KeyBuffer::capacity; ++i) {
        ASSERT_TRUE(buffer.pop(key));
        EXPECT_EQ(key_number(key), i) << "the oldest comes out first";
    }
    // Popping an empty buffer fails and leaves the size at zero.
    EXPECT_FALSE(buffer.pop(key));
    EXPECT_EQ(buffer.size(), 0u);
}

TEST(KeyBuffer, KeepsOrderAcrossTheEndOfTheRing) {
    KeyBuffer buffer;
    Key key;
    unsigned next_in = 0;
    unsigned next_out = 0;
    // Uneven batches move head and tail round the ring many times over.
    for (int round = 0; round < 40; ++round) {
        // Round r pushes 1 + r % 7 keys and then pops down to r % 3 left, so at most 2 + 7 = 9
        // keys are ever held and every push must succeed.
        for (int i = 0; i < 1 + round % 7; ++i) {
            ASSERT_TRUE(buffer.push(numbered_key(next_in++)));
        }
        // The keys left over carry into the next round, so the order check spans rounds as well as
        // the ring's end.
        while (buffer.size() > static_cast<std::size_t>(round % 3)) {
            ASSERT_TRUE(buffer.pop(key));
            ASSERT_EQ(key_number(key), next_out++) << "round " << round;
        }
    }
}

TEST(KeyBuffer, ClearEmptiesIt) {
    KeyBuffer buffer;
    buffer.push(numbered_key(1));
    buffer.push(numbered_key(2));
    // After clear nothing pops, and a new key comes out first, ahead of the cleared 1 and 2.
    buffer.clear();
    Key key;
    EXPECT_FALSE(buffer.pop(key));
    EXPECT_TRUE(buffer.push(numbered_key(3)));
    ASSERT_TRUE(buffer.pop(key));
    EXPECT_EQ(key_number(key), 3u);
}

// A window thread pushing as fast as it can against a logic thread popping:
// what comes out is exactly what push accepted, in order, and nothing else.
TEST(KeyBuffer, AProducerAndAConsumerLoseOnlyTheKeysRefusedWhenFull) {
    KeyBuffer buffer;
    // More keys than numbered_key can tell apart, so accepted records i & 0xffff, the number
    // key_number gives back: i = 70000 is recorded as 4464.
    constexpr unsigned key_count = 200000;
    std::vector<unsigned> accepted;
    std::vector<unsigned> received;
    accepted.reserve(key_count);
    received.reserve(key_count);
    // Set only after the producer's last push, so a pop that then fails means the buffer is truly
    // drained.
    std::atomic<bool> producer_done{false};

    std::thread producer([&] {
        for (unsigned i = 0; i < key_count; ++i) {
            // accepted is touched only by the producer and received only by the consumer; they are
            // compared once both threads are joined.
            if (buffer.push(numbered_key(i))) accepted.push_back(i & 0xffff);
        }
        producer_done.store(true);
    });
    std::thread consumer([&] {
        Key key;
        for (;;) {
            if (buffer.pop(key)) {
                received.push_back(key_number(key));
            } else if (producer_done.load()) {
                if (!buffer.pop(key)) break;
                received.push_back(key_number(key));
            }
        }
    });
    producer.join();
    consumer.join();

    EXPECT_EQ(received, accepted);
    // Guards against a vacuous pass in which push refused every key.
    EXPECT_GT(accepted.size(), 0u);
    EXPECT_EQ(buffer.size(), 0u);
}

class ReadKeyTest : public ::testing::Test {
protected:
    // Counts the zero-length sleeps: read_key's yield.
    test_support::FakeClock clock_;
    // Members are built in declaration order, so clock_ exists before the sandbox takes its
    // address; read_key's sleeps then go to clock_ and are counted, not slept.
    test_support::Sandbox sandbox_{&clock_};
};

TEST_F(ReadKeyTest, AKeyIsReadInOneOfFourForms) {
    // pushed false leaves the buffer empty for that read; expected is the whole byte string, zero
    // bytes included.
    struct Case {
        const char* name;
        bool pushed;
        Key key;
        std::string expected;
    } cases[] = {
        {"a character", true, {'a', 0x1e}, "a"},
        {"a character above 127", true, {0xe9, 0}, "\xe9"},
        {"Ctrl+C", true, {3, 0x2e}, "\x03"},
        {"an extended key", true, {0, 0x48}, std::string("\0\x48", 2)},
        {"both codes zero", true, {0, 0}, std::string("\0", 1)},
        {"no key waiting", false, {}, ""},
    };
    for (const auto& c : cases) {
        if (c.pushed) {
            ASSERT_TRUE(key_buffer().push(c.key));
        }
        // Each read must add exactly one temporary text; freeing back to mark after each case
        // keeps the count from growing across cases.
        const std::size_t mark = temp_text_count();
        const int yields = clock_.sleeps_of(0);

        const Text* text = read_key();

        EXPECT_EQ(text->bytes, c.expected) << c.name;
        EXPECT_TRUE(text->temporary) << c.name;
        EXPECT_EQ(temp_text_count(), mark + 1) << c.name;
        EXPECT_EQ(clock_.sleeps_of(0), yields + 1)
            << c.name << ": every read gives up the time slice";
        free_temp_texts(mark, 0);
    }
}

TEST_F(ReadKeyTest, KeysComeOutInTheOrderTyped) {
    for (char c : std::string("12q")) {
        key_buffer().push(Key{static_cast<std::uint8_t>(c), 0});
    }
    std::string read;
    // Three keys then four reads: the fourth finds the buffer empty and gives an empty text, hence
    // the trailing "||".
    for (int i = 0; i < 4; ++i) read += read_key()->bytes + "|";
    EXPECT_EQ(read, "1|2|q||");
}

TEST_F(ReadKeyTest, WhileAnErrorIsPendingNothingIsTakenAndNoSliceGivenUp) {
    key_buffer().push(Key{'1', 2});
    // With the error pending, read_key still returns a new empty temporary text but pops nothing
    // and makes no zero-length sleep.
    raise_error(52);
    const std::size_t mark = temp_text_count();

    const Text* text = read_key();

    EXPECT_EQ(text->bytes, "");
    EXPECT_TRUE(text->temporary);
    EXPECT_EQ(temp_text_count(), mark + 1);
    EXPECT_EQ(clock_.sleeps_of(0), 0);
    EXPECT_EQ(key_buffer().size(), 1u) << "the key waits for a later read";
}

}  // namespace
