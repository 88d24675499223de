// The dialog box drawn into pixels with the program's font and colours.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/desktop/dialogs/dialog_box.h"
#include "platform/render/font.h"

namespace platform::desktop {

// Colours as 0xRRGGBB: the program's light grey on black.
constexpr std::uint32_t dialog_ink_rgb = 0xAAAAAA;
constexpr std::uint32_t dialog_paper_rgb = 0x000000;

// The whole box, row by row (width_px pixels a row), each pixel 0xRRGGBB.
// The focused button is drawn inverted, black on light grey.
std::vector<std::uint32_t> draw_dialog(const DialogLayout& layout, int focus,
                                       const render::Font& font);

}  // namespace platform::desktop
