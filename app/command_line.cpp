#include "command_line.h"

#include <charconv>

namespace kivo {

const char* const UsageText =
    "Usage: kivo [options]\n"
    "Kivo reads a temperature sensor through the sound card's input.\n"
    "\n"
    "  (no option)                 open the instrument's window\n"
    "  --analyse FILE.wav          analyse a sound file block by block, print CSV\n"
    "  --blocks N                  with --analyse: stop after N blocks\n"
    "  --invert                    with --analyse: invert the signal\n"
    "  --help                      show this text\n";

CommandLine ParseCommandLine(const std::vector<std::string>& args)
{
    CommandLine cl;
    auto fail = [&](const std::string& why) {
        cl.error = why;
        return cl;
    };
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        auto value = [&](std::string& into) {
            if (i + 1 >= args.size())
                return false;
            into = args[++i];
            return true;
        };
        if (a == "--help" || a == "-h") {
            cl.help = true;
        } else if (a == "--analyse" || a == "--analyze") {
            cl.analyse = true;
            if (!value(cl.analyseOptions.source))
                return fail("--analyse needs a source, for example a WAV file");
        } else if (a == "--blocks") {
            std::string v;
            if (!value(v))
                return fail("--blocks needs a number");
            long long n = 0;
            const auto r = std::from_chars(v.data(), v.data() + v.size(), n);
            if (r.ec != std::errc() || r.ptr != v.data() + v.size() || n < 0)
                return fail("'" + v + "' is not a number of blocks");
            cl.analyseOptions.blocks = n;
        } else if (a == "--invert") {
            cl.analyseOptions.invert = true;
        } else {
            return fail("unknown option '" + a + "'");
        }
    }
    return cl;
}

} // namespace kivo
