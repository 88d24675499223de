// The key read: the only consumer of the key buffer.
#include "platform/keyboard/keyboard.h"

#include <string_view>

#include "platform/clock/clock.h"
#include "platform/keyboard/key_buffer.h"
#include "platform/step_control/step_control.h"

namespace platform {

Text* read_key() {
    if (error_pending()) return make_temporary_text({});
    // The key waits poll read_key without a pause of their own; this is
    // their only yield, so that they leave the other threads room to run.
    clock().sleep_ms(0);
    Key key;
    if (!key_buffer().pop(key)) return make_temporary_text({});
    if (key.character != 0) {
        const char typed = static_cast<char>(key.character);
        return make_temporary_text(std::string_view(&typed, 1));
    }
    if (key.scan_code != 0) {
        const char extended[] = {'\0', static_cast<char>(key.scan_code)};
        return make_temporary_text(std::string_view(extended, 2));
    }
    return make_temporary_text(std::string_view("\0", 1));
}

}  // namespace platform
