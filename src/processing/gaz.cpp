/*
 * Builds a gas with its working window set to the configured one, and turns it into and back from
 * the field list of the settings file.
 */
#include "processing/gaz.h"

#include <utility>

#include "lib/string_container.h"

Gaz::Gaz(std::string name_, std::string short_name_, float start_, float end_, lib::color_t colour_,
         std::int32_t channel_, double reserved_low_, double reserved_high_)
    : name(std::move(name_)),
      short_name(std::move(short_name_)),
      start(start_),
      end(end_),
      working_start(start_),
      working_end(end_),
      reserved_low(reserved_low_),
      reserved_high(reserved_high_),
      colour(colour_),
      channel(channel_) {}

// The working window is not written, and from_text leaves it as it was; GazOptions::after_load
// resets it.
void Gaz::to_text(std::string& out) const {
    lib::StringContainer fields;
    fields.add_field(name);
    fields.add_field(short_name);
    fields.add_field(static_cast<double>(start));
    fields.add_field(static_cast<double>(end));
    fields.add_field(static_cast<int>(colour));
    fields.add_field(reserved_low);
    fields.add_field(reserved_high);
    fields.add_field(static_cast<int>(channel));
    out = fields.join_fields();
}

void Gaz::from_text(const std::string& text) {
    lib::StringContainer fields;
    fields.parse_fields(text);
    name = fields.next_text();
    short_name = fields.next_text();
    start = static_cast<float>(fields.next_real());
    end = static_cast<float>(fields.next_real());
    colour = static_cast<lib::color_t>(fields.next_int(-1, 0));
    // The reserved values sit between colour and channel, in the same order as to_text writes
    // them.
    reserved_low = fields.next_real();
    reserved_high = fields.next_real();
    channel = fields.next_int(-1, 0);
}
