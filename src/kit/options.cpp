/*
 * Reads the command-line words into ProgramOptions in one pass. It stops at the first unknown or
 * malformed word and leaves its message in error. usage_text gives the matching help text.
 */
#include "kit/options.h"

namespace kelvor {

bool parse_options(const std::vector<std::string>& args, ProgramOptions& opts, std::string& error) {
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // Accepts "--name=value" and "--name value". In the second form it takes the next word and
        // advances i past it, so the loop never reads the value as an option. Returning false with
        // error still empty means the word only starts with the name.
        auto value = [&](const std::string& name, std::string& out) {
            const std::string prefix = name + "=";
            if (a.rfind(prefix, 0) == 0) {
                out = a.substr(prefix.size());
                return true;
            }
            if (a == name) {
                if (i + 1 >= args.size()) {
                    error = name + " needs a value";
                    return false;
                }
                out = args[++i];
                return true;
            }
            return false;
        };
        std::string v;
        if (a == "--console") {
            opts.console = true;
        } else if (a == "--help" || a == "-h") {
            opts.help = true;
        } else if (a == "--version") {
            opts.version = true;
        } else if (a.rfind("--mode", 0) == 0) {
            if (!value("--mode", v)) {
                if (error.empty()) error = "unknown option " + a;
                return false;
            }
            if (v == "real") opts.mode = 1;
            else if (v == "dummy") opts.mode = 0;
            else if (v == "supervisor") opts.mode = -1;
            else {
                error = "--mode takes real, dummy or supervisor, not '" + v + "'";
                return false;
            }
        } else if (a.rfind("--system-dir", 0) == 0) {
            if (!value("--system-dir", v)) {
                if (error.empty()) error = "unknown option " + a;
                return false;
            }
            // "--system-dir=" yields an empty value and is refused here.
            if (v.empty()) {
                error = "--system-dir needs a directory";
                return false;
            }
            opts.system_dir = v;
        } else {
            error = "unknown option " + a;
            return false;
        }
    }
    // A repeated option overwrites the earlier one, so two --mode words leave the last.
    return true;
}

std::string usage_text() {
    return "Usage: kelvor [options]\n"
           "Runs a four-circle X-ray single-crystal diffractometer.\n"
           "\n"
           "Options:\n"
           "  --console                  use the terminal even where a display is present\n"
           "  --mode real|dummy|supervisor\n"
           "                             run mode, in place of the start dialog\n"
           "  --system-dir DIR           program directory (instrument profile, install log,\n"
           "                             save file) in place of the executable's folder\n"
           "  --help                     show this text and end\n"
           "  --version                  show the version and end\n";
}

}  // namespace kelvor
