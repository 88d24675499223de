// The key buffer: a lock-free ring between the window thread and the logic.
//
// Indices run from 0 to 15 and wrap; head == tail means empty, and the ring
// is full one slot early (next tail == head), so the two sides never need to
// agree on a count. A key travels as one 16-bit word, character | scan << 8.
#include "platform/keyboard/key_buffer.h"

namespace platform {
namespace {

constexpr std::size_t next_index(std::size_t index) {
    return (index + 1) % KeyBuffer::slots;
}

constexpr std::uint16_t pack(Key key) {
    return static_cast<std::uint16_t>(key.character | key.scan_code << 8);
}

constexpr Key unpack(std::uint16_t word) {
    return Key{static_cast<std::uint8_t>(word & 0xff),
               static_cast<std::uint8_t>(word >> 8)};
}

}  // namespace

bool KeyBuffer::push(Key key) {
    const std::size_t tail = tail_.load(std::memory_order_relaxed);
    const std::size_t next = next_index(tail);
    // Acquire: the consumer's read of this slot is done before it moved the
    // head past it, so the slot may be overwritten now.
    if (next == head_.load(std::memory_order_acquire)) return false;
    slots_[tail].store(pack(key), std::memory_order_relaxed);
    tail_.store(next, std::memory_order_release);
    return true;
}

bool KeyBuffer::pop(Key& key) {
    const std::size_t head = head_.load(std::memory_order_relaxed);
    if (head == tail_.load(std::memory_order_acquire)) return false;
    key = unpack(slots_[head].load(std::memory_order_relaxed));
    head_.store(next_index(head), std::memory_order_release);
    return true;
}

std::size_t KeyBuffer::size() const {
    const std::size_t head = head_.load(std::memory_order_acquire);
    const std::size_t tail = tail_.load(std::memory_order_acquire);
    return (tail + slots - head) % slots;
}

void KeyBuffer::clear() {
    head_.store(0);
    tail_.store(0);
}

KeyBuffer& key_buffer() {
    static KeyBuffer buffer;
    return buffer;
}

}  // namespace platform
