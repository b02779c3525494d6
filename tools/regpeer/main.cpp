// regpeer: a stand-in for the registration software of the gas-logging station. See --help.

#include <sys/prctl.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "lib/numstr.h"
#include "regpeer.h"

namespace regpeer {

namespace {

// Printed verbatim by --help; the defaults it lists match the Options initialisers in regpeer.h.
const char* help_text =
    "usage: regpeer [options]\n"
    "Serves, on 127.0.0.1 and local sockets only, what the chromatograph program sends to the\n"
    "registration software, and logs every message as one JSON line.\n"
    "  --mailslot-dir DIR     mailslot folder (default $TAVRO_MAILSLOT_DIR, else the user's)\n"
    "  --no-mailslot          do not own Registration/FixedData\n"
    "  --text-port N          scrambled text port (8003); 0 any free port; 'off' none\n"
    "  --xml-port N           XML port (17235); 0 any free port; 'off' none\n"
    "  --station-port N       station value port (8001); 0 any free port; 'off' none\n"
    "  --key TEXT             scramble key (default: the program's)\n"
    "  --value NAME=VALUE     a station value (repeatable)\n"
    "  --values-file PATH     NAME=VALUE lines, read again at every request\n"
    "  --hostile KIND         station answers: len0 len10000 len10001 len-max short-silent\n"
    "                         short-close no-zero long-name silent close\n"
    "  --xml-answer TEXT      answer to each XML document (default </driver>)\n"
    "  --xml-silent           never answer XML documents\n"
    "  --command TEXT         send to the program's mailslot 'chromatograph'; ';' separates\n"
    "                         lines, e.g. 'operation=mode;value=2' (repeatable, in order)\n"
    "  --command-delay MS     wait before the first command (0)\n"
    "  --command-interval MS  wait between commands (200)\n"
    "  --log PATH             append the JSON lines to PATH instead of stdout\n"
    "  --timeout S            stop after S seconds (60; 0 never)\n"
    "  --max-messages N       stop after N received messages (mailslot, text, xml)\n"
    "Stops on SIGINT or SIGTERM too; with every road off it stops once the commands are sent.\n"
    "The first line is {\"event\":\"ready\",...} with the ports actually bound.\n";

// Accepts "off" as -1 (that road disabled) or a whole number from 0 to 65535, where 0 asks for any
// free port. Anything else, such as 70000 or "-1" typed as text, is rejected and leaves port
// unchanged.
bool port_value(const char* text, int& port) {
    if (std::strcmp(text, "off") == 0) {
        port = -1;
        return true;
    }
    int v = 0;
    if (!lib::text_to_int(text, v) || v < 0 || v > 65535) return false;
    port = v;
    return true;
}

// Accepts only non-negative whole numbers; used for the millisecond delays and the message count.
bool int_value(const char* text, int& out) {
    return lib::text_to_int(text, out) && out >= 0;
}

}  // namespace

// Walks argv once. Options that take a value consume the next argument through next, which
// advances i. After printing the help, an unknown option or a bad value it returns nothing, and
// main picks the exit code.
std::optional<Options> parse_options(int argc, char** argv) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const auto next = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
        const char* v = nullptr;
        bool ok = true;
        // The three value-less flags are matched before a value is taken. Every other option, an
        // unknown one included, first consumes the following argument, so an unknown option given
        // last is reported as missing its value.
        if (a == "--help" || a == "-h") {
            std::fputs(help_text, stdout);
            return std::nullopt;
        } else if (a == "--no-mailslot") {
            o.mailslot = false;
        } else if (a == "--xml-silent") {
            o.xml_silent = true;
        } else if ((v = next()) == nullptr) {
            ok = false;
        } else if (a == "--mailslot-dir") {
            o.mailslot_dir = v;
        } else if (a == "--text-port") {
            ok = port_value(v, o.text_port);
        } else if (a == "--xml-port") {
            ok = port_value(v, o.xml_port);
        } else if (a == "--station-port") {
            ok = port_value(v, o.station_port);
        } else if (a == "--key") {
            o.key = v;
        } else if (a == "--value") {
            // parse_values yields exactly one pair only for a single line with '=' after at least
            // one character, e.g. "CH4=1,5". "=5", text with no '=' or two lines give another
            // count and are rejected.
            const auto parsed = parse_values(v);
            ok = parsed.size() == 1;
            if (ok) o.values.push_back(parsed[0]);
        } else if (a == "--values-file") {
            o.values_file = v;
        } else if (a == "--hostile") {
            const auto h = hostile_from_name(v);
            ok = h.has_value();
            if (ok) o.hostile = *h;
        } else if (a == "--xml-answer") {
            o.xml_answer = v;
        } else if (a == "--command") {
            o.commands.emplace_back(v);
        } else if (a == "--command-delay") {
            ok = int_value(v, o.command_delay_ms);
        } else if (a == "--command-interval") {
            ok = int_value(v, o.command_interval_ms);
        } else if (a == "--log") {
            o.log_path = v;
        } else if (a == "--timeout") {
            o.timeout_s = lib::text_to_real(v);
            ok = o.timeout_s >= 0;
        } else if (a == "--max-messages") {
            int n = 0;
            ok = int_value(v, n);
            o.max_messages = n;
        } else {
            std::fprintf(stderr, "regpeer: unknown option %s (see --help)\n", a.c_str());
            return std::nullopt;
        }
        if (!ok) {
            std::fprintf(stderr, "regpeer: bad or missing value for %s (see --help)\n", a.c_str());
            return std::nullopt;
        }
    }
    return o;
}

}  // namespace regpeer

int main(int argc, char** argv) {
    const auto options = regpeer::parse_options(argc, argv);
    // parse_options returns nothing both for the help and for errors, so the arguments are scanned
    // again: a help request exits 0 and anything else exits 2.
    if (!options) {
        for (int i = 1; i < argc; ++i)
            if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) return 0;
        return 2;
    }
    // A test harness that dies takes its peer with it.
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    ::signal(SIGPIPE, SIG_IGN);
    // With SIGPIPE ignored, writing to a closed log pipe or socket returns an error instead of
    // ending the process; serve's result becomes the exit code.
    return regpeer::serve(*options);
}
