// Brak::UI::JScrollTable: a selectable, scrollable table of text rows with
// a fixed number of columns, of which visibleRows show at a time.
//
// Its look comes from the layered image of its UI object: the cell layers
// "Layers\<name>_<row>_<column>" of rows 0 and 1 give positions, fonts and
// the normal (row 0) and selected (row 1) text colours; the click areas are
// one path per row ("<name>_line_0", line mode) or one per cell
// ("<name>_cell_0_<column>", cell mode). Optional buttons "<name>_up",
// "<name>_down" and a thumb "<name>_scroll" on "<name>_scroll_line" scroll
// it, and so does the wheel over the rows. Row buttons of rows 1 and up are
// clones with shifted copies of the row-0 hit path; the table owns them and
// updates them itself. Cell sheets exist for the visible rows only, in one
// rows group: slot k shows row getFirstRow() + k, so a table of any length
// holds visibleRows rows of nodes, and scrolling gives the slots the texts
// and colours of the rows now in the window (an unchanged text keeps its
// image). The texts are kept whole, with the length shown in the column.
//
// Description body:
//   columns <n>
//   [column <index> width <pixels>]...
//   [{ count <n> [<m>] shift <x> <y> ... }]   column groups (their total
//                                             replaces columns)
//   [rowOffset { <x> <y> } | rowOffset <y>]
//   visibleRows <n>                           (at least 2)
// Columns, group counts and visible rows are at most maxTableSize, and the
// visible cells (columns x visible rows) at most maxTableCells, for the
// table and for all tables of one description load.
#pragma once

#include "engine/core/scene/Group.h"
#include "engine/ui/menu/Event.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

class CStructuredDataText;

namespace Brak {
class JPictureSheet;
class JTextSheet;
} // namespace Brak

namespace Brak::UI {

class JButton;
class JUIObject;
class JVScroller;

constexpr std::int32_t maxTableSize = 1024;
constexpr std::int32_t maxTableCells = 2048;

class JScrollTable : public JGroup {
public:
    JScrollTable();
    ~JScrollTable() override;

    void readDescription(JUIObject& owner, CStructuredDataText& reader);
    void update() override;

    // Stores the full text and shows it cut at the column width (summed
    // single-character widths; no ellipsis).
    void setCellText(std::int32_t row, std::int32_t column, const std::string& text);
    // Makes the cell exist, a whole row at a time; its index.
    std::int32_t ensureCell(std::int32_t row, std::int32_t column);
    // Gives the cell a clone of node (a picture sheet), shown in place of
    // the slot's own node while the cell's row is in the window.
    void setCellNode(std::int32_t row, std::int32_t column, JNode& node);
    void setRowEnabled(std::int32_t row, bool enabled);
    std::int32_t getCellIndex(std::int32_t row, std::int32_t column) const { return row * columns + column; }
    std::int32_t getFirstRow() const { return firstRow; }
    void setSelected(std::int32_t row);
    std::int32_t getRowCount() const;
    std::string getCellText(std::int32_t row, std::int32_t column) const;
    // Whether the row's click area has a query mask of exactly 1 (shown
    // buttons carry all ones, so this answers false for them).
    bool isRowClickable(std::int32_t row);
    // Empties the texts and the row flags; the nodes stay for reuse and the
    // last reported selection stays (the next update reports -1).
    void clear();
    // Shows the selected row as the second-to-last visible one.
    void scrollToSelected();
    // Applies the first row, the selection and the colours.
    void layout();
    void setDisabledColor(std::uint32_t colour) { disabledColour = colour; }
    std::uint32_t getDisabledColor() const { return disabledColour; }

    std::int32_t getVisibleRows() const { return visibleRows; }
    std::int32_t getColumns() const { return columns; }
    bool isLineMode() const { return !lineButtons.empty(); }
    // The slots' nodes: slot k, column c at k * columns + c.
    const std::vector<CRefPtr<JPictureSheet>>& getCells() const { return cells; }
    const std::vector<CRefPtr<JButton>>& getLineButtons() const { return lineButtons; }
    const std::vector<CRefPtr<JButton>>& getCellButtons() const { return cellButtons; }
    JGroup* getRowsGroup() const { return rowsGroup.get(); }
    JVScroller* getScroller() const { return scroller.get(); }

    std::int32_t selectedRow = -1;
    // Cell mode: the column of the clicked cell.
    std::int32_t selectedColumn = -1;
    bool selectedByUser = false;

    CEvent OnChangeSelected;

private:
    struct CColumnGroup {
        std::int32_t dimension = 1;
        std::int32_t count1 = 1;
        std::int32_t count2 = 1;
        float shift[2] = {0, 0};
        std::int32_t columns() const { return dimension == 2 ? count1 * count2 : count1; }
    };
    void readColumnGroups(CStructuredDataText& reader);
    // The first column of c's group, and c's offset inside it.
    std::int32_t findColumnStart(std::int32_t column) const;
    void findColumnOffset(std::int32_t column, float out[2]) const;
    // A clone of row-0 button source with a shifted copy of its hit path.
    CRefPtr<JButton> cloneRowButton(JButton& source, std::int32_t row, CRefPtr<JButton>& pristine);
    // Gives a text cell its own empty text image; moves the cell into the
    // rows group and appends it.
    void adoptCell(const CRefPtr<JPictureSheet>& cell);
    bool rowEnabled(std::int32_t row) const;
    bool isTextColumn(std::int32_t column) const;
    // How much of text the column shows: the longest prefix whose summed
    // single-character widths fit its width (the whole text without one).
    std::uint32_t shownLength(std::int32_t column, const std::string& text);
    // Gives the slot's text cell of the column its row's text.
    void showCellText(std::int32_t slot, std::int32_t column);

    CRefPtr<JButton> upButton;
    CRefPtr<JButton> downButton;
    std::int32_t visibleRows = 2;
    std::int32_t columns = 1;
    std::int32_t firstRow = 0;
    float rowOffset[2] = {0, 0};
    std::vector<std::uint32_t> selectedColours;
    std::uint32_t disabledColour = 0xFF808080u;
    std::vector<std::uint32_t> normalColours;
    std::vector<bool> textColumns;
    std::vector<CRefPtr<JPictureSheet>> cells;
    std::vector<std::string> cellTexts;
    std::vector<std::uint32_t> shownLengths;
    // Per column, the width of every byte in its font (measured once).
    std::vector<std::vector<std::int32_t>> columnAdvances;
    std::map<std::int32_t, CRefPtr<JPictureSheet>> cellNodes;
    std::vector<bool> rowEnabledBits;
    std::vector<std::int32_t> columnWidths;
    std::int32_t lastReportedSelection = -1;
    CRefPtr<JGroup> rowsGroup;
    CRefPtr<JVScroller> scroller;
    std::vector<CRefPtr<JButton>> lineButtons;
    std::vector<CRefPtr<JButton>> cellButtons;
    std::vector<CRefPtr<JNode>> hitCopies;
    std::vector<CColumnGroup> columnGroups;
};

} // namespace Brak::UI
