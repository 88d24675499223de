// The audio output as an OpenAL Soft streaming source.
#pragma once

#include <memory>

#include "platform/sound_queue/audio_output.h"

namespace platform::desktop {

enum class AudioOpenResult { ok, no_device, no_context };

// Opens the default device, makes a context and one streaming source.
// Returns nullptr and sets result to no_device or no_context on failure.
std::unique_ptr<AudioOutput> open_openal_output(AudioOpenResult& result);

}  // namespace platform::desktop
