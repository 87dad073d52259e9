// The trace set-up dialogue and the console helpers it uses.
#include "diag/trace.hpp"

#include <string>

namespace zelk {

bool OPNUNT(int unit) { return platform::connect_unit(unit); }

void OPTION(bool& found, char letter) {
    const std::string wanted = std::string("-") + letter + " ";
    found = false;
    for (const std::string& word : platform::command_line()) {
        if (fmt::pad(word, 3) == wanted) {
            found = true;
            return;
        }
    }
}

// Placeholder until the dialogue exists: tracing stays off.
void RDTRAC(char /*names*/[10][6], int& nnames, int& levels) {
    levels = 0;
    nnames = 0;
    detail::TRACE_CONTROL.mode = -1;
    TRACE.global = false;
}

}  // namespace zelk
