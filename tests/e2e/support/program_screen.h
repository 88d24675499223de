// What the program shows on its main menu and at the file-name prompt, as
// the end-to-end tests look for it.
#pragma once

#include <string>

namespace e2e {

inline const std::string menu_title = "song file editior";
inline const std::string name_prompt = "enter song file name? ";
inline constexpr int prompt_row = 4;
// The typed name is echoed right after the "? " of the prompt.
inline constexpr int echo_column = 23;

}  // namespace e2e
