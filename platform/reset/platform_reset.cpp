/*
 * Calls each platform service's own reset in turn, from the step flags through the screen, keys,
 * texts, music and sound queue to the open files.
 */
#include "platform/reset/platform_reset.h"

#include "platform/binary_file/binary_file.h"
#include "platform/keyboard/key_buffer.h"
#include "platform/music/music.h"
#include "platform/screen/screen.h"
#include "platform/sound_queue/sound_queue.h"
#include "platform/step_control/step_control.h"
#include "platform/text/text.h"

namespace platform {

void reset_platform_state() {
    reset_step_flags();
    reset_screen();
    key_buffer().clear();
    reset_temp_texts();
    reset_music_player();
    sound_queue().reset();
    close_file(0, 0);
}

}  // namespace platform
