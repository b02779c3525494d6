/*
 * Implements OOCalcAuto by calling office objects by method name through Dispatch handles.
 * start_office gets the service manager and the desktop, open_document loads a component from that
 * desktop and keeps its sheet collection, select_sheet picks the current sheet, and the cell
 * methods write into it. Each step uses the handle the previous one stored, so start_office must
 * succeed before open_document, and open_document must come before any sheet or cell call.
 * close_document clears every document handle before it asks the office to close.
 */
#include "output/calc_auto.h"

#include <com/sun/star/beans/PropertyValue.hpp>

namespace calc {

namespace {

namespace css = com::sun::star;
using uno::Any;
using uno::Sequence;

// Wraps one name/value pair as a PropertyValue inside an Any, so that properties() can take a
// brace list of them.
Any property(const char* name, const Any& value) {
    css::beans::PropertyValue p;
    p.Name = rtl::OUString::createFromAscii(name);
    p.Value = value;
    return Any(p);
}

// A property list: the sequence of PropertyValue the office's methods take.
Sequence<css::beans::PropertyValue> properties(std::initializer_list<Any> values) {
    Sequence<css::beans::PropertyValue> list(static_cast<sal_Int32>(values.size()));
    auto* out = list.getArray();
    // Each Any is extracted into the next slot; the list was sized to values.size(), so out stops
    // exactly at the end.
    for (const Any& v : values) v >>= *out++;
    return list;
}

}  // namespace

bool OOCalcAuto::start_office(std::string& error) {
    try {
        // An office that is already running is reused. Only a start that returns a non-empty
        // message counts as a failure.
        if (!office_.running()) {
            error = office_.start();
            if (!error.empty()) return false;
        }
        service_manager_ = office_.service_manager();
        // The desktop is created through the service manager by its service name; an empty handle
        // means the office gave none.
        desktop_ = service_manager_.object("createInstance",
                                           {Any(rtl::OUString("com.sun.star.frame.Desktop"))});
        if (desktop_.empty()) {
            error = "LibreOffice не дал объект com.sun.star.frame.Desktop";
            return false;
        }
    } catch (const OfficeError& e) {
        error = e.what();
        return false;
    }
    return true;
}

void OOCalcAuto::open_document(bool hidden, const std::string& path) {
    const rtl::OUString url =
        path.empty() ? rtl::OUString("private:factory/scalc") : ou_string(file_url(path));
    const auto list = hidden ? properties({property("Hidden", Any(true))})
                             : Sequence<css::beans::PropertyValue>();
    // "_blank" asks for a new frame and the search flags are 0; a visible document gets an empty
    // property list.
    document_ = desktop_.object("loadComponentFromURL", {Any(url), Any(rtl::OUString("_blank")),
                                                          Any(sal_Int32(0)), Any(list)});
    if (document_.empty()) throw OfficeError("LibreOffice не создал документ");
    sheets_ = document_.object("getSheets");
}

void OOCalcAuto::select_sheet(int index, const std::string& name) {
    const sal_Int32 count = sheets_.call("getCount").get<sal_Int32>();
    // An index at or past the sheet count inserts a sheet at that index. For example, with one
    // sheet, index 1 inserts the second sheet.
    if (index >= count)
        sheets_.call("insertNewByName", {Any(ou_string(name)), Any(static_cast<sal_Int16>(index))});
    current_sheet_ = sheets_.object("getByIndex", {Any(sal_Int32(index))});
    // An empty name leaves the sheet's existing name, so a single-sheet export keeps the default
    // name.
    if (!name.empty()) current_sheet_.call("setName", {Any(ou_string(name))});
}

void OOCalcAuto::set_cell_text(int column, int row, const std::string& text) {
    current_cell_ = current_sheet_.object("getCellByPosition",
                                          {Any(sal_Int32(column)), Any(sal_Int32(row))});
    current_cell_.call("setString", {Any(ou_string(text))});
}

void OOCalcAuto::set_block(int column, int row, const std::vector<std::vector<std::string>>& rows) {
    if (rows.empty() || rows.front().empty()) return;
    // The first row sets the width; shorter rows are padded with empty strings and longer rows are
    // cut to the width.
    const auto width = static_cast<sal_Int32>(rows.front().size());
    Sequence<Sequence<Any>> data(static_cast<sal_Int32>(rows.size()));
    auto* out = data.getArray();
    for (const std::vector<std::string>& r : rows) {
        Sequence<Any> line(width);
        auto* cell = line.getArray();
        for (sal_Int32 c = 0; c < width; ++c)
            cell[c] <<= c < static_cast<sal_Int32>(r.size())
                            ? ou_string(r[static_cast<std::size_t>(c)])
                            : rtl::OUString();
        *out++ = line;
    }
    // The corners are inclusive, so the range matches the data array's shape. For example, column
    // 0, row 5, width 3 and 2 rows give (0,5)-(2,6).
    const Dispatch range = current_sheet_.object(
        "getCellRangeByPosition",
        {Any(sal_Int32(column)), Any(sal_Int32(row)), Any(sal_Int32(column + width - 1)),
         Any(sal_Int32(row + static_cast<sal_Int32>(rows.size()) - 1))});
    range.call("setDataArray", {Any(data)});
}

void OOCalcAuto::lock_document(bool unlock) {
    // Nobody undoes an export: the undo manager stays locked, or every block would be kept
    // a second time as its undo action.
    const Dispatch undo = document_.object("getUndoManager");
    // Release runs in the reverse order of the lock: controllers, then action lock, then the undo
    // manager.
    if (unlock) {
        document_.call("unlockControllers");
        document_.call("removeActionLock");
        undo.call("unlock");
    } else {
        undo.call("lock");
        document_.call("lockControllers");
        document_.call("addActionLock");
    }
}

void OOCalcAuto::store_document(const std::string& path, int mode) {
    const Any url(ou_string(file_url(path)));
    // Mode 1 makes the URL the document's own location. Mode 2 writes a copy through the filter.
    // Any other mode stores nothing.
    if (mode == 1)
        document_.call("storeAsURL", {url, Any(Sequence<css::beans::PropertyValue>())});
    else if (mode == 2)
        document_.call("storeToURL",
                       {url, Any(properties({property("FilterName",
                                                      Any(rtl::OUString("MS Excel 97")))}))});
}

void OOCalcAuto::close_document() {
    if (document_.empty()) return;
    // The handles are cleared before the close call, so the object holds no document even if close
    // throws; d keeps the handle for that call.
    const Dispatch d = document_;
    document_ = {};
    sheets_ = {};
    current_sheet_ = {};
    current_cell_ = {};
    d.call("close", {Any(true)});
}

}  // namespace calc
