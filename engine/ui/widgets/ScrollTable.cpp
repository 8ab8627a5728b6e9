/*
 * Builds a table's nodes from named layers and buttons, stores its texts, and on each update turns
 * button, wheel, thumb and row input into a scroll position and a selection. readDescription must
 * run before the cell methods, because it fixes columns and fills cells and the button lists. From
 * then on firstRow links two index spaces: slots, which index cells and the buttons, and table
 * rows, which index cellTexts, shownLengths, rowEnabledBits and cellNodes. layout carries row
 * state into the slots; update calls it after a scroll or click, then reports a selection that
 * differs from the last reported one.
 */
#include "engine/ui/widgets/ScrollTable.h"

#include "engine/core/math/Matrix.h"
#include "engine/core/text/FormatString.h"
#include "engine/core/text/StructuredDataText.h"
#include "engine/ui/image/PictureSheet.h"
#include "engine/ui/image/TextSheet.h"
#include "engine/ui/menu/Button.h"
#include "engine/ui/menu/Loader.h"
#include "engine/ui/menu/UIObject.h"
#include "engine/ui/menu/UIState.h"
#include "engine/ui/text/TextMeasurer.h"
#include "engine/ui/widgets/VScroller.h"

#include <algorithm>
#include <stdexcept>

namespace Brak::UI {

namespace {

CMatrix translation(float x, float y) { return CMatrix::createTranslation({x, y, 0.0f}); }

// A node without a transform of its own counts as identity, so offsets can be multiplied on in
// either case.
CMatrix matrixOf(const JNode& node) { return node.getTransformSlot().getValueOr(CMatrix::identity()); }

bool atKey(const CStructuredDataText& reader, const char* key) { return !reader.atSectionEnd() && reader.isToken(key); }

// An integer in low..maxTableSize, else the reader's error naming key.
std::int32_t readCount(CStructuredDataText& reader, const char* key, std::int32_t low)
{
    int value = 0;
    reader.readInt(value);
    if (value < low || value > maxTableSize)
        reader.fail(formatString("Value of \"%s\" out of range", key));
    return value;
}

// The shown image of a text cell; null for other cells.
JTextSheetImage* cellImage(JPictureSheet* cell)
{
    // Both casts can fail: a text sheet may hold no text image, so callers must test the result
    // for text sheets too.
    if (!dynamic_cast<JTextSheet*>(cell))
        return nullptr;
    return dynamic_cast<JTextSheetImage*>(cell->getImage().get());
}

void showCell(JPictureSheet* cell, bool visible)
{
    if (cell)
        cell->setVisible(visible);
}

} // namespace

JScrollTable::JScrollTable() = default;

JScrollTable::~JScrollTable()
{
    OnChangeSelected.clear();
    // The copies were added to the parent of the row-0 hit path, not to the table, so they have to
    // be taken out of that group here.
    for (const CRefPtr<JNode>& hit : hitCopies)
        if (JGroup* parent = hit->getParent())
            parent->removeChild(hit.get());
}

void JScrollTable::readDescription(JUIObject& owner, CStructuredDataText& reader)
{
    markChanged();
    const std::string& name = getName();
    reader.expectKeyword("columns");
    columns = readCount(reader, "columns", 1);
    // -1 marks a column without a width; shownLength treats any width below 1 that way.
    columnWidths.assign(std::size_t(columns), -1);
    while (atKey(reader, "column")) {
        reader.nextToken();
        int column = 0;
        reader.readInt(column);
        if (column < 0 || column >= columns)
            reader.fail("Value of \"column\" out of range");
        reader.expectKeyword("width");
        reader.readInt(columnWidths[std::size_t(column)]);
    }
    // Groups come after the column entries, so a column index is checked against the number after
    // "columns", not against the groups' total.
    if (reader.atSectionStart())
        readColumnGroups(reader);
    if (atKey(reader, "rowOffset")) {
        reader.nextToken();
        if (reader.atSectionStart()) {
            reader.readVector2(rowOffset);
        } else {
            // A lone number is the vertical step: "rowOffset 18" gives (0, 18).
            rowOffset[0] = 0;
            reader.readFloat(rowOffset[1]);
        }
    }
    // From 3 columns on, the cell limit is tighter than the row limit: 2 columns allow 1024 rows,
    // which is 2048 cells, while 3 columns allow 682.
    reader.expectKeyword("visibleRows");
    // Row 1 gives the selected colours and the second sample row.
    visibleRows = readCount(reader, "visibleRows", 2);
    // Every visible cell is a node tree of its own: bounded for the table
    // and for all tables of the description.
    if (std::int64_t(visibleRows) * columns > maxTableCells)
        reader.fail("Value of \"visibleRows\" out of range");
    countTableCells(reader, std::int64_t(visibleRows) * columns, maxTableCells);

    owner.findButton((name + "_up").c_str(), upButton);
    owner.findButton((name + "_down").c_str(), downButton);

    const auto layerName = [&](std::int32_t row, std::int32_t column) {
        return formatString("Layers\\%s_%d_%d", name.c_str(), int(row), int(column));
    };
    CRefPtr<JPictureSheet> corner;
    owner.getPictureSheet(layerName(0, 0).c_str(), corner);
    // The rows group goes beside the layer of cell (0, 0), which keeps that cell in the
    // coordinates of its old parent once it moves into the group.
    rowsGroup = new JGroup();
    JGroup* home = corner->getParent() ? corner->getParent() : this;
    home->addChild(rowsGroup.get());
    home->attachChild(*rowsGroup);

    std::vector<CRefPtr<JButton>> pristine(static_cast<std::size_t>(columns));
    // The order matters: adoptCell appends, so cells[r * columns + c] holds only when rows run top
    // down and columns left to right. Rows from 2 on also copy the row-0 cells finished earlier.
    for (std::int32_t r = 0; r < visibleRows; ++r) {
        if (r == 0) {
            CRefPtr<JButton> line;
            // Finding this button picks line mode. Otherwise lineButtons stays empty, which the
            // other methods take as the sign of cell mode.
            if (owner.findButton(formatString("%s_line_%d", name.c_str(), 0).c_str(), line)) {
                lineButtons.assign(std::size_t(visibleRows), nullptr);
                lineButtons[0] = line;
            } else {
                cellButtons.assign(std::size_t(visibleRows) * std::size_t(columns), nullptr);
                for (std::int32_t c = 0; c < columns; ++c)
                    owner.getButton(formatString("%s_cell_%d_%d", name.c_str(), 0, int(c)).c_str(),
                                    cellButtons[std::size_t(c)]);
            }
        } else if (!lineButtons.empty()) {
            lineButtons[std::size_t(r)] = cloneRowButton(*lineButtons[0], r, pristine[0]);
        } else {
            for (std::int32_t c = 0; c < columns; ++c)
                cellButtons[std::size_t(r * columns + c)] =
                    cloneRowButton(*cellButtons[std::size_t(c)], r, pristine[std::size_t(c)]);
        }

        for (std::int32_t c = 0; c < columns; ++c) {
            CRefPtr<JPictureSheet> cell;
            if (r < 2) {
                // Only the first column of a group is looked up as a layer; the others are shifted
                // clones of it. With groups of 2 and 3 columns, column 4 copies the layer of
                // column 2.
                const std::int32_t first = columnGroups.empty() ? c : findColumnStart(c);
                CRefPtr<JPictureSheet> layer;
                owner.getPictureSheet(layerName(r, first).c_str(), layer);
                if (first == c) {
                    cell = layer;
                } else {
                    cloneObject(layer.get(), cell, nullptr);
                    float offset[2];
                    findColumnOffset(c, offset);
                    cell->setTransform(matrixOf(*layer) * translation(offset[0], offset[1]));
                    if (JGroup* parent = layer->getParent()) {
                        parent->addChild(cell.get());
                        parent->attachChild(*cell);
                    }
                }
            } else {
                const JPictureSheet& top = *cells[std::size_t(c)];
                cloneObject(&top, cell, nullptr);
                // With rowOffset (0, 18), row 3 is shifted by (0, 54) from row 0.
                cell->setTransform(matrixOf(top) * translation(float(r) * rowOffset[0], float(r) * rowOffset[1]));
            }
            adoptCell(cell);
        }
    }

    columnAdvances.assign(std::size_t(columns), {});
    selectedColours.assign(std::size_t(columns), 0);
    normalColours.assign(std::size_t(columns), 0);
    textColumns.assign(std::size_t(columns), false);
    // The colours are sampled before layout can overwrite them: layout paints a slot by the state
    // of its row, so the image in slot 1 does not keep the selected colour.
    for (std::int32_t c = 0; c < columns; ++c) {
        JPictureSheet* normal = cells[std::size_t(c)].get();
        JPictureSheet* selected = cells[std::size_t(columns + c)].get();
        if (const JTextSheetImage* image = cellImage(selected)) {
            textColumns[std::size_t(c)] = true;
            selectedColours[std::size_t(c)] = image->colour;
            // A picture in row 0 has no colour: it falls back to the selected one.
            const JTextSheetImage* normalImage = cellImage(normal);
            normalColours[std::size_t(c)] = normalImage ? normalImage->colour : image->colour;
        } else {
            // A cell without a text image in row 1 is set one rowOffset from row 0, in line with
            // the cloned rows. A text cell keeps the position of its own layer.
            selected->setTransform(matrixOf(*normal) * translation(rowOffset[0], rowOffset[1]));
        }
    }

    // Bound through a local, so scroller stays null when binding fails and update skips the thumb.
    CRefPtr<JVScroller> bound = new JVScroller();
    if (JVScroller::bind(owner, *bound, name))
        scroller = bound;
    // Has to come last: it ends in layout, which walks the complete cells list and hides the
    // slots, as there are no rows yet.
    clear();
}

void JScrollTable::readColumnGroups(CStructuredDataText& reader)
{
    CSectionDepth depth(reader);
    reader.enterSection();
    std::int32_t total = 0;
    while (!reader.atSectionEnd()) {
        CColumnGroup group;
        reader.expectKeyword("count");
        group.count1 = readCount(reader, "count", 1);
        // The second number is optional, and a leading digit tells it from the keyword "shift".
        // "count 3 2" makes a grid of 6 columns, "count 3" a run of 3.
        if (reader.atDataElement() && !reader.getToken().empty() && reader.getToken()[0] >= '0' &&
            reader.getToken()[0] <= '9') {
            group.dimension = 2;
            group.count2 = readCount(reader, "count", 1);
        }
        reader.expectKeyword("shift");
        reader.readVector2(group.shift);
        // Checked after each group, so the sum cannot overflow: a group adds at most 1024 * 1024
        // to a total of at most 1024.
        total += group.columns();
        if (total > maxTableSize)
            reader.fail("Value of \"count\" out of range");
        columnGroups.push_back(group);
    }
    reader.leaveSection();
    if (total < 1)
        reader.fail("Value of \"columns\" out of range");
    columns = total;
    // Widths already read stay with the columns that still exist; added columns get -1.
    columnWidths.resize(std::size_t(columns), -1);
}

std::int32_t JScrollTable::findColumnStart(std::int32_t column) const
{
    std::int32_t start = 0;
    for (const CColumnGroup& group : columnGroups) {
        if (column < start + group.columns())
            return start;
        start += group.columns();
    }
    // Reached when no group covers the column, which is then its own start.
    return column;
}

void JScrollTable::findColumnOffset(std::int32_t column, float out[2]) const
{
    out[0] = out[1] = 0;
    std::int32_t start = 0;
    for (const CColumnGroup& group : columnGroups) {
        if (column < start + group.columns()) {
            const std::int32_t k = column - start;
            if (group.dimension == 2) {
                // A grid fills across first, count1 columns to a line. With "count 3 2" and shift
                // (40, 15), k = 5 gives 5 % 3 = 2 and 5 / 3 = 1, an offset of (80, 15).
                out[0] = float(k % group.count1) * group.shift[0];
                out[1] = float(k / group.count1) * group.shift[1];
            } else {
                out[0] = float(k) * group.shift[0];
                out[1] = float(k) * group.shift[1];
            }
            return;
        }
        start += group.columns();
    }
}

// pristine is null on the first call and filled here, so the caller must keep one for each source
// button and pass the same one for every later row.
CRefPtr<JButton> JScrollTable::cloneRowButton(JButton& source, std::int32_t row, CRefPtr<JButton>& pristine)
{
    // Later rows copy the first clone: the source holds the hit copies
    // made so far, the first clone does not.
    CRefPtr<JButton> clone;
    cloneObject(pristine ? pristine.get() : &source, clone, nullptr);
    if (!pristine)
        pristine = clone;
    CRefPtr<JNode> hit;
    source.getLayerNode(hit);
    if (hit && hit->getParent()) {
        CRefPtr<JNode> copy;
        cloneObject(hit.get(), copy, nullptr);
        hit->getParent()->addChild(copy.get());
        hit->getParent()->attachChild(*copy);
        clone->setLayerNode(copy.get());
        // The same step as for the cells, which keeps the click area on its row: with rowOffset
        // (0, 18), row 2 moves by (0, 36).
        copy->setTransform(translation(float(row) * rowOffset[0], float(row) * rowOffset[1]));
        hitCopies.push_back(copy);
    }
    attachChild(*clone);
    return clone;
}

void JScrollTable::adoptCell(const CRefPtr<JPictureSheet>& cell)
{
    if (auto* sheet = dynamic_cast<JTextSheet*>(cell.get())) {
        // A sheet not drawn yet shows its own text image.
        const auto* image = dynamic_cast<const JTextSheetImage*>(cell->getImage().get());
        if (!image)
            image = sheet->getTextImage();
        if (image) {
            // Each slot needs an image of its own, because showCellText and layout write text and
            // colour into it; slots sharing one would all show whatever was written last. Clearing
            // the text drops the layer's sample text.
            CRefPtr<JTextSheetImage> own;
            cloneTextSheetImage(own, *image, nullptr);
            own->text.clear();
            own->markChanged();
            cell->setImage(own.get());
        }
    }
    // The cell leaves its old group before it joins the rows group, so it is not listed under
    // both.
    if (JGroup* parent = cell->getParent())
        parent->removeChild(cell.get());
    rowsGroup->addChild(cell.get());
    rowsGroup->attachChild(*cell);
    cells.push_back(cell);
}

bool JScrollTable::rowEnabled(std::int32_t row) const
{
    // A row without a flag counts as disabled, so callers may ask about any index.
    return row >= 0 && std::size_t(row) < rowEnabledBits.size() && rowEnabledBits[std::size_t(row)];
}

bool JScrollTable::isTextColumn(std::int32_t column) const
{
    return std::size_t(column) < textColumns.size() && textColumns[std::size_t(column)];
}

std::int32_t JScrollTable::ensureCell(std::int32_t row, std::int32_t column)
{
    // The row limit leaves room for one more whole row, so neither row * columns + column nor cell
    // + columns below can overflow 32 bits.
    if (row < 0 || column < 0 || column >= columns || row >= (INT32_MAX - columns) / columns)
        throw std::out_of_range(formatString("Cell %d, %d outside the table \"%s\"", int(row), int(column),
                                             getName().c_str()));
    const std::int32_t cell = row * columns + column;
    // Rounds up to whole rows: with 4 columns, cell (2, 1) has index 9, and (9 + 4) / 4 = 3 rows
    // need 12 entries. Rows skipped on the way come into being with empty texts.
    const std::size_t needed = std::size_t((cell + columns) / columns) * std::size_t(columns);
    if (cellTexts.size() < needed) {
        cellTexts.resize(needed);
        shownLengths.resize(needed, 0);
    }
    if (rowEnabledBits.size() < std::size_t(row) + 1)
        rowEnabledBits.resize(std::size_t(row) + 1, false);
    // Each call enables the row, also through setCellText and setCellNode, so setRowEnabled(row,
    // false) must come after the row is filled. Skipped rows stay disabled.
    rowEnabledBits[std::size_t(row)] = true;
    return cell;
}

std::uint32_t JScrollTable::shownLength(std::int32_t column, const std::string& text)
{
    const std::int32_t width = columnWidths[std::size_t(column)];
    if (width < 1)
        return std::uint32_t(std::min<std::size_t>(text.size(), UINT32_MAX));
    // An empty list means not measured yet. While no slot of the column has a text image it stays
    // empty, the text is kept whole, and a later call tries again.
    std::vector<std::int32_t>& advances = columnAdvances[std::size_t(column)];
    if (advances.empty()) {
        // The column's font, from its first text cell; every byte's width.
        const JTextSheetImage* image = nullptr;
        for (std::int32_t r = 0; r < visibleRows && !image; ++r)
            image = cellImage(cells[std::size_t(r * columns + column)].get());
        if (!image)
            return std::uint32_t(std::min<std::size_t>(text.size(), UINT32_MAX));
        CTextMeasurer measurer(*image);
        advances.resize(256);
        for (int c = 0; c < 256; ++c) {
            const char byte = char(c);
            SIZE size{};
            GetTextExtentPoint32A(measurer.getDC(), &byte, 1, &size);
            advances[std::size_t(c)] = size.cx;
        }
    }
    std::int64_t sum = 0;
    std::size_t keep = 0;
    for (; keep < text.size() && keep < UINT32_MAX; ++keep) {
        // The cast keeps bytes above 127 from becoming negative indexes where char is signed. With
        // width 20 and 8 for each byte, the sums 8, 16, 24 keep two bytes.
        sum += advances[static_cast<unsigned char>(text[keep])];
        if (sum > width)
            break;
    }
    return std::uint32_t(keep);
}

void JScrollTable::showCellText(std::int32_t slot, std::int32_t column)
{
    JTextSheetImage* image = cellImage(cells[std::size_t(slot * columns + column)].get());
    if (!image)
        return;
    // The slot is turned into a table row here; a slot past the last row finds no entry and gets
    // an empty text.
    const std::size_t cell = std::size_t(firstRow + slot) * std::size_t(columns) + std::size_t(column);
    const std::string_view shown = cell < cellTexts.size()
        ? std::string_view(cellTexts[cell]).substr(0, shownLengths[cell]) : std::string_view();
    if (image->text != shown) {
        image->text = std::string(shown);
        image->markChanged();
    }
}

void JScrollTable::setCellText(std::int32_t row, std::int32_t column, const std::string& text)
{
    const std::int32_t cell = ensureCell(row, column);
    cellTexts[std::size_t(cell)] = text;
    // Measured once when the text is stored, so scrolling only has to cut at the kept length.
    shownLengths[std::size_t(cell)] = shownLength(column, text);
    // Only the text is refreshed. Visibility and colour come from layout, so a row just created
    // inside the window appears with the next layout.
    if (row >= firstRow && row - firstRow < visibleRows)
        showCellText(row - firstRow, column);
}

void JScrollTable::setCellNode(std::int32_t row, std::int32_t column, JNode& node)
{
    const std::int32_t cell = ensureCell(row, column);
    CRefPtr<JSceneGraphObject> copied;
    node.clone(copied, nullptr);
    CRefPtr<JPictureSheet> copy(dynamic_cast<JPictureSheet*>(copied.get()));
    // Tested before cellNodes is touched, so a wrong kind of node leaves an earlier one in place,
    // though ensureCell has already made the row.
    if (!copy)
        throw std::invalid_argument("A table cell must be a picture sheet");
    CRefPtr<JPictureSheet>& held = cellNodes[cell];
    if (held)
        rowsGroup->removeChild(held.get());
    held = copy;
    rowsGroup->addChild(copy.get());
    rowsGroup->attachChild(*copy);
    layout();
}

void JScrollTable::setRowEnabled(std::int32_t row, bool enabled)
{
    if (row < 0)
        return;
    // Only the flags grow, not the texts, so getRowCount is unchanged. The row's colour follows at
    // the next layout.
    if (rowEnabledBits.size() < std::size_t(row) + 1)
        rowEnabledBits.resize(std::size_t(row) + 1, false);
    rowEnabledBits[std::size_t(row)] = enabled;
}

void JScrollTable::setSelected(std::int32_t row)
{
    // Colours change at once, but the event waits for the next update, which compares with
    // lastReportedSelection. selectedByUser is left as it was; -1 selects nothing.
    selectedRow = row;
    layout();
}

// The division leaves no remainder, because ensureCell grows cellTexts by whole rows.
std::int32_t JScrollTable::getRowCount() const { return std::int32_t(cellTexts.size() / std::size_t(columns)); }

std::string JScrollTable::getCellText(std::int32_t row, std::int32_t column) const
{
    // Gives the stored text in full, not the part shown; at() throws std::out_of_range for an
    // index past the stored cells.
    return cellTexts.at(std::size_t(row * columns + column));
}

// Here row is a slot counted from the top of the window, not a table row. In cell mode the first
// column's button answers for the whole row.
bool JScrollTable::isRowClickable(std::int32_t row)
{
    if (row < 0 || row >= visibleRows)
        return false;
    JButton* button = !lineButtons.empty() ? lineButtons[std::size_t(row)].get()
                                           : cellButtons[std::size_t(row * columns)].get();
    return button && button->getFlagValue(2) == 1;
}

void JScrollTable::clear()
{
    cellTexts.clear();
    shownLengths.clear();
    rowEnabledBits.clear();
    selectedRow = -1;
    selectedByUser = false;
    // firstRow is not reset above: with no rows left, layout brings it to 0. It also hides the
    // nodes still held in cellNodes.
    layout();
}

void JScrollTable::scrollToSelected()
{
    // With row 10 selected and 5 visible rows, firstRow becomes 7 and row 10 stands in slot 3 of 0
    // to 4. Near either end layout corrects the result.
    if (selectedRow >= 0)
        firstRow = selectedRow - visibleRows + 2;
    layout();
}

void JScrollTable::layout()
{
    const std::int32_t rows = getRowCount();
    // The upper limit comes first and zero second: 3 rows in 5 slots give -2, then 0. The other
    // order would leave firstRow negative.
    if (firstRow + visibleRows > rows)
        firstRow = rows - visibleRows;
    if (firstRow < 0)
        firstRow = 0;
    // All are hidden first, because the slot loop below does not visit nodes whose row has left
    // the window.
    for (const auto& [cell, node] : cellNodes)
        node->setVisible(false);
    for (std::int32_t slot = 0; slot < visibleRows; ++slot) {
        const std::int32_t r = firstRow + slot;
        const bool shown = r < rows;
        for (std::int32_t c = 0; c < columns; ++c) {
            JPictureSheet* cell = cells[std::size_t(slot * columns + c)].get();
            if (const auto own = cellNodes.find(r * columns + c); shown && own != cellNodes.end()) {
                // A node given to the cell stands in the slot's place.
                JPictureSheet* node = own->second.get();
                // Copied on each layout, since scrolling moves the node's row from slot to slot.
                if (cell->hasTransform())
                    node->setTransform(matrixOf(*cell));
                else
                    node->connectTransform(nullptr);
                node->setVisible(true);
                showCell(cell, false);
                continue;
            }
            showCell(cell, shown);
            if (!shown)
                continue;
            showCellText(slot, c);
            JTextSheetImage* image = cellImage(cell);
            if (!image || !isTextColumn(c))
                continue;
            // Disabled is tested first, so a disabled row keeps the disabled colour even while
            // selected.
            const std::uint32_t colour = !rowEnabled(r)    ? disabledColour
                                         : r == selectedRow ? selectedColours[std::size_t(c)]
                                                            : normalColours[std::size_t(c)];
            if (image->colour != colour) {
                image->colour = colour;
                image->markChanged();
            }
        }
    }
}

void JScrollTable::update()
{
    JGroup::update();
    // f gathers the button and wheel steps and is clamped once, so a down click and a wheel step
    // of 1 in the same frame cancel out and cause no layout.
    std::int32_t f = firstRow;
    bool changed = false;
    const std::int32_t rows = getRowCount();
    if (upButton) {
        if (upButton->wasClicked()) {
            --f;
            if (Hook hook = getHooks().scrollTable1)
                hook(this);
        }
        upButton->setEnabled(rows > visibleRows);
    }
    if (downButton) {
        if (downButton->wasClicked()) {
            ++f;
            if (Hook hook = getHooks().scrollTable1)
                hook(this);
        }
        downButton->setEnabled(rows > visibleRows);
    }

    // A positive wheel value lowers f, towards row 0.
    const std::int32_t wheel = getInputState().wheel;
    if (!lineButtons.empty()) {
        for (const CRefPtr<JButton>& line : lineButtons) {
            if (line && line->isHovered()) {
                f -= wheel;
                break;
            }
        }
    } else {
        for (std::int32_t i = 0; i < visibleRows; ++i) {
            for (std::int32_t c = 0; c < columns; ++c) {
                const CRefPtr<JButton>& button = cellButtons[std::size_t(i * columns + c)];
                if (button && button->isHovered()) {
                    f -= wheel;
                    break;
                }
            }
        }
    }
    f = std::min(f, rows - visibleRows);
    f = std::max(f, 0);
    if (f != firstRow) {
        firstRow = f;
        changed = true;
    }
    if (scroller) {
        // The scroller's update stands left of the ||, so it runs even when buttons or wheel have
        // already moved the window.
        if (scroller->update(firstRow, visibleRows, rows) || changed) {
            changed = true;
            if (Hook hook = getHooks().scrollTable1)
                hook(this);
        } else {
            changed = false;
        }
    }

    // Clicks count only in a frame in which nothing scrolled.
    const auto clicked = [&](JButton* button, std::int32_t i, bool own) {
        if (!button)
            return false;
        // Slots from 1 on hold clones, which are updated here before wasClicked is read; the
        // slot-0 button is not updated by this loop.
        if (own && button->getParent() == this)
            button->update();
        const std::int32_t row = firstRow + i;
        // The test against selectedRow also settles cell mode: after a hit, the remaining columns
        // of that row fail it, so selectedColumn keeps the first clicked one.
        return button->wasClicked() && row < rows && rowEnabled(row) && row != selectedRow;
    };
    for (std::int32_t i = 0; i < visibleRows && !changed; ++i) {
        if (!lineButtons.empty()) {
            if (clicked(lineButtons[std::size_t(i)].get(), i, i >= 1)) {
                selectedRow = firstRow + i;
                selectedByUser = true;
                changed = true;
            }
        } else {
            for (std::int32_t c = 0; c < columns; ++c) {
                if (clicked(cellButtons[std::size_t(i * columns + c)].get(), i, i >= 1)) {
                    selectedRow = firstRow + i;
                    selectedColumn = c;
                    selectedByUser = true;
                    changed = true;
                }
            }
        }
    }
    // Done before the event, so its handlers find the slots already showing the new window and
    // selection.
    if (changed)
        layout();
    // Catches changes from clicks, setSelected and clear alike; a selection changed and restored
    // between two updates raises nothing.
    if (selectedRow != lastReportedSelection) {
        if (Hook hook = getHooks().scrollTable2)
            hook(this);
        OnChangeSelected.raise();
        // Recorded after the handlers have run, so a selection made inside one counts as reported
        // and raises no second event.
        lastReportedSelection = selectedRow;
    }
}

} // namespace Brak::UI
