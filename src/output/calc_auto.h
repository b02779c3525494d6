#pragma once
// OOCalcAuto: the few spreadsheet operations the table export needs, each a call by name on
// an office object (calc_office.h). It holds the objects of one export; destroying it releases
// them and leaves the office running.

#include <string>
#include <vector>

#include "output/calc_office.h"

namespace calc {

class OOCalcAuto {
public:
    explicit OOCalcAuto(Office& office) : office_(office) {}

    // The office (started when it does not run) and its desktop; false when neither can be
    // had, with the reason in `error`.
    bool start_office(std::string& error);
    // A new spreadsheet ("private:factory/scalc") for an empty path, else the file; hidden
    // windows only here. Throws OfficeError.
    void open_document(bool hidden, const std::string& path);
    // Makes sheet `index` current (a new sheet named `name` is inserted at that index first
    // when the document has fewer sheets).
    void select_sheet(int index, const std::string& name = {});
    void set_cell_text(int column, int row, const std::string& text);
    // Texts into the rectangle from (column, row), one inner vector per row, all rows of the
    // same length: one call for the whole block.
    void set_block(int column, int row, const std::vector<std::vector<std::string>>& rows);
    // false: screen updates and the document's actions locked for the fill; true: released.
    void lock_document(bool unlock);
    // mode 1: stored as the document's own format under `path`; mode 2: a copy in the
    // "MS Excel 97" format (an .xls name alone would give an OpenDocument file under it).
    void store_document(const std::string& path, int mode);
    void close_document();

private:
    Office& office_;
    Dispatch service_manager_;
    Dispatch desktop_;
    Dispatch document_;
    Dispatch sheets_;
    Dispatch current_sheet_;
    Dispatch current_cell_;
};

}  // namespace calc
