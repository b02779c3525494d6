// A saved chromatogram ".rzg": its tag, then the chromatogram section the history shares.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "chromatogram/my_graphics.h"
#include "records/byte_io.h"
#include "records/chromatogram_section.h"
#include "records/rzg_saver.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    records::ByteReader in(data, size);
    if (in.raw(rzg_file_tag.size()) != rzg_file_tag) return 0;
    const int version = in.u8();
    MyGraphics view;
    read_chromatogram_section(in, view, version);
    if (in.position() > size) std::abort();
    return 0;
}
