// The one desktop state of the process.
#include "platform/desktop/desktop_state.h"

namespace platform::desktop {

DesktopState& desktop_state() {
    static DesktopState state;
    return state;
}

}  // namespace platform::desktop
