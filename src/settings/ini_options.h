#pragma once
// Typed binding of member variables to INI keys. An object that owns settings derives from
// lib::ini_options and binds each variable to a section and key in declare_options; one
// load or save pass then reads or writes all of them. On load the variable's current value
// is the default, so a derived class sets its defaults before loading and the file only
// overrides what it holds.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "lib/color.h"

namespace lib {

class IniFile;

namespace opt_detailed {

// One binding: a section, a key and what to do with the opened file.
class ioe_base {
public:
    ioe_base(std::string section, std::string key)
        : section_(std::move(section)), key_(std::move(key)) {}
    virtual void save_value(IniFile& ini) = 0;
    virtual void load_value(IniFile& ini) = 0;
    virtual ~ioe_base() = default;

    const std::string& section() const { return section_; }
    const std::string& key() const { return key_; }

protected:
    std::string section_;
    std::string key_;
};

// Decimal integer; missing or not a number keeps the value.
class ioe_int : public ioe_base {
public:
    ioe_int(std::int32_t& v, std::string section, std::string key)
        : ioe_base(std::move(section), std::move(key)), value_(&v) {}
    void save_value(IniFile& ini) override;
    void load_value(IniFile& ini) override;

protected:
    std::int32_t* value_;
};

// A colour 0x00BBGGRR, stored as a decimal integer like ioe_int.
class ioe_TColor : public ioe_base {
public:
    ioe_TColor(color_t& v, std::string section, std::string key)
        : ioe_base(std::move(section), std::move(key)), value_(&v) {}
    void save_value(IniFile& ini) override;
    void load_value(IniFile& ini) override;

private:
    color_t* value_;
};

// "1" or "0"; integer text on reading, non-zero is true; otherwise keeps the value.
class ioe_bool : public ioe_base {
public:
    ioe_bool(bool& v, std::string section, std::string key)
        : ioe_base(std::move(section), std::move(key)), value_(&v) {}
    void save_value(IniFile& ini) override;
    void load_value(IniFile& ini) override;

private:
    bool* value_;
};

// Floating text with the system decimal separator. Reading: empty or missing keeps the
// value, "," or "." both work, text that is not a number gives 0.
class ioe_float : public ioe_base {
public:
    ioe_float(float& v, std::string section, std::string key)
        : ioe_base(std::move(section), std::move(key)), value_(&v) {}
    void save_value(IniFile& ini) override;
    void load_value(IniFile& ini) override;

private:
    float* value_;
};

class ioe_double : public ioe_base {
public:
    ioe_double(double& v, std::string section, std::string key)
        : ioe_base(std::move(section), std::move(key)), value_(&v) {}
    void save_value(IniFile& ini) override;
    void load_value(IniFile& ini) override;

private:
    double* value_;
};

// Written inside double quotes (so blanks at the ends survive); missing keeps the text.
class ioe_String : public ioe_base {
public:
    ioe_String(std::string& v, std::string section, std::string key)
        : ioe_base(std::move(section), std::move(key)), value_(&v) {}
    void save_value(IniFile& ini) override;
    void load_value(IniFile& ini) override;

private:
    std::string* value_;
};

// A raw block of n bytes as 2n upper-case hex digits in memory order (a 32-bit integer
// 2 is "02000000"). A text whose length / 2 is not n leaves the block alone; a pair that is
// not hexadecimal gives byte 0.
class ioe_pod : public ioe_base {
public:
    ioe_pod(void* data, std::size_t size, std::string section, std::string key)
        : ioe_base(std::move(section), std::move(key)),
          data_(static_cast<unsigned char*>(data)),
          size_(size) {}
    void save_value(IniFile& ini) override;
    void load_value(IniFile& ini) override;

private:
    unsigned char* data_;
    std::size_t size_;
};

}  // namespace opt_detailed

// The bindings of one pass, in declaration order; owns them.
class ini_options_elements {
public:
    ini_options_elements() = default;
    ini_options_elements(const ini_options_elements&) = delete;
    ini_options_elements& operator=(const ini_options_elements&) = delete;

    void add_int(std::int32_t& v, const std::string& section, const std::string& key);
    void add_bool(bool& v, const std::string& section, const std::string& key);
    void add_color(color_t& v, const std::string& section, const std::string& key);
    void add_float(float& v, const std::string& section, const std::string& key);
    void add_double(double& v, const std::string& section, const std::string& key);
    void add_string(std::string& v, const std::string& section, const std::string& key);
    void add_pod(void* data, std::size_t size, const std::string& section, const std::string& key);
    // The shorthand for an 8-byte block.
    void add_pod(void* data, const std::string& section, const std::string& key) {
        add_pod(data, 8, section, key);
    }
    // Any binding of one's own.
    void add(std::unique_ptr<opt_detailed::ioe_base> element);

    std::size_t size() const { return elements_.size(); }
    opt_detailed::ioe_base& operator[](std::size_t i) { return *elements_[i]; }
    const std::vector<std::unique_ptr<opt_detailed::ioe_base>>& elements() const {
        return elements_;
    }

private:
    std::vector<std::unique_ptr<opt_detailed::ioe_base>> elements_;
};

// Base of every object with bound settings.
class ini_options {
public:
    // The last settings file named to save or load.
    std::string file_name;

    virtual void declare_options(ini_options_elements& elements) = 0;
    virtual void after_save(IniFile& ini);
    virtual void after_load(IniFile& ini);
    virtual void before_save(IniFile& ini);
    virtual void before_load(IniFile& ini);
    virtual ~ini_options() = default;

    // A blank name does nothing at all (returns true: nothing was asked). Otherwise the
    // save pass on the named file; returns false when some write did not reach the file.
    bool save(const std::string& name);
    void load(const std::string& name);
    // The passes on a file the caller has opened (several objects sharing one file).
    bool save(IniFile& ini);
    void load(IniFile& ini);
};

}  // namespace lib
