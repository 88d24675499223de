// The audio output as an OpenAL Soft streaming source.
#pragma once

#include <memory>

#include "platform/sound_queue/audio_output.h"

namespace platform::desktop {

enum class AudioOpenResult { ok, no_device, no_context };

// Opens the default device, makes a context and one streaming source of
// 16-bit stereo at 44100 Hz, and makes the context current for the whole
// process. Returns nullptr and sets result to no_device or no_context on
// failure. Call it on the main thread before any other thread starts; after
// that only the housekeeping thread uses the output. close() is idempotent
// and the destructor closes too.
std::unique_ptr<AudioOutput> open_openal_output(AudioOpenResult& result);

}  // namespace platform::desktop
