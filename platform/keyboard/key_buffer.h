// The key buffer: a ring of 16 slots that holds at most 15 waiting keys.
//
// The ring counts as full when the next tail would meet the head, which is
// why 16 slots hold 15 keys; a key that arrives then is dropped (the newest,
// not the oldest).
//
// THREADING: one producer, one consumer. Only the window thread moves the
// tail (push), only the logic's thread moves the head (pop). Each index is
// an atomic; a slot is written before the tail is published with release
// order and read after the tail is loaded with acquire order, so no lock is
// needed.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>

namespace platform {

struct Key {
    std::uint8_t character = 0;  // 0 for a key that types no character
    std::uint8_t scan_code = 0;  // the PC scan code of such a key
};

class KeyBuffer {
public:
    static constexpr std::size_t slots = 16;
    static constexpr std::size_t capacity = slots - 1;

    // Producer side. Returns false when the key was dropped (buffer full).
    bool push(Key key);
    // Consumer side. Returns false when no key waits.
    bool pop(Key& key);
    std::size_t size() const;
    // Empties the ring; only while neither side runs (tests).
    void clear();

private:
    std::array<std::atomic<std::uint16_t>, slots> slots_{};
    std::atomic<std::size_t> head_{0};
    std::atomic<std::size_t> tail_{0};
};

KeyBuffer& key_buffer();

}  // namespace platform
