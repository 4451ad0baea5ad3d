// Main window, console line, prompt and status fields.
#pragma once

#include <string>
#include <string_view>

namespace kelvor {

void SET_PROMPT(std::string_view text);
void SET_PROMPT_KELVOR();
void GET_COMMAND_INPUT(std::string& text);
void BLANK_COM();

}  // namespace kelvor
