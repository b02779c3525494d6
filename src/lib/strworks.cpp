/*
 * Splits the one-line item encodings. split_fields trims the text, then either tokenises it on
 * blanks, keeping double-quoted tokens whole, or breaks it into lines at the separator and at CR,
 * LF and CR LF. field_of picks one field from that split and reuses a per-thread copy of the last
 * split while the same text and separator come back.
 */
#include "lib/strworks.h"

namespace lib {

namespace {

bool is_blank(char c) {
    // Every byte up to and including ' ' counts as blank; the unsigned cast keeps UTF-8 bytes (128
    // and up) from reading as negative and so as blank.
    return static_cast<unsigned char>(c) <= ' ';
}

void split_lines(const std::string& text, std::vector<std::string>& out, char sep) {
    std::string line;
    std::size_t i = 0;
    bool open = false;  // a line has begun and not been closed by a break
    while (i < text.size()) {
        const char c = text[i];
        // Example with ';': "a;b;" gives "a" and "b" and no empty last line, since open is false
        // after the last break, while "a;;b" keeps the empty middle line.
        if (c == sep || c == '\n' || c == '\r') {
            out.push_back(std::move(line));
            line.clear();
            open = false;
            // CR LF is one break (unless the separator itself is one of them)
            if (c == '\r' && sep != '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
        } else {
            line.push_back(c);
            open = true;
        }
        ++i;
    }
    if (open) out.push_back(std::move(line));
}

void split_tokens(const std::string& text, std::vector<std::string>& out) {
    std::size_t i = 0;
    const std::size_t n = text.size();
    while (true) {
        while (i < n && is_blank(text[i])) ++i;
        if (i >= n) break;
        if (text[i] == '"') {
            const std::size_t close = text.find('"', i + 1);
            // An unclosed quote takes the rest of the text as one token, without the quote.
            if (close == std::string::npos) {
                out.push_back(text.substr(i + 1));
                break;
            }
            out.push_back(text.substr(i + 1, close - i - 1));
            // A token may follow the closing quote directly: "\"a b\"c" gives "a b" and "c".
            i = close + 1;
        } else {
            const std::size_t space = text.find(' ', i);
            const std::size_t end = space == std::string::npos ? n : space;
            out.push_back(text.substr(i, end - i));
            i = end;
        }
    }
}

}  // namespace

std::string trim(std::string_view text) {
    std::size_t b = 0, e = text.size();
    while (b < e && is_blank(text[b])) ++b;
    while (e > b && is_blank(text[e - 1])) --e;
    return std::string(text.substr(b, e - b));
}

void split_fields(const std::string& text, std::vector<std::string>& out, char sep) {
    out.clear();
    const std::string t = trim(text);
    if (t.empty()) return;
    if (sep == ' ')
        split_tokens(t, out);
    else
        split_lines(t, out, sep);
}

std::string field_of(const std::string& text, int index, char sep) {
    // One entry per thread: callers in the acquisition and the main thread never share it.
    struct Cache {
        bool valid = false;
        std::string text;
        char sep = 0;
        std::vector<std::string> fields;
    };
    thread_local Cache cache;
    // The full text is compared on each call, so the cache saves the split but not the comparison;
    // thread_local gives each thread its own entry to overwrite.
    if (!cache.valid || cache.sep != sep || cache.text != text) {
        split_fields(text, cache.fields, sep);
        cache.text = text;
        cache.sep = sep;
        cache.valid = true;
    }
    if (index < 0 || static_cast<std::size_t>(index) >= cache.fields.size()) return {};
    return cache.fields[static_cast<std::size_t>(index)];
}

}  // namespace lib
