#include "link/tavro.h"

// The serial device of the chromatograph link over the port and the device session.
std::unique_ptr<DeviceLink> make_serial_device(const Configuration&, SimpleFileLog*) {
    return nullptr;
}
