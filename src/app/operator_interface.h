#pragma once
// How the station talks to whoever runs it: the main window, or the terminal of a station
// without a screen. The station calls these on the main thread only; each front end decides
// how a message looks (a box, or a line).

#include <string>

namespace app {

class OperatorInterface {
public:
    virtual ~OperatorInterface() = default;

    // An information box: caption, text.
    virtual void inform(const std::string& caption, const std::string& text) = 0;
    // An error box: caption, text.
    virtual void error(const std::string& caption, const std::string& text) = 0;
    // A fault of the device or of a start, shown over the chromatogram (a tick's error beeps
    // before this).
    virtual void cycle_error(const std::string& text) = 0;
    // A yes/no question; where nobody can be asked, `unattended_answer` is the answer.
    virtual bool ask(const std::string& caption, const std::string& text,
                     bool unattended_answer) = 0;

    // The chromatogram's view holds new points or marks.
    virtual void refresh() {}
    // Which panels show may have changed (the total-gas analyzer, the role).
    virtual void visibility_changed() {}
    // The work mode or its indicator text changed.
    virtual void mode_changed() {}
    // Another instance asks this one to come to the front.
    virtual void bring_to_front() {}
    // An analysis was abandoned by a stop that cannot be refused (a signal).
    virtual void cycle_abandoned() {}
};

}  // namespace app
