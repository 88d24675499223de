// The audio output as one OpenAL Soft source that streams queued buffers.
//
// Each block handed over becomes one AL buffer queued on the source; a buffer
// the source has played is unqueued by reclaim_played and kept in a free pool
// for the next block, so in steady use the output owns as many buffers as the
// sound queue lets it hold (4) and allocates nothing more. The source stops on
// its own when it runs out of buffers; the housekeeping thread then starts it
// again once it has handed over new blocks.
//
// THREADING: open runs on the main thread before any other thread exists;
// every later call comes from the housekeeping thread. The context is made
// current process-wide (alcMakeContextCurrent), so the AL calls on the
// housekeeping thread find it without a context of their own. OpenAL Soft
// mixes on threads of its own behind the AL calls.
#include "platform/desktop/openal_output.h"

#include <AL/al.h>
#include <AL/alc.h>
#include <AL/alext.h>

#include <algorithm>
#include <vector>

namespace platform::desktop {
namespace {

class OpenalOutput final : public AudioOutput {
public:
    OpenalOutput(ALCdevice* device, ALCcontext* context, ALuint source)
        : device_(device), context_(context), source_(source) {}
    ~OpenalOutput() override { close(); }
    OpenalOutput(const OpenalOutput&) = delete;
    OpenalOutput& operator=(const OpenalOutput&) = delete;

    int reclaim_played() override {
        if (closed_) return 0;
        // A stopped source counts every buffer it holds as processed, those
        // not yet started included: only the ones it really played go back.
        const int reclaimed = unqueue_front(played_count()) + unreported_;
        unreported_ = 0;
        return reclaimed;
    }

    bool hand_over(const std::int16_t* interleaved_frames) override {
        if (closed_) return false;
        const ALuint buffer = free_buffer();
        if (buffer == 0) return false;
        alGetError();
        alBufferData(buffer, AL_FORMAT_STEREO16, interleaved_frames,
                     static_cast<ALsizei>(block_samples * sizeof(std::int16_t)),
                     sample_rate_hz);
        if (alGetError() == AL_NO_ERROR) {
            alSourceQueueBuffers(source_, 1, &buffer);
        }
        if (alGetError() != AL_NO_ERROR) {
            // Refused: the queue keeps the block and offers it again.
            free_.push_back(buffer);
            return false;
        }
        // A playing source goes on into the new buffer; a stopped one will
        // not play it before it is started again.
        if (!playing()) ++unstarted_;
        return true;
    }

    bool playing() override {
        if (closed_) return false;
        ALint state = AL_STOPPED;
        alGetSourcei(source_, AL_SOURCE_STATE, &state);
        return state == AL_PLAYING;
    }

    void start() override {
        if (closed_) return;
        // A stopped source replays its whole queue from the first buffer, so
        // the blocks it played before it stopped go first; they are reported
        // as taken back at the next reclaim.
        if (!playing()) unreported_ += unqueue_front(played_count());
        unstarted_ = 0;
        alSourcePlay(source_);
    }

    // Idempotent: the orderly end closes the output, and the destructor may
    // run after it.
    void close() override {
        if (closed_) return;
        closed_ = true;
        alSourceStop(source_);
        alSourcei(source_, AL_BUFFER, 0);  // unqueues everything still held
        alDeleteSources(1, &source_);
        if (!all_.empty()) {
            alDeleteBuffers(static_cast<ALsizei>(all_.size()), all_.data());
        }
        alcMakeContextCurrent(nullptr);
        alcDestroyContext(context_);
        alcCloseDevice(device_);
    }

private:
    // The buffers at the front of the queue that the source has played: the
    // processed ones, less those handed over since it was last started.
    int played_count() {
        ALint processed = 0;
        ALint queued = 0;
        alGetSourcei(source_, AL_BUFFERS_PROCESSED, &processed);
        alGetSourcei(source_, AL_BUFFERS_QUEUED, &queued);
        const int played = std::min<int>(processed, queued - unstarted_);
        return played > 0 ? played : 0;
    }

    int unqueue_front(int count) {
        if (count <= 0) return 0;
        std::vector<ALuint> played(static_cast<std::size_t>(count));
        alSourceUnqueueBuffers(source_, count, played.data());
        free_.insert(free_.end(), played.begin(), played.end());
        return count;
    }

    int unreported_ = 0;  // taken back by start, not yet reported
    int unstarted_ = 0;   // handed over while stopped, not yet started

    // A buffer from the pool, or a new one; 0 when AL has no more to give,
    // and the block is then refused rather than played from a bad buffer.
    ALuint free_buffer() {
        if (!free_.empty()) {
            const ALuint buffer = free_.back();
            free_.pop_back();
            return buffer;
        }
        alGetError();
        ALuint buffer = 0;
        alGenBuffers(1, &buffer);
        if (alGetError() != AL_NO_ERROR) return 0;
        all_.push_back(buffer);
        return buffer;
    }

    ALCdevice* device_;
    ALCcontext* context_;
    ALuint source_;
    std::vector<ALuint> free_;  // played and unqueued, ready for a new block
    std::vector<ALuint> all_;   // every buffer made, for close
    bool closed_ = false;
};

// Plays the two channels straight to the left and right speakers, without
// the panning that a positional source would get.
void use_direct_channels(ALuint source) {
    if (alIsExtensionPresent("AL_SOFT_direct_channels")) {
        alSourcei(source, AL_DIRECT_CHANNELS_SOFT, AL_TRUE);
    }
}

}  // namespace

std::unique_ptr<AudioOutput> open_openal_output(AudioOpenResult& result) {
    ALCdevice* device = alcOpenDevice(nullptr);
    if (device == nullptr) {
        result = AudioOpenResult::no_device;
        return nullptr;
    }
    const ALCint attributes[] = {ALC_FREQUENCY, sample_rate_hz, 0};
    ALCcontext* context = alcCreateContext(device, attributes);
    if (context == nullptr || alcMakeContextCurrent(context) == ALC_FALSE) {
        if (context != nullptr) alcDestroyContext(context);
        alcCloseDevice(device);
        result = AudioOpenResult::no_context;
        return nullptr;
    }
    alGetError();
    ALuint source = 0;
    alGenSources(1, &source);
    if (alGetError() != AL_NO_ERROR) {
        alcMakeContextCurrent(nullptr);
        alcDestroyContext(context);
        alcCloseDevice(device);
        result = AudioOpenResult::no_context;
        return nullptr;
    }
    use_direct_channels(source);
    result = AudioOpenResult::ok;
    return std::make_unique<OpenalOutput>(device, context, source);
}

}  // namespace platform::desktop
